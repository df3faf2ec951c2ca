// linuxhost/scanner_daemon.cpp - the scanner's run directory, kept for the length of a run.
#include "linuxhost/scanner_daemon.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapters/scanner/run_directory.h"

namespace {

std::string g_directory;
int g_lock = -1;

}  // namespace

void BeginScannerRun() {
  if (!g_directory.empty()) return;
  const std::string root = vxscan::TemporaryRoot();
  vxscan::SweepStaleRunDirectories(root);
  std::string error;
  if (!vxscan::MakeRunDirectory(root, g_directory, g_lock, error)) {
    std::fprintf(stderr, "vortanex: %s; the scanner will load its database for each upload\n",
                 error.c_str());
    g_directory.clear();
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
  if (g_lock >= 0) close(g_lock);
  g_lock = -1;
  unsetenv("VORTANEX_RUN_DIR");
}
