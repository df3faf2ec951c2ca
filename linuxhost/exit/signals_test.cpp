// linuxhost/exit/signals_test.cpp - the exit cleanups' registry: their order, the fatal-only flag,
// the status.
#include "linuxhost/exit/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each recording cleanup writes its letter to this pipe: upper case on a fatal signal, lower
// case at exit. Set in the child before anything is registered.
int RecordFd = -1;

void Put(char letter) {
  ssize_t ignored = write(RecordFd, &letter, 1);
  (void)ignored;
}

template <char Letter>
void Record(bool fatal) {
  Put(fatal ? Letter : static_cast<char>(Letter - 'A' + 'a'));
}

// The stop hook: "s" for SIGTERM, "i" for SIGINT, "h" for SIGHUP.
void RecordStop(int number) {
  Put(number == SIGTERM ? 's' : number == SIGINT ? 'i' : number == SIGHUP ? 'h' : '?');
}

// A handler of the child's own, there before the host's: its report after the cleanups.
void OwnHandler(int) {
  Put('H');
  _exit(42);
}

// Every slot, registered out of their order, some before the handlers are installed and some
// after; the program tree's first cleanup ('X') replaced, the work view's registered twice.
void RegisterRecorders() {
  RegisterExitCleanup(ExitCleanupSlot::Terminal, Record<'F'>, ExitCleanupWhen::FatalSignalAndExit);
  RegisterExitCleanup(ExitCleanupSlot::ProgramTree, Record<'X'>,
                      ExitCleanupWhen::FatalSignalAndExit);
  RegisterExitCleanup(ExitCleanupSlot::ScannerRunDirectory, Record<'C'>,
                      ExitCleanupWhen::FatalSignalOnly);
  RegisterStopSignalHook(RecordStop);
}
void RegisterRecordersLater() {
  RegisterExitCleanup(ExitCleanupSlot::WorkView, Record<'D'>, ExitCleanupWhen::FatalSignalAndExit);
  RegisterExitCleanup(ExitCleanupSlot::ProgramGroup, Record<'A'>,
                      ExitCleanupWhen::FatalSignalAndExit);
  RegisterExitCleanup(ExitCleanupSlot::Colours, Record<'E'>, ExitCleanupWhen::FatalSignalAndExit);
  RegisterExitCleanup(ExitCleanupSlot::ProgramTree, Record<'B'>,
                      ExitCleanupWhen::FatalSignalAndExit);
  RegisterExitCleanup(ExitCleanupSlot::WorkView, Record<'D'>, ExitCleanupWhen::FatalSignalAndExit);
}

struct Ending {
  int status = -1;      // the exit status, -1: not an exit
  int signal = 0;       // the signal that killed the child, 0: none
  std::string written;  // what the cleanups and hooks wrote, in order
};

// Runs body in a child whose recorders are registered around InstallExitCleanup (after
// InstallEarlyExitStatus when early, as the host's main does; SIGUSR2 with a handler of its
// own first when ownHandler); how it ended.
template <typename Body>
Ending RunChild(bool early, Body body, bool ownHandler = false) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    RecordFd = ends[1];
    std::signal(SIGSEGV, SIG_DFL);  // no sanitizer's report in this child
    std::signal(SIGABRT, SIG_DFL);
    if (ownHandler) std::signal(SIGUSR2, OwnHandler);
    if (early) InstallEarlyExitStatus();
    RegisterRecorders();
    InstallExitCleanup();
    RegisterRecordersLater();
    body();
    _exit(99);
  }
  close(ends[1]);
  Ending ending;
  char buffer[256];
  ssize_t got;
  while ((got = read(ends[0], buffer, sizeof buffer)) > 0) ending.written.append(buffer, got);
  close(ends[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ending;
  if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
  return ending;
}

TEST(ExitCleanupRegistry, CalledInTheSlotsOrderTheFatalOnlyOnAFatalSignalOnly) {
  struct Row {
    const char* name;
    std::vector<int> raised;  // in this order, each handled before the next; none: exit(7)
    bool early;               // InstallEarlyExitStatus first, as main does
    int status;
    const char* written;
  };
  const Row rows[] = {
      // sent from outside: every cleanup, the scanner's directory among them
      {"SIGUSR1", {SIGUSR1}, false, 128 + SIGUSR1, "ABCDEF"},
      // the early action found by the handlers: the same, not a second way out
      {"SIGUSR1 after the early exit status", {SIGUSR1}, true, 128 + SIGUSR1, "ABCDEF"},
      {"SIGQUIT", {SIGQUIT}, true, 128 + SIGQUIT, "ABCDEF"},
      // a fault of the host itself
      {"SIGSEGV", {SIGSEGV}, false, 128 + SIGSEGV, "ABCDEF"},
      {"SIGABRT after the early exit status", {SIGABRT}, true, 128 + SIGABRT, "ABCDEF"},
      // a real-time signal
      {"SIGRTMIN", {SIGRTMIN}, false, 128 + SIGRTMIN, "ABCDEF"},
      // the first stop signal is the stop hook's, the second ends the host
      {"SIGTERM twice", {SIGTERM, SIGTERM}, true, 128 + SIGTERM, "sABCDEF"},
      {"SIGINT then SIGTERM", {SIGINT, SIGTERM}, false, 128 + SIGTERM, "iABCDEF"},
      // SIGHUP never ends the host
      {"SIGHUP twice then SIGUSR2", {SIGHUP, SIGHUP, SIGUSR2}, true, 128 + SIGUSR2, "hhABCDEF"},
      // exit(): every cleanup but the fatal-only one
      {"exit()", {}, true, 7, "abdef"},
      {"SIGTERM then exit()", {SIGTERM}, false, 7, "sabdef"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Ending ending = RunChild(row.early, [&row] {
      for (int number : row.raised) raise(number);  // delivered before raise returns
      std::exit(7);
    });
    EXPECT_EQ(ending.signal, 0) << "the host never dies by the signal itself";
    EXPECT_EQ(ending.status, row.status);
    EXPECT_EQ(ending.written, row.written);
  }
}

// A handler found at start (a sanitizer's) gets the signal again after the cleanups; with the
// early exit status installed over it, the handler still stays the one found.
TEST(ExitCleanupRegistry, AHandlerFoundAtStartRunsAfterTheCleanups) {
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "after the early exit status" : "alone");
    const Ending ending = RunChild(
        early,
        [] {
          raise(SIGUSR2);
          std::exit(7);
        },
        true);
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.status, 42);
    EXPECT_EQ(ending.written, "ABCDEFH");
  }
}

// SIGTSTP: the suspend hook before the stop and after SIGCONT; the host goes on.
TEST(ExitCleanupRegistry, TheSuspendHookRunsAroundAStop) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    RecordFd = ends[1];
    RegisterSuspendHook([](bool stopping) { Put(stopping ? '<' : '>'); });
    InstallExitCleanup();
    raise(SIGTSTP);  // stops until the parent sends SIGCONT
    Put('.');
    _exit(0);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  kill(child, SIGCONT);
  std::string written;
  char buffer[16];
  ssize_t got;
  while ((got = read(ends[0], buffer, sizeof buffer)) > 0) written.append(buffer, got);
  close(ends[0]);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(written, "<>.");
}

}  // namespace
