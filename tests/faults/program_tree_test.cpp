// tests/faults/program_tree_test.cpp - a stopped archiver takes every process it started with it.
//
// The stand-in archiver leaves processes outside its own process group - one in a session of
// its own (setsid), one under timeout (a process group of its own), one orphaned by a subshell
// - and then hangs. Each carries a marker in its command line ("sleep 1000.<digits>"), so that
// /proc shows whatever survives the run.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "testsupport/processes.h"

namespace e2e {
namespace {

using testsupport::MarkedProcesses;
using testsupport::MarkedSurvivors;
using testsupport::ProcessMarker;

void LeavingBoard(const Board& b, const std::string& marker) {
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.AddUpload("HANG.ZIP", "PK hangs");
  b.AddUpload("NEXT.ZIP", "PK next");
  const std::string sleep = "sleep " + marker;
  b.SetAction("HANG.ZIP", "setsid " + sleep + " & timeout 1000 " + sleep + " & (" + sleep +
                              " &); trap '' TERM; echo started >\"$here/started\"; " + sleep +
                              "; " + sleep);
  b.SetDiz("NEXT.ZIP", "Next one\r\n");
  b.WriteUploadList({{"HANG.ZIP", "100"}, {"NEXT.ZIP", "100"}});
}

TEST(ProgramTree, TimeoutLeavesNoProcessOfTheArchiver) {
  const std::string marker = ProcessMarker();
  Board b;
  LeavingBoard(b, marker);
  RunSpec spec;
  spec.args = b.Options();
  spec.args.insert(spec.args.end(), {"--program-timeout", "1"});
  spec.input = "Typed after the hang\r\n\r\n\r";
  spec.during = [&](Running&) {
    EXPECT_TRUE(WaitForFile(b.Path("BIN/started"), std::chrono::seconds(20)));
  };

  const RunResult r = RunVortanex(spec);

  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
  EXPECT_TRUE(b.Exists("BIN/started"));
  EXPECT_EQ(MarkedSurvivors(marker), std::vector<pid_t>());
  EXPECT_NE(ReadFile(b.FilesListPath()).find("NEXT.ZIP Next one"), std::string::npos)
      << "the run went on with the next upload";
}

// A signal to the run while the archiver hangs: however the run ends (at once, or after the
// entry when a second signal follows), nothing of the archiver is left, nor of the run's work
// directory.
TEST(ProgramTree, SignalToTheRunLeavesNoProcessOfTheArchiver) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string marker = ProcessMarker();
    Board b;
    LeavingBoard(b, marker);
    RunSpec spec;
    spec.args = b.Options();
    spec.args.insert(spec.args.end(), {"--program-timeout", "5"});
    spec.limit = std::chrono::seconds(30);
    bool signalled = false;
    spec.during = [&](Running& running) {
      if (!WaitForFile(b.Path("BIN/started"), std::chrono::seconds(20))) return;
      signalled = ::kill(running.pid, sig) == 0;
      for (int i = 0; i < 100 && running.StillRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (running.StillRunning()) ::kill(running.pid, sig);  // the second signal
    };

    const RunResult r = RunVortanex(spec);

    ASSERT_TRUE(signalled) << "the archiver never started";
    EXPECT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(MarkedSurvivors(marker), std::vector<pid_t>());
    EXPECT_EQ(TreeListing(b.Path("WORK")), "") << "the run's private work directory is gone";
  }
}

}  // namespace
}  // namespace e2e
