// linuxhost/services/offline_test.cpp - the terminal and key services of a run whose caller is
// gone.
#include "linuxhost/terminal/offline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "frame/host.h"
#include "linuxhost/services/services.h"
#include "linuxhost/terminal/diagnostics.h"
#include "testsupport/scratch.h"

namespace {

// A Linux host with keys, terminal and diagnostics on pipes. The keys' writer stays open
// (nobody hung up) unless the test closes it; a guard types "Z\r" after a few seconds, so
// a wait that should not wait shows up as a wrong key instead of a test that hangs.
class OfflineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    setup.drives.Map('C', scratch.Path());
    setup.logPath = scratch.Path("log.txt");
    setup.pauseSleeps = false;
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(screen), 0);
    ASSERT_EQ(pipe(diagnostics), 0);
    setup.inputFd = keys[0];
    setup.outputFd = screen[1];
    setup.diagnosticsFd = diagnostics[1];
  }
  void Start(const std::string& typed) {
    ASSERT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string error;
    ASSERT_TRUE(StartLinuxHost(setup, error)) << error;
    guard = std::thread([this, done = finished.get_future()] {
      if (done.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
        EXPECT_EQ(write(keys[1], "Z\r", 2), 2) << "a wait waited";
      }
    });
  }
  void TearDown() override {
    finished.set_value();
    if (guard.joinable()) guard.join();
    StopLinuxHost();
    for (int* fd : {&keys[0], &keys[1], &screen[0], &screen[1], &diagnostics[0], &diagnostics[1]})
      Close(*fd);
  }
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Everything shown and diagnosed (the host is stopped, the pipes' writers closed).
  void Finish() {
    StopLinuxHost();
    Close(screen[1]);
    Close(diagnostics[1]);
    if (screen[0] >= 0) shown = testsupport::ReadAll(screen[0]);
    diagnosed = testsupport::ReadAll(diagnostics[0]);
  }

  testsupport::ScratchDirectory scratch;
  LinuxHostSetup setup;
  int keys[2] = {-1, -1};
  int screen[2] = {-1, -1};
  int diagnostics[2] = {-1, -1};
  std::promise<void> finished;
  std::thread guard;
  std::string shown;
  std::string diagnosed;
};

// Offline: nothing more is shown, waits return at once as if Enter was pressed, a line
// keeps what was typed; the reason is told once.
TEST_F(OfflineTest, NothingShownNoWaitWaitsTheLineKeepsItsKeys) {
  Start("Half");
  HostPrint("before");
  HostPause(0);           // written
  HostPrint("gathered");  // not yet written: dropped with the rest
  LinuxHostGoOffline("the caller hung up (test)");
  EXPECT_TRUE(LinuxHostOffline());
  HostPrint("after");
  char line[41] = "guard";
  HostInputLine(line, 40, 0);
  EXPECT_STREQ(line, "Half");
  EXPECT_EQ(HostWaitKey(), '\r');
  EXPECT_EQ(HostWaitKeyFrom("\r"), '\r');
  EXPECT_EQ(HostWaitKeyFrom("YN"), 'Y') << "no Enter among them: the first";
  LinuxHostGoOffline("the caller hung up again");
  Finish();
  EXPECT_EQ(shown, "before");
  EXPECT_EQ(diagnosed,
            "vortanex: the caller hung up (test): the run goes on without the terminal\n");
}

// A run without a caller (nullptr: no line) comes back to the next caller.
TEST_F(OfflineTest, BackOnlineShowsAgain) {
  Start("k");
  LinuxHostGoOffline(nullptr);
  HostPrint("unseen");
  EXPECT_EQ(HostWaitKey(), 'k') << "a key typed already is taken";
  EXPECT_EQ(HostWaitKey(), '\r');
  EXPECT_TRUE(LinuxHostBackOnline());
  EXPECT_FALSE(LinuxHostOffline());
  HostPrint("seen");
  Finish();
  EXPECT_EQ(shown, "seen");
  EXPECT_EQ(diagnosed, "");
}

// A hang-up or a stop signal is for the whole run: the next caller's host (a run with a
// caller after one without) stays offline, and no key is read; only the host's own going
// offline is undone. Each row in a child of its own: the signal's mark lasts the process.
TEST(BackOnline, RefusedAfterAHangUpOrAStopSignal) {
  struct Row {
    const char* name;
    int signal;  // 0: the host went offline itself (a run without a caller)
    bool back;   // LinuxHostBackOnline's answer
  };
  const Row rows[] = {
      {"the host itself", 0, true},
      {"SIGHUP", SIGHUP, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGINT", SIGINT, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetDiagnosticsFd(open("/dev/null", O_WRONLY));
      if (row.signal == 0) {
        LinuxHostGoOffline(nullptr);
      } else {
        GoOfflineBySignal(row.signal);
      }
      const bool back = LinuxHostBackOnline();
      // 1: back and online; 2: refused and still offline; else a mixed state.
      _exit(back && !LinuxHostOffline() ? 1 : !back && LinuxHostOffline() ? 2 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.back ? 1 : 2);
  }
}

// Keys from a pipe that ends: a hang-up told once; what is printed still goes to the pipe.
TEST_F(OfflineTest, EndOfPipedInputIsToldAndOutputGoesOn) {
  Start("ab");
  Close(keys[1]);
  char line[41];
  HostInputLine(line, 40, 0);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(HostWaitKey(), '\r');
  EXPECT_FALSE(LinuxHostOffline());
  HostPrint("still shown");
  Finish();
  EXPECT_EQ(shown, "abstill shown");
  EXPECT_EQ(diagnosed,
            "vortanex: the caller hung up (end of the input): every wait is answered with Enter\n");
}

// A terminal that cannot be written is a hang-up: offline from then on.
TEST_F(OfflineTest, UnwritableTerminalTakesTheRunOffline) {
  Close(screen[0]);
  Start("typed\r");
  HostPrint("lost");
  char line[41];
  HostInputLine(line, 40, 0);  // the flush before the wait fails
  EXPECT_TRUE(LinuxHostOffline());
  EXPECT_STREQ(line, "typed") << "keys typed already are still taken";
  EXPECT_EQ(HostWaitKey(), '\r');
  Finish();
  EXPECT_EQ(diagnosed,
            std::string("vortanex: the caller hung up (the terminal cannot be written: ") +
                std::strerror(EPIPE) + "): the run goes on without the terminal\n");
}

// A cut batch finished for its caller: nothing reaches the terminal, no key is read, every wait is
// Enter, a typed line is empty and no time is credited; the caller the plug-in sees is the batch's
// own. Back online, all is as before.
TEST(CutBatchOffline, NoTerminalNoKeysNoCreditTheBatchsCaller) {
  testsupport::ScratchDirectory scratch;
  LinuxHostSetup setup;
  setup.drives.Map('C', scratch.Path());
  setup.logPath = scratch.Path("log.txt");
  setup.userName = "New Caller";
  setup.connectSpeed = 9600;
  setup.timeLeft = 30;
  setup.pauseSleeps = false;
  int keys[2];
  int screen[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(screen), 0);
  ASSERT_EQ(write(keys[1], "xline\r", 6), 6);
  close(keys[1]);
  setup.inputFd = keys[0];
  setup.outputFd = screen[1];
  std::string error;
  ASSERT_TRUE(StartLinuxHost(setup, error)) << error;

  HostPrint("before ");
  LinuxHostSetOffline(true);
  EXPECT_TRUE(LinuxHostOffline());
  ASSERT_TRUE(LinuxHostSetCaller("Gone Caller", 2400));
  HostPrint("not shown");
  EXPECT_EQ(HostWaitKey(), '\r');
  EXPECT_EQ(HostWaitKeyFrom("\r"), '\r');
  EXPECT_EQ(HostWaitKeyFrom("YN"), 'Y') << "the one key accepted when Enter is not";
  char line[41];
  std::memset(line, 'z', sizeof line);
  HostInputLine(line, 40, 0);
  EXPECT_STREQ(line, "");
  HostAdjustTime(15);
  EXPECT_EQ(HostTimeQueryA(), 30) << "nobody is credited";
  EXPECT_STREQ(HostCurrentUser()->Name, "Gone Caller");
  EXPECT_EQ(HostConnectSpeed(), 2400);
  EXPECT_FALSE(LinuxHostSetCaller(std::string(36, 'n'), 0)) << "a name too long for the record";
  EXPECT_STREQ(HostCurrentUser()->Name, "Gone Caller");

  LinuxHostSetOffline(false);
  LinuxHostRestoreCaller();
  EXPECT_STREQ(HostCurrentUser()->Name, "New Caller");
  EXPECT_EQ(HostConnectSpeed(), 9600);
  EXPECT_EQ(HostWaitKey(), 'x') << "the keys typed were kept for the caller";
  HostAdjustTime(5);
  EXPECT_EQ(HostTimeQueryA(), 35);
  HostPrint("after");
  StopLinuxHost();
  close(screen[1]);
  EXPECT_EQ(testsupport::ReadAll(screen[0]), "before after");
  close(screen[0]);
  close(keys[0]);
}

}  // namespace
