// adapters/scan/run_directory.h - the directory a run keeps its private virus scanner in:
// named after the run, made by the first scan that needs it, found by every later scan of the
// run, removed with its daemons at the end.
//
// A run directory is <TMPDIR>/vx-run.PID-START (mode 0700): PID and START (its start time in
// clock ticks since boot, /proc/PID/stat) name the process that owns the run: the vortanex host,
// or a scanner started on its own. The run is alive while that process is; a run directory whose
// process is gone is stale. Nothing is made for a run that never scans. Each private clamd lives
// in a daemon directory "d<hash>" inside it, keyed by the database it loaded:
//   clamd.conf  the daemon's configuration     clamd.pid  the daemon's process id
//   s           its UNIX socket                 watch.pid  the watchdog's process id
//   log         its log                         tmp/       its temporary files
//   db/         the database (a link to a database file named by the setting)
// Beside the daemon directories: start.lock, which a watchdog holds (shared) while it starts,
// and, once the run's end has begun, the mark "ending".
// Every process id read from these files is checked against /proc/PID/cmdline (it must name
// the daemon directory) before a signal is sent, so a reused id is never signalled.
#pragma once

#include <string>

namespace vxscan {

// $TMPDIR when it is an absolute path, else /tmp.
std::string TemporaryRoot();

// The run directory of the run that process pid owns; empty when its start time is unknown.
std::string RunDirectoryFor(const std::string& root, int pid);

// Makes the run directory, or checks that the one there is ours: a directory (not a link) of
// this user that nobody else may enter. False and a reason otherwise.
bool EnsureRunDirectory(const std::string& directory, std::string& error);

// Stops every daemon of a run directory and waits until they are gone, then removes the
// directory. Leaves nothing that belongs to another run. The daemons are killed (SIGKILL): at a
// run's end they are idle and keep nothing, and a clamd freeing a large database on SIGTERM
// takes a fifth of a second.
// A watchdog still starting when the run ends leaves neither a process nor a file: the end
// marks the directory, then waits for the start lock (a start under way finishes writing its
// ids first; a start after the mark starts nothing), then stops and removes.
void EndRunDirectory(const std::string& directory);

// A watchdog's start (its id, its daemon, the daemon's id) between these two: the lock's
// descriptor, or -1 when the run's end has begun or its directory is gone (start nothing).
int BeginDaemonStart(const std::string& runDirectory);
void EndDaemonStart(int lock);

// Stops the daemon of one daemon directory (atOnce: SIGKILL; else SIGTERM first); true when
// none of its processes is left.
bool StopDaemon(const std::string& daemonDirectory, bool atOnce);

// The live processes of the run's daemons (each watchdog and its clamd), at most max of them
// into pids; their count. A host that kills whatever a program leaves behind spares these:
// they outlive a scan on purpose and end with the run.
int DaemonProcesses(const std::string& runDirectory, int* pids, int max);

// Ends every stale run directory of this user under root (see above).
void SweepStaleRunDirectories(const std::string& root);

// Stops every process of this user that was started for a run under root that is gone (its
// environment's VORTANEX_RUN_DIR names a run whose process has ended): a scanner orphaned by
// a host killed outright would otherwise go on and change an upload the next run is
// finishing. SIGTERM (it removes its private files), then SIGKILL after two seconds. The
// number of processes stopped.
int StopOrphanedScanners(const std::string& root);

// True when the process a run directory is named after is still the one that made it.
bool RunIsAlive(const std::string& directory);

// Removes a directory tree without following links; true when it is gone.
bool RemoveTree(const std::string& path);

// The process id in a file, when it names a live (not zombie) process whose command line
// holds `marker`; 0 otherwise.
int VerifiedPid(const std::string& pidFile, const std::string& marker);

}  // namespace vxscan
