// linuxhost/services/services.h - the Linux host's service table: terminal, keys, log, INI,
// programs, files.
//
// StartLinuxHost makes the run's state (run_state.h) from a setup, fills its table with the
// services here and installs it; the plug-in's calls then reach the real terminal (stdout,
// stdin), the log file, the INI file beside argument 0, real programs and the files of the
// mapped drives. With a trace file every call is also written there as one line (see trace.h
// for the ProgramOutput lines). The table only serves: what the other parts of the host read
// and change of the run (the drives, the caller, the INI, the log, stderr) is in run_state.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "linuxhost/state/run_state.h"

// Opens the trace file, makes the run's state and installs the table. False with the reason
// when the trace file cannot be written or the caller's name does not fit (nothing is
// installed then).
bool StartLinuxHost(const LinuxHostSetup& setup, std::string& error);
// Uninstalls the table, writes what the terminal is still to get, ends the run's state and
// closes the trace file.
void StopLinuxHost();

// The files-list entries the plug-in wrote whole in this process so far, in their order: the
// upload's name (the entry's first word) and the entry's first line (at most 4 KiB of it).
// Kept after the host stops.
const std::vector<std::pair<std::string, std::string>>& LinuxHostCommittedEntries();
