// adapters/src/describe_unar.cpp - reads ARJ through lsar and unar (libarchive has no ARJ reader).
//
// `lsar -j` lists every member with its index (JSON); `unar -i` unpacks exactly the member of an
// index and verifies its checksum, into a private directory inside the target. Both are started
// directly (posix_spawn, never a shell), with stdin from /dev/null, in a session of their own (no
// terminal to ask on), under the time limit, and killed with the extractor. They see the upload
// only through a symbolic link alone in the private directory: lsar and unar look beside an
// archive for more volumes of it, and would read GAME1.ARJ and GAME2.ARJ, two uploads, as one.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "adapters/src/describe.h"

extern char** environ;

namespace describe {
namespace {

constexpr std::size_t kListingLimit = 64u << 20;  // a longer listing is no upload's

// ---------------------------------------------------------------- lsar's JSON listing

// Just enough JSON for lsar's listing: objects, arrays, strings, numbers, true, false, null.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  std::string text;  // a string (escapes other than \\ \" \/ read as '?'), or a number as written
  bool truth = false;
  std::vector<Json> items;                          // an array
  std::vector<std::pair<std::string, Json>> keys;   // an object, in order

  const Json* Find(std::string_view key) const {
    for (const auto& [name, value] : keys) {
      if (name == key) return &value;
    }
    return nullptr;
  }
  // A number or true as a whole number; 0 for anything else.
  std::uint64_t Whole() const {
    if (kind == Bool) return truth ? 1 : 0;
    std::uint64_t value = 0;
    if (kind != Number) return 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return text == "0" ? 0 : 1;
    return value;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view input) : in_(input) {}
  bool Read(Json& out) { return Value(out, 0) && (Blanks(), at_ == in_.size()); }

 private:
  void Blanks() {
    while (at_ < in_.size() && (in_[at_] == ' ' || in_[at_] == '\n' || in_[at_] == '\r' || in_[at_] == '\t')) ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < in_.size() && in_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (in_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool Text(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < in_.size()) {
      const char c = in_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= in_.size()) return false;
      const char escaped = in_[at_++];
      if (escaped == '\\' || escaped == '"' || escaped == '/') {
        out += escaped;
      } else {
        if (escaped == 'u') at_ += 4;
        out += '?';
      }
    }
    return false;
  }
  bool Value(Json& out, int depth) {
    if (depth > 32) return false;
    Blanks();
    if (at_ >= in_.size()) return false;
    const char c = in_[at_];
    if (c == '{') {
      out.kind = Json::Object;
      ++at_;
      if (Take('}')) return true;
      do {
        std::string key;
        Json value;
        if (!Text(key) || !Take(':') || !Value(value, depth + 1)) return false;
        out.keys.emplace_back(std::move(key), std::move(value));
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      out.kind = Json::Array;
      ++at_;
      if (Take(']')) return true;
      do {
        out.items.emplace_back();
        if (!Value(out.items.back(), depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      out.kind = Json::String;
      return Text(out.text);
    }
    if (Word("true")) {
      out.kind = Json::Bool;
      out.truth = true;
      return true;
    }
    if (Word("false")) return out.kind = Json::Bool, true;
    if (Word("null")) return true;
    out.kind = Json::Number;
    while (at_ < in_.size() && std::strchr("+-.0123456789eE", in_[at_]) != nullptr && in_[at_] != '\0') {
      out.text += in_[at_++];
    }
    return !out.text.empty();
  }

  std::string_view in_;
  std::size_t at_ = 0;
};

// ---------------------------------------------------------------- running a tool

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + tool;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

struct ToolRun {
  int status = -1;          // exit status; -1 when it could not be started or did not exit
  bool timed_out = false;
  std::string output;       // stdout, when captured
};

// Runs ARGUMENTS[0] (from PATH) with stdin /dev/null, stderr to ERROR_FD, stdout captured or to
// /dev/null; in a session of its own; killed (its whole process group) after TIMEOUT seconds.
ToolRun RunTool(const std::vector<std::string>& arguments, bool capture, int error_fd,
                unsigned timeout) {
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
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigemptyset(&defaults);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (capture) close(pipe_ends[1]);
  if (spawned != 0) {
    if (capture) close(pipe_ends[0]);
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (read_end >= 0) fds[count++] = {read_end, POLLIN, 0};
    if (!exited && pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
    // Without a pidfd the exit is looked for every 10 ms.
    const int wait_ms = (pidfd < 0 && !exited) ? 10 : static_cast<int>(std::min<long long>(left, 60000));
    const int ready = poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (read_end >= 0 && ready > 0 && fds[0].revents != 0) {
      const ssize_t n = read(read_end, buffer, sizeof buffer);
      if (n > 0) {
        if (run.output.size() < kListingLimit) run.output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(read_end);
        read_end = -1;
      }
    }
    if (!exited) {
      const pid_t done = waitpid(pid, &wait_status, WNOHANG);
      exited = done == pid;
      // What the tool left in its group (none of these tools starts others) goes with it.
      if (exited) kill(-pid, SIGKILL);
    }
  }
  if (read_end >= 0) close(read_end);
  if (pidfd >= 0) close(pidfd);
  if (!exited) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    wait_status = -1;
  }
  ClearChild();
  CheckStop();
  if (exited && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  if (run.output.size() >= kListingLimit) run.status = -1;
  return run;
}

// The first 300 bytes of a tool's messages on one line; when it wrote none, its exit status.
std::string OneLine(int dir_fd, const std::string& name, const ToolRun& run) {
  std::string text;
  const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[300];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    close(fd);
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (!text.empty()) return text;
  if (run.timed_out) return "stopped after the time limit";
  return "no message, exit status " + (run.status >= 0 ? std::to_string(run.status) : std::string("unknown"));
}

// ---------------------------------------------------------------- the member files unar made

// Every regular file under DIR (relative to the target), never following a link.
void RegularFiles(const std::string& dir, std::vector<std::string>& found, int depth) {
  if (depth > 64) return;
  const int fd = openat(TargetFd(), dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = dir + "/" + entry->d_name;
    if (S_ISREG(info.st_mode)) found.push_back(path);
    if (S_ISDIR(info.st_mode)) RegularFiles(path, found, depth + 1);
  }
  closedir(listing);
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  if (fstatat(TargetFd(), path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

struct Chosen {
  std::string index;
  std::uint64_t size = 0;
  bool present = false;
};

// Unpacks member CHOSEN into its own directory in the private one, and stages the one file made.
void TakeMember(const Job& job, const std::string& work, const std::string& input,
                const Chosen& chosen, int wanted) {
  const std::string name(kWantedNames[wanted]);
  if (chosen.size > job.limit) {
    Warn(name + " in " + job.archive + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
    NoteRefusal();
    return;
  }
  const std::string box = work + "/member." + std::to_string(wanted);
  const std::string errors = work + "/take.err";
  const int error_fd = openat(TargetFd(), errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (mkdirat(TargetFd(), box.c_str(), 0700) != 0 || error_fd < 0) {
    if (error_fd >= 0) close(error_fd);
    Warn("cannot make a work directory in " + job.target);
    NoteFailure();
    return;
  }
  const std::string box_path = job.target + box;
  const ToolRun run = RunTool({"unar", "-q", "-f", "-D", "-nr", "-o", box_path, "-i", "--", input, chosen.index},
                              false, error_fd, job.timeout);
  close(error_fd);
  std::vector<std::string> made;
  RegularFiles(box, made, 0);
  if (run.status != 0 || made.size() != 1) {
    Warn(name + " in " + job.archive + " could not be extracted: " + OneLine(TargetFd(), errors, run));
    NoteFailure();
  } else if (SizeOf(made[0]) > job.limit) {
    Warn(name + " in " + job.archive + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
    NoteRefusal();
  } else {
    Stage(wanted, made[0]);
  }
}

bool IsSet(const Json& member, std::string_view key) {
  const Json* value = member.Find(key);
  return value != nullptr && value->Whole() != 0;
}

}  // namespace

void ReadWithUnar(const Job& job) {
  std::string work;
  if (!CreatePrivateDirectory(work)) {
    Warn("cannot make a work directory in " + job.target + ": " + std::strerror(errno));
    Finish(kStatusDamaged);
  }
  for (const char* tool : {"lsar", "unar"}) {
    if (!OnPath(tool)) {
      Warn(std::string(tool) + " is not installed (Debian package: unar)");
      Finish(kStatusNoTool);
    }
  }
  // The upload through a link of a fixed name, alone: made absolute, it names the same file.
  std::string absolute = job.archive;
  if (!absolute.starts_with('/')) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      Warn("cannot find the current directory");
      Finish(kStatusDamaged);
    }
    absolute = std::string(cwd) + "/" + absolute;
  }
  const std::string link = work + "/in.arj";
  if (symlinkat(absolute.c_str(), TargetFd(), link.c_str()) != 0) {
    Warn("cannot make a work directory in " + job.target + ": " + std::strerror(errno));
    Finish(kStatusDamaged);
  }
  std::string target = job.target;
  if (!target.ends_with('/')) target += '/';
  const std::string input = target + link;

  const std::string list_errors = work + "/list.err";
  const int error_fd = openat(TargetFd(), list_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (error_fd < 0) {
    Warn("cannot make a work directory in " + job.target);
    Finish(kStatusDamaged);
  }
  const ToolRun listing = RunTool({"lsar", "-j", "--", input}, true, error_fd, job.timeout);
  close(error_fd);
  Json root;
  const bool parsed = JsonReader(listing.output).Read(root) && root.kind == Json::Object;
  const Json* format = parsed ? root.Find("lsarFormatName") : nullptr;
  if (format == nullptr || format->kind != Json::String) {
    Warn(job.archive + " is not a readable ARJ archive");
    Finish(kStatusDamaged);
  }
  if (format->text != "ARJ") {
    Warn(job.archive + " is not an ARJ archive (it is " + format->text + ")");
    Finish(kStatusDamaged);
  }
  Chosen chosen[kWantedCount];
  const Json* contents = root.Find("lsarContents");
  if (contents != nullptr && contents->kind == Json::Array) {
    for (const Json& member : contents->items) {
      const Json* name = member.Find("XADFileName");
      const Json* index = member.Find("XADIndex");
      if (member.kind != Json::Object || name == nullptr || name->kind != Json::String ||
          index == nullptr || index->kind != Json::Number) {
        continue;
      }
      const int wanted = WantedIndex(BaseName(name->text));
      if (wanted < 0 || !job.wanted[wanted] || chosen[wanted].present) continue;
      // Only a regular file can be a description: directories, links and devices are passed by.
      bool regular = true;
      for (std::string_view key : {"XADIsDirectory", "XADIsLink", "XADIsHardLink", "XADIsCharacterDevice",
                                   "XADIsBlockDevice", "XADIsFIFO"}) {
        regular = regular && !IsSet(member, key);
      }
      if (!regular) continue;
      chosen[wanted].present = true;
      if (IsSet(member, "XADIsEncrypted")) {
        Warn(name->text + " in " + job.archive + " is encrypted; not extracted");
        NoteFailure();
        continue;
      }
      chosen[wanted].index = index->text;
      const Json* size = member.Find("XADFileSize");
      chosen[wanted].size = size != nullptr ? size->Whole() : 0;
    }
  }
  for (int wanted = 0; wanted < kWantedCount; ++wanted) {
    if (chosen[wanted].present && !chosen[wanted].index.empty()) {
      TakeMember(job, work, input, chosen[wanted], wanted);
    }
  }
  if (listing.status != 0 || root.Find("lsarError") != nullptr) {
    Warn(job.archive + " is damaged: " + OneLine(TargetFd(), list_errors, listing));
    NoteFailure();
  }
}

}  // namespace describe
