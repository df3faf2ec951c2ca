// linuxhost/processes/programs.cpp - builds a program's argument list from a command text and runs
// it.
#include "linuxhost/processes/programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "linuxhost/exit/signals.h"
#include "linuxhost/processes/process_tree.h"
#include "linuxhost/processes/scanner_daemon.h"
#include "sysio/calls.h"

extern char** environ;

namespace {

// ---------------------------------------------------------------- finding the program

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The word without a .EXE, .COM or .BAT ending (case-blind); the word itself when it has none.
std::string_view StripDosEnding(std::string_view word) {
  if (word.size() <= 4) return word;
  const std::string_view ending = word.substr(word.size() - 4);
  const char before = word[word.size() - 5];
  if (before == '\\' || before == '/' || before == ':') return word;
  for (std::string_view dos : {".EXE", ".COM", ".BAT"}) {
    if (SameLetters(ending, dos)) return word.substr(0, word.size() - 4);
  }
  return word;
}

bool IsBareName(std::string_view word) {
  return word.find_first_of(":\\/") == std::string_view::npos;
}

ProgramCommand Found(std::string path) {
  return {{std::move(path)}, {}};
}
ProgramCommand NotFound(std::string why) {
  return {{}, std::move(why)};
}

// A DOS path: mapped as written; when nothing is there, without its DOS ending.
ProgramCommand FindDosProgram(std::string_view word, const DriveMap& drives) {
  std::optional<std::string> native = drives.Resolve(word);
  if (!native) return NotFound(std::string(word) + " lies on no mapped drive");
  struct stat info {};
  if (stat(native->c_str(), &info) != 0) {
    const std::string_view stripped = StripDosEnding(word);
    if (stripped.size() != word.size()) {
      std::optional<std::string> other = drives.Resolve(stripped);
      if (other && stat(other->c_str(), &info) == 0) native = other;
    }
  }
  if (!IsExecutableFile(*native)) {
    if (stat(native->c_str(), &info) == 0) return NotFound(*native + " is not an executable file");
    const bool retried = StripDosEnding(word).size() != word.size();
    return NotFound(*native +
                    (retried ? " does not exist, nor without its DOS ending" : " does not exist"));
  }
  return Found(*native);
}

// The tools directory's entry that matches one of the names case-blind, in their order.
std::optional<std::string> FindInTools(const std::vector<std::string>& names,
                                       const std::string& tools) {
  if (tools.empty()) return std::nullopt;
  std::vector<std::string> entries;
  if (DIR* dir = opendir(tools.c_str())) {
    while (dirent* entry = readdir(dir)) entries.emplace_back(entry->d_name);
    closedir(dir);
  }
  std::sort(entries.begin(), entries.end());  // the same answer whatever the directory order
  for (const std::string& name : names) {
    for (const std::string& entry : entries) {
      if (SameLetters(entry, name) && IsExecutableFile(tools + "/" + entry))
        return tools + "/" + entry;
    }
  }
  return std::nullopt;
}

// A bare name: on PATH as written, in lower case, without the DOS ending (as written and in
// lower case), then in the tools directory. Empty and relative PATH entries are skipped: a
// program is never taken from whatever the current directory happens to be.
ProgramCommand FindBareProgram(std::string_view word, const ProgramLookup& lookup) {
  std::vector<std::string> names;
  const std::string_view stripped = StripDosEnding(word);
  for (std::string name :
       {std::string(word), Lower(word), std::string(stripped), Lower(stripped)}) {
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    std::string_view path = lookup.searchPath;
    while (!path.empty()) {
      const std::size_t colon = path.find(':');
      const std::string_view dir = path.substr(0, colon);
      path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
      if (dir.empty() || dir.front() != '/') continue;
      std::string candidate = std::string(dir) + "/" + name;
      if (IsExecutableFile(candidate)) return Found(std::move(candidate));
    }
  }
  if (std::optional<std::string> tool = FindInTools(names, lookup.toolsDirectory))
    return Found(*tool);
  return NotFound(std::string(word) + " is neither on PATH nor in the tools directory");
}

// ---------------------------------------------------------------- running

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point when) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000 * 1000));
}

// True once the child has ended; it is not reaped, so its process group stays ours to kill.
// (ECHILD: it was reaped behind the host's back, so it has ended too.)
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  const int result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  return (result == 0 && info.si_pid == pid) || (result < 0 && errno == ECHILD);
}

// The running child with its output pipe and exit descriptor.
struct Child {
  pid_t pid = -1;
  int output = -1;  // read end of the stdout/stderr pipe, -1 when closed or not kept
  int exited = -1;  // pidfd: readable when the child has ended (-1 where the kernel lacks it)
  const std::function<void(std::string_view)>* sink = nullptr;
};

// Reads what is there; closes the pipe once it is at its end.
void DrainOutput(Child& child) {
  char chunk[4096];
  for (;;) {
    const ssize_t got = SysRead(child.output, chunk, sizeof chunk);
    if (got < 0 && errno == EAGAIN) return;
    if (got <= 0) {
      SysClose(child.output);
      child.output = -1;
      return;
    }
    (*child.sink)(std::string_view(chunk, static_cast<std::size_t>(got)));
  }
}

// Waits until the child has ended or the deadline has passed, reading its output meanwhile.
// After the child has ended its output is read until the pipe closes, at most until
// linger has passed (something left in its group may hold the pipe).
bool WaitForEnd(Child& child, Clock::time_point deadline, std::chrono::milliseconds linger) {
  int backoff = 1;
  bool ended = false;
  Clock::time_point endedAt{};
  for (;;) {
    if (!ended && HasEnded(child.pid)) {
      ended = true;
      endedAt = Clock::now();
    }
    if (ended && (child.output < 0 || Clock::now() >= endedAt + linger)) return true;
    if (!ended && Clock::now() >= deadline) return false;
    pollfd wanted[2];
    nfds_t count = 0;
    if (child.output >= 0) wanted[count++] = {child.output, POLLIN, 0};
    if (!ended && child.exited >= 0) wanted[count++] = {child.exited, POLLIN, 0};
    int waitMs = MillisecondsUntil(ended ? endedAt + linger : deadline);
    if (!ended && child.exited < 0) {  // no pidfd: look again soon, more slowly each time
      waitMs = std::min(waitMs, backoff);
      backoff = std::min(backoff * 2, 50);
    }
    if (poll(wanted, count, waitMs) > 0 && child.output >= 0 && wanted[0].revents != 0)
      DrainOutput(child);
  }
}

// The rest of the output once the group is gone. Bounded: a process that left the group
// (setsid) may still hold the pipe, and the host does not wait for it.
void DrainBriefly(Child& child) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
  while (child.output >= 0) {
    pollfd wanted{child.output, POLLIN, 0};
    if (poll(&wanted, 1, MillisecondsUntil(until)) <= 0) break;
    DrainOutput(child);
  }
  if (child.output >= 0) SysClose(child.output);
  child.output = -1;
}

// SIGTERM to the whole group, SIGKILL after the grace. The signal that ended it.
int StopGroup(Child& child, std::chrono::milliseconds grace) {
  kill(-child.pid, SIGTERM);
  if (WaitForEnd(child, Clock::now() + grace, std::chrono::milliseconds(0))) return SIGTERM;
  kill(-child.pid, SIGKILL);
  return SIGKILL;
}

bool SpawnChild(const std::vector<std::string>& arguments, bool keepOutput, Child& child,
                std::string& error) {
  int pipeEnds[2] = {-1, -1};
  if (keepOutput && pipe2(pipeEnds, O_CLOEXEC) != 0) {
    error = std::string("no pipe for its output: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (keepOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own (and so a process group of its own, numbered as the program): the
  // program is off the caller's terminal, and nothing has to re-execute itself to get there.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t
      defaults;  // SIGPIPE is ignored by the host; the program gets the default of every signal
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int failed =
      posix_spawn(&child.pid, arguments[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (keepOutput) SysClose(pipeEnds[1]);
  if (failed != 0) {
    if (keepOutput) SysClose(pipeEnds[0]);
    error = std::strerror(failed);
    return false;
  }
  if (keepOutput) {
    child.output = pipeEnds[0];
    fcntl(child.output, F_SETFL, fcntl(child.output, F_GETFL) | O_NONBLOCK);
  }
  child.exited = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  return true;
}

// ---------------------------------------------------------------- on the host's way out

// The process group of the program being run (0: none), for the exit cleanup.
volatile std::sig_atomic_t ProgramGroup = 0;

// How long a program stopped by the host's end may take to clean up after SIGTERM.
constexpr long GraceNanoseconds = 2000L * 1000 * 1000;

// The running program's group is asked to end (SIGTERM) and given a moment: the adapters
// remove their private files on SIGTERM (a conversion's partial archive beside the upload,
// their directories in TMPDIR), which SIGKILL would leave behind. Async-signal-safe.
void StopProgramGroupGracefully(pid_t group) {
  if (kill(-group, SIGTERM) != 0) return;
  const timespec step{0, 10L * 1000 * 1000};
  for (long waited = 0; waited < GraceNanoseconds; waited += step.tv_nsec) {
    // The leader (the program itself, pid = group) reaped once it ended; the rest of the
    // group gone when no member is left.
    int status = 0;
    SysWaitPid(group, &status, WNOHANG);
    if (kill(-group, 0) != 0 && errno == ESRCH) return;
    nanosleep(&step, nullptr);
  }
}

// The exit cleanup: the running program and its group (given a moment to clean up first).
void StopRunningProgram(bool /*fatal*/) {
  if (ProgramGroup <= 0) return;
  StopProgramGroupGracefully(static_cast<pid_t>(ProgramGroup));
  kill(-static_cast<pid_t>(ProgramGroup), SIGKILL);
}

void SetRunningProgramGroup(pid_t group) {
  ProgramGroup = static_cast<std::sig_atomic_t>(group);
}

}  // namespace

bool IsHostFlag(std::string_view word) {
  return word.size() == 2 && word[0] == '*' && word[1] >= 'A' && word[1] <= 'Z';
}

std::vector<std::string> CommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (!IsHostFlag(word)) words.emplace_back(word);
    at = end;
  }
  return words;
}

bool IsDosPathWord(std::string_view word) {
  const bool drive =
      word.size() >= 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0]));
  return drive || word.find('\\') != std::string_view::npos;
}

std::optional<std::string> MapDosArgument(std::string_view word, const DriveMap& drives) {
  std::optional<std::string> native = drives.Resolve(word);
  if (!native) return std::nullopt;
  if (!word.empty() && (word.back() == '\\' || word.back() == '/')) {
    while (native->size() > 1 && native->back() == '/') native->pop_back();
    native->push_back('/');
  }
  return native;
}

ProgramCommand FindProgram(std::string_view word, const DriveMap& drives,
                           const ProgramLookup& lookup) {
  if (word.empty()) return NotFound("the command names no program");
  return IsBareName(word) ? FindBareProgram(word, lookup) : FindDosProgram(word, drives);
}

// An argument that does not resolve on the drives (its drive is not mapped, or the file
// layer refuses it) is refused with the whole command: passed as it is, "Z:\WORK\" would
// make the program write into the current directory, off the drives.
ProgramCommand BuildProgramCommand(std::string_view text, const DriveMap& drives,
                                   const ProgramLookup& lookup) {
  const std::vector<std::string> words = CommandWords(text);
  if (words.empty()) return NotFound("the command names no program");
  ProgramCommand command = FindProgram(words[0], drives, lookup);
  if (command.arguments.empty()) return command;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!IsDosPathWord(words[i])) {
      command.arguments.push_back(words[i]);
      continue;
    }
    std::optional<std::string> native = MapDosArgument(words[i], drives);
    if (!native) return NotFound(words[i] + " lies on no mapped drive");
    command.arguments.push_back(std::move(*native));
  }
  return command;
}

ProgramOutcome RunProgram(const std::vector<std::string>& arguments, const ProgramRun& how) {
  ProgramOutcome outcome;
  if (arguments.empty()) {
    outcome.error = "no program";
    return outcome;
  }
  Child child;
  child.sink = &how.output;
  AdoptOrphans();  // what the program leaves behind stays below the host, to be killed
  RegisterExitCleanup(ExitCleanupSlot::ProgramGroup, StopRunningProgram,
                      ExitCleanupWhen::FatalSignalAndExit);
  if (!SpawnChild(arguments, static_cast<bool>(how.output), child, outcome.error)) return outcome;
  outcome.started = true;
  SetRunningProgramGroup(child.pid);

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(how.timeoutSeconds);
  int stoppedBy = 0;
  if (!WaitForEnd(child, deadline, std::chrono::milliseconds(200))) {
    outcome.timedOut = true;
    stoppedBy = StopGroup(child, std::chrono::milliseconds(how.graceMilliseconds));
  }
  kill(-child.pid, SIGKILL);  // whatever is left of its group (the child itself is a zombie)
  int status = 0;
  const pid_t reaped = SysWaitPid(child.pid, &status, 0);
  // Every process the program started and left behind is the host's child now (the host is
  // their subreaper): a host without children has nothing to look for in /proc, which is
  // hundreds of files to read on a busy machine.
  if (HostHasChildren()) {
    int spared[16];  // but the scanner's clamd, which lives as long as the run
    SpareFromProgramTree(spared, ScannerDaemonProcesses(spared, 16));
    KillProgramTree();  // and every other process it started, in whatever group
  }
  DrainBriefly(child);
  ReapProgramTree();
  SetRunningProgramGroup(0);
  if (child.exited >= 0) SysClose(child.exited);
  if (reaped != child.pid) {  // its status is lost: never taken for a success
    outcome.error = "its exit status could not be read";
    return outcome;
  }

  if (outcome.timedOut) {
    outcome.exitCode = 128 + stoppedBy;  // a stopped program never reports success
  } else if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.exitCode = 128 + WTERMSIG(status);
  }
  return outcome;
}
