// tests/e2e/e2e_support.cpp - temporary boards and a driver that runs the built vortanex binary.
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sysio/calls.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

// ---- the binary

std::string VortanexBinary() {
  if (const char* fromEnv = std::getenv("VORTANEX_BINARY"); fromEnv != nullptr && *fromEnv != 0) {
    return fromEnv;
  }
#ifdef VORTANEX_BINARY_PATH
  return VORTANEX_BINARY_PATH;
#else
  return "vortanex";
#endif
}

// ---- small file helpers

namespace {

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string TreeListing(const std::string& dir) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    std::string relative = p.lexically_relative(dir).string();  // links are not followed
    fs::file_status st = fs::symlink_status(p);
    std::ostringstream line;
    line << relative;
    if (fs::is_symlink(st)) {
      line << " -> " << fs::read_symlink(p).string();
    } else if (fs::is_directory(st)) {
      line << "/";
    } else {
      std::string content = ReadFile(p.string());
      line << " " << content.size() << " " << std::hex << Fnv1a(content);
    }
    lines.push_back(line.str());
  }
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// ---- the stand-in archiver

std::string FakeArchiverScript() {
  return R"SH(#!/bin/sh
# Stand-in archiver and scanner for the end-to-end tests: records its arguments, then
# extracts what the test laid down for this archive and does what the test asked.
here=${0%/*}
{
  printf 'argc=%s\n' "$#"
  for a in "$@"; do printf '[%s]\n' "$a"; done
} >>"$here/args.log"
archive=
out=
for a in "$@"; do
  case $a in
    */) out=$a ;;
    */*) if [ -z "$archive" ]; then archive=$a; fi ;;
  esac
done
name=${archive##*/}
if [ -n "$name" ] && [ -n "$out" ]; then
  if [ -f "$here/diz/$name" ]; then cp "$here/diz/$name" "${out}FILE_ID.DIZ"; fi
  if [ -f "$here/sdi/$name" ]; then cp "$here/sdi/$name" "${out}DESC.SDI"; fi
fi
if [ -n "$name" ] && [ -f "$here/act/$name" ]; then . "$here/act/$name"; fi
if [ -n "$name" ] && [ -f "$here/exit/$name" ]; then exit "$(cat "$here/exit/$name")"; fi
exit 0
)SH";
}

// ---- a board

Board::Board() {
  container_ = testsupport::MakeScratchDirectory("e2e");
  root_ = container_ + "/drive";
  for (const char* dir :
       {"PB/PEX", "WORK", "FILES/UPLOADS", "BIN/diz", "BIN/sdi", "BIN/act", "BIN/exit"}) {
    MakeDirs(Path(dir));
  }
  for (const char* program :
       {"PKUNZIP.EXE", "ARJ.EXE", "RAR.EXE", "LHA.EXE", "THDPRO.EXE", "SKULLCHK.EXE"}) {
    Write(std::string("BIN/") + program, FakeArchiverScript(), 0755);
  }
}

Board::~Board() {
  if (std::getenv("VORTANEX_KEEP_BOARDS") == nullptr) RemoveTree(container_);
}

void Board::Write(const std::string& relative, const std::string& bytes, unsigned mode) const {
  WriteFile(Path(relative), bytes, mode);
}

std::string Board::Read(const std::string& relative) const {
  return ReadFile(Path(relative));
}

bool Board::Exists(const std::string& relative) const {
  return PathExists(Path(relative));
}

IniKeys Board::GoodIni() {
  return {
      {"WorkDirectory", "C:\\WORK\\"},
      {"SystemDirectory", "C:\\PB\\"},
      {"THDDirectory", "C:\\BIN\\"},
      {"UseTHDPRO", "0"},
      {"SkullchkDirectory", "C:\\BIN\\"},
      {"UseSKULLCHK", "0"},
      {"ArchiveConversion", "0"},
      {"ARJDirectory", "C:\\BIN\\ARJ.EXE"},
      {"PKUNZIPDirectory", "C:\\BIN\\PKUNZIP.EXE"},
      {"RARDirectory", "C:\\BIN\\RAR.EXE"},
      {"LHADirectory", "C:\\BIN\\LHA.EXE"},
      {"Uploader", "Uploaded by:"},
      {"Scan", "0"},
      {"UploadMultiplier", "0"},
      {"FilesBBSName", "FILES.BBS"},
      {"MaxDescription", "5"},
      {"ShowResult", "1"},
      {"UpdateFilebase", "0"},
  };
}

IniKeys Board::Without(IniKeys keys, const std::string& key) {
  keys.erase(
      std::remove_if(keys.begin(), keys.end(), [&](const auto& kv) { return kv.first == key; }),
      keys.end());
  return keys;
}

IniKeys Board::With(IniKeys keys, const std::string& key, const std::string& value) {
  for (auto& kv : keys) {
    if (kv.first == key) {
      kv.second = value;
      return keys;
    }
  }
  keys.emplace_back(key, value);
  return keys;
}

void Board::WriteIni(const IniKeys& keys) const {
  std::string text = "; VORTANEX settings for the end-to-end tests\r\n[VORTANEX]\r\n";
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  Write("PB/PEX/VORTANEX.INI", text);
}

void Board::WriteUploadList(
    const std::vector<std::pair<std::string, std::string>>& namesAndSizes) const {
  std::string text;
  for (const auto& [name, size] : namesAndSizes) {
    text += "1 Sysop C:\\FILES\\UPLOADS\\" + name + " " + size + "\r\n";
  }
  Write("PB/VORTANEX.LOG", text);
}

void Board::AddUpload(const std::string& name, const std::string& content) const {
  Write("FILES/UPLOADS/" + name, content);
}

void Board::SetDiz(const std::string& archiveName, const std::string& bytes) const {
  Write("BIN/diz/" + archiveName, bytes);
}

void Board::SetSdi(const std::string& archiveName, const std::string& bytes) const {
  Write("BIN/sdi/" + archiveName, bytes);
}

void Board::SetAction(const std::string& archiveName, const std::string& shellSnippet) const {
  Write("BIN/act/" + archiveName, shellSnippet + "\n");
}

std::vector<std::vector<std::string>> SharedWork(std::vector<std::vector<std::string>> starts) {
  static const std::regex privateWork("(.*/)\\.vortanex-run-[0-9]+-[0-9a-f]{16}/");
  for (auto& start : starts) {
    for (std::string& argument : start) {
      std::smatch match;
      if (std::regex_match(argument, match, privateWork)) argument = match[1].str();
    }
  }
  return starts;
}

std::vector<std::vector<std::string>> Board::ArchiverStarts() const {
  std::vector<std::vector<std::string>> starts;
  std::istringstream in(Read("BIN/args.log"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("argc=", 0) == 0) {
      starts.emplace_back();
      continue;
    }
    if (starts.empty() || line.size() < 2) continue;
    starts.back().push_back(line.substr(1, line.size() - 2));
  }
  return starts;
}

std::vector<std::string> Board::Options(const std::string& user, bool trace) const {
  std::vector<std::string> options = {
      "--drive", "C=" + root_, "--pex",     "C:\\PB\\PEX\\VORTANEX.PEX",
      "--log",   LogPath(),    "--charset", "cp437",
      "--user",  user};
  if (trace) options.insert(options.end(), {"--trace", TracePath()});
  return options;
}

// ---- running the binary

bool Running::Write(const std::string& bytes) {
  return SysWriteAll(stdinFd, bytes.data(), bytes.size()) == 0;
}

void Running::CloseStdin() {
  if (stdinFd >= 0) ::close(stdinFd);
  stdinFd = -1;
}

bool Running::StillRunning() {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

std::string Running::OutputSoFar() {
  std::lock_guard<std::mutex> lock(*outputLock);
  return *output;
}

std::string Running::ErrorsSoFar() {
  std::lock_guard<std::mutex> lock(*outputLock);
  return errors ? *errors : std::string();
}

namespace {

// The environment of a run: a fixed PATH and locale, the sanitizer settings of the test
// run, and what the test adds (a later NAME= replaces an earlier one).
std::vector<std::string> RunEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp", "LANG=C"};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    for (const char* keep : {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="}) {
      if (entry.rfind(keep, 0) == 0) env.push_back(entry);
    }
  }
  for (const std::string& add : extra) {
    std::string name = add.substr(0, add.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(add);
  }
  return env;
}

void Drain(int outFd, int errFd, std::string& out, std::string& err, std::mutex& lock,
           std::atomic<bool>& childGone) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = outFd < 0 ? 1 : 2;
  auto lingerUntil = std::chrono::steady_clock::time_point::max();
  char buffer[65536];
  while (open > 0) {
    if (childGone && lingerUntil == std::chrono::steady_clock::time_point::max()) {
      // A grandchild may hold the pipes; give it a moment, then stop listening.
      lingerUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    }
    if (std::chrono::steady_clock::now() > lingerUntil) break;
    int ready = ::poll(fds, 2, 100);
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::lock_guard<std::mutex> guard(lock);
      (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

RunResult RunVortanex(const RunSpec& spec) {
  ::signal(SIGPIPE, SIG_IGN);
  RunResult result;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string cwd = spec.cwd.empty() ? std::string("/tmp") : spec.cwd;
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::string binary = spec.program.empty() ? VortanexBinary() : spec.program;
  std::vector<std::string> argStore = {binary};
  argStore.insert(argStore.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = RunEnvironment(spec.extraEnv);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    result.err = "posix_spawn " + binary + ": " + std::strerror(rc);
    return result;
  }

  if (spec.stdoutReaderGone) {
    ::close(out[0]);
    out[0] = -1;
  }
  std::mutex lock;
  std::atomic<bool> childGone{false};
  std::thread reader(Drain, out[0], err[0], std::ref(result.out), std::ref(result.err),
                     std::ref(lock), std::ref(childGone));

  Running running{pid, in[1], &result.out, &lock, &result.err};
  running.Write(spec.input);
  if (spec.during) spec.during(running);
  running.CloseStdin();

  auto deadline = started + spec.limit;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  childGone = true;
  reader.join();
  if (out[0] >= 0) ::close(out[0]);
  ::close(err[0]);
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.maxRssKb = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (PathExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return PathExists(path);
}

bool ProcessGone(pid_t pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
      return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool WaitForOutput(Running& running, const std::string& text, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (running.OutputSoFar().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForErrors(Running& running, const std::string& text, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (running.ErrorsSoFar().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- terminal escape sequences

std::string EscapesBefore(const std::string& out, std::size_t pos) {
  std::size_t start = pos;
  for (;;) {
    // Walk back over one "ESC [ parameters final-letter" sequence that ends at start.
    if (start < 3) break;
    std::size_t esc = out.rfind('\x1b', start - 1);
    if (esc == std::string::npos || esc + 2 >= start || out[esc + 1] != '[') break;
    bool wellFormed = true;
    for (std::size_t i = esc + 2; i + 1 < start; ++i) {
      char c = out[i];
      if (!((c >= '0' && c <= '9') || c == ';' || c == '?')) wellFormed = false;
    }
    if (!wellFormed) break;
    start = esc;
  }
  return out.substr(start, pos - start);
}

bool SetsBlink(const std::string& escapes) {
  std::size_t at = 0;
  while ((at = escapes.find("\x1b[", at)) != std::string::npos) {
    std::size_t end = escapes.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && escapes[end] == 'm') {
      std::string params = escapes.substr(at + 2, end - at - 2) + ";";
      std::size_t p = 0, q;
      while ((q = params.find(';', p)) != std::string::npos) {
        if (params.substr(p, q - p) == "5") return true;
        p = q + 1;
      }
    }
    at += 2;
  }
  return false;
}

// ---- the host's log and trace

std::vector<std::string> LogTexts(const std::string& logBytes) {
  std::vector<std::string> texts;
  std::size_t pos = 0;
  while (pos < logBytes.size()) {
    std::size_t end = logBytes.find("\r\n", pos);
    bool ended = end != std::string::npos;
    std::string line = logBytes.substr(pos, ended ? end - pos : std::string::npos);
    pos = ended ? end + 2 : logBytes.size();
    // "YYYY-MM-DD HH:MM:SS " : digits everywhere but the separators at 4, 7, 10, 13, 16, 19.
    bool stamped = line.size() >= 20;
    for (std::size_t i = 0; stamped && i < 20; ++i) {
      char expected = i == 4 || i == 7     ? '-'
                      : i == 10 || i == 19 ? ' '
                      : i == 13 || i == 16 ? ':'
                                           : 0;
      stamped = expected != 0 ? line[i] == expected : (line[i] >= '0' && line[i] <= '9');
    }
    texts.push_back(stamped && ended ? line.substr(20) : "!! malformed: " + line);
  }
  return texts;
}

std::string TraceEscape(const std::string& bytes) {
  std::string escaped;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c >= 0x20 && c <= 0x7E) {
      escaped += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      escaped += hex;
    }
  }
  return escaped;
}

std::string TraceLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : "\t") + fields[i];
  return line;
}

std::vector<std::string> TraceLines(const std::string& traceBytes) {
  std::vector<std::string> lines;
  std::istringstream in(traceBytes);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string FirstMissingInOrder(const std::vector<std::string>& lines,
                                const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    if (at == lines.size()) return want;
    ++at;
  }
  return {};
}

int CountLines(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

int CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// ---- expected bytes

std::string OpeningBanner() {
  return std::string(19, '\xF9') + "VORTANEX V1.0" + std::string(17, '\xF9');
}

std::vector<std::string> OpeningLines() {
  return {OpeningBanner(), "VORTANEX is beginning its work..."};
}

std::vector<std::string> ClosingLines() {
  return {"VORTANEX has finnished its work !", OpeningBanner()};
}

std::string Entry(const std::string& name, const std::vector<std::string>& lines,
                  const std::string& uploaderLine) {
  std::string entry = name + " " + (lines.empty() ? std::string() : lines[0]) + "\r\n";
  for (std::size_t i = 1; i < lines.size(); ++i) entry += "+" + lines[i] + "\r\n";
  if (!uploaderLine.empty()) entry += uploaderLine + "\r\n";
  return entry;
}

std::string LongDizAction(const std::string& line, std::size_t size) {
  return "yes '" + line + "' | head -c " + std::to_string(size) + " >\"${out}FILE_ID.DIZ\"";
}

std::string LongDizBytes(const std::string& line, std::size_t size) {
  std::string diz;
  diz.reserve(size + line.size() + 1);
  while (diz.size() < size) diz += line + "\n";
  diz.resize(size);
  return diz;
}

std::string ImportedEntry(const std::string& name, const std::string& diz,
                          const std::string& uploaderLine) {
  // Reading: a Ctrl-Z ends the file, CR LF becomes LF.
  std::string text = diz.substr(0, diz.find('\x1a'));
  std::string read;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    read += text[i];
  }
  // Pieces as fgets with a limit of 90 gives them; the plug-in sees each up to a NUL.
  std::string written;
  bool first = true;
  std::size_t pos = 0;
  while (pos < read.size()) {
    std::size_t lf = read.find('\n', pos);
    std::size_t length =
        std::min<std::size_t>(89, (lf == std::string::npos ? read.size() : lf + 1) - pos);
    std::string piece = read.substr(pos, length);
    pos += length;
    piece = piece.substr(0, piece.find('\0'));
    written += (first ? name + " " : std::string("+")) + piece;
    if (piece.empty() || piece.back() != '\n') written += '\n';
    first = false;
  }
  if (!uploaderLine.empty()) written += uploaderLine + "\n";
  // Writing: LF becomes CR LF.
  std::string disk;
  for (char c : written) disk += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return disk;
}

std::string Describe(const RunResult& r) {
  return "exited=" + std::to_string(r.exited) + " code=" + std::to_string(r.exitCode) +
         " signal=" + std::to_string(r.signal) + " timedOut=" + std::to_string(r.timedOut) +
         " seconds=" + std::to_string(r.seconds) + "\nstderr: " + r.err.substr(0, 3000);
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace e2e
