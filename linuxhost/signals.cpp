// linuxhost/signals.cpp - exit-path cleanup: terminal mode, colours, the running program's group.
#include "linuxhost/signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "linuxhost/process_tree.h"
#include "linuxhost/work_view.h"

namespace {

// Everything the handlers touch is set before they can run and read with async-signal-safe
// calls only (tcsetattr, write, kill, signal, raise).
volatile std::sig_atomic_t TerminalSaved = 0;
int TerminalFd = -1;
termios OriginalMode{};
termios RawMode{};
volatile std::sig_atomic_t ProgramGroup = 0;
volatile std::sig_atomic_t ResetColours = 0;
bool Installed = false;

// Signals that end the host: sent from outside, or raised by a fault of the host itself
// (the action found at start, e.g. a sanitizer's report, still happens after the cleanup).
constexpr int SentSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int MaxSignal = 65;
struct sigaction Previous[MaxSignal];

void CleanUpNow() {
  if (ProgramGroup > 0) kill(-static_cast<pid_t>(ProgramGroup), SIGKILL);
  KillProgramTree();
  RemoveWorkView();
  if (ResetColours) {
    static const char reset[] = "\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
  }
  if (TerminalSaved) tcsetattr(TerminalFd, TCSANOW, &OriginalMode);
}

// Cleans up, puts the action found at start back and raises the signal again: it is
// delivered with that action when the handler returns (a real fault would also recur).
void OnFatalSignal(int number) {
  const int saved = errno;
  CleanUpNow();
  sigaction(number, &Previous[number], nullptr);
  raise(number);
  errno = saved;
}

// A signal the host was started with ignored (nohup) stays ignored.
void Catch(int number, void (*handler)(int)) {
  struct sigaction found {};
  sigaction(number, nullptr, &found);
  if (found.sa_handler == SIG_IGN) return;
  if (number < MaxSignal) Previous[number] = found;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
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
  CleanUpNow();
  TerminalSaved = 0;
}

}  // namespace

void InstallExitCleanup() {
  if (Installed) return;
  Installed = true;
  for (int number : SentSignals) Catch(number, OnFatalSignal);
  for (int number : FaultSignals) Catch(number, OnFatalSignal);
  Catch(SIGTSTP, OnStop);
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
