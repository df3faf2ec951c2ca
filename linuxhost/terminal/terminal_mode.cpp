// linuxhost/terminal/terminal_mode.cpp - the terminal's mode and colours, and their exit cleanups.
#include "linuxhost/terminal/terminal_mode.h"

#include <unistd.h>

#include <csignal>

#include "linuxhost/exit/signals.h"
#include "sysio/calls.h"

namespace {

// Set before the handlers can look at them and read there with async-signal-safe calls only
// (tcsetattr, SysWriteAll).
volatile std::sig_atomic_t TerminalSaved = 0;
int TerminalFd = -1;
termios OriginalMode{};
termios RawMode{};
volatile std::sig_atomic_t ResetColours = 0;

// The terminal in the mode it was found in, and forgotten.
void PutTerminalBack(bool /*fatal*/) {
  if (TerminalSaved) tcsetattr(TerminalFd, TCSANOW, &OriginalMode);
  TerminalSaved = 0;
}

// SIGTSTP: the caller's mode for the stop, raw mode again after SIGCONT.
void AroundStop(bool stopping) {
  if (TerminalSaved) tcsetattr(TerminalFd, TCSANOW, stopping ? &OriginalMode : &RawMode);
}

void ResetColoursNow(bool /*fatal*/) {
  if (!ResetColours) return;
  static const char reset[] = "\x1b[0m";
  SysWriteAll(STDOUT_FILENO, reset, sizeof reset - 1);  // a dead terminal: lost
}

}  // namespace

void RememberTerminal(int fd, const termios& original, const termios& raw) {
  RegisterExitCleanup(ExitCleanupSlot::Terminal, PutTerminalBack,
                      ExitCleanupWhen::FatalSignalAndExit);
  RegisterSuspendHook(AroundStop);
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

void ResetColoursOnExit(bool reset) {
  RegisterExitCleanup(ExitCleanupSlot::Colours, ResetColoursNow,
                      ExitCleanupWhen::FatalSignalAndExit);
  ResetColours = reset ? 1 : 0;
}
