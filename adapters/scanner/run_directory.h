// adapters/scanner/run_directory.h - the directory a run keeps its private virus scanner in:
// made and locked by the run, found by every scan of the run, removed with its daemons at the end.
//
// A run directory is <TMPDIR>/vx-run.XXXXXX (mode 0700). Its file "lock" is held (flock,
// exclusive) by the run's owner for as long as the run lasts: the vortanex host, or a scanner
// started on its own. A run directory whose lock nobody holds is stale: its owner has ended
// without removing it. Each private clamd lives in a daemon directory "d<hash>" inside it, keyed
// by the database it loaded:
//   clamd.conf  the daemon's configuration     clamd.pid  the daemon's process id
//   s           its UNIX socket                 watch.pid  the watchdog's process id
//   log         its log                         tmp/       its temporary files
//   db/         the database (a link to a database file named by the setting)
// Every process id read from these files is checked against /proc/PID/cmdline (it must name
// the directory's clamd.conf) before a signal is sent, so a reused id is never signalled.
#pragma once

#include <string>

namespace vxscan {

// $TMPDIR when it is an absolute path, else /tmp.
std::string TemporaryRoot();

// Makes and locks a new run directory under root. The lock's descriptor (close-on-exec) stays
// open for the caller's life. False and a reason when it cannot be made.
bool MakeRunDirectory(const std::string& root, std::string& directory, int& lockFd,
                      std::string& error);

// Stops every daemon of a run directory and waits until they are gone, then removes the
// directory. Leaves nothing that belongs to another run. The daemons are killed (SIGKILL): at a
// run's end they are idle and keep nothing, and a clamd freeing a large database on SIGTERM
// takes a fifth of a second.
void EndRunDirectory(const std::string& directory);

// Stops the daemon of one daemon directory (atOnce: SIGKILL; else SIGTERM first); true when
// none of its processes is left.
bool StopDaemon(const std::string& daemonDirectory, bool atOnce);

// Ends every stale run directory of this user under root (see above).
void SweepStaleRunDirectories(const std::string& root);

// True when the run directory's lock is held by someone (its run is alive).
bool RunIsAlive(const std::string& directory);

// Removes a directory tree without following links; true when it is gone.
bool RemoveTree(const std::string& path);

// The process id in a file, when it names a live (not zombie) process whose command line
// holds `marker`; 0 otherwise.
int VerifiedPid(const std::string& pidFile, const std::string& marker);

}  // namespace vxscan
