// testsupport/processes.h - processes a test started, found again by a marker in /proc.
//
// A test that must show no process outlives a run gives each process it starts a marker in
// its command line ("sleep 1000.<digits>" sleeps as long as "sleep 1000") and looks for it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// A number no other process on the machine has in its command line.
std::string ProcessMarker();
// The live (not zombie) processes whose command line holds the marker.
std::vector<pid_t> MarkedProcesses(const std::string& marker);
// Polls (about a second) until no marked process is left; those still there are killed, so
// that none outlives the test, and returned.
std::vector<pid_t> MarkedSurvivors(const std::string& marker);

}  // namespace testsupport
