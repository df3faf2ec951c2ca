// linuxhost/state/work_view.cpp - makes, locks and removes a run's private work directory.
#include "linuxhost/state/work_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "frame/shared_texts.h"
#include "linuxhost/exit/signals.h"
#include "linuxhost/files/tree_removal.h"
#include "linuxhost/state/run_state.h"
#include "linuxhost/terminal/diagnostics.h"
#include "sysio/calls.h"

namespace {

constexpr char Prefix[] = ".vortanex-run-";

// The private directory of this run: its parent (the native work directory, kept open) and
// its name there, and the descriptor that holds its lock. Fixed storage for the signal path.
int ParentFd = -1;
int LockFd = -1;
char Name[64] = {};
volatile std::sig_atomic_t Made = 0;

// The pid in a name ".vortanex-run-<pid>-<hex>", or 0.
pid_t PidOf(const char* name) {
  if (std::strncmp(name, Prefix, sizeof Prefix - 1) != 0) return 0;
  long pid = 0;
  const char* p = name + sizeof Prefix - 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    pid = pid * 10 + (*p - '0');
    if (pid > 0x7FFFFFFF) return 0;
  }
  return *p == '-' ? static_cast<pid_t>(pid) : 0;
}

bool ProcessGone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int RemoveStaleWorkViews(const std::string& nativeWorkDirectory) {
  const int parent = SysOpen(nativeWorkDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return 0;
  std::vector<std::string> candidates;
  const int listed = dup(parent);
  if (DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr) {
    while (const dirent* entry = readdir(listing)) {
      const pid_t pid = PidOf(entry->d_name);
      if (pid > 0 && pid != getpid()) candidates.emplace_back(entry->d_name);
    }
    closedir(listing);
  } else if (listed >= 0) {
    SysClose(listed);
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    // Its run is dead when its lock can be had and its process is gone: a live run holds the
    // lock from just after making the directory, and is alive from before.
    const int fd = SysOpenAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (SysFlock(fd, LOCK_EX | LOCK_NB) == 0 && ProcessGone(PidOf(name.c_str()))) {
      RemoveTreeEntry(parent, name.c_str());
      ++removed;
    }
    SysClose(fd);  // the lock goes with it
  }
  SysClose(parent);
  return removed;
}

WorkViewOutcome MakeWorkView(DriveMap& drives, const std::string& dosWorkDirectory,
                             const std::vector<std::string>& keptOutside) {
  WorkViewOutcome outcome;
  if (dosWorkDirectory.empty() || Made) return outcome;
  const std::optional<std::string> native = drives.Resolve(dosWorkDirectory);
  if (!native || !IsDirectory(*native)) return outcome;  // the run reports it as it does today
  DriveMap viewed = drives;
  if (!viewed.MapView(dosWorkDirectory, *native)) return outcome;  // a drive's root
  for (const std::string& kept : keptOutside) {
    if (!kept.empty() && viewed.InView(kept)) {
      outcome.note = "the work directory " + dosWorkDirectory + " holds " + kept +
                     ": it stays shared by every run on the board";
      return outcome;
    }
  }
  outcome.staleRemoved = RemoveStaleWorkViews(*native);

  const int parent = SysOpen(native->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) {
    outcome.note = "cannot open the work directory " + *native + ": " + std::strerror(errno);
    return outcome;
  }
  std::uint64_t random = 0;  // the name need not be secret, only not the name of another run
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull;
  char name[sizeof Name];
  std::snprintf(name, sizeof name, "%s%ld-%016llx", Prefix, static_cast<long>(getpid()),
                static_cast<unsigned long long>(random));
  if (mkdirat(parent, name, 0700) != 0) {
    outcome.note = "cannot make a private work directory in " + *native + ": " +
                   std::strerror(errno) + "; the work directory stays shared by every run";
    SysClose(parent);
    return outcome;
  }
  const int lock = SysOpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0 || SysFlock(lock, LOCK_EX | LOCK_NB) != 0) {
    outcome.note = "cannot lock the private work directory in " + *native + ": " +
                   std::strerror(errno) + "; the work directory stays shared by every run";
    if (lock >= 0) SysClose(lock);
    SysUnlinkAt(parent, name, AT_REMOVEDIR);
    SysClose(parent);
    return outcome;
  }
  RegisterExitCleanup(
      ExitCleanupSlot::WorkView, [](bool) { RemoveWorkView(); },
      ExitCleanupWhen::FatalSignalAndExit);
  std::memcpy(Name, name, sizeof name);
  ParentFd = parent;
  LockFd = lock;
  Made = 1;
  outcome.native = *native + "/" + name;
  viewed.MapView(dosWorkDirectory, outcome.native);
  drives = viewed;
  outcome.made = true;
  return outcome;
}

void RemoveWorkView() {
  if (!Made) return;
  Made = 0;
  const int saved = errno;
  RemoveTreeEntry(ParentFd, Name);
  SysClose(LockFd);
  SysClose(ParentFd);
  LockFd = -1;
  ParentFd = -1;
  errno = saved;
}

// The INI keys whose directories and programs a run reads: none may lie in the view.
void StartRunWorkView() {
  if (!LinuxHostIniPath(PlugInName)) return;
  auto setting = [](const char* key) { return LinuxHostIniText(PlugInName, key); };
  std::vector<std::string> kept = {LinuxHostIniDosPath(PlugInName)};
  kept.push_back(setting(KeySystemDirectory));
  for (const char* key : ScannerDirectoryKeys) kept.push_back(setting(key));
  for (const char* key : ArchiverKeys) kept.push_back(setting(key));
  DriveMap drives = LinuxHostDrives();
  const WorkViewOutcome outcome = MakeWorkView(drives, setting(KeyWorkDirectory), kept);
  if (outcome.made) LinuxHostUseDrives(drives);
  if (!outcome.note.empty()) DiagnosticLine(outcome.note);
}
