// tests/e2e/offline_run_test.cpp - a run without a caller (--offline): nothing on the terminal,
// no key read, every wait Enter, no hang-up line, the files list, log and report as always;
// and a signal before the run's own handlers still ends it with 128 + n.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Whether the process has ended (a zombie waiting for the driver, or gone).
bool Ended(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

class OfflineRun : public E2e {};

// Keys wait on stdin, which stays open: the run takes none of them and waits for nothing.
TEST_F(OfflineRun, NoTerminalNoKeyNoHangUp) {
  board.WriteIni(Board::With(Board::GoodIni(), "ShowResult", "1"));
  board.AddUpload("GAMES.ZIP", "PK games");
  board.SetDiz("GAMES.ZIP", "Great games\r\n");
  board.AddUpload("NOTES.TXT", "text");  // no description file: a typed description
  board.WriteUploadList({{"GAMES.ZIP", "8"}, {"NOTES.TXT", "4"}});
  bool ended = false;
  RunSpec spec;
  spec.args = board.Options();
  spec.args.insert(spec.args.end(), {"--offline", "--report", board.Container() + "/r.jsonl"});
  spec.input = "Typed by nobody\r\r\r";
  spec.during = [&](Running& running) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(ended = Ended(running.pid)) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };

  RunResult r = RunVortanex(spec);

  EXPECT_TRUE(ended) << "the run ended with its stdin open and unread";
  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(r.out, "") << "nothing is written to the terminal";
  EXPECT_EQ(r.err, "") << "no hang-up line, no other line";
  EXPECT_EQ(ReadFile(board.FilesListPath()), Entry("GAMES.ZIP", {"Great games"}, kUploaderLine) +
                                                 Entry("NOTES.TXT", {}, kUploaderLine))
      << "the typed description is empty: no key was read";
  const std::vector<std::string> log = LogWritten();
  EXPECT_NE(std::find(log.begin(), log.end(), "User enters description for NOTES.TXT "), log.end());
  const std::vector<std::string> report = TraceLines(ReadFile(board.Container() + "/r.jsonl"));
  ASSERT_EQ(report.size(), 2u);
  EXPECT_NE(report[1].find("\"description\":\"typed\""), std::string::npos) << report[1];
  std::vector<std::string> trace = Trace();
  EXPECT_EQ(CountLines(trace, TraceLine({"HostInputLine", "40", "0", "="})), 1);
}

// A signal before the run's own handlers (here while its options are read: a drop file that is
// a FIFO whose writer has not written yet) still gives 128 + n, never a death by the signal.
TEST_F(OfflineRun, SignalBeforeTheRunsHandlers_Exits128PlusN) {
  board.WriteIni(Board::GoodIni());
  const std::string area = board.Container() + "/area";
  WriteFile(area + "/GAMES.ZIP", "PK games");
  const std::string fifo = board.Container() + "/DOOR.SYS";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int sig : {SIGTERM, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(sig);
    bool signalled = false;
    RunSpec spec;
    spec.args = board.Options();
    spec.args.insert(spec.args.end(), {"--offline", "--dropfile", fifo, area + "/GAMES.ZIP"});
    spec.during = [&](Running& running) {
      // The writer's open succeeds once the run has the FIFO open for reading: the run is
      // then in its read of the drop file, before any handler of its own.
      int writer = -1;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (writer < 0 && std::chrono::steady_clock::now() < until) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (writer < 0) return;
      signalled = ::kill(running.pid, sig) == 0;
      const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!Ended(running.pid) && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(writer);
    };
    RunResult r = RunVortanex(spec);
    ASSERT_TRUE(signalled) << r.err;
    EXPECT_TRUE(r.exited && r.exitCode == 128 + sig) << Describe(r);
    EXPECT_EQ(ReadFile(area + "/FILES.BBS"), "") << "nothing was listed";
  }
}

}  // namespace
}  // namespace e2e
