// linuxhost/processes/programs.h - HostRunMenuFunction 7: the command text made an argument list,
// and the run.
//
// The text is split at blanks; every word that is '*' and one capital letter is a host flag
// and dropped, wherever it stands. The first word left is the program: a DOS path is mapped
// through the drive map (when the file is not there, the name is tried again without a
// .EXE, .COM or .BAT ending, case-blind); a bare name is searched on PATH as written, in
// lower case, without the DOS ending, then in the tools directory. Every other word with a
// drive letter and colon or a backslash is mapped as a DOS path (a trailing backslash gives
// a trailing '/'); the rest pass as they are. No shell ever sees the words: each becomes
// one argument, whatever ; $( ) ` | & it holds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostcore/dos_path.h"

struct ProgramLookup {
  std::string searchPath;      // the PATH to search for bare names
  std::string toolsDirectory;  // where the adapters lie; empty when there is none
};

// ---- the command text
bool IsHostFlag(std::string_view word);
// The words of a command text with the host flags dropped.
std::vector<std::string> CommandWords(std::string_view text);
// A word that names a DOS path: a drive letter and colon at its start, or a backslash.
bool IsDosPathWord(std::string_view word);
// The native path of a DOS path word; a trailing '\' (or '/') gives a trailing '/'.
// nullopt when it does not resolve on the drives (e.g. its drive is not mapped).
std::optional<std::string> MapDosArgument(std::string_view word, const DriveMap& drives);

struct ProgramCommand {
  std::vector<std::string> arguments;  // [0] the program's native path; empty on error
  std::string error;                   // why the program cannot be started
};
// Finds the program a word names, as the runner does. The reason in error when not found.
ProgramCommand FindProgram(std::string_view word, const DriveMap& drives,
                           const ProgramLookup& lookup);
// The whole command text as the argument list of the program to start.
ProgramCommand BuildProgramCommand(std::string_view text, const DriveMap& drives,
                                   const ProgramLookup& lookup);

// ---- running
struct ProgramRun {
  int timeoutSeconds = 300;      // still running after this: its process group is stopped
  int graceMilliseconds = 2000;  // between SIGTERM and SIGKILL
  std::function<void(std::string_view)> output;  // stdout and stderr as they come; empty: discarded
};

struct ProgramOutcome {
  int exitCode = 127;  // exit status; 128+n when killed by signal n; 127 when not started
  bool started = false;
  bool timedOut = false;  // stopped by the timeout: the exit code is 128+n of the signal used
  std::string error;      // why it could not be started
};

// Starts arguments[0] directly (no shell) with stdin from /dev/null, in a session of its own,
// and waits until it has ended. What is left of it when it has ended - its group and every
// other process it started, in any group or session (process_tree.h) - is killed and reaped,
// so no part of a program outlives its run. A host that ends while it runs (exit, a fatal
// signal) stops its group first (SIGTERM, a moment to clean up, SIGKILL): the exit cleanup
// this registers (signals.h).
ProgramOutcome RunProgram(const std::vector<std::string>& arguments, const ProgramRun& how);
