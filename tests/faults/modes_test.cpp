// tests/faults/modes_test.cpp - vortanex --recover and --check are set up exactly as a run: their
// own work directory, the scanner's run directory, the exit path's cleanup; a recovery's exit
// status is a run's, and it removes nobody else's files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

const char kFirst[] = "First Caller";
const char kSecond[] = "Second Caller";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A process id that is certainly not running: a child that has ended and was reaped.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A board whose batch was cut by a SIGKILL at the caller's prompt for TYPED.ZIP: OLD.ZIP is
// a duplicate by PROBOARD.LOG, TYPED.ZIP has no description file (typed), GOOD.ZIP has one.
// The scan is on (the stand-in scanner records the run directory it was given).
void CutBatch(const Board& b) {
  IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
  ini = Board::With(ini, "UseTHDPRO", "1");
  ini = Board::With(ini, "ShowResult", "0");
  b.WriteIni(ini);
  b.Write("PB/PROBOARD.LOG", "! 01-Jan-95 12:00:00 DUPE OLD.ZIP already online\r\n");
  b.AddUpload("OLD.ZIP", "PK old");
  b.AddUpload("TYPED.ZIP", "PK typed");
  b.AddUpload("GOOD.ZIP", "PK good");
  b.SetDiz("GOOD.ZIP", "Good one\r\n");
  b.SetAction("TYPED.ZIP", "printf '%s\\n' \"${VORTANEX_RUN_DIR:-none}\" >>\"$here/rundir.log\"");
  b.WriteUploadList({{"OLD.ZIP", "6"}, {"TYPED.ZIP", "8"}, {"GOOD.ZIP", "7"}});
  RunSpec first;
  first.args = b.Options(kFirst, false);
  first.during = [&](Running& running) {
    ASSERT_TRUE(WaitForOutput(running, "Please enter a description", std::chrono::seconds(10)));
    ::kill(running.pid, SIGKILL);
  };
  RunResult killed = RunVortanex(first);
  ASSERT_EQ(killed.signal, SIGKILL) << Describe(killed);
  ASSERT_TRUE(PathExists(b.Path("PB/.vortanex-journal")));
}

// The recovery of a cut batch is a run: the archiver extracts into the recovery's own work
// directory (the killed run's is removed, never read), the scanner is given the recovery's
// run directory, and the exit status is a run's (1: OLD.ZIP is a duplicate, named on stderr).
TEST(RecoverRun, SetUpAsARun_OwnWorkViewRunDirectoryAndExitStatus) {
  Board b;
  CutBatch(b);
  const std::vector<std::string> stale = [&] {
    std::vector<std::string> found;
    for (const std::string& entry : TraceLines(TreeListing(b.Path("WORK"))))
      if (entry.rfind(".vortanex-run-", 0) == 0 && entry.find('/') == entry.size() - 1)
        found.push_back(entry.substr(0, entry.size() - 1));
    return found;
  }();
  ASSERT_EQ(stale.size(), 1u) << "the killed run left its work view: "
                              << TreeListing(b.Path("WORK"));
  const std::size_t startsBefore = b.ArchiverStarts().size();

  RunSpec recover;
  recover.args = b.Options(kSecond, false);
  recover.args.push_back("--recover");
  RunResult r = RunVortanex(recover);

  ASSERT_TRUE(r.exited && r.exitCode == 1) << "OLD.ZIP is a duplicate: " << Describe(r);
  EXPECT_TRUE(Has(r.err, "OLD.ZIP was not listed (duplicate)")) << r.err;
  EXPECT_EQ(r.out, "") << "nothing reaches a terminal";
  EXPECT_EQ(ReadFile(b.FilesListPath()),
            Entry("TYPED.ZIP", {""}, "+Uploaded by: First Caller") +
                Entry("GOOD.ZIP", {"Good one"}, "+Uploaded by: First Caller"));
  EXPECT_EQ(TreeListing(b.Path("WORK")), "") << "the stale view and the recovery's own are gone";
  // The extraction of TYPED.ZIP in the recovery: into a private directory of the work
  // directory, not the shared one, and not the killed run's.
  const std::vector<std::vector<std::string>> starts = b.ArchiverStarts();
  bool extracted = false;
  for (std::size_t i = startsBefore; i < starts.size(); ++i) {
    for (const std::string& argument : starts[i]) {
      if (!Has(argument, b.Path("WORK"))) continue;
      extracted = true;
      EXPECT_TRUE(Has(argument, "/.vortanex-run-")) << argument;
      EXPECT_FALSE(Has(argument, stale[0])) << argument;
    }
  }
  EXPECT_TRUE(extracted) << "the recovery ran the archiver";
  // The scanner of the recovery was given a run directory of its own.
  const std::vector<std::string> runDirs = TraceLines(b.Read("BIN/rundir.log"));
  ASSERT_GE(runDirs.size(), 2u);
  EXPECT_NE(runDirs.back(), "none");
  EXPECT_TRUE(Has(runDirs.back(), "/vx-run.")) << runDirs.back();
  EXPECT_NE(runDirs.back(), runDirs.front()) << "not the killed run's";
  EXPECT_FALSE(PathExists(b.Path("PB/.vortanex-journal")));
}

// UPLOAD arguments with --recover are refused (exit 2) and nothing is done: the cut batch
// still waits, the files list is untouched.
TEST(RecoverRun, UploadArguments_RefusedAndNothingDone) {
  Board b;
  CutBatch(b);
  const std::string list = ReadFile(b.FilesListPath());
  const std::string log = ReadFile(b.LogPath());
  b.AddUpload("NEW.ZIP", "PK new");
  RunSpec recover;
  recover.args = b.Options(kSecond, false);
  recover.args.insert(recover.args.end(), {"--recover", b.Path("FILES/UPLOADS/NEW.ZIP")});
  RunResult r = RunVortanex(recover);
  ASSERT_TRUE(r.exited && r.exitCode == 2) << Describe(r);
  EXPECT_TRUE(Has(r.err, "--recover takes no uploads")) << r.err;
  EXPECT_EQ(ReadFile(b.FilesListPath()), list);
  EXPECT_TRUE(PathExists(b.Path("PB/.vortanex-journal")));
  EXPECT_EQ(ReadFile(b.LogPath()), log) << "not a line logged: nothing ran";
}

// The sweep of ".new" files in the journal directory removes only those whose writer is gone:
// another run's journal being made, or another recovery's list being written, stays.
TEST(RecoverRun, SweepOfNewFiles_RemovesOnlyThoseOfRunsGone) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  const std::string live = std::to_string(::getpid());  // this test is alive
  const std::string dead = std::to_string(DeadPid());
  const std::string journal = "PB/.vortanex-journal/";
  struct Planted {
    std::string name;
    bool kept;
  };
  const Planted planted[] = {
      {live + "-1-1.new", true},                // a live run making its journal
      {"77-1-1.list." + live + ".new", true},   // a live recovery writing its list
      {dead + "-1-1.new", false},               // a journal of a run gone
      {"77-1-1.list." + dead + ".new", false},  // a list of a recovery gone
  };
  for (const Planted& p : planted) b.Write(journal + p.name, "VORTANEX journal 1\n", 0600);

  RunSpec recover;
  recover.args = b.Options(kSecond, false);
  recover.args.push_back("--recover");
  RunResult r = RunVortanex(recover);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  for (const Planted& p : planted) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(b.Exists(journal + p.name), p.kept);
  }
}

// --check sets up as a run does: its scanner test is given the run's scanner directory, and a
// signal that ends the host while the scanner hangs ends the scanner too (its group is stopped
// by the exit path) and exits 128 + the signal's number; nothing of the check stays in TMPDIR.
// Set up without the exit cleanup, the check died by the signal itself and left the scanner
// running.
TEST(ModeSetup, CheckEndedByASignal_ScannerStoppedNothingLeft) {
  Board b;
  IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
  ini = Board::With(ini, "UseTHDPRO", "1");
  b.WriteIni(ini);
  b.Write("PB/PROBOARD.LOG", "");
  MakeDirs(b.Path("tmp"));
  b.Write(
      "BIN/act/HARMLESS.TXT",
      "printf '%s\\n' \"${VORTANEX_RUN_DIR:-none}\" >\"$here/rundir.log\"\n"
      "echo $$ >\"$here/scanner.pid.new\" && mv \"$here/scanner.pid.new\" \"$here/scanner.pid\"\n"
      "exec sleep 60\n");
  RunSpec check;
  check.args = b.Options(kFirst, false);
  check.args.push_back("--check");
  check.extraEnv = {"TMPDIR=" + b.Path("tmp")};
  pid_t scanner = 0;
  check.during = [&](Running& running) {
    ASSERT_TRUE(WaitForFile(b.Path("BIN/scanner.pid"), std::chrono::seconds(20)));
    scanner = static_cast<pid_t>(std::stol(b.Read("BIN/scanner.pid")));
    ::kill(running.pid, SIGQUIT);
  };
  RunResult r = RunVortanex(check);
  ASSERT_GT(scanner, 0);
  const bool scannerGone = ProcessGone(scanner, std::chrono::seconds(5));
  if (!scannerGone) ::kill(scanner, SIGKILL);
  ASSERT_TRUE(r.exited) << Describe(r);
  EXPECT_EQ(r.exitCode, 128 + SIGQUIT) << Describe(r);
  EXPECT_TRUE(scannerGone) << "the hanging scanner outlived the check";
  const std::string runDir = b.Read("BIN/rundir.log");
  EXPECT_TRUE(Has(runDir, b.Path("tmp") + "/vx-run.")) << runDir;
  EXPECT_EQ(TreeListing(b.Path("tmp")), "") << "the check left files in TMPDIR";
  EXPECT_EQ(TreeListing(b.Path("WORK")), "") << "the check's work view is gone";
}

}  // namespace
}  // namespace e2e
