// linuxhost/terminal/terminal_mode.h - the caller's terminal put back as it was found, on every way
// out.
//
// The raw mode the keys are read in (keys.h) and the colours the plug-in set are the host's to
// undo: RestoreTerminal and the run's end do it on the normal path; the cleanups registered
// here (signals.h) do it at exit() and on a fatal signal, and SIGTSTP gives the caller's mode
// back for the length of the stop.
#pragma once

#include <termios.h>

// The terminal to restore: fd, its mode as found, and the raw mode in force. Registers the
// terminal's exit cleanup and its stop hook.
void RememberTerminal(int fd, const termios& original, const termios& raw);
// Puts the remembered terminal back into its original mode (and forgets it).
void RestoreTerminal();

// A terminal on stdout gets its colours reset ("ESC [0m") when the host ends.
void ResetColoursOnExit(bool reset);
