// tests/e2e/hangup_test.cpp - vortanex when the caller goes away or it is stopped; raw keys.
//
// The binary runs on a pseudo-terminal of the test's own (openpty): the slave is its stdin,
// stdout and controlling terminal; the test types on the master, reads what the caller
// would see, closes the master for a hang-up, and reads the slave's settings after the run.
// stderr goes to a file, so the host's own line can be read after the terminal is gone.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

extern char** environ;

namespace e2e {
namespace {

constexpr auto kBound = std::chrono::seconds(20);

// ---------------------------------------------------------------- vortanex on a pty

struct Outcome {
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
};

std::string Describe(const Outcome& o, const std::string& errors) {
  return "exited=" + std::to_string(o.exited) + " code=" + std::to_string(o.exitCode) +
         " signal=" + std::to_string(o.signal) + " timedOut=" + std::to_string(o.timedOut) +
         "\nstderr: " + errors;
}

class PtyRun {
 public:
  explicit PtyRun(const std::string& errorsPath) : errorsPath_(errorsPath) {}
  ~PtyRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    StopReading();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Starts vortanex with args; extraEnv adds NAME=VALUE to a minimal environment.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
    ::tcgetattr(slave_, &before_);
    std::vector<std::string> argStore = {VortanexBinary()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = Environment(extraEnv);
    std::vector<char*> envp;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int errors = ::open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errors < 0) return false;

    pid_ = ::fork();
    if (pid_ == 0) {
      // The caller's session: the slave is the controlling terminal.
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(errors, 2);
      if (slave_ > 2) ::close(slave_);
      ::close(master_);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);  // the fatal signals leave no core files
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(errors);
    if (pid_ < 0) return false;
    reader_ = std::thread([this] { ReadScreen(); });
    return true;
  }

  const termios& Before() const { return before_; }
  termios Settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  pid_t Pid() const { return pid_; }

  std::string Screen() {
    std::lock_guard<std::mutex> lock(lock_);
    return screen_;
  }
  bool WaitForScreen(const std::string& text, std::chrono::milliseconds bound) {
    return Poll(bound, [&] { return Screen().find(text) != std::string::npos; });
  }
  std::string Errors() const { return ReadFile(errorsPath_); }
  bool WaitForErrors(const std::string& text, std::chrono::milliseconds bound) {
    return Poll(bound, [&] { return Errors().find(text) != std::string::npos; });
  }
  void Type(const std::string& bytes) {
    ssize_t wrote = ::write(master_, bytes.data(), bytes.size());
    EXPECT_EQ(wrote, static_cast<ssize_t>(bytes.size()));
  }
  // The caller's line goes: the master is closed (the kernel hangs the terminal up).
  void HangUp() {
    StopReading();
    ::close(master_);
    master_ = -1;
  }
  bool StillRunning() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      return false;
    return info.si_pid == 0;
  }
  // Waits (bounded) for the end; killed and reported as timed out after the bound.
  Outcome Finish(std::chrono::milliseconds bound) {
    Outcome o;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() > until) {
        o.timedOut = true;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last bytes reach the reader
    StopReading();
    if (WIFEXITED(status)) {
      o.exited = true;
      o.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      o.signal = WTERMSIG(status);
    }
    return o;
  }

 private:
  // A minimal environment and the sanitizers' settings, without their handlers for the
  // fault signals: those signals then take their default action, as without a sanitizer.
  static std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/tmp", "LANG=C"};
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) asan = entry + ":";
      if (entry.rfind("UBSAN_OPTIONS=", 0) == 0 || entry.rfind("LSAN_OPTIONS=", 0) == 0)
        env.push_back(entry);
    }
    env.push_back(asan +
                  "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0");
    for (const std::string& add : extra) {
      const std::string name = add.substr(0, add.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(add);
    }
    return env;
  }

  static bool Poll(std::chrono::milliseconds bound, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void ReadScreen() {
    char buffer[4096];
    while (!stop_) {
      pollfd wanted{master_, POLLIN, 0};
      if (::poll(&wanted, 1, 20) <= 0) continue;
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no slave open for now
        continue;
      }
      std::lock_guard<std::mutex> lock(lock_);
      screen_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  void StopReading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  std::string errorsPath_;
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string screen_;
};

// Field by field: a terminal left raw (or half restored) shows in one of them.
void ExpectSameSettings(const termios& after, const termios& before) {
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(after.c_cc[i], before.c_cc[i]) << "c_cc[" << i << "]";
}

// ---------------------------------------------------------------- a batch of three

// ONE.ZIP and THREE.ZIP hold a FILE_ID.DIZ, TWO.ZIP none: its description is typed. Every
// step that needs no caller is on: the scan, the time credit, the file-base utility (a
// stand-in pbutil on PATH, recording its arguments).
struct ThreeUploads {
  explicit ThreeUploads(const Board& b) : board(b) {
    IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
    ini = Board::With(ini, "UseTHDPRO", "1");
    ini = Board::With(ini, "ShowResult", "0");
    ini = Board::With(ini, "UploadMultiplier", "1");
    ini = Board::With(ini, "UpdateFilebase", "1");
    b.WriteIni(ini);
    b.Write("PB/PROBOARD.LOG", "");
    b.Write("FILES/UPLOADS/FILES.BBS", before);
    b.AddUpload("ONE.ZIP", "PK one");
    b.AddUpload("TWO.ZIP", "PK two");
    b.AddUpload("THREE.ZIP", "PK three");
    b.SetDiz("ONE.ZIP", "First upload\r\n");
    b.SetDiz("THREE.ZIP", "Third upload\r\n");
    b.WriteUploadList({{"ONE.ZIP", "40000"}, {"TWO.ZIP", "40000"}, {"THREE.ZIP", "40000"}});
    WriteFile(b.Container() + "/pathbin/pbutil",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"" + b.Container() + "/pbutil.args\"\n", 0755);
  }
  std::vector<std::string> Args() const {
    std::vector<std::string> args = board.Options();
    args.insert(args.end(), {"--speed", "2400"});
    return args;
  }
  std::vector<std::string> Env() const {
    return {"PATH=" + board.Container() + "/pathbin:/usr/local/bin:/usr/bin:/bin"};
  }

  // All three listed once, whole, TWO.ZIP with what was typed; the upload list gone, the
  // uploads as they were; every step of a complete run in the log and the trace.
  void ExpectFinished(const std::string& typed) const {
    EXPECT_EQ(ReadFile(board.FilesListPath()),
              before + Entry("ONE.ZIP", {"First upload"}, kUploaderLine) +
                  Entry("TWO.ZIP", {typed}, kUploaderLine) +
                  Entry("THREE.ZIP", {"Third upload"}, kUploaderLine));
    EXPECT_FALSE(board.Exists("PB/VORTANEX.LOG")) << "the upload list is gone";
    EXPECT_EQ(board.Read("FILES/UPLOADS/TWO.ZIP"), "PK two");
    EXPECT_EQ(
        LogTexts(ReadFile(board.LogPath())),
        Concat({OpeningLines(),
                {"Importing FILE_ID.DIZ for ONE.ZIP ", "User enters description for TWO.ZIP ",
                 "Importing FILE_ID.DIZ for THREE.ZIP ", "PBUTIL FI has run. FileBase updated."},
                ClosingLines()}));
    EXPECT_EQ(ReadFile(board.Container() + "/pbutil.args"), "FI\n");
    const std::vector<std::string> trace = TraceLines(ReadFile(board.TracePath()));
    EXPECT_EQ(
        CountLinesStartingWith(trace, "HostRunMenuFunction\t7\t*Q *X *N C:\\\\BIN\\\\THDPRO.EXE "),
        3)
        << "the scan";
    EXPECT_EQ(CountLinesStartingWith(trace, "HostAdjustTime\t"), 1) << "the time credit";
    // The line as typed, then every wait as if Enter was pressed (an empty first line ends
    // the description at once).
    std::vector<std::string> waits = {
        TraceLine({"HostInputLine", "40", "0", "=" + TraceEscape(typed)})};
    if (!typed.empty()) waits.push_back(TraceLine({"HostInputLine", "40", "0", "="}));
    waits.push_back(TraceLine({"HostWaitKeyFrom", "\\x0d", "=\\x0d"}));
    EXPECT_EQ(FirstMissingInOrder(trace, waits), "");
    EXPECT_EQ(CountLinesStartingWith(trace, "HostInputLine\t"), typed.empty() ? 1 : 2);
    EXPECT_EQ(TreeListing(board.Path("WORK")), "");
  }

  const Board& board;
  const std::string before = "OLD.ZIP From before\r\n";
};

// The one line on stderr of the host's own: a hang-up or a stop.
void ExpectOneLine(const std::string& errors, const std::string& says) {
  const std::vector<std::string> lines = TraceLines(errors);
  ASSERT_EQ(lines.size(), 1u) << errors;
  EXPECT_EQ(lines[0].rfind("vortanex: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(says), std::string::npos) << lines[0];
}

// At the description prompt of the second of three uploads, with half a line typed, the
// caller goes away or the run is stopped: the batch is finished offline, nothing more is
// shown, and the run ends as a complete run does.
TEST(HangUp, AtTheSecondPrompt_BatchIsFinishedOffline) {
  struct Row {
    const char* name;
    int signal;        // sent to vortanex; 0: the terminal is closed instead
    const char* says;  // in the stderr line
  };
  const Row rows[] = {
      {"terminal closed", 0, "the caller hung up"},
      {"SIGHUP", SIGHUP, "the caller hung up (SIGHUP)"},
      {"SIGTERM", SIGTERM, "stopped by SIGTERM"},
      {"SIGINT", SIGINT, "stopped by SIGINT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    ThreeUploads batch(b);
    PtyRun run(b.Container() + "/stderr.txt");
    ASSERT_TRUE(run.Start(batch.Args(), batch.Env()));
    ASSERT_TRUE(run.WaitForScreen("on an empty line.", kBound)) << TraceEscape(run.Screen());
    run.Type("Half a line");
    ASSERT_TRUE(run.WaitForScreen("Half a line", kBound)) << "echoed";
    const std::size_t shown = run.Screen().size();
    if (row.signal == 0) {
      run.HangUp();
    } else {
      ASSERT_EQ(::kill(run.Pid(), row.signal), 0);
    }

    const Outcome o = run.Finish(kBound);

    ASSERT_TRUE(o.exited && o.exitCode == 0) << Describe(o, run.Errors());
    batch.ExpectFinished("Half a line");
    ExpectOneLine(run.Errors(), row.says);
    if (row.signal != 0) {
      // Nothing more reached the terminal but the colour reset of the way out, and the
      // terminal is as it was found.
      EXPECT_EQ(TraceEscape(run.Screen().substr(shown)), TraceEscape("\x1b[0m"));
      ExpectSameSettings(run.Settings(), run.Before());
    }
  }
}

// Keys typed after a stop signal (the line still up) are never read: the line being typed
// keeps what it held, and the next upload's description is not what the caller typed
// after the signal (it is empty, as for any description finished offline).
TEST(HangUp, KeysTypedAfterAStopSignal_AreNeverRead) {
  const std::pair<const char*, int> rows[] = {
      {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (const auto& [name, signal] : rows) {
    SCOPED_TRACE(name);
    Board b;
    b.WriteIni(Board::With(Board::GoodIni(), "ShowResult", "0"));
    b.Write("PB/PROBOARD.LOG", "");
    b.AddUpload("ONE.ZIP", "PK one");
    b.AddUpload("TWO.ZIP", "PK two");
    b.WriteUploadList({{"ONE.ZIP", "100"}, {"TWO.ZIP", "100"}});
    PtyRun run(b.Container() + "/stderr.txt");
    ASSERT_TRUE(run.Start(b.Options()));
    ASSERT_TRUE(run.WaitForScreen("on an empty line.", kBound)) << TraceEscape(run.Screen());
    run.Type("Half a line");
    ASSERT_TRUE(run.WaitForScreen("Half a line", kBound)) << "echoed";
    ASSERT_EQ(::kill(run.Pid(), signal), 0);
    run.Type(" and more\rFor the next upload\r\r");

    const Outcome o = run.Finish(kBound);

    ASSERT_TRUE(o.exited && o.exitCode == 0) << Describe(o, run.Errors());
    EXPECT_EQ(ReadFile(b.FilesListPath()), Entry("ONE.ZIP", {"Half a line"}, kUploaderLine) +
                                               Entry("TWO.ZIP", {""}, kUploaderLine));
    const std::vector<std::string> trace = TraceLines(ReadFile(b.TracePath()));
    EXPECT_EQ(CountLines(trace, TraceLine({"HostInputLine", "40", "0", "=Half a line"})), 1);
    EXPECT_EQ(CountLines(trace, TraceLine({"HostInputLine", "40", "0", "="})), 2)
        << "the first description's end, the second upload's first line (empty: it ends it)";
  }
}

// Stdin at its end or unreadable, or stdout that cannot be written: a hang-up as well.
// Output that is no terminal's is still written while it can be.
TEST(HangUp, InputEndedOrBroken_BatchIsFinished) {
  struct Row {
    const char* name;
    std::string typed;      // then stdin is closed
    const char* stdinFrom;  // a file opened as stdin instead of the pipe (nullptr: none)
    bool stdoutReaderGone;
    std::string described;  // TWO.ZIP's description
    const char* says;
  };
  const Row rows[] = {
      {"end of the input", "Half a line", nullptr, false, "Half a line",
       "the caller hung up (end of the input)"},
      {"the input cannot be read", "", "/", false, "",
       "the caller hung up (the input cannot be read: Is a directory)"},
      {"the terminal cannot be written", "Half a line", nullptr, true, "Half a line",
       "the caller hung up (the terminal cannot be written: Broken pipe)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    ThreeUploads batch(b);
    RunSpec spec;
    spec.args = batch.Args();
    spec.extraEnv = batch.Env();
    spec.input = row.typed;
    spec.stdoutReaderGone = row.stdoutReaderGone;
    if (row.stdinFrom != nullptr) {
      spec.program = "/bin/sh";
      std::vector<std::string> args = {"-c", std::string("exec \"$0\" \"$@\" <") + row.stdinFrom,
                                       VortanexBinary()};
      args.insert(args.end(), spec.args.begin(), spec.args.end());
      spec.args = args;
    }

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
    batch.ExpectFinished(row.described);
    ExpectOneLine(r.err, row.says);
    if (!row.stdoutReaderGone) {
      EXPECT_NE(r.out.find("to Continue."), std::string::npos) << "output to a pipe goes on";
    }
  }
}

// Whether process pid has the files list at list open (a files-list entry being written)
// and SIGTERM held back: from then on a SIGTERM acts only after that entry is whole.
bool WritingHeldEntry(pid_t pid, const std::string& list) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\nSigBlk:\t");
  if (at == std::string::npos) return false;
  const unsigned long long blocked = std::strtoull(status.c_str() + at + 9, nullptr, 16);
  if ((blocked & (1ull << (SIGTERM - 1))) == 0) return false;
  char* real = ::realpath(list.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string wanted = real;
  std::free(real);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[4096];
    const ssize_t n = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == wanted) found = true;
  }
  ::closedir(dir);
  return found;
}

bool WaitForHeldEntry(pid_t pid, const std::string& list, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (WritingHeldEntry(pid, list)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A first SIGTERM during the first upload's archiver lets the run go on offline; a second
// one during the long import of the second upload (sent once that entry is open and the
// signal held) ends it, by SIGTERM, once that entry is whole: the files list holds both
// entries whole, and the third upload is not begun.
TEST(HangUp, SecondSigtermDuringALongImport_EndsWithWholeEntries) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  const std::string before = "OLD.ZIP From before\r\n";
  b.Write("FILES/UPLOADS/FILES.BBS", before);
  b.AddUpload("ONE.ZIP", "PK one");
  b.AddUpload("HUGE.ZIP", "PK huge");
  b.AddUpload("THREE.ZIP", "PK three");
  b.SetDiz("ONE.ZIP", "First upload\r\n");
  b.SetAction("ONE.ZIP", "touch \"$here/one.started\"; sleep 0.3");
  const std::size_t size = 30u << 20;  // an import of about a second
  const std::string line = "A line of a very long description file, fifty-nine ch.";
  b.SetAction("HUGE.ZIP", LongDizAction(line, size) + "; touch \"$here/extracted\"");
  b.SetDiz("THREE.ZIP", "Third upload\r\n");
  b.WriteUploadList({{"ONE.ZIP", "100"}, {"HUGE.ZIP", "100"}, {"THREE.ZIP", "100"}});
  bool signalled = false;
  RunSpec spec;
  spec.args = b.Options("John Doe", false);
  spec.during = [&](Running& running) {
    if (!WaitForFile(b.Path("BIN/one.started"), kBound)) return;
    if (::kill(running.pid, SIGTERM) != 0) return;
    if (!WaitForErrors(running, "stopped by SIGTERM", kBound)) return;
    if (!WaitForFile(b.Path("BIN/extracted"), kBound)) return;
    if (!WaitForHeldEntry(running.pid, b.FilesListPath(), kBound)) return;
    signalled = ::kill(running.pid, SIGTERM) == 0;
  };

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(signalled) << r.err;
  EXPECT_TRUE(r.exited && r.exitCode == 128 + SIGTERM)
      << "exited=" << r.exited << " code=" << r.exitCode << " signal=" << r.signal << " " << r.err;
  const std::string diz = LongDizBytes(line, size);
  const std::string first = before + Entry("ONE.ZIP", {"First upload"}, kUploaderLine);
  const std::string whole = first + ImportedEntry("HUGE.ZIP", diz, kUploaderLine);
  const std::string list = ReadFile(b.FilesListPath());
  EXPECT_TRUE(list == whole) << "the files list holds " << list.size() << " bytes, not the "
                             << whole.size() << " with the long entry whole (" << first.size()
                             << " before it); it ends with \""
                             << TraceEscape(list.substr(list.size() > 60 ? list.size() - 60 : 0))
                             << "\"";
  EXPECT_EQ(b.Read("FILES/UPLOADS/HUGE.ZIP"), "PK huge");
}

// ---------------------------------------------------------------- every way out

// The run waits at the INI error screen (raw mode in force) and gets a signal from outside.
// Whatever the signal does, the terminal is left as it was found.
TEST(HangUp, EveryEndingSignal_LeavesTheTerminalAsFound) {
  enum class Then { EndsBySignal, FinishesOffline, Ignored };
  struct Row {
    int signal;
    Then then;
  };
  std::vector<Row> rows = {
      {SIGHUP, Then::FinishesOffline}, {SIGTERM, Then::FinishesOffline},
      {SIGINT, Then::FinishesOffline}, {SIGQUIT, Then::EndsBySignal},
      {SIGUSR1, Then::EndsBySignal},   {SIGUSR2, Then::EndsBySignal},
      {SIGALRM, Then::EndsBySignal},   {SIGVTALRM, Then::EndsBySignal},
      {SIGPROF, Then::EndsBySignal},   {SIGXCPU, Then::EndsBySignal},
      {SIGIO, Then::EndsBySignal},     {SIGPWR, Then::EndsBySignal},
      {SIGSTKFLT, Then::EndsBySignal}, {SIGSYS, Then::EndsBySignal},
      {SIGTRAP, Then::EndsBySignal},   {SIGABRT, Then::EndsBySignal},
      {SIGSEGV, Then::EndsBySignal},   {SIGBUS, Then::EndsBySignal},
      {SIGFPE, Then::EndsBySignal},    {SIGILL, Then::EndsBySignal},
      {SIGRTMIN, Then::EndsBySignal},  {SIGRTMIN + 7, Then::EndsBySignal},
      {SIGRTMAX, Then::EndsBySignal},  {SIGXFSZ, Then::Ignored},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.signal) + " " + strsignal(row.signal));
    Board b;
    b.WriteIni(Board::Without(Board::GoodIni(), "WorkDirectory"));
    b.Write("PB/PROBOARD.LOG", "");
    PtyRun run(b.Container() + "/stderr.txt");
    ASSERT_TRUE(run.Start(b.Options()));
    ASSERT_TRUE(run.WaitForScreen("your INI-file !", kBound)) << TraceEscape(run.Screen());
    ASSERT_NE(run.Settings().c_lflag, run.Before().c_lflag) << "raw while it runs";
    ASSERT_EQ(::kill(run.Pid(), row.signal), 0);
    if (row.then == Then::Ignored) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(run.StillRunning()) << "the signal is ignored";
      run.Type("x");  // the key the screen waits for
    }

    const Outcome o = run.Finish(kBound);

    if (row.then == Then::EndsBySignal) {
      // never dead by the signal: a board reading the exit status alone would see 0
      EXPECT_TRUE(o.exited && o.exitCode == 128 + row.signal) << Describe(o, run.Errors());
    } else {  // the INI error screen's run: the board could not run
      EXPECT_TRUE(o.exited && o.exitCode == 3) << Describe(o, run.Errors());
    }
    ExpectSameSettings(run.Settings(), run.Before());
  }
}

// ---------------------------------------------------------------- the caller's keys

// Ctrl-C, Ctrl-\ and Ctrl-Z typed at a key wait are the key the plug-in gets; the run ends
// as it would after any key.
TEST(HangUp, ControlKeysAtAKeyWait_ReachThePlugin) {
  for (const char* key : {"\x03", "\x1c", "\x1a"}) {
    SCOPED_TRACE(TraceEscape(key));
    Board b;
    b.WriteIni(Board::Without(Board::GoodIni(), "WorkDirectory"));
    b.Write("PB/PROBOARD.LOG", "");
    PtyRun run(b.Container() + "/stderr.txt");
    ASSERT_TRUE(run.Start(b.Options()));
    ASSERT_TRUE(run.WaitForScreen("your INI-file !", kBound));
    run.Type(key);

    const Outcome o = run.Finish(kBound);

    // The INI error screen's run ends as a board that could not run, and by nothing else.
    EXPECT_TRUE(o.exited && o.exitCode == 3) << Describe(o, run.Errors());
    const std::vector<std::string> trace = TraceLines(ReadFile(b.TracePath()));
    EXPECT_EQ(CountLines(trace, TraceLine({"HostWaitKey", "=" + TraceEscape(key)})), 1);
    EXPECT_NE(run.Errors().find("lacks the required setting WorkDirectory"), std::string::npos);
    EXPECT_EQ(run.Errors().find("hung up"), std::string::npos) << run.Errors();
    EXPECT_EQ(run.Errors().find("stopped by"), std::string::npos) << run.Errors();
    ExpectSameSettings(run.Settings(), run.Before());
  }
}

// In a typed line they are no characters; at the closing "Press Enter" they are keys that
// are not Enter, so the wait goes on. The run is neither stopped nor suspended.
TEST(HangUp, ControlKeysInALine_AreDroppedAndTheRunGoesOn) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.AddUpload("NODESC.ZIP", "PK without a description");
  b.WriteUploadList({{"NODESC.ZIP", "1000"}});
  PtyRun run(b.Container() + "/stderr.txt");
  ASSERT_TRUE(run.Start(b.Options()));
  ASSERT_TRUE(run.WaitForScreen("on an empty line.", kBound));
  run.Type(
      "ab\x03\x1c\x1a"
      "cd\r\r");
  ASSERT_TRUE(run.WaitForScreen("to Continue.", kBound));
  run.Type("\x03\x1c\x1a");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(run.StillRunning()) << "waiting for Enter still";
  run.Type("\r");

  const Outcome o = run.Finish(kBound);

  ASSERT_TRUE(o.exited && o.exitCode == 0) << Describe(o, run.Errors());
  EXPECT_EQ(ReadFile(b.FilesListPath()), Entry("NODESC.ZIP", {"abcd"}, kUploaderLine));
  const std::vector<std::string> trace = TraceLines(ReadFile(b.TracePath()));
  EXPECT_EQ(FirstMissingInOrder(trace, {TraceLine({"HostInputLine", "40", "0", "=abcd"}),
                                        TraceLine({"HostInputLine", "40", "0", "="}),
                                        TraceLine({"HostWaitKeyFrom", "\\x0d", "=\\x0d"})}),
            "");
  EXPECT_EQ(CountLinesStartingWith(trace, "HostWaitKeyFrom\t"), 1) << "one wait, one result";
  EXPECT_NE(run.Screen().find("abcd"), std::string::npos) << "only the letters are echoed";
  EXPECT_EQ(run.Errors(), "");
  ExpectSameSettings(run.Settings(), run.Before());
}

}  // namespace
}  // namespace e2e
