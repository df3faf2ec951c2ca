// linuxhost/files/tree_removal.cpp - removes a directory tree with system calls on fixed storage
// only.
#include "linuxhost/files/tree_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linuxhost/files/raw_directory.h"
#include "sysio/calls.h"

namespace {

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the entry name of the directory parent: a file or a link is unlinked (a link is
// never followed), a directory is emptied first. Async-signal-safe; depth-bounded, so a
// pathological tree is left in part rather than overrunning the stack.
void RemoveEntry(int parent, const char* name, int depth) {
  if (SysUnlinkAt(parent, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  if (depth > 32) return;
  const int fd = SysOpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char entries[1024];
  for (int pass = 0; pass < 1000; ++pass) {  // entries removed while listing: list again
    lseek(fd, 0, SEEK_SET);
    bool any = false;
    long got;
    while ((got = ReadDirectoryEntries(fd, entries, sizeof entries)) > 0) {
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(entries + at);
        at += entry->reclen;
        if (IsDotOrDotDot(entry->name)) continue;
        any = true;
        RemoveEntry(fd, entry->name, depth + 1);
      }
    }
    if (!any) break;
  }
  SysClose(fd);
  SysUnlinkAt(parent, name, AT_REMOVEDIR);
}

}  // namespace

void RemoveTreeEntry(int parent, const char* name) {
  const int saved = errno;
  RemoveEntry(parent, name, 0);
  errno = saved;
}

void RemoveTreeSignalSafe(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash[1] == '\0') return;
  char parent[4096];
  const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
  if (length >= sizeof parent) return;
  std::memcpy(parent, path, length);
  parent[length] = '\0';
  const int saved = errno;
  const int fd = SysOpen(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    RemoveEntry(fd, slash + 1, 0);
    SysClose(fd);
  }
  errno = saved;
}
