// adapters/describe/describe_files.cpp - what the extractor writes and leaves: its messages and
// exit status, the private files in the target directory, placing the description files, and the
// clean-up on every way out (also on TERM, INT, HUP and QUIT).
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "adapters/describe/describe.h"
#include "sysio/calls.h"

namespace describe {

std::string ProgramName = "vortanex-describe";

namespace {

int outcome = kStatusRead;
int target_fd = -1;
std::string target_name;                // as given, for messages
std::vector<std::string> temp_files;    // private files in the target, removed on the way out
std::vector<std::string> private_dirs;  // private directories in the target, removed likewise
std::string staged[kWantedCount];       // verified files waiting to be placed

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t time_is_up = 0;
unsigned time_limit = 0;
volatile sig_atomic_t child_pid = 0;

// A name no other file in the target has: PREFIX and twelve random letters and digits.
std::string RandomName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned long calls = 0;
  ++calls;
  unsigned char noise[12];
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
    // No randomness yet: the process id, a clock and a count still make a name that differs
    // from call to call (and the O_EXCL open checks it).
    const unsigned long seed = (static_cast<unsigned long>(getpid()) * 2654435761u) ^
                               static_cast<unsigned long>(clock()) ^ (calls * 0x9E3779B97F4A7C15ul);
    for (std::size_t i = 0; i < sizeof noise; ++i)
      noise[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string name = ".vortanex-" + ProgramName + ".";
  for (unsigned char byte : noise) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

void Forget(std::vector<std::string>& list, const std::string& name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == name) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Removes NAME under the directory PARENT with everything in it, never following a link.
void RemoveTree(int parent, const char* name) {
  const int fd = SysOpenAt(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(parent, name, 0);
    return;
  }
  fchmod(fd, 0700);  // a tool may have made a directory without write permission
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    SysClose(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  for (const std::string& inner : names) {
    if (unlinkat(fd, inner.c_str(), 0) != 0) RemoveTree(fd, inner.c_str());
  }
  closedir(dir);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Kills the running tool's whole process group and reaps the tool.
void KillChild() {
  const pid_t pid = child_pid;
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  SysWaitPid(pid, nullptr, 0);
  child_pid = 0;
}

void OnStopSignal(int signal_number) {
  stop_signal = signal_number;
  // The tool goes at once; the files are removed by CheckStop in the normal flow.
  const pid_t pid = child_pid;
  if (pid > 0) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
}

void OnAlarm(int) {
  time_is_up = 1;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
  return SysWriteAll(fd, data, size) == 0;
}

// ---------------------------------------------------------------- messages and outcome

void Say(std::string_view text) {
  const std::string line = std::string(text) + "\n";
  WriteAll(STDOUT_FILENO, line.data(), line.size());
}
void Warn(std::string_view text) {
  const std::string line = ProgramName + ": " + std::string(text) + "\n";
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

void NoteFailure() {
  if (outcome != kStatusHostFault) outcome = kStatusDamaged;
}
void NoteRefusal() {
  if (outcome == kStatusRead) outcome = kStatusTooLarge;
}
void NoteHostFault() {
  outcome = kStatusHostFault;
}

bool WriteMemberBytes(int fd, const char* data, std::size_t size) {
  return SysWriteAll(fd, data, size, SysPoint::DescribeWrite) == 0;
}
int Outcome() {
  return outcome;
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int WantedIndex(std::string_view name) {
  for (int i = 0; i < kWantedCount; ++i) {
    const std::string_view wanted = kWantedNames[i];
    if (name.size() != wanted.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(name[k])) == wanted[k];
    }
    if (same) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- which member is taken

void PickFailed(Pick& pick, std::string message) {
  if (!pick.file.empty()) DropTemp(pick.file);
  pick.file.clear();
  pick.verdict = Pick::Verdict::kFailed;
  pick.message = std::move(message);
}

void PickTooLarge(Pick& pick, std::string message) {
  PickFailed(pick, std::move(message));
  pick.verdict = Pick::Verdict::kTooLarge;
}

void PickHostFault(Pick& pick, std::string message) {
  PickFailed(pick, std::move(message));
  pick.verdict = Pick::Verdict::kHostFault;
}

void PickStaged(Pick& pick, const std::string& path) {
  pick.verdict = Pick::Verdict::kStaged;
  pick.file = path;
  pick.message.clear();
}

void DropPick(Pick& pick) {
  if (!pick.file.empty()) DropTemp(pick.file);
  pick = Pick{};
}

void SettlePicks(Picks& picks) {
  for (int i = 0; i < kWantedCount; ++i) {
    Pick& pick = picks[i];
    switch (pick.verdict) {
      case Pick::Verdict::kStaged:
        Stage(i, pick.file);
        break;
      case Pick::Verdict::kFailed:
        Warn(pick.message);
        NoteFailure();
        break;
      case Pick::Verdict::kTooLarge:
        Warn(pick.message);
        NoteRefusal();
        break;
      case Pick::Verdict::kHostFault:
        Warn(pick.message);
        NoteHostFault();
        break;
      case Pick::Verdict::kNone:
        break;
    }
  }
}

// ---------------------------------------------------------------- the target directory

int OpenTarget(const std::string& target) {
  target_name = target;
  target_fd = SysOpen(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (target_fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
    Warn("target directory " + target + " does not exist");
    return kStatusUsage;
  }
  if (target_fd < 0) {
    Warn("target directory " + target + " cannot be opened: " + std::strerror(errno));
    return kStatusHostFault;
  }
  if (faccessat(target_fd, ".", W_OK | X_OK, 0) != 0) {
    Warn("target directory " + target + " is not writable");
    return kStatusUsage;
  }
  return 0;
}

int TargetFd() {
  return target_fd;
}

int CreateTemp(std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = RandomName();
    // Registered before it exists: a stop between the open and the registration cannot leave it.
    temp_files.push_back(name);
    const int fd = SysOpenAt(target_fd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      // Private while it is written; placed, it has the mode any new file gets here.
      static const mode_t kMask = [] {
        const mode_t mask = umask(077);
        umask(mask);
        return mask;
      }();
      fchmod(fd, 0666 & ~kMask);
      return fd;
    }
    temp_files.pop_back();
    if (errno != EEXIST) break;
  }
  return -1;
}

bool CreatePrivateDirectory(std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = RandomName();
    if (mkdirat(target_fd, name.c_str(), 0700) == 0) {
      private_dirs.push_back(name);
      return true;
    }
    if (errno != EEXIST) break;
  }
  return false;
}

void DropTemp(const std::string& name) {
  unlinkat(target_fd, name.c_str(), 0);
  Forget(temp_files, name);
}

void Stage(int index, const std::string& path) {
  staged[index] = path;
}

void PlaceStaged() {
  for (int i = 0; i < kWantedCount; ++i) {
    if (staged[i].empty()) continue;
    const std::string wanted(kWantedNames[i]);
    std::string where = target_name;
    if (!where.ends_with('/')) where += '/';
    where += wanted;
    // rename replaces whatever file or link stands under the name, and never follows a link.
    if (SysRenameAt(target_fd, staged[i].c_str(), target_fd, wanted.c_str()) == 0) {
      Forget(temp_files, staged[i]);
      Say("  Extracting: " + wanted);
    } else if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) {
      Warn(where + " is a directory; " + wanted + " not written");
      NoteFailure();
    } else {
      Warn("cannot write " + where + ": " + std::strerror(errno));
      NoteHostFault();
    }
    staged[i].clear();
  }
}

void CleanUp() {
  KillChild();
  for (const std::string& name : temp_files) unlinkat(target_fd, name.c_str(), 0);
  temp_files.clear();
  for (const std::string& name : private_dirs) RemoveTree(target_fd, name.c_str());
  private_dirs.clear();
}

void Finish(int status) {
  CleanUp();
  CheckStop();
  std::exit(status);
}

// ---------------------------------------------------------------- signals

void InstallStopHandlers() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // ignored by whoever started it: stays ignored
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting call returns, and the stop is seen
    sigaction(signal_number, &action, nullptr);
  }
}

void ArmTimeLimit(unsigned seconds) {
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  time_limit = seconds;
  alarm(seconds);
}

void DisarmTimeLimit() {
  alarm(0);
}

void CheckStop() {
  if (time_is_up != 0 && stop_signal == 0) {
    time_is_up = 0;
    CleanUp();
    Warn("stopped: reading took longer than " + std::to_string(time_limit) +
         " seconds (VORTANEX_TOOL_TIMEOUT)");
    std::exit(kStatusDamaged);
  }
  const int signal_number = stop_signal;
  if (signal_number == 0) return;
  CleanUp();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

void SetChild(pid_t pid) {
  child_pid = pid;
  if (stop_signal != 0) KillChild();
}

void ClearChild() {
  child_pid = 0;
}

}  // namespace describe
