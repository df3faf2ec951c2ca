// linuxhost/terminal/offline.h - a run whose caller is gone: finished without the terminal.
//
// After a hang-up (SIGHUP, the end of the input, a read or write error on the terminal) or a
// stop signal (SIGTERM, SIGINT) the run goes on offline: nothing more is written to the
// terminal and no wait waits for the caller. After a hang-up the host noticed itself (the
// end of the input, a terminal that cannot be written) a key wait takes a key already typed
// or else returns at once as if Enter was pressed; after a signal no key is read at all. A
// line being typed ends with what it holds. The
// rest of the run (imports, scans, the time credit, the file-base utility, the log) goes on
// as usual. One line on stderr says why, once for a hang-up and once for a stop signal.
#pragma once

// Takes the run offline (idempotent). why ("the caller hung up (end of the input)") makes the
// stderr line "vortanex: <why>: the run goes on without the terminal", written once; nullptr
// goes offline without a line (a run that never had a caller). StartLinuxHost comes back
// online (LinuxHostBackOnline).
void LinuxHostGoOffline(const char* why);
// The stderr line of the caller's going, without going offline: input that is not a
// terminal has ended, but its output is still read (a pipe, a file). Written once, and not
// at all when a hang-up was told already.
void LinuxHostTellCallerGone(const char* why);
// Whether the run is offline.
bool LinuxHostOffline();
// Whether a signal took it offline (SIGHUP, SIGTERM, SIGINT): then no key is read any more,
// not even one typed already (keys.h).
bool LinuxHostStoppedBySignal();
// Back to the caller (a run with a caller after one without): false, still offline, when a
// hang-up or stop signal has come in the meantime.
bool LinuxHostBackOnline();

// ---- for the signal handlers and the key reader
// Async-signal-safe: a hang-up (SIGHUP) or a stop signal (SIGTERM, SIGINT) takes the run
// offline; the stderr line is written here, at once. The signal handlers' stop hook
// (signals.h), registered when the program is loaded.
void GoOfflineBySignal(int number);
// Becomes readable when the run goes offline by a signal (-1 before PrepareOfflineWake), so a
// wait for a key can include it in its poll and never sleep through the signal.
int OfflineWakeFd();
void PrepareOfflineWake();
