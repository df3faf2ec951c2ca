// adapters/describe/describe_tools.cpp - starting a tool: found on PATH, started directly (never a
// shell) with stdin from /dev/null, in a session of its own (no terminal to ask on), under the
// time limit, and killed with its whole process group when the time is up or the extractor stops.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/describe/describe.h"
#include "sysio/calls.h"

extern char** environ;

namespace describe {
namespace {

constexpr std::size_t kOutputLimit = 64u << 20;  // more output than any listing of an upload

}  // namespace

std::string FindTool(const std::string& tool) {
  struct stat self {};
  stat("/proc/self/exe", &self);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    const std::string candidate = dir + "/" + tool;
    struct stat info {};
    // The extractor itself, under the tool's name in the tools directory, is not the tool.
    // A relative PATH entry would name another place once the tool runs elsewhere: passed by.
    if (dir.starts_with('/') && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0 &&
        !(info.st_dev == self.st_dev && info.st_ino == self.st_ino)) {
      return candidate;
    }
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& directory,
                bool capture, int error_fd, unsigned timeout) {
  ToolRun run;
  int pipe_ends[2] = {-1, -1};
  if (capture && pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigemptyset(&defaults);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
    sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (capture) SysClose(pipe_ends[1]);
  if (spawned != 0) {
    if (capture) SysClose(pipe_ends[0]);
    return run;
  }
  SetChild(pid);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  int read_end = capture ? pipe_ends[0] : -1;
  bool exited = false;
  int wait_status = 0;
  char buffer[65536];
  while (read_end >= 0 || !exited) {
    CheckStop();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (read_end >= 0) fds[count++] = {read_end, POLLIN, 0};
    if (!exited && pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
    // Without a pidfd the exit is looked for every 10 ms.
    const int wait_ms =
        (pidfd < 0 && !exited) ? 10 : static_cast<int>(std::min<long long>(left, 60000));
    // Not sysio's SysPoll, which waits again after an interruption: here a signal ends the wait
    // so that CheckStop, at the top of the loop, acts on a stop signal at once.
    const int ready = poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (read_end >= 0 && ready > 0 && fds[0].revents != 0) {
      const ssize_t n = SysRead(read_end, buffer, sizeof buffer);
      if (n > 0) {
        if (run.output.size() < kOutputLimit)
          run.output.append(buffer, static_cast<std::size_t>(n));
      } else {
        SysClose(read_end);
        read_end = -1;
      }
    }
    if (!exited) {
      const pid_t done = SysWaitPid(pid, &wait_status, WNOHANG);
      exited = done == pid;
      // What the tool left in its group (none of these tools starts others) goes with it.
      if (exited) kill(-pid, SIGKILL);
    }
  }
  if (read_end >= 0) SysClose(read_end);
  if (pidfd >= 0) SysClose(pidfd);
  if (!exited) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    SysWaitPid(pid, &wait_status, 0);
    wait_status = -1;
  }
  ClearChild();
  CheckStop();
  if (exited && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  if (run.output.size() >= kOutputLimit) run.status = -1;
  return run;
}

std::string OneLine(int dir_fd, const std::string& name, const ToolRun& run) {
  std::string text;
  const int fd = SysOpenAt(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0) {
    // The end: where a tool says what went wrong, after its banner and progress.
    char buffer[300];
    const off_t from = info.st_size > static_cast<off_t>(sizeof buffer)
                           ? info.st_size - static_cast<off_t>(sizeof buffer)
                           : 0;
    const ssize_t n = SysReadAt(fd, buffer, sizeof buffer, from);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
  }
  if (fd >= 0) SysClose(fd);
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty()) return line;
  if (run.timed_out) return "stopped after the time limit";
  return "no message, exit status " +
         (run.status >= 0 ? std::to_string(run.status) : std::string("unknown"));
}

}  // namespace describe
