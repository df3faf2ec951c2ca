// linuxhost/terminal/diagnostics.h - the host's own lines on stderr: "vortanex: <text>" and the
// line end.
//
// Every message of the host to the sysop goes through here, from the main line and from the
// signal handlers alike: the usage errors, what became of each upload, a hang-up, a run
// directory that cannot be made. A line ends with CR LF on a terminal that does not turn LF
// into CR LF itself (the caller's terminal in raw mode), else with LF, so that it starts at the
// left margin either way. A line that cannot be written (a closed stderr) is lost, never retried.
#pragma once

#include <string_view>

// Where the lines go from now on (2 at the start; a negative fd drops them). Async-signal-safe.
void SetDiagnosticsFd(int fd);
int DiagnosticsFd();

// One line: "vortanex: ", text, the line end. Written in one write when the line fits 1 KiB
// (lines of several processes on one stderr stay whole), else in pieces. Async-signal-safe: no
// allocation, no stdio.
void DiagnosticLine(std::string_view text);
// The same with text made of two pieces (a reason and what follows from it).
void DiagnosticLine(std::string_view text, std::string_view more);
// A line of its own without the prefix (a hint after a usage error), with the same line end.
void DiagnosticHint(std::string_view text);
