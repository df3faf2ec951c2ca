// adapters/scan/clamd.h - talking to clamd over its UNIX socket (descriptor passing), and the
// clamd private to a run: found, or started on first need and watched.
#pragma once

#include <string>

namespace vxscan {

struct ClamdSettings {
  std::string database;      // the database file or directory; empty: the system's
  std::string socket;        // a clamd socket named by the sysop; empty: none
  std::string program;       // the clamd to start; empty: clamd on PATH, then /usr/sbin/clamd
  std::string runDirectory;  // the run directory (run_directory.h) the private clamd lives in
  int timeoutSeconds = 120;  // for one answer of clamd, and for its start
};

enum class Verdict { kClean, kFound, kError };

struct ScanAnswer {
  Verdict verdict = Verdict::kError;
  std::string text;  // the signature found, or why the scan failed
};

// The whole text of the file PATH (never through a link), read again after an interruption:
// true; false (TEXT empty) when it cannot be opened or a read fails. (clamd's log and the
// system's clamd.conf are read with it.)
bool ReadTextFile(const std::string& path, std::string& text);

// The socket of the clamd to use: the one the settings name or the system's (only when no own
// database is set: the system's clamd has the system's database), when it answers; else the
// run's private clamd, started when it is not running yet. Empty and a reason when there is none.
std::string FindClamd(const ClamdSettings& settings, std::string& error);

// Has clamd scan the open file `fd` (FILDES: the descriptor is passed over the socket, so clamd
// needs no access to the file's path).
ScanAnswer ScanDescriptor(const std::string& socket, int fd, int timeoutSeconds);

// The watchdog of a private clamd (run as "vortanex-scan watch DAEMONDIR/ CLAMD"): starts clamd,
// records both process ids, and stops clamd and removes the run directory when the run's process
// is gone (it ended without doing so, e.g. killed), or ends when clamd ends.
int WatchMain(const std::string& daemonDirectory, const std::string& clamd);

}  // namespace vxscan
