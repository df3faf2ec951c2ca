// linuxhost/scanner_daemon.h - the run directory of the virus scanner's private clamd: made when
// a run starts (VORTANEX_RUN_DIR tells the scanner adapters where it is), ended with its clamd
// when the run ends. Leftovers of a run that was killed are ended by the next run's start.
#pragma once

// Ends stale run directories, makes and locks this run's one and exports VORTANEX_RUN_DIR.
// Without one (no writable temporary directory) the scanner loads the database per upload.
void BeginScannerRun();

// Stops the run's private clamd, if one was started, and removes the run directory. Called at
// exit; a second call does nothing.
void EndScannerRun();
