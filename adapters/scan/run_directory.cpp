// adapters/scan/run_directory.cpp - run directories: named after their run, made on first
// need, swept when stale, and ended with their daemons.
#include "adapters/scan/run_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sysio/calls.h"

namespace vxscan {
namespace {

constexpr char kRunPrefix[] = "vx-run.";
constexpr char kEndingMark[] = "/ending";
constexpr char kStartLock[] = "/start.lock";

std::string ReadSmallFile(const std::string& path) {
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = SysRead(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > 65536) break;
  }
  SysClose(fd);
  return text;
}

// A process that has ended but not been reaped yet counts as gone.
bool ProcessGone(int pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  if (stat.empty() || paren == std::string::npos || paren + 2 >= stat.size()) return true;
  const char state = stat[paren + 2];
  return state == 'Z' || state == 'X';
}

void SleepMilliseconds(long milliseconds) {
  SysSleep(milliseconds / 1000, (milliseconds % 1000) * 1000000L);
}

// Signals pid, then waits up to `milliseconds` for it to go.
bool SignalAndWait(int pid, int signal, long milliseconds) {
  if (kill(pid, signal) != 0 && errno == ESRCH) return true;
  for (long waited = 0; waited < milliseconds; waited += 10) {
    if (ProcessGone(pid)) return true;
    SleepMilliseconds(10);
  }
  return ProcessGone(pid);
}

bool StopProcess(int pid, bool atOnce) {
  if (pid <= 0) return true;
  if (!atOnce && SignalAndWait(pid, SIGTERM, 3000)) return true;
  return SignalAndWait(pid, SIGKILL, 2000);
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since boot.
std::string StartTime(int pid) {
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return {};
  for (int field = 2; field < 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) return {};
  }
  const std::size_t end = stat.find(' ', at + 1);
  const std::string start =
      stat.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  return start.find_first_not_of("0123456789") == std::string::npos ? start : std::string();
}

bool IsOwnRunDirectory(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

}  // namespace

std::string TemporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  if (root != nullptr && root[0] == '/') return root;
  return "/tmp";
}

std::string RunDirectoryFor(const std::string& root, int pid) {
  const std::string start = StartTime(pid);
  if (start.empty()) return {};
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + "/" + kRunPrefix + std::to_string(pid) + "-" + start;
}

bool EnsureRunDirectory(const std::string& directory, std::string& error) {
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    error = directory + " is not a private directory of this user";
    return false;
  }
  return true;
}

int VerifiedPid(const std::string& pidFile, const std::string& marker) {
  const std::string text = ReadSmallFile(pidFile);
  char* end = nullptr;
  const long pid = std::strtol(text.c_str(), &end, 10);
  if (pid <= 1 || pid > 1 << 30 || end == text.c_str()) return 0;
  std::string command = ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : command) {
    if (c == '\0') c = ' ';
  }
  if (command.find(marker) == std::string::npos) return 0;
  if (ProcessGone(static_cast<int>(pid))) return 0;
  return static_cast<int>(pid);
}

bool StopDaemon(const std::string& daemonDirectory, bool atOnce) {
  const std::string marker = daemonDirectory + "/";
  // The daemon first: its watchdog, still there, reaps it at once.
  const int watchdog = VerifiedPid(daemonDirectory + "/watch.pid", marker);
  const bool daemon = StopProcess(VerifiedPid(daemonDirectory + "/clamd.pid", marker), atOnce);
  return StopProcess(watchdog, true) && daemon;
}

int DaemonProcesses(const std::string& runDirectory, int* pids, int max) {
  int count = 0;
  DIR* entries = opendir(runDirectory.c_str());
  if (entries == nullptr) return 0;
  std::vector<std::string> daemons;
  while (const dirent* entry = readdir(entries)) {
    if (entry->d_name[0] == 'd') daemons.push_back(runDirectory + "/" + entry->d_name);
  }
  closedir(entries);
  for (const std::string& daemon : daemons) {
    for (const char* file : {"/watch.pid", "/clamd.pid"}) {
      const int pid = VerifiedPid(daemon + file, daemon + "/");
      if (pid != 0 && count < max) pids[count++] = pid;
    }
  }
  return count;
}

void EndRunDirectory(const std::string& directory) {
  if (directory.empty()) return;
  // The mark first: a daemon start that takes the start lock after it starts nothing. Then
  // the start lock, so that a start under way has written both of its ids before the
  // daemons are looked for (bounded: a start is a fork and two small files).
  const int mark =
      SysOpen((directory + kEndingMark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mark >= 0) SysClose(mark);
  const int lock =
      SysOpen((directory + kStartLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  for (int waited = 0; lock >= 0 && SysFlock(lock, LOCK_EX | LOCK_NB) != 0 && waited < 2000;
       waited += 5) {
    SleepMilliseconds(5);
  }
  // A file a killed process was making as it was stopped: the stop and the removal again,
  // for at most a second.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (DIR* entries = opendir(directory.c_str())) {
      std::vector<std::string> daemons;
      while (const dirent* entry = readdir(entries)) {
        if (entry->d_name[0] == 'd') daemons.push_back(directory + "/" + entry->d_name);
      }
      closedir(entries);
      for (const std::string& daemon : daemons) StopDaemon(daemon, true);
    }
    if (RemoveTree(directory)) break;
    SleepMilliseconds(10);
  }
  if (lock >= 0) SysClose(lock);
}

int BeginDaemonStart(const std::string& runDirectory) {
  const int lock =
      SysOpen((runDirectory + kStartLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return -1;  // the run directory is gone
  if (SysFlock(lock, LOCK_SH) != 0) {
    SysClose(lock);
    return -1;
  }
  // The mark, or the directory removed while this start waited for the lock.
  struct stat status {};
  if (lstat((runDirectory + kEndingMark).c_str(), &status) == 0 ||
      lstat(runDirectory.c_str(), &status) != 0) {
    SysClose(lock);
    return -1;
  }
  return lock;
}

void EndDaemonStart(int lock) {
  if (lock >= 0) SysClose(lock);
}

bool RunIsAlive(const std::string& directory) {
  const std::size_t name = directory.find_last_of('/') + 1;
  if (directory.compare(name, sizeof kRunPrefix - 1, kRunPrefix) != 0) return false;
  const std::string id = directory.substr(name + sizeof kRunPrefix - 1);
  const std::size_t dash = id.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  char* end = nullptr;
  const long pid = std::strtol(id.c_str(), &end, 10);
  if (end != id.c_str() + dash || pid <= 0 || pid > 1 << 30) return false;
  const std::string start = StartTime(static_cast<int>(pid));
  return !start.empty() && start == id.substr(dash + 1) && !ProcessGone(static_cast<int>(pid));
}

void SweepStaleRunDirectories(const std::string& root) {
  DIR* entries = opendir(root.c_str());
  if (entries == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(entries)) {
    if (std::strncmp(entry->d_name, kRunPrefix, sizeof kRunPrefix - 1) != 0) continue;
    const std::string path = root + "/" + entry->d_name;
    if (IsOwnRunDirectory(path) && !RunIsAlive(path)) stale.push_back(path);
  }
  closedir(entries);
  for (const std::string& path : stale) EndRunDirectory(path);
}

// The run directory a process was started for: the VORTANEX_RUN_DIR of its environment
// (readable for processes of this user only); "" when it has none.
std::string RunDirectoryOfProcess(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char chunk[8192];
  for (ssize_t got; bytes.size() < (1u << 20) && (got = SysRead(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(got));
  SysClose(fd);
  static const std::string key = "VORTANEX_RUN_DIR=";
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) end = bytes.size();
    if (bytes.compare(at, key.size(), key) == 0)
      return bytes.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return {};
}

int StopOrphanedScanners(const std::string& root) {
  const int self = static_cast<int>(getpid());
  const uid_t me = getuid();
  std::vector<int> orphans;
  if (DIR* processes = opendir("/proc")) {
    while (const dirent* entry = readdir(processes)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
      struct stat owner {};
      const std::string proc = std::string("/proc/") + entry->d_name;
      if (stat(proc.c_str(), &owner) != 0 || owner.st_uid != me) continue;
      const std::string run = RunDirectoryOfProcess(static_cast<int>(pid));
      // A run directory right under root (another TMPDIR's runs are not this run's to judge).
      if (run.size() <= root.size() + 1 || run.compare(0, root.size() + 1, root + "/") != 0 ||
          run.find('/', root.size() + 1) != std::string::npos)
        continue;
      if (!RunIsAlive(run)) orphans.push_back(static_cast<int>(pid));
    }
    closedir(processes);
  }
  // SIGTERM first: a scanner removes its private files (a conversion's partial archive) as it
  // ends; then, after at most two seconds, SIGKILL for what is left.
  for (int pid : orphans) kill(pid, SIGTERM);
  for (int waited = 0; waited < 100; ++waited) {
    bool left = false;
    for (int pid : orphans) left = left || !ProcessGone(pid);
    if (!left) break;
    SysSleep(0, 20L * 1000 * 1000);
  }
  for (int pid : orphans) {
    if (!ProcessGone(pid)) kill(pid, SIGKILL);
  }
  return static_cast<int>(orphans.size());
}

bool RemoveTree(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT;
  if (!S_ISDIR(status.st_mode)) return unlink(path.c_str()) == 0 || errno == ENOENT;
  chmod(path.c_str(), 0700);  // a member unpacked without write permission
  if (DIR* entries = opendir(path.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(entries);
    for (const std::string& name : names) RemoveTree(path + "/" + name);
  }
  return rmdir(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace vxscan
