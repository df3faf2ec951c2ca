// linuxhost/signals.h - leaves the terminal and the started programs in order on every exit path.
//
// On a normal end, on exit(), on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGABRT and on a fault
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) the host puts the terminal back into the mode it found it
// in and kills the program it is running (its whole process group); the signal then takes
// the action it had before, so the host still ends the way the signal asks. A signal
// ignored at start (nohup) stays ignored. SIGTSTP restores the terminal before the stop and
// re-enters raw mode after SIGCONT. SIGPIPE is ignored: a closed stdout is not a crash.
#pragma once

#include <sys/types.h>
#include <termios.h>

// Installs the handlers and the atexit hook; idempotent.
void InstallExitCleanup();

// The terminal to restore: fd, its mode as found, and the raw mode in force.
void RememberTerminal(int fd, const termios& original, const termios& raw);
// Puts the remembered terminal back into its original mode (and forgets it).
void RestoreTerminal();

// The process group of the program being run (0: none); killed if the host is signalled.
void SetRunningProgramGroup(pid_t group);

// A terminal on stdout gets its colours reset ("ESC [0m") when the host ends.
void ResetColoursOnExit(bool reset);
