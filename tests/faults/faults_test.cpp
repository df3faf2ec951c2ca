// tests/faults/faults_test.cpp - vortanex when programs, files and signals go wrong.
//
// Every case runs the built binary over a temporary board and checks the one thing a sysop
// needs: the run keeps going or ends in a defined way, the files list loses nothing and
// holds whole entries only, the uploads stay as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/tmux_support.h"

namespace e2e {
namespace {

pid_t PidIn(const std::string& path) {
  return static_cast<pid_t>(std::atoi(ReadFile(path).c_str()));
}

// ---------------------------------------------------------------- archivers that fail

TEST(Faults, HangingArchiver_KilledByTimeoutAndRunGoesOn) {
  struct Row {
    const char* name;
    const char* action;  // the archiver starts a child of its own and waits: the group has to go
  };
  const Row rows[] = {
      {"hangs", "echo $$ >\"$here/hang.pid\"; sleep 120 & echo $! >\"$here/sleep.pid\"; wait"},
      {"hangs and ignores TERM, HUP and INT",
       "trap '' TERM HUP INT; echo $$ >\"$here/hang.pid\"; sleep 120 & echo $! "
       ">\"$here/sleep.pid\"; "
       "wait; wait"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    b.AddUpload("HANG.ZIP", "PK hangs");
    b.AddUpload("NEXT.ZIP", "PK next");
    b.SetAction("HANG.ZIP", row.action);
    b.SetDiz("NEXT.ZIP", "Next one\r\n");
    b.WriteUploadList({{"HANG.ZIP", "100"}, {"NEXT.ZIP", "100"}});
    RunSpec spec;
    spec.args = b.Options();
    spec.args.insert(spec.args.end(), {"--program-timeout", "2"});
    spec.input = "Typed after the hang\r\n\r\n\r";

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    EXPECT_LT(r.seconds, 30.0) << "the 120-second archiver was cut short";
    EXPECT_EQ(ReadFile(b.FilesListPath()),
              Entry("HANG.ZIP", {"Typed after the hang"}, kUploaderLine) +
                  Entry("NEXT.ZIP", {"Next one"}, kUploaderLine));
    EXPECT_EQ(
        LogTexts(ReadFile(b.LogPath())),
        Concat({OpeningLines(),
                {"User enters description for HANG.ZIP ", "Importing FILE_ID.DIZ for NEXT.ZIP "},
                ClosingLines()}));
    ASSERT_TRUE(b.Exists("BIN/sleep.pid"));
    EXPECT_TRUE(ProcessGone(PidIn(b.Path("BIN/sleep.pid")), std::chrono::seconds(5)))
        << "the archiver's own child is killed with it";
    EXPECT_TRUE(ProcessGone(PidIn(b.Path("BIN/hang.pid")), std::chrono::seconds(5)));
    std::printf("[ figures  ] archiver that %s, 2 s program timeout: the run took %.2f s\n",
                row.name, r.seconds);
  }
}

// An archiver that cannot do its work leaves no description: the caller types one, and the
// run goes on to its end.
TEST(Faults, FailingArchiver_CallerTypesDescriptionAndRunEnds) {
  struct Row {
    const char* name;
    std::string pkunzip;  // PKUNZIPDirectory
    std::function<void(const Board&)> prepare;
  };
  const Row rows[] = {
      {"crashes by SIGSEGV", "C:\\BIN\\PKUNZIP.EXE",
       [](const Board& b) { b.SetAction("GAMES.ZIP", "kill -SEGV $$"); }},
      {"kills itself with SIGKILL", "C:\\BIN\\PKUNZIP.EXE",
       [](const Board& b) { b.SetAction("GAMES.ZIP", "kill -KILL $$"); }},
      {"exits 1", "C:\\BIN\\PKUNZIP.EXE",
       [](const Board& b) { b.Write("BIN/exit/GAMES.ZIP", "1\n"); }},
      {"is missing", "C:\\BIN\\NOPE.EXE", [](const Board&) {}},
      {"is not executable", "C:\\BIN\\PKUNZIP.EXE",
       [](const Board& b) { ::chmod(b.Path("BIN/PKUNZIP.EXE").c_str(), 0644); }},
      {"is a directory", "C:\\BIN\\", [](const Board&) {}},
      {"is on an unmapped drive", "Q:\\PKUNZIP.EXE", [](const Board&) {}},
      {"is a script with a broken interpreter", "C:\\BIN\\BROKEN.EXE",
       [](const Board& b) { b.Write("BIN/BROKEN.EXE", "#!/no/such/shell\n", 0755); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(Board::With(Board::GoodIni(), "PKUNZIPDirectory", row.pkunzip));
    b.Write("PB/PROBOARD.LOG", "");
    b.AddUpload("GAMES.ZIP", "PK games");
    b.WriteUploadList({{"GAMES.ZIP", "100"}});
    row.prepare(b);
    RunSpec spec;
    spec.args = b.Options();
    spec.input = "Typed instead\r\n\r\n\r";

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    EXPECT_EQ(ReadFile(b.FilesListPath()), Entry("GAMES.ZIP", {"Typed instead"}, kUploaderLine));
    EXPECT_EQ(LogTexts(ReadFile(b.LogPath())),
              Concat({OpeningLines(), {"User enters description for GAMES.ZIP "}, ClosingLines()}));
    EXPECT_EQ(b.Read("FILES/UPLOADS/GAMES.ZIP"), "PK games");
    EXPECT_EQ(TreeListing(b.Path("WORK")), "");
  }
}

// A scanner's exit status decides: killed by signal n is 128+n, not startable is 127; any
// of them fails the upload, which is entered as a failure and not described. A scanner that
// could not run (its status 3, or not startable) is no verdict: not-scanned, exit 3.
TEST(Faults, FailingScanner_ExitCodeFailsTheUpload) {
  struct Row {
    const char* name;
    std::string thdDirectory;
    std::function<void(const Board&)> prepare;
    const char* exitCode;
    const char* outcome;  // on stderr and in the report
    int status;           // vortanex's
  };
  const Row rows[] = {
      {"crashes by SIGSEGV", "C:\\BIN\\",
       [](const Board& b) { b.SetAction("BAD.ZIP", "kill -SEGV $$"); }, "=139", "failed-scan", 1},
      {"exits 5", "C:\\BIN\\", [](const Board& b) { b.Write("BIN/exit/BAD.ZIP", "5\n"); }, "=5",
       "failed-scan", 1},
      {"exits 3: the scan could not run", "C:\\BIN\\",
       [](const Board& b) { b.Write("BIN/exit/BAD.ZIP", "3\n"); }, "=3", "not-scanned", 3},
      {"is missing", "C:\\NOSCAN\\", [](const Board&) {}, "=127", "not-scanned", 3},
      {"is not executable", "C:\\BIN\\",
       [](const Board& b) { ::chmod(b.Path("BIN/THDPRO.EXE").c_str(), 0644); }, "=127",
       "not-scanned", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
    ini = Board::With(ini, "UseTHDPRO", "1");
    ini = Board::With(ini, "ShowResult", "0");
    ini = Board::With(ini, "THDDirectory", row.thdDirectory);
    b.WriteIni(ini);
    b.Write("PB/PROBOARD.LOG", "");
    b.AddUpload("BAD.ZIP", "PK");
    b.WriteUploadList({{"BAD.ZIP", "100"}});
    row.prepare(b);
    RunSpec spec;
    spec.args = b.Options();

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == row.status) << Describe(r);  // BAD.ZIP not listed
    EXPECT_NE(r.err.find(std::string("BAD.ZIP was not listed (") + row.outcome + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadFile(b.FilesListPath()),
              "BAD.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n");
    std::vector<std::string> trace = TraceLines(ReadFile(b.TracePath()));
    EXPECT_EQ(CountLines(trace, TraceLine({"HostLastExitCode", row.exitCode})), 1);
    EXPECT_EQ(CountLines(trace, TraceLine({"HostPrint", "\\x0c"})), 1)
        << "only the clear before the pass: no title screen for a failed upload";
  }
}

// A line of the long description files: 59 characters.
constexpr char kLongLine[] = "A line of a very long description file, fifty-nine ch.";

TEST(Faults, HugeFileIdDiz_ImportedInPiecesWithBoundedMemory) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.AddUpload("HUGE.ZIP", "PK huge");
  const std::size_t size = 50u << 20;
  // 59 characters and LF per line; the last line stops short, without its line end.
  b.SetAction("HUGE.ZIP", LongDizAction(kLongLine, size));
  b.WriteUploadList({{"HUGE.ZIP", "100"}});
  RunSpec spec;
  spec.args = b.Options("John Doe", false);  // no trace: it would hold every line twice
  const char* asan = std::getenv("ASAN_OPTIONS");
  spec.extraEnv = {std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                   ":quarantine_size_mb=4"};

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  // Built only now: a child spawned from a large test process would count its pages.
  const std::string diz = LongDizBytes(kLongLine, size);
  std::string list = ReadFile(b.FilesListPath());
  std::string expected = ImportedEntry("HUGE.ZIP", diz, kUploaderLine);
  EXPECT_EQ(list.size(), expected.size());
  EXPECT_TRUE(list == expected) << "the entry differs from the DIZ's lines";
  EXPECT_LT(r.maxRssKb, 48L * 1024) << "peak memory below the file's 50 MB";
  EXPECT_EQ(TreeListing(b.Path("WORK")), "");
  std::printf("[ figures  ] 50 MB FILE_ID.DIZ: %.2f s, peak RSS %ld kB, files list %zu bytes\n",
              r.seconds, r.maxRssKb, list.size());
}

// The caller's side of stdout goes away early (a dropped connection): the run goes on with
// the keys it has and ends normally.
TEST(Faults, CallerGone_StdoutClosedRunGoesOn) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.WriteUploadList({{"A.TXT", "5"}, {"B.TXT", "5"}, {"C.TXT", "5"}});
  RunSpec spec;
  spec.args = b.Options();
  spec.input = "one\r\n\r\ntwo\r\n\r\nthree\r\n\r\n\r";
  spec.stdoutReaderGone = true;

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(b.FilesListPath()), Entry("A.TXT", {"one"}, kUploaderLine) +
                                             Entry("B.TXT", {"two"}, kUploaderLine) +
                                             Entry("C.TXT", {"three"}, kUploaderLine));
  std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), ClosingLines());
}

// ---------------------------------------------------------------- files that cannot be used

// Makes a file unwritable even for root: the immutable flag; for others the mode.
bool MakeUnwritable(const std::string& path) {
  if (::geteuid() != 0) return ::chmod(path.c_str(), 0444) == 0;
  return std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
}

TEST(Faults, UnwritableFilesList_NothingLostRunEnds) {
  struct Row {
    const char* name;
    std::function<bool(const Board&)> prepare;  // false: the case cannot be made here
  };
  const std::string before = "OLD.ZIP An old entry\r\n+Uploaded by: Sysop\r\n";
  const Row rows[] = {
      {"read-only files list",
       [&](const Board& b) {
         b.Write("FILES/UPLOADS/FILES.BBS", before);
         return MakeUnwritable(b.FilesListPath());
       }},
      {"files list is a directory",
       [](const Board& b) {
         MakeDirs(b.FilesListPath());
         return true;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    b.AddUpload("GAMES.ZIP", "PK games");
    b.AddUpload("NOTE.TXT", "text");
    b.SetDiz("GAMES.ZIP", "Games\r\n");
    b.WriteUploadList({{"GAMES.ZIP", "100"}, {"NOTE.TXT", "10"}});
    if (!row.prepare(b)) {
      ADD_FAILURE() << "cannot make the files list unwritable here";
      continue;
    }
    const std::string listBefore = TreeListing(b.Path("FILES/UPLOADS"));
    RunSpec spec;
    spec.args = b.Options();
    spec.input = "A note\r\n\r\n\r";

    RunResult r = RunVortanex(spec);

    // Neither entry could be written: both uploads are not listed, and stderr says so.
    ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);
    for (const char* name : {"GAMES.ZIP", "NOTE.TXT"}) {
      EXPECT_NE(r.err.find(std::string(name) + " was not listed (not-listed)"), std::string::npos)
          << r.err;
    }
    EXPECT_EQ(TreeListing(b.Path("FILES/UPLOADS")), listBefore) << "nothing changed";
    std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), ClosingLines());
    EXPECT_EQ(TreeListing(b.Path("WORK")), "");
  }
}

TEST(Faults, MissingUploadDirectory_NothingCreatedRunEnds) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.Write("PB/VORTANEX.LOG", "1 Sysop C:\\FILES\\GONE\\GAMES.ZIP 100\r\n");
  RunSpec spec;
  spec.args = b.Options();
  spec.input = "Lost\r\n\r\n\r";

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // GAMES.ZIP got no entry
  EXPECT_NE(r.err.find("GAMES.ZIP was not listed (not-listed)"), std::string::npos) << r.err;
  EXPECT_FALSE(b.Exists("FILES/GONE")) << "no directory is made";
  // The log says the entry could not be written (the wording is the plug-in's own).
  std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
            Concat({OpeningLines(), {"User enters description for GAMES.ZIP "}}));
  EXPECT_NE(log[3].find("GAMES.ZIP"), std::string::npos) << log[3];
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), ClosingLines());
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
}

// The list passes the existence test but cannot be read as a file. (As root no mode bits
// keep a file from being read, so the cases use a directory and a dangling link.)
TEST(Faults, UnreadableUploadList_EndsWithoutHarm) {
  struct Row {
    const char* name;
    std::function<void(const Board&)> prepare;
  };
  const Row rows[] = {
      {"a directory of that name",
       [](const Board& b) {
         MakeDirs(b.Path("PB/VORTANEX.LOG"));
         b.Write("PB/VORTANEX.LOG/KEEP.ME", "kept");
       }},
      {"a dangling symlink",
       [](const Board& b) {
         ASSERT_EQ(::symlink((b.Container() + "/gone").c_str(), b.Path("PB/VORTANEX.LOG").c_str()),
                   0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    row.prepare(b);
    RunSpec spec;
    spec.args = b.Options();

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    // No file to read is no list: the run ends quietly after its opening lines, and what
    // stands under the list's name is left as it is.
    EXPECT_EQ(LogTexts(ReadFile(b.LogPath())), OpeningLines());
    EXPECT_TRUE(PathExists(b.Path("PB/VORTANEX.LOG"))) << "left in place";
    EXPECT_FALSE(PathExists(b.FilesListPath()));
    EXPECT_FALSE(PathExists(b.Container() + "/gone")) << "reading never creates the target";
    if (std::string(row.name) == "a directory of that name") {
      EXPECT_EQ(b.Read("PB/VORTANEX.LOG/KEEP.ME"), "kept") << "a directory is never emptied";
    }
  }
}

// ---------------------------------------------------------------- signals in the middle of a run

// A board whose first upload is described from its DIZ and whose second upload's archiver
// hangs after noting its parent (vortanex) in BIN/parent.pid.
void HangingBoard(const Board& b) {
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.Write("FILES/UPLOADS/FILES.BBS", "OLD.ZIP From before\r\n");
  b.AddUpload("FIRST.ZIP", "PK first");
  b.AddUpload("HANG.ZIP", "PK hang");
  b.SetDiz("FIRST.ZIP", "First\r\nof two\r\n");
  b.SetAction("HANG.ZIP",
              "echo $$ >\"$here/hang.pid\"; echo $PPID >\"$here/parent.tmp\"; "
              "mv \"$here/parent.tmp\" \"$here/parent.pid\"; sleep 60");
  b.WriteUploadList({{"FIRST.ZIP", "100"}, {"HANG.ZIP", "100"}});
}

void ExpectWholeEntriesAndUntouchedUploads(const Board& b) {
  EXPECT_EQ(ReadFile(b.FilesListPath()),
            "OLD.ZIP From before\r\n" + Entry("FIRST.ZIP", {"First", "of two"}, kUploaderLine));
  EXPECT_EQ(b.Read("FILES/UPLOADS/FIRST.ZIP"), "PK first");
  EXPECT_EQ(b.Read("FILES/UPLOADS/HANG.ZIP"), "PK hang");
  std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
  EXPECT_EQ(log, Concat({OpeningLines(), {"Importing FILE_ID.DIZ for FIRST.ZIP "}}))
      << "whole log lines, no closing lines";
}

// The stderr line that shows a signal was taken in (a hang-up, or the first stop).
std::string NoteOf(int sig) {
  return sig == SIGHUP ? "the caller hung up (SIGHUP)"
                       : std::string("stopped by SIG") + sigabbrev_np(sig);
}

// Signals sent one after the other, each taken in before the next: the last ends the run.
struct StopSequence {
  const char* name;
  std::vector<int> sent;
};
const StopSequence kSequences[] = {
    {"SIGTERM twice", {SIGTERM, SIGTERM}},
    {"SIGINT twice", {SIGINT, SIGINT}},
    {"SIGTERM then SIGINT", {SIGTERM, SIGINT}},
    {"a hang-up, then SIGTERM twice", {SIGHUP, SIGTERM, SIGTERM}},
};

// A first stop signal (or a hang-up) lets the run go on offline; a second stop signal ends
// it at once by that signal, the running program killed, with whole entries only.
TEST(Faults, SecondStopSignalDuringRun_EndsBySignalWithWholeEntries) {
  for (const StopSequence& row : kSequences) {
    SCOPED_TRACE(row.name);
    Board b;
    HangingBoard(b);
    bool signalled = false;
    RunSpec spec;
    spec.args = b.Options();
    spec.during = [&](Running& running) {
      if (!WaitForFile(b.Path("BIN/parent.pid"), std::chrono::seconds(20))) return;
      for (std::size_t i = 0; i < row.sent.size(); ++i) {
        signalled = ::kill(running.pid, row.sent[i]) == 0;
        if (i + 1 < row.sent.size() &&
            !WaitForErrors(running, NoteOf(row.sent[i]), std::chrono::seconds(20))) {
          signalled = false;
          return;
        }
      }
    };

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(signalled) << "the archiver never started, or a signal was not taken in";
    EXPECT_FALSE(r.timedOut) << Describe(r);
    EXPECT_TRUE(r.exited && r.exitCode == 128 + row.sent.back())
        << "ends with the status of the last signal: " << Describe(r);
    ExpectWholeEntriesAndUntouchedUploads(b);
    const bool archiverGone = ProcessGone(PidIn(b.Path("BIN/hang.pid")), std::chrono::seconds(3));
    EXPECT_TRUE(archiverGone) << "the running archiver ends with the run";
    if (!archiverGone) ::kill(PidIn(b.Path("BIN/hang.pid")), SIGKILL);
  }
}

TEST(Faults, SecondStopSignalDuringRunOnTerminal_RestoresTheTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  for (const StopSequence& row : kSequences) {
    SCOPED_TRACE(row.name);
    Board b;
    HangingBoard(b);
    TmuxSession tmux(b.Container());
    std::vector<std::string> command = {VortanexBinary()};
    std::vector<std::string> options = b.Options();
    command.insert(command.end(), options.begin(), options.end());
    ASSERT_TRUE(tmux.Start(command));
    ASSERT_TRUE(WaitForFile(b.Path("BIN/parent.pid"), std::chrono::seconds(20)));
    pid_t vortanex = PidIn(b.Path("BIN/parent.pid"));
    ASSERT_GT(vortanex, 1);
    for (std::size_t i = 0; i < row.sent.size(); ++i) {
      ASSERT_EQ(::kill(vortanex, row.sent[i]), 0);
      // The line on stderr, the caller's terminal here, shows it was taken in.
      if (i + 1 < row.sent.size()) {
        ASSERT_TRUE(tmux.WaitFor(NoteOf(row.sent[i]), std::chrono::seconds(20)));
      }
    }

    EXPECT_EQ(tmux.WaitForExit(std::chrono::seconds(20)), 128 + row.sent.back())
        << "ends by the signal";
    EXPECT_EQ(tmux.SttyAfter(), tmux.SttyBefore()) << "the terminal settings are restored";
    EXPECT_FALSE(tmux.SttyBefore().empty());
    ExpectWholeEntriesAndUntouchedUploads(b);
    ::kill(PidIn(b.Path("BIN/hang.pid")), SIGKILL);
  }
}

// A stop signal while an entry is being written: the entry is finished, and so is the rest
// of the run (offline), which then ends as a complete run does.
TEST(Faults, StopSignalDuringImport_EntryIsWholeAndTheRunFinishes) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  const std::string before = "OLD.ZIP From before\r\n";
  b.Write("FILES/UPLOADS/FILES.BBS", before);
  b.AddUpload("HUGE.ZIP", "PK huge");
  const std::size_t size = 30u << 20;  // an import of about a second
  b.SetAction("HUGE.ZIP", LongDizAction(kLongLine, size) + "; touch \"$here/extracted\"");
  b.WriteUploadList({{"HUGE.ZIP", "100"}});
  bool signalled = false;
  RunSpec spec;
  spec.args = b.Options("John Doe", false);
  spec.during = [&](Running& running) {
    if (WaitForFile(b.Path("BIN/extracted"), std::chrono::seconds(20))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      signalled = ::kill(running.pid, SIGTERM) == 0;
    }
  };

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(signalled);
  EXPECT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_NE(r.err.find(NoteOf(SIGTERM)), std::string::npos) << r.err;
  const std::string whole =
      before + ImportedEntry("HUGE.ZIP", LongDizBytes(kLongLine, size), kUploaderLine);
  std::string list = ReadFile(b.FilesListPath());
  EXPECT_TRUE(list == whole) << "the files list holds " << list.size() << " bytes, not the "
                             << whole.size() << " with the whole entry; it ends with \""
                             << TraceEscape(list.substr(list.size() > 60 ? list.size() - 60 : 0))
                             << "\"";
  EXPECT_EQ(b.Read("FILES/UPLOADS/HUGE.ZIP"), "PK huge");
  std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
  EXPECT_EQ(log, Concat({OpeningLines(), {"Importing FILE_ID.DIZ for HUGE.ZIP "}, ClosingLines()}));
}

// The caller's terminal goes away (the pane is closed) while an archiver hangs: the run
// goes on offline. Once the archiver is gone, the rest of the batch is listed (the upload
// that needs a typed description with an empty one) and the run ends as a complete run.
TEST(Faults, TerminalClosedDuringRun_BatchIsFinishedOffline) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  Board b;
  HangingBoard(b);
  pid_t vortanex = 0;
  {
    TmuxSession tmux(b.Container());
    std::vector<std::string> command = {VortanexBinary()};
    std::vector<std::string> options = b.Options();
    command.insert(command.end(), options.begin(), options.end());
    ASSERT_TRUE(tmux.Start(command));
    ASSERT_TRUE(WaitForFile(b.Path("BIN/parent.pid"), std::chrono::seconds(20)));
    vortanex = PidIn(b.Path("BIN/parent.pid"));
    ASSERT_GT(vortanex, 1);
  }  // the session and its terminal are gone
  EXPECT_FALSE(ProcessGone(vortanex, std::chrono::milliseconds(500)))
      << "the hang-up does not end the run";
  ::kill(PidIn(b.Path("BIN/hang.pid")), SIGKILL);

  EXPECT_TRUE(ProcessGone(vortanex, std::chrono::seconds(20))) << "vortanex finishes the batch";
  EXPECT_EQ(ReadFile(b.FilesListPath()),
            "OLD.ZIP From before\r\n" + Entry("FIRST.ZIP", {"First", "of two"}, kUploaderLine) +
                Entry("HANG.ZIP", {""}, kUploaderLine));
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
  std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
  EXPECT_EQ(
      log,
      Concat({OpeningLines(),
              {"Importing FILE_ID.DIZ for FIRST.ZIP ", "User enters description for HANG.ZIP "},
              ClosingLines()}));
}

}  // namespace
}  // namespace e2e
