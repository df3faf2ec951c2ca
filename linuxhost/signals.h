// linuxhost/signals.h - leaves the terminal and the started programs in order on every exit path.
//
// A hang-up (SIGHUP) or a first stop signal (SIGTERM, SIGINT) does not end the host: the
// run goes on offline (offline.h) and finishes its batch. A second SIGTERM or SIGINT ends
// it at once: it is held while a file is open for writing (the entry being written is
// whole first), then the running program is killed, the terminal restored, and the host
// exits with 128 + the signal's number. A SIGHUP never ends the run: a real hang-up often brings
// two (the shell passes its own on, the kernel sends one when the shell goes).
//
// Every other signal whose default action ends the process ends the host the same way at
// once: the ones sent from outside (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, the real-time signals) and the faults (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): the program is killed, the terminal put back
// into the mode it was found in, and the host exits with the status 128 + the signal's
// number, as a shell reports a process killed by it. It never dies by the signal itself: a
// board that looks only at the exit status of its tester (WEXITSTATUS) would read 0 and take
// the upload as good. A signal that had a handler of its own at start (a sanitizer's) gets
// that handler back and is raised again, so its report still happens. So does exit(). A
// signal ignored at start (nohup) stays ignored. SIGTSTP restores the terminal before the stop and
// re-enters raw mode after SIGCONT.
//
// Ignored by the host: SIGPIPE, here (a closed stdout is a hang-up, not a crash), and
// SIGXFSZ, by main at the start of every mode, --recover and --check too (a write beyond the
// file-size limit fails with EFBIG instead, and the file layer reports it). Programs the host
// starts get the default of every signal.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

// Installs the handlers and the atexit hook; idempotent.
void InstallExitCleanup();
// Until InstallExitCleanup: every signal above whose action is the default exits the host
// at once with the status 128 + its number (while the options, a drop file and the
// board's settings are read). InstallExitCleanup keeps this as the action it found.
void InstallEarlyExitStatus();

// The terminal to restore: fd, its mode as found, and the raw mode in force.
void RememberTerminal(int fd, const termios& original, const termios& raw);
// Puts the remembered terminal back into its original mode (and forgets it).
void RestoreTerminal();

// The process group of the program being run (0: none); killed if the host is signalled.
void SetRunningProgramGroup(pid_t group);

// A terminal on stdout gets its colours reset ("ESC [0m") when the host ends.
void ResetColoursOnExit(bool reset);

// The signals sent from outside that end the host (the stop signals among them): held
// while an entry is written, so that it is whole before the host acts on them.
sigset_t HeldEndingSignals();
