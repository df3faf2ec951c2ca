// linuxhost/processes/process_tree_test.cpp - a program takes every process it started with it.
#include "linuxhost/processes/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "linuxhost/processes/programs.h"
#include "testsupport/processes.h"
#include "testsupport/scratch.h"

extern char** environ;

namespace {

using testsupport::MarkedProcesses;
using testsupport::MarkedSurvivors;
using testsupport::ProcessMarker;

// Kills what a failed check left, so that no process of a test outlives it.
struct KillMarkedAtEnd {
  std::string marker;
  ~KillMarkedAtEnd() {
    for (pid_t pid : MarkedProcesses(marker)) kill(pid, SIGKILL);
  }
};

bool WaitForMarked(const std::string& marker, std::size_t count) {
  for (int i = 0; i < 500; ++i) {
    if (MarkedProcesses(marker).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stand-in tool that leaves processes outside its process group: one in a session of its
// own (setsid), one under timeout (which makes a process group of its own), one orphaned by
// a subshell that has ended. Each marked; "count" lines are appended to the file started.
std::string Leaver(const std::string& marker, const std::string& started) {
  return "setsid sleep " + marker + " & echo s >> " + started + "; " + "timeout 1000 sleep " +
         marker + " & echo t >> " + started + "; " + "(sleep " + marker + " &) ; echo o >> " +
         started + "; ";
}

TEST(ProgramTree, NoProcessOfTheProgramSurvivesItsEnd) {
  testsupport::ScratchDirectory scratch;
  struct Row {
    const char* name;
    std::string tail;  // what the tool does after leaving its processes
    int timeout;
    bool timedOut;
    int exitCode;
  };
  const Row rows[] = {
      {"ends at once", "exit 3", 30, false, 3},
      {"hangs: stopped by the timeout (SIGTERM)", "sleep 1000", 1, true, 128 + SIGTERM},
      {"hangs and ignores SIGTERM: SIGKILL", "trap '' TERM; sleep 1000; sleep 1000", 1, true,
       128 + SIGKILL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string marker = ProcessMarker();
    const KillMarkedAtEnd cleanup{marker};
    const std::string started = scratch.Path("started");
    std::remove(started.c_str());
    ProgramRun how;
    how.timeoutSeconds = row.timeout;
    how.graceMilliseconds = 300;
    const auto start = std::chrono::steady_clock::now();
    const ProgramOutcome outcome =
        RunProgram({"/bin/sh", "-c", Leaver(marker, started) + row.tail}, how);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(outcome.timedOut, row.timedOut);
    EXPECT_EQ(outcome.exitCode, row.exitCode);
    EXPECT_EQ(testsupport::ReadFile(started), "s\nt\no\n");  // all three were started
    EXPECT_EQ(MarkedProcesses(marker), std::vector<pid_t>());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child left unreaped";
  }
}

// The fatal-signal path's call: every descendant, in whatever group or session, is killed
// without waiting; the host reaps them afterwards.
TEST(ProgramTree, KillProgramTreeKillsEveryDescendant) {
  testsupport::ScratchDirectory scratch;
  ASSERT_TRUE(AdoptOrphans());
  const std::string marker = ProcessMarker();
  const KillMarkedAtEnd cleanup{marker};
  const std::string started = scratch.Path("started");
  std::string script = Leaver(marker, started) + "sleep " + marker;
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, script.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  // setsid's sleep, timeout and its sleep, the orphan, the tool's own sleep
  ASSERT_TRUE(WaitForMarked(marker, 5)) << MarkedProcesses(marker).size();
  EXPECT_GE(KillProgramTree(), 6);  // the five and the shell
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ReapProgramTree();
  EXPECT_EQ(MarkedProcesses(marker), std::vector<pid_t>());
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child left unreaped";
}

TEST(ProgramTree, NothingToKillWithoutDescendants) {
  EXPECT_EQ(KillProgramTree(), 0);
  ReapProgramTree(100);
}

// A session of its own: the program leads it, off the host's session and terminal.
TEST(ProgramTree, ProgramLeadsASessionOfItsOwn) {
  std::string output;
  ProgramRun how;
  how.output = [&output](std::string_view bytes) { output += bytes; };
  RunProgram({"/bin/sh", "-c", "cat /proc/$$/stat"}, how);  // pid (comm) state ppid pgrp session
  std::istringstream fields(output);
  long pid = 0, parent = 0, group = 0, session = 0;
  std::string comm, state;
  fields >> pid >> comm >> state >> parent >> group >> session;
  EXPECT_EQ(session, pid) << output;
  EXPECT_EQ(group, pid) << output;
  EXPECT_NE(session, static_cast<long>(getsid(0)));
}

}  // namespace
