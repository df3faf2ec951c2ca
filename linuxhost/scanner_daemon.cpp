// linuxhost/scanner_daemon.cpp - the scanner's run directory, kept for the length of a run.
#include "linuxhost/scanner_daemon.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapters/scanner/run_directory.h"

namespace {

std::string g_directory;

}  // namespace

void BeginScannerRun() {
  if (!g_directory.empty()) return;
  const std::string root = vxscan::TemporaryRoot();
  vxscan::SweepStaleRunDirectories(root);
  g_directory = vxscan::RunDirectoryFor(root, getpid());
  if (g_directory.empty()) {
    std::fprintf(stderr,
                 "vortanex: cannot name the scanner's run directory; the scanner will "
                 "load its database for each upload\n");
    unsetenv("VORTANEX_RUN_DIR");
    return;
  }
  setenv("VORTANEX_RUN_DIR", g_directory.c_str(), 1);
  std::atexit(EndScannerRun);
}

void EndScannerRun() {
  if (g_directory.empty()) return;
  vxscan::EndRunDirectory(g_directory);
  g_directory.clear();
  unsetenv("VORTANEX_RUN_DIR");
}

int ScannerDaemonProcesses(int* pids, int max) {
  if (g_directory.empty()) return 0;
  return vxscan::DaemonProcesses(g_directory, pids, max);
}
