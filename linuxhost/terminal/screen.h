// linuxhost/terminal/screen.h - the caller's terminal output, gathered and written in one go.
//
// A screen is a few hundred small pieces; one write each would be a system call per colour.
// The pieces are gathered and written whenever the caller could be looking at them: before
// every wait for a key, a pause or a program, before a line of the host's own on stderr, and
// at the end of the run. Nothing is gathered without a caller (--offline) or once the caller
// is gone (offline.h); a terminal that cannot be written is a hang-up.
#pragma once

#include <string_view>

// The terminal from now on (fd), or none (noCaller).
void ScreenStart(int fd, bool noCaller);
// Writes what is gathered and forgets the terminal.
void ScreenStop();
// Whether nothing goes to the terminal: no caller, or the caller is gone.
bool ScreenGone();
void ScreenAdd(std::string_view bytes);
void ScreenFlush();
