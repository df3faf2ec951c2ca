// linuxhost/processes/scanner_daemon.h - the run directory of the virus scanner's private clamd:
// named when a run starts (VORTANEX_RUN_DIR tells the scanner adapters where it is; the first scan
// makes it), ended with its clamd when the run ends. Leftovers of a run that was killed are ended
// by its clamd's watchdog or by the next run's start.
#pragma once

// Ends stale run directories and exports VORTANEX_RUN_DIR, this run's one. Without it the
// scanner loads the database for each upload. Registers RemoveScannerRunDirectoryNow as the
// exit cleanup of a fatal signal (signals.h); exit() has EndScannerRun.
void BeginScannerRun();

// Stops the run's private clamd, if one was started, and removes the run directory. Called at
// exit; a second call does nothing.
void EndScannerRun();

// Async-signal-safe, for the fatal-signal path, after the run's processes are killed (its clamd
// and watchdog among them): removes the run directory with all it holds, never following a link.
void RemoveScannerRunDirectoryNow();

// The processes of the run's private clamd (its watchdog and the clamd), at most max of them
// into pids; their count. They outlive each scanner run on purpose and end with the run: a
// host that kills what a program leaves behind must spare these (not on a fatal signal).
int ScannerDaemonProcesses(int* pids, int max);
