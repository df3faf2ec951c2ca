// linuxhost/offline_test.cpp - the offline mode: a batch finished without its caller.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "frame/host.h"
#include "linuxhost/services.h"
#include "linuxhost/test_support.h"

namespace {

std::string Drain(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(got));
  return bytes;
}

// Offline, nothing reaches the terminal, no key is read, every wait is Enter, a typed line
// is empty and no time is credited; the caller the plug-in sees is the batch's own. Back
// online, all is as before.
TEST(Offline, NoTerminalNoKeysNoCreditTheBatchsCaller) {
  hosttest::ScratchDir scratch;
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
  EXPECT_EQ(Drain(screen[0]), "before after");
  close(screen[0]);
  close(keys[0]);
}

}  // namespace
