// adapters/scan/clamd.cpp - the clamd protocol (zPING, zFILDES) and the run's private clamd.
#include "adapters/scan/clamd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/scan/run_directory.h"
#include "sysio/calls.h"

extern char** environ;

namespace vxscan {
namespace {

constexpr char kSystemConfiguration[] = "/etc/clamav/clamd.conf";
constexpr char kSystemDatabase[] = "/var/lib/clamav";
// A clamd that takes longer than this to answer PING is taken for one that does not answer.
constexpr int kPingSeconds = 10;

// ----------------------------------------------------------------------------------------------
// Small helpers

void SleepMilliseconds(long milliseconds) {
  SysSleep(milliseconds / 1000, (milliseconds % 1000) * 1000000L);
}

long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = SysOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = SysWriteAll(fd, text.data(), text.size()) == 0;
  return SysClose(fd) == 0 && written;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* here = getcwd(nullptr, 0);
  std::string result = here ? std::string(here) + "/" + path : path;
  std::free(here);
  return result;
}

// FNV-1a, 32 bits, as hex: a short, stable name for a database path.
std::string ShortHash(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  char name[16];
  std::snprintf(name, sizeof name, "%08x", hash);
  return name;
}

// The last lines of clamd's log that say why it stopped.
std::string LogReason(const std::string& log) {
  std::string text;
  ReadTextFile(log, text);  // a log that cannot be read says nothing
  std::string reason;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find("ERROR") != std::string::npos || line.find("Error") != std::string::npos) {
      if (!reason.empty()) reason += "; ";
      reason += line;
    }
    start = end + 1;
  }
  if (reason.size() > 300) reason.resize(300);
  return reason.empty() ? "no message" : reason;
}

// ----------------------------------------------------------------------------------------------
// The socket

int Connect(const std::string& path, int timeoutSeconds) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval limit{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    SysClose(fd);
    return -1;
  }
  return fd;
}

// MSG_NOSIGNAL: a clamd that went away must fail the send, not raise SIGPIPE (which the scanner
// leaves at its default); SO_SNDTIMEO's EAGAIN fails it too.
bool SendAll(int fd, const char* data, std::size_t size) {
  return SysSendAll(fd, data, size, MSG_NOSIGNAL) == 0;
}

// One answer, up to its terminating NUL (or the end of the connection).
bool ReadAnswer(int fd, std::string& answer) {
  answer.clear();
  char buffer[512];
  for (;;) {
    // read(2) of a stream socket is recv(2) without flags (SO_RCVTIMEO bounds it: EAGAIN).
    const ssize_t got = SysRead(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return !answer.empty();
    answer.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = answer.find('\0');
    if (end != std::string::npos) {
      answer.resize(end);
      return true;
    }
    if (answer.size() > 65536) return false;
  }
}

bool Ping(const std::string& path) {
  const int fd = Connect(path, kPingSeconds);
  if (fd < 0) return false;
  std::string answer;
  const bool ok = SendAll(fd, "zPING", 6) && ReadAnswer(fd, answer) && answer == "PONG";
  SysClose(fd);
  return ok;
}

// LocalSocket from the system's clamd.conf; empty when it has none.
std::string SystemSocket() {
  std::string text;
  ReadTextFile(kSystemConfiguration, text);  // one that cannot be read names no socket
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 11, "LocalSocket") != 0) continue;
    const std::size_t value = line.find_first_not_of(" \t", first + 11);
    if (value == std::string::npos || value == first + 11) continue;  // LocalSocketMode etc.
    std::string path = line.substr(value);
    while (!path.empty() && (path.back() == ' ' || path.back() == '\t' || path.back() == '\r'))
      path.pop_back();
    return path;
  }
  return {};
}

// ----------------------------------------------------------------------------------------------
// The private clamd

std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  dirs += ":/usr/sbin:/usr/local/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string SelfPath() {
  std::vector<char> buffer(4096);
  const ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (size <= 0) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// The configuration of a private clamd: its socket, pid file and temporary files in its own
// directory, the database the setting names, the alerts clamscan was given before.
std::string Configuration(const std::string& dir, const std::string& databaseDirectory) {
  return "LocalSocket " + dir +
         "/s\n"
         "LocalSocketMode 600\n"
         "FixStaleSocket yes\n"
         "PidFile " +
         dir +
         "/clamd.own.pid\n"
         "DatabaseDirectory " +
         databaseDirectory +
         "\n"
         "TemporaryDirectory " +
         dir +
         "/tmp\n"
         "LogFile " +
         dir +
         "/log\n"
         "LogTime yes\n"
         "Foreground yes\n"
         "SelfCheck 0\n"
         "ConcurrentDatabaseReload no\n"
         "MaxThreads 4\n"
         "AlertExceedsMax yes\n"
         "AlertEncrypted yes\n";
}

// Makes the daemon directory and its configuration; the database path in `database`.
bool PrepareDaemonDirectory(const std::string& dir, const std::string& database,
                            std::string& error) {
  RemoveTree(dir);  // what an earlier daemon of this run left
  if (mkdir(dir.c_str(), 0700) != 0 || mkdir((dir + "/tmp").c_str(), 0700) != 0) {
    error = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (stat(database.c_str(), &status) != 0) {
    error = "the virus database " + database + " does not exist";
    return false;
  }
  std::string databaseDirectory = database;
  if (!S_ISDIR(status.st_mode)) {
    // clamd loads a directory: one holding a link to the file, under the file's own name
    // (its extension tells clamd the kind of database).
    databaseDirectory = dir + "/db";
    const std::string base = database.substr(database.find_last_of('/') + 1);
    if (mkdir(databaseDirectory.c_str(), 0700) != 0 ||
        symlink(database.c_str(), (databaseDirectory + "/" + base).c_str()) != 0) {
      error = "cannot link the database into " + dir + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!WriteFile(dir + "/clamd.conf", Configuration(dir, databaseDirectory))) {
    error = "cannot write " + dir + "/clamd.conf";
    return false;
  }
  return true;
}

// Starts the watchdog in a session of its own: neither the scanner's process group nor its
// session take it with them when they are stopped; the run's end does.
bool StartWatchdog(const std::string& dir, const std::string& clamd, std::string& error) {
  const std::string self = SelfPath();
  if (self.empty()) {
    error = "cannot find the scanner's own program";
    return false;
  }
  const std::string marked = dir + "/";
  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot start clamd: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    setsid();
    const int null = SysOpen("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    close_range(3, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGPIPE}) signal(s, SIG_DFL);
    alarm(0);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("watch"),
                    const_cast<char*>(marked.c_str()), const_cast<char*>(clamd.c_str()), nullptr};
    execve(self.c_str(), argv, environ);
    _exit(127);
  }
  return true;
}

// Waits until the daemon answers; false and the reason when it ended first or took too long.
bool AwaitDaemon(const std::string& dir, int timeoutSeconds, std::string& error) {
  const long deadline = NowMilliseconds() + timeoutSeconds * 1000L;
  const std::string marker = dir + "/";
  long started = NowMilliseconds();
  for (;;) {
    if (Ping(dir + "/s")) return true;
    if (Exists(dir + "/ended")) {
      error = "clamd could not load the virus database (" + LogReason(dir + "/log") + ")";
      return false;
    }
    // The watchdog writes its id at once: when it is gone without a word, so is the daemon.
    if (NowMilliseconds() - started > 2000 && VerifiedPid(dir + "/watch.pid", marker) == 0 &&
        VerifiedPid(dir + "/clamd.pid", marker) == 0) {
      error = "clamd ended while it was starting (" + LogReason(dir + "/log") + ")";
      return false;
    }
    if (NowMilliseconds() > deadline) {
      error = "clamd did not answer within " + std::to_string(timeoutSeconds) + " seconds";
      return false;
    }
    SleepMilliseconds(5);
  }
}

std::string PrivateClamd(const ClamdSettings& settings, std::string& error) {
  if (settings.runDirectory.empty()) {
    error = "no run directory for a private clamd";
    return {};
  }
  if (!EnsureRunDirectory(settings.runDirectory, error)) return {};
  const std::string database =
      Absolute(settings.database.empty() ? kSystemDatabase : settings.database);
  const std::string key = ShortHash(database);
  const std::string dir = settings.runDirectory + "/d" + key;
  const std::string socket = dir + "/s";
  if (socket.size() >= sizeof(sockaddr_un::sun_path)) {
    error = "the temporary directory's path is too long for clamd's socket: " + socket;
    return {};
  }
  // One scan at a time decides whether to start it; the others find it running.
  const std::string lockPath = settings.runDirectory + "/start-" + key + ".lock";
  const int lock = SysOpen(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || SysFlock(lock, LOCK_EX) != 0) {
    error = "cannot lock " + lockPath + ": " + std::strerror(errno);
    if (lock >= 0) SysClose(lock);
    return {};
  }
  bool ready = Ping(socket);
  if (!ready && VerifiedPid(dir + "/clamd.pid", dir + "/") != 0 && !Exists(dir + "/ended")) {
    ready = AwaitDaemon(dir, settings.timeoutSeconds, error);  // started by an earlier scan
  } else if (!ready) {
    StopDaemon(dir, true);
    const std::string clamd = settings.program.empty() ? FindProgram("clamd") : settings.program;
    if (clamd.empty() || access(clamd.c_str(), X_OK) != 0) {
      error = (settings.program.empty() ? std::string("clamd") : settings.program) +
              " is not installed (Debian package: clamav-daemon)";
    } else if (PrepareDaemonDirectory(dir, database, error) && StartWatchdog(dir, clamd, error)) {
      ready = AwaitDaemon(dir, settings.timeoutSeconds, error);
    }
  }
  SysClose(lock);
  return ready ? socket : std::string();
}

}  // namespace

// ----------------------------------------------------------------------------------------------

bool ReadTextFile(const std::string& path, std::string& text) {
  text.clear();
  const int fd = SysOpen(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[8192];
  ssize_t got = 0;
  while ((got = SysRead(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  SysClose(fd);
  if (got < 0) text.clear();  // never the part before a read error taken for the whole
  return got == 0;
}

std::string FindClamd(const ClamdSettings& settings, std::string& error) {
  if (!settings.socket.empty()) {
    if (Ping(settings.socket)) return settings.socket;
  } else if (settings.database.empty()) {
    const std::string system = SystemSocket();
    if (!system.empty() && Ping(system)) return system;
  }
  return PrivateClamd(settings, error);
}

ScanAnswer ScanDescriptor(const std::string& socket, int fd, int timeoutSeconds) {
  ScanAnswer result;
  const int connection = Connect(socket, timeoutSeconds);
  if (connection < 0) {
    result.text = "cannot reach clamd at " + socket + ": " + std::strerror(errno);
    return result;
  }
  char dummy = 0;
  iovec data{&dummy, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  std::string answer;
  const bool sent =
      SendAll(connection, "zFILDES", 8) && sendmsg(connection, &message, MSG_NOSIGNAL) == 1;
  const bool read = sent && ReadAnswer(connection, answer);
  SysClose(connection);
  if (!read) {
    result.text = "clamd gave no answer";
    return result;
  }
  // "fd[N]: OK", "fd[N]: NAME FOUND", "fd[N]: REASON ERROR"
  const std::size_t colon = answer.find(": ");
  const std::string rest = colon == std::string::npos ? answer : answer.substr(colon + 2);
  auto ends = [&](const char* tail) {
    const std::size_t n = std::strlen(tail);
    return rest.size() >= n && rest.compare(rest.size() - n, n, tail) == 0;
  };
  if (rest == "OK") {
    result.verdict = Verdict::kClean;
  } else if (ends(" FOUND")) {
    result.verdict = Verdict::kFound;
    result.text = rest.substr(0, rest.size() - 6);
  } else {
    result.text = "clamd: " + (ends(" ERROR") ? rest.substr(0, rest.size() - 6) : rest);
  }
  return result;
}

int WatchMain(const std::string& daemonDirectory, const std::string& clamd) {
  std::string dir = daemonDirectory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string runDirectory = dir.substr(0, dir.find_last_of('/'));
  const pid_t self = getpid();
  // Under the start lock: the run's end, which stops what it finds, waits until both ids are
  // written; a run whose end has begun gets no daemon.
  const int start = BeginDaemonStart(runDirectory);
  if (start < 0) return 0;
  if (!WriteFile(dir + "/watch.pid", std::to_string(self) + "\n")) {
    EndDaemonStart(start);
    return 1;
  }
  const pid_t daemon = fork();
  if (daemon < 0) {
    unlink((dir + "/watch.pid").c_str());
    EndDaemonStart(start);
    return 1;
  }
  if (daemon == 0) {
    // The daemon goes with its watchdog, also when the watchdog is killed before it has
    // written the daemon's id (a run that ends while its clamd is starting).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != self) _exit(127);
    const int log =
        SysOpen((dir + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    const std::string configuration = "--config-file=" + dir + "/clamd.conf";
    char* argv[] = {const_cast<char*>(clamd.c_str()), const_cast<char*>(configuration.c_str()),
                    nullptr};
    execve(clamd.c_str(), argv, environ);
    _exit(127);
  }
  WriteFile(dir + "/clamd.pid", std::to_string(daemon) + "\n");
  EndDaemonStart(start);
  for (;;) {
    int status = 0;
    if (SysWaitPid(daemon, &status, WNOHANG) == daemon) {
      WriteFile(dir + "/ended", std::to_string(status) + "\n");
      unlink((dir + "/clamd.pid").c_str());
      unlink((dir + "/watch.pid").c_str());
      return 0;
    }
    if (!RunIsAlive(runDirectory)) {
      // The run's process is gone and has not stopped its clamd (it was killed): stop it, tidy up.
      kill(daemon, SIGTERM);
      for (int i = 0; i < 300 && SysWaitPid(daemon, &status, WNOHANG) == 0; ++i)
        SleepMilliseconds(10);
      kill(daemon, SIGKILL);
      SysWaitPid(daemon, &status, 0);
      RemoveTree(runDirectory);
      return 0;
    }
    SleepMilliseconds(100);
  }
}

}  // namespace vxscan
