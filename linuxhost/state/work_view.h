// linuxhost/state/work_view.h - a private work directory for each run.
//
// Several runs may share one board and one INI, and so one WorkDirectory, where the archivers
// write FILE_ID.DIZ and DESC.SDI. So that no run ever reads another's files, the host serves
// the WorkDirectory it was configured with from a directory of the run's own, made inside the
// native work directory at the start:
//
//   <native work directory>/.vortanex-run-<pid>-<16 hex digits>/   (mode 0700)
//
// The plug-in and the programs see C:\WORK\ (or whatever the INI says) as usual: the drive
// map resolves every path in it below the private directory, for the file services and for
// the program commands alike. The run holds an flock on the private directory while it lives;
// the directory and all in it are removed when the run ends, on every way out the host can
// act on (exit, the fatal signals). What a run that could not act (SIGKILL, a power cut)
// leaves is removed by the next run on the same work directory: a .vortanex-run- directory
// whose lock can be had and whose process is gone. Nothing outside the work directory is
// ever removed, and links are removed, never followed.
#pragma once

#include <string>
#include <vector>

#include "hostcore/dos_path.h"

struct WorkViewOutcome {
  bool made = false;     // the view is in drives
  std::string native;    // the private directory, when made
  std::string note;      // why no view was made, for stderr; empty when there is nothing to say
  int staleRemoved = 0;  // directories of dead runs removed
};

// Makes the private view of dosWorkDirectory in drives. No view (and today's shared work
// directory) when the setting is empty, names no directory that exists on a mapped drive, is
// a drive's root, or holds a directory the run needs (any of keptOutside, DOS paths such as
// the system directory, lies in it); note says why where a sysop should know.
WorkViewOutcome MakeWorkView(DriveMap& drives, const std::string& dosWorkDirectory,
                             const std::vector<std::string>& keptOutside);

// Removes the private directory with everything in it; idempotent. Async-signal-safe (system
// calls on fixed storage only): MakeWorkView registers it as the exit cleanup (signals.h) of
// exit() and the fatal signals.
void RemoveWorkView();

// For the running host: WorkDirectory and the directories and programs the run needs, read
// from the plug-in's INI, make the view in the host's drive map. A note goes to stderr.
void StartRunWorkView();

// Removes the directories that dead runs left in the native work directory; the count removed.
int RemoveStaleWorkViews(const std::string& nativeWorkDirectory);
