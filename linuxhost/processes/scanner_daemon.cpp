// linuxhost/processes/scanner_daemon.cpp - the scanner's run directory, kept for the length of a
// run.
#include "linuxhost/processes/scanner_daemon.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adapters/scan/run_directory.h"
#include "linuxhost/exit/signals.h"
#include "linuxhost/files/tree_removal.h"
#include "linuxhost/terminal/diagnostics.h"

namespace {

// Gives the process a scanner run directory: BeginScannerRun clears up after earlier runs, names
// the directory by pid and publishes it in the environment, and EndScannerRun undoes this. A
// non-empty g_directory marks a run in progress.
std::string g_directory;
char g_directoryForSignals[4096];  // the same, for the signal path (no allocation there)

}  // namespace

void RemoveScannerRunDirectoryNow() {
  if (g_directoryForSignals[0] != '\0') RemoveTreeSignalSafe(g_directoryForSignals);
}

void BeginScannerRun() {
  if (!g_directory.empty()) return;
  const std::string root = vxscan::TemporaryRoot();
  vxscan::StopOrphanedScanners(root);  // before any upload of this run is touched
  vxscan::SweepStaleRunDirectories(root);
  g_directory = vxscan::RunDirectoryFor(root, getpid());
  if (g_directory.empty()) {
    DiagnosticLine(
        "cannot name the scanner's run directory; the scanner will load its database for each "
        "upload");
    // An inherited value would otherwise point child processes at another run's directory.
    unsetenv("VORTANEX_RUN_DIR");
    return;
  }
  setenv("VORTANEX_RUN_DIR", g_directory.c_str(), 1);
  RegisterExitCleanup(
      ExitCleanupSlot::ScannerRunDirectory, [](bool) { RemoveScannerRunDirectoryNow(); },
      ExitCleanupWhen::FatalSignalOnly);
  // A path of up to 4095 characters fits with its zero; a longer one leaves the buffer empty, and
  // the signal cleanup does nothing.
  if (g_directory.size() < sizeof g_directoryForSignals)
    std::memcpy(g_directoryForSignals, g_directory.c_str(), g_directory.size() + 1);
  std::atexit(EndScannerRun);
}

void EndScannerRun() {
  // Makes a second call harmless, such as the one from atexit after an explicit end.
  if (g_directory.empty()) return;
  vxscan::EndRunDirectory(g_directory);
  g_directory.clear();
  g_directoryForSignals[0] = '\0';
  unsetenv("VORTANEX_RUN_DIR");
}

int ScannerDaemonProcesses(int* pids, int max) {
  if (g_directory.empty()) return 0;
  return vxscan::DaemonProcesses(g_directory, pids, max);
}
