// linuxhost/signals.cpp - exit-path cleanup: terminal mode, colours, the running program's group.
#include "linuxhost/signals.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "linuxhost/offline.h"
#include "linuxhost/process_tree.h"
#include "linuxhost/scanner_daemon.h"
#include "linuxhost/work_view.h"

namespace {

// Everything the handlers touch is set before they can run and read with async-signal-safe
// calls only (tcsetattr, write, kill, sigaction, raise).
volatile std::sig_atomic_t TerminalSaved = 0;
int TerminalFd = -1;
termios OriginalMode{};
termios RawMode{};
volatile std::sig_atomic_t ProgramGroup = 0;
volatile std::sig_atomic_t ResetColours = 0;
volatile std::sig_atomic_t StopsSeen = 0;  // SIGTERM and SIGINT so far
bool Installed = false;

// The stop signals: the first finishes the batch offline.
constexpr int StopSignals[] = {SIGTERM, SIGINT};
// Sent from outside, ending the host at once (and held while an entry is written).
constexpr int SentSignals[] = {
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// Raised by a fault of the host itself, or by abort(): never held (the action found at
// start, e.g. a sanitizer's report, still happens after the cleanup).
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int MaxSignal = 65;
struct sigaction Previous[MaxSignal];

// How long a program stopped by the host's end may take to clean up after SIGTERM.
constexpr long GraceNanoseconds = 2000L * 1000 * 1000;

// The running program's group is asked to end (SIGTERM) and given a moment: the adapters
// remove their private files on SIGTERM (a conversion's partial archive beside the upload,
// their directories in TMPDIR), which SIGKILL would leave behind. Async-signal-safe.
void StopProgramGroupGracefully(pid_t group) {
  if (kill(-group, SIGTERM) != 0) return;
  const timespec step{0, 10L * 1000 * 1000};
  for (long waited = 0; waited < GraceNanoseconds; waited += step.tv_nsec) {
    // The leader (the program itself, pid = group) reaped once it ended; the rest of the
    // group gone when no member is left.
    int status = 0;
    waitpid(group, &status, WNOHANG);
    if (kill(-group, 0) != 0 && errno == ESRCH) return;
    nanosleep(&step, nullptr);
  }
}

// fatal: the host ends by a signal. Then the scanner's clamd goes too, and the run directory
// with it: nothing of the run stays in TMPDIR (at a normal end EndScannerRun does both).
void CleanUpNow(bool fatal) {
  // The running program and its group (given a moment to clean up first); every process it
  // started goes with it.
  if (ProgramGroup > 0) {
    StopProgramGroupGracefully(static_cast<pid_t>(ProgramGroup));
    kill(-static_cast<pid_t>(ProgramGroup), SIGKILL);
  }
  if (fatal) SpareFromProgramTree(nullptr, 0);
  KillProgramTree();
  if (fatal) RemoveScannerRunDirectoryNow();
  RemoveWorkView();
  if (ResetColours) {
    static const char reset[] = "\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);  // a dead terminal: lost
    (void)ignored;
  }
  if (TerminalSaved) tcsetattr(TerminalFd, TCSANOW, &OriginalMode);
}

// The status of a run ended by a signal: 128 + its number, as a shell reports it. A board
// that reads only the exit status of a process killed by a signal would read 0 (accepted).
void ExitBySignal(int number) {
  _exit(128 + number);
}

// Cleans up and ends the host with the status 128 + number. A handler found at start (a
// sanitizer's, the early one below) is put back and the signal raised again instead: it
// is delivered with that action when the handler returns, so its report still happens.
void OnFatalSignal(int number) {
  const int saved = errno;
  CleanUpNow(true);
  if (Previous[number].sa_handler == SIG_DFL && (Previous[number].sa_flags & SA_SIGINFO) == 0)
    ExitBySignal(number);
  sigaction(number, &Previous[number], nullptr);
  raise(number);
  errno = saved;
}

// SIGHUP, SIGTERM, SIGINT: offline; a second SIGTERM or SIGINT ends the host.
void OnStopSignal(int number) {
  if (number != SIGHUP) {
    if (StopsSeen > 0) {
      OnFatalSignal(number);
      return;
    }
    StopsSeen = 1;
  }
  GoOfflineBySignal(number);
}

// A signal the host was started with ignored (nohup) stays ignored. The handlers run with
// the held signals blocked, so a second one waits for the first's handler to end.
void Catch(int number, void (*handler)(int), int flags) {
  struct sigaction found {};
  if (sigaction(number, nullptr, &found) != 0) return;
  if (found.sa_handler == SIG_IGN) return;
  if (number < MaxSignal) Previous[number] = found;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HeldEndingSignals();
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

void OnStop(int) {
  const int saved = errno;
  if (TerminalSaved) tcsetattr(TerminalFd, TCSANOW, &OriginalMode);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops here until SIGCONT
  std::signal(SIGTSTP, OnStop);
  if (TerminalSaved) tcsetattr(TerminalFd, TCSANOW, &RawMode);
  errno = saved;
}

void AtExit() {
  CleanUpNow(false);
  TerminalSaved = 0;
}

// Before the handlers are installed: nothing to clean up yet, the status alone.
void OnEarlySignal(int number) {
  ExitBySignal(number);
}

// Every signal whose default ends the host, in the groups the handlers take them.
template <typename Each>
void ForEachEndingSignal(Each each) {
  each(SIGHUP);
  for (int number : StopSignals) each(number);
  for (int number : SentSignals) each(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX && number < MaxSignal; ++number) each(number);
  for (int number : FaultSignals) each(number);
}

}  // namespace

void InstallEarlyExitStatus() {
  ForEachEndingSignal([](int number) {
    struct sigaction found {};
    if (sigaction(number, nullptr, &found) != 0 || found.sa_handler != SIG_DFL ||
        (found.sa_flags & SA_SIGINFO) != 0)
      return;  // ignored (nohup), or a handler of its own (a sanitizer's)
    struct sigaction action {};
    action.sa_handler = OnEarlySignal;
    sigfillset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  });
}

sigset_t HeldEndingSignals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGHUP);
  for (int number : StopSignals) sigaddset(&held, number);
  for (int number : SentSignals) sigaddset(&held, number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) sigaddset(&held, number);
  return held;
}

void InstallExitCleanup() {
  if (Installed) return;
  Installed = true;
  PrepareOfflineWake();
  // The run goes on after these: interrupted system calls are restarted (a wait for a key
  // is woken through OfflineWakeFd instead).
  Catch(SIGHUP, OnStopSignal, SA_RESTART);
  for (int number : StopSignals) Catch(number, OnStopSignal, SA_RESTART);
  for (int number : SentSignals) Catch(number, OnFatalSignal, 0);
  for (int number = SIGRTMIN; number <= SIGRTMAX && number < MaxSignal; ++number)
    Catch(number, OnFatalSignal, 0);
  for (int number : FaultSignals) Catch(number, OnFatalSignal, 0);
  Catch(SIGTSTP, OnStop, 0);
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(AtExit);
}

void RememberTerminal(int fd, const termios& original, const termios& raw) {
  TerminalSaved = 0;
  TerminalFd = fd;
  OriginalMode = original;
  RawMode = raw;
  TerminalSaved = 1;
}

void RestoreTerminal() {
  if (!TerminalSaved) return;
  tcsetattr(TerminalFd, TCSANOW, &OriginalMode);
  TerminalSaved = 0;
}

void SetRunningProgramGroup(pid_t group) {
  ProgramGroup = static_cast<std::sig_atomic_t>(group);
}

void ResetColoursOnExit(bool reset) {
  ResetColours = reset ? 1 : 0;
}
