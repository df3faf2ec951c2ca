// linuxhost/exit/signals.h - the host's signal handlers and the registry of what they clean up on
// the way out.
//
// A hang-up (SIGHUP) or a first stop signal (SIGTERM, SIGINT) does not end the host: the
// run goes on offline (offline.h) and finishes its batch. A second SIGTERM or SIGINT ends
// it at once: it is held while a file is open for writing (the entry being written is
// whole first), then the running program is killed, the terminal restored, and the host
// exits with 128 + the signal's number. A SIGHUP never ends the run: a real hang-up often brings
// two (the shell passes its own on, the kernel sends one when the shell goes). What a first
// stop signal or a hang-up does is the stop hook's (offline.cpp registers it).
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

// Installs the handlers and the atexit hook; idempotent.
void InstallExitCleanup();
// Until InstallExitCleanup: every signal above whose action is the default exits the host
// at once with the status 128 + its number (while the options, a drop file and the
// board's settings are read). InstallExitCleanup takes this early action for the default:
// the signal is then cleaned up after and exits with the same status.
void InstallEarlyExitStatus();

// The signals sent from outside that end the host (the stop signals among them): held
// while an entry is written, so that it is whole before the host acts on them.
sigset_t HeldEndingSignals();

// ---- the registry of exit cleanups
//
// Each part that holds something the host must put back on its way out (a process group, a
// terminal mode, a directory of its own) registers one cleanup for it here; this file calls
// none of them by name. The contract:
// - A cleanup is async-signal-safe: system calls on fixed storage, no allocation, no lock,
//   no stdio; it saves and restores errno. It may be called with nothing to do (the resource
//   not taken yet, or put back already) and then does nothing: it is idempotent (a fatal
//   signal while exit() cleans up runs every cleanup again, from the first).
// - It runs on a fatal signal (fatal true: a second stop signal, a signal sent from outside,
//   a fault) and, unless registered FatalSignalOnly, at exit() (fatal false).
// - The order is the slots' below, whatever the order of registration: the running program
//   first (it may still be writing), then what it left behind, then the host's own
//   directories, the terminal last.
// - Registration is from normal code, before InstallExitCleanup or at any time after it:
//   what a handler finds registered when it runs is called. Registering a slot again replaces
//   its cleanup (the same one again changes nothing). The table is fixed-size and lock-free,
//   so registering never allocates and a handler never waits.
enum class ExitCleanupSlot {
  ProgramGroup,         // the running program's process group: SIGTERM, a moment, SIGKILL
  ProgramTree,          // every other process below the host (on a fatal signal, spared none)
  ScannerRunDirectory,  // the scanner's run directory (fatal only: exit ends it by itself)
  WorkView,             // the run's private work directory
  CheckDirectory,       // --check's private directory of its scanner test
  Colours,              // "ESC [0m" to a colour terminal on stdout
  Terminal,             // the terminal's mode as it was found
};
inline constexpr int ExitCleanupSlots = 7;
enum class ExitCleanupWhen { FatalSignalOnly, FatalSignalAndExit };
using ExitCleanup = void (*)(bool fatal);
void RegisterExitCleanup(ExitCleanupSlot slot, ExitCleanup cleanup, ExitCleanupWhen when);

// What a hang-up (SIGHUP) or a first stop signal (SIGTERM, SIGINT) does: called from the
// handler with the signal's number; async-signal-safe, as a cleanup. None registered: nothing
// (the host goes on; a second stop signal still ends it).
using StopSignalHook = void (*)(int number);
void RegisterStopSignalHook(StopSignalHook hook);

// Around a stop by SIGTSTP: called with true before the host stops, with false after
// SIGCONT; async-signal-safe (the terminal puts its mode back and takes raw mode again).
using SuspendHook = void (*)(bool stopping);
void RegisterSuspendHook(SuspendHook hook);
