// adapters/scan/run_directory_test.cpp - run directories named after their process, stale ones
// swept, and the daemon processes a host must spare, checked against their command lines.
#include "adapters/scan/run_directory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/processes.h"
#include "testsupport/scratch.h"

namespace {

// A child that sleeps with `marker` as its command line's first word.
pid_t Sleeper(const std::string& marker) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/bash", "bash", "-c", "exec -a \"$0\" sleep 30", marker.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(100 * 1000);  // until exec has happened
  return pid;
}

void WritePid(const std::string& path, pid_t pid) {
  std::ofstream(path) << pid << "\n";
}

void End(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(RunDirectory, NamedAfterALiveProcess) {
  const testsupport::ScratchDirectory scratch("rundir-test");
  const std::string& root = scratch.Path();
  const std::string mine = vxscan::RunDirectoryFor(root, getpid());
  ASSERT_FALSE(mine.empty());
  EXPECT_TRUE(vxscan::RunIsAlive(mine));
  const std::string wrongStart = root + "/vx-run." + std::to_string(getpid()) + "-1";
  EXPECT_FALSE(vxscan::RunIsAlive(wrongStart));  // the id reused by another process
  EXPECT_FALSE(vxscan::RunIsAlive(root + "/vx-run.x-1"));
  EXPECT_FALSE(vxscan::RunIsAlive(root + "/other." + std::to_string(getpid())));
  std::string error;
  EXPECT_TRUE(vxscan::EnsureRunDirectory(mine, error)) << error;
  EXPECT_TRUE(vxscan::EnsureRunDirectory(mine, error)) << error;  // found again
  chmod(mine.c_str(), 0755);
  EXPECT_FALSE(vxscan::EnsureRunDirectory(mine, error));  // others may enter: not ours
}

TEST(RunDirectory, DaemonProcessesAreThoseNamingTheirDirectory) {
  const testsupport::ScratchDirectory scratch("rundir-test");
  const std::string& root = scratch.Path();
  const std::string run = vxscan::RunDirectoryFor(root, getpid());
  std::string error;
  ASSERT_TRUE(vxscan::EnsureRunDirectory(run, error)) << error;
  const std::string daemon = run + "/d1234abcd";
  ASSERT_EQ(mkdir(daemon.c_str(), 0700), 0);
  const pid_t watchdog = Sleeper(daemon + "/");
  const pid_t stranger = Sleeper(root + "/elsewhere/");
  WritePid(daemon + "/watch.pid", watchdog);
  WritePid(daemon + "/clamd.pid", stranger);  // a reused id: its command line names no daemon
  int pids[4] = {};
  ASSERT_EQ(vxscan::DaemonProcesses(run, pids, 4), 1);
  EXPECT_EQ(pids[0], watchdog);
  // Ending the run stops the daemon's processes, never the stranger, and removes the directory.
  vxscan::EndRunDirectory(run);
  EXPECT_EQ(waitpid(watchdog, nullptr, WNOHANG), watchdog);
  EXPECT_EQ(kill(stranger, 0), 0);
  struct stat status {};
  EXPECT_NE(lstat(run.c_str(), &status), 0);
  End(stranger);
}

// Ending a run while one of its watchdogs is still starting, at every point of its start:
// before it has written its id, between that and its daemon, and after. Nothing of it is
// left, neither a process nor a file, and the run directory is gone.
TEST(RunDirectory, EndWhileAWatchdogStarts_LeavesNothing) {
  const testsupport::ScratchDirectory scratch("rundir-test");
  const std::string& root = scratch.Path();
  const std::string run = vxscan::RunDirectoryFor(root, getpid());
  // A stand-in for clamd that stays until it is stopped, its command line naming the daemon
  // directory as clamd's does, with no process of its own.
  const std::string clamd = root + "/clamd";
  std::ofstream(clamd) << "#!/bin/bash\nexec -a \"$1\" sleep 30\n";
  ASSERT_EQ(chmod(clamd.c_str(), 0755), 0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string error;
    ASSERT_TRUE(vxscan::EnsureRunDirectory(run, error)) << error;
    const std::string daemon = run + "/d0000test";
    ASSERT_EQ(mkdir(daemon.c_str(), 0700), 0);
    const std::string marker = daemon + "/";
    const pid_t watchdog = fork();
    if (watchdog == 0) {
      execl(VORTANEX_SCAN_PROGRAM, "vortanex-scan", "watch", marker.c_str(), clamd.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250 * round));  // 0 to 10 ms
    vxscan::EndRunDirectory(run);
    bool reaped = false;
    for (int wait = 0; wait < 300 && !reaped; ++wait) {
      reaped = waitpid(watchdog, nullptr, WNOHANG) == watchdog;
      if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reaped) << "the watchdog outlived the run's end";
    if (!reaped) End(watchdog);
    const std::vector<pid_t> left = testsupport::MarkedSurvivors(marker);
    EXPECT_TRUE(left.empty()) << "a process of the daemon is left: " << left.front();
    struct stat status {};
    EXPECT_NE(lstat(run.c_str(), &status), 0) << "the run directory is left";
    vxscan::RemoveTree(run);
  }
}

TEST(RunDirectory, SweepEndsOnlyStaleRuns) {
  const testsupport::ScratchDirectory scratch("rundir-test");
  const std::string& root = scratch.Path();
  const std::string alive = vxscan::RunDirectoryFor(root, getpid());
  const pid_t gone = Sleeper("x");
  const std::string stale = vxscan::RunDirectoryFor(root, gone);
  End(gone);
  std::string error;
  ASSERT_TRUE(vxscan::EnsureRunDirectory(alive, error)) << error;
  ASSERT_TRUE(vxscan::EnsureRunDirectory(stale, error)) << error;
  vxscan::SweepStaleRunDirectories(root);
  struct stat status {};
  EXPECT_EQ(lstat(alive.c_str(), &status), 0);
  EXPECT_NE(lstat(stale.c_str(), &status), 0);
}

}  // namespace
