// linuxhost/signals.cpp - exit-path cleanup: terminal mode, colours, the running program's group.
#include "linuxhost/signals.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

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

constexpr int FatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

void CleanUpNow() {
  if (ProgramGroup > 0) kill(-static_cast<pid_t>(ProgramGroup), SIGKILL);
  if (ResetColours) {
    static const char reset[] = "\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
  }
  if (TerminalSaved) tcsetattr(TerminalFd, TCSANOW, &OriginalMode);
}

void OnFatalSignal(int number) {
  const int saved = errno;
  CleanUpNow();
  std::signal(number, SIG_DFL);
  raise(number);  // delivered when the handler returns: the default action ends the host
  errno = saved;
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
  for (int number : FatalSignals) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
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
