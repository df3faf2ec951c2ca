// adapters/scanner/run_directory.cpp - run directories: made, locked, swept when stale, and ended
// with their daemons.
#include "adapters/scanner/run_directory.h"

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

namespace vxscan {
namespace {

constexpr char kRunPrefix[] = "vx-run.";

std::string ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > 65536) break;
  }
  close(fd);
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
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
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

bool IsOwnRunDirectory(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid();
}

}  // namespace

std::string TemporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  if (root != nullptr && root[0] == '/') return root;
  return "/tmp";
}

bool MakeRunDirectory(const std::string& root, std::string& directory, int& lockFd,
                      std::string& error) {
  std::string path = root;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += std::string("/") + kRunPrefix + "XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = "cannot make a run directory in " + root + ": " + std::strerror(errno);
    return false;
  }
  directory = name.data();
  // Locked under another name first: a "lock" that nobody holds means a run that has ended.
  const std::string lock = directory + "/lock";
  const std::string fresh = directory + "/lock.new";
  lockFd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0 || flock(lockFd, LOCK_EX | LOCK_NB) != 0 ||
      rename(fresh.c_str(), lock.c_str()) != 0) {
    error = "cannot lock " + lock + ": " + std::strerror(errno);
    if (lockFd >= 0) close(lockFd);
    lockFd = -1;
    RemoveTree(directory);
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

void EndRunDirectory(const std::string& directory) {
  if (directory.empty()) return;
  if (DIR* entries = opendir(directory.c_str())) {
    std::vector<std::string> daemons;
    while (const dirent* entry = readdir(entries)) {
      if (entry->d_name[0] == 'd') daemons.push_back(directory + "/" + entry->d_name);
    }
    closedir(entries);
    for (const std::string& daemon : daemons) StopDaemon(daemon, true);
  }
  RemoveTree(directory);
}

bool RunIsAlive(const std::string& directory) {
  const std::string lock = directory + "/lock";
  const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Between mkdtemp and the lock's creation a new run has no lock yet: a directory younger
    // than a minute is left to its owner.
    struct stat status {};
    return lstat(directory.c_str(), &status) == 0 && time(nullptr) - status.st_mtime < 60;
  }
  const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
  close(fd);
  return !free;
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
