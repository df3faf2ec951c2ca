// adapters/scan/unpack.cpp - members written below a target directory, never outside it.
#include "adapters/scan/unpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/scan/run_directory.h"
#include "sysio/calls.h"

namespace vxscan {
namespace {

// The parts of a member's path, without empty and "." parts.
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Opens (making it when missing) the directory of the first `count` parts below root; -1 and a
// reason when a part is a file or cannot be made.
int OpenDirectory(int root, const std::vector<std::string>& parts, std::size_t count,
                  std::string& reason) {
  int dir = dup(root);
  for (std::size_t i = 0; i < count && dir >= 0; ++i) {
    if (mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      reason = "a member's directory cannot be made (" + std::string(std::strerror(errno)) + ")";
      SysClose(dir);
      return -1;
    }
    const int next =
        SysOpenAt(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    SysClose(dir);
    if (next < 0) {
      reason = "member " + parts[i] + " is both a file and a directory";
      return -1;
    }
    dir = next;
  }
  return dir;
}

bool CopyAll(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = SysRead(from, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    if (SysWriteAll(to, buffer, static_cast<std::size_t>(got)) != 0) return false;
  }
}

// The names in a directory.
std::vector<std::string> Entries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

void Stamp(int fd, const MemberInfo& member) {
  if (!member.hasMtime) return;
  const timespec times[2] = {{static_cast<time_t>(member.mtime), 0},
                             {static_cast<time_t>(member.mtime), 0}};
  futimens(fd, times);
}

}  // namespace

UnpackStatus UnpackMembers(ArchiveKind kind, int fd, const std::string& target, std::uint64_t limit,
                           const ToolContext& tools, std::string& reason) {
  const int root = SysOpen(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) {
    reason = "cannot open " + target;
    return UnpackStatus::kNotHere;
  }
  int scratch = SysOpen(target.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (scratch < 0) scratch = memfd_create("vortanex-unpack", MFD_CLOEXEC);
  bool notHere = false;
  const auto write = [&](const MemberInfo& member, std::string& why) {
    const std::vector<std::string> parts = Parts(member.path);
    if (parts.empty()) return true;  // the archive's own root
    const int dir = OpenDirectory(root, parts, parts.size() - (member.directory ? 0 : 1), why);
    if (dir < 0) {
      notHere = true;
      return false;
    }
    if (member.directory) {
      SysClose(dir);
      return true;
    }
    const int out = SysOpenAt(dir, parts.back().c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    SysClose(dir);
    if (out < 0) {
      notHere = true;
      why = errno == EEXIST ? "the archive holds two members of the same name"
                            : "member " + member.path + " cannot be written";
      return false;
    }
    const bool copied = CopyAll(scratch, out);
    Stamp(out, member);
    if (SysClose(out) != 0 || !copied) {
      notHere = true;
      why = "member " + member.path + " cannot be written";
      return false;
    }
    return true;
  };
  ReadOutcome read;
  if (kind != ArchiveKind::kArj) read = ReadMembers(kind, fd, scratch, limit, write);
  if (read.status == ReadStatus::kUndecided && kind == ArchiveKind::kRar) {
    if (scratch >= 0) SysClose(scratch);
    SysClose(root);
    reason = "libarchive cannot decode it (" + read.reason + ")";
    return UnpackStatus::kNotHere;
  }
  if (kind == ArchiveKind::kArj || read.status == ReadStatus::kUndecided) {
    // Anew, by the tool: what libarchive wrote goes first.
    bool emptied = true;
    for (const std::string& name : Entries(target))
      emptied = RemoveTree(target + "/" + name) && emptied;
    if (!emptied) {
      read.status = ReadStatus::kCannotScan;
      read.reason = "cannot empty " + target;
    } else {
      read = ReadMembersWithTool(kind, fd, scratch, limit, tools, write);
    }
  }
  if (scratch >= 0) SysClose(scratch);
  SysClose(root);
  reason = read.reason;
  if (read.status == ReadStatus::kWhole) return UnpackStatus::kDone;
  return notHere || read.status == ReadStatus::kCannotScan ? UnpackStatus::kNotHere
                                                           : UnpackStatus::kFailed;
}

}  // namespace vxscan
