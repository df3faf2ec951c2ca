// adapters/scan/clamd_test.cpp - the files the scanner reads about clamd (its log, the system's
// clamd.conf): read whole, again after an interruption, and never a part taken for the whole
// when a read fails.
#include "adapters/scan/clamd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sysio/calls.h"
#include "sysio/faults.h"

namespace {

class ReadTextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vx-clamd-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    SysFaultsSetForTest(nullptr);
  }
  void TearDown() override {
    SysFaultsSetForTest(nullptr);
    std::system(("rm -rf -- '" + dir_ + "'").c_str());
  }
  std::string Make(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
  }
  std::string dir_;
};

struct ReadCase {
  const char* name;
  const char* faults;  // the fault switch's rules while it reads; nullptr: none
  bool read;
  long retries;
};

// A file of three 8 KiB reads and a bit: a fault on the second read loses the first.
TEST_F(ReadTextFileTest, WholeOrNothing) {
  const std::string text(3 * 8192 + 100, 'x');
  const std::string path = Make("clamd.conf", text);
  const ReadCase cases[] = {
      {"read whole", nullptr, true, 0},
      {"an interruption is made again", "sys-read=EINTR@1", true, 1},
      {"two interruptions", "sys-read=EINTR@2,sys-read=EINTR@3", true, 2},
      {"a read error on the second read", "sys-read=EIO@2", false, 0},
      {"a read error at the end", "sys-read=EIO@5", false, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SysFaultsSetForTest(c.faults);
    std::string got = "left over";
    EXPECT_EQ(vxscan::ReadTextFile(path, got), c.read);
    EXPECT_EQ(got, c.read ? text : std::string());
    EXPECT_EQ(SysRetriesForTest(), c.retries);
  }
}

TEST_F(ReadTextFileTest, WhatCannotBeReadIsNoText) {
  const std::string file = Make("real", "LocalSocket /run/clamav/clamd.ctl\n");
  ASSERT_EQ(symlink(file.c_str(), (dir_ + "/link").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "/directory").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", dir_ + "/missing"},
      {"a link", dir_ + "/link"},
      {"a directory (read fails with EISDIR)", dir_ + "/directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = "left over";
    EXPECT_FALSE(vxscan::ReadTextFile(c.path, got));
    EXPECT_EQ(got, "");
  }
  std::string got;
  EXPECT_TRUE(vxscan::ReadTextFile(dir_ + "/real", got));
  EXPECT_EQ(got, "LocalSocket /run/clamav/clamd.ctl\n");
}

void OnAlarm(int) {}

// A real interruption: the writer of a FIFO sends half, waits, sends the rest; meanwhile a
// signal without SA_RESTART interrupts the read that waits for it.
TEST_F(ReadTextFileTest, ARealInterruptionLosesNothing) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) _exit(1);
    if (write(fd, "first half,", 11) != 11) _exit(1);
    const timespec pause{0, 300L * 1000 * 1000};
    nanosleep(&pause, nullptr);
    if (write(fd, " second half", 12) != 12) _exit(1);
    _exit(0);
  }
  struct sigaction action {
  }, previous{};
  action.sa_handler = OnAlarm;  // no SA_RESTART: the read returns EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 100 * 1000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  std::string got;
  const bool read = vxscan::ReadTextFile(fifo, got);
  sigaction(SIGALRM, &previous, nullptr);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(read);
  EXPECT_EQ(got, "first half, second half");
}

}  // namespace
