// linuxhost/board/check.h - vortanex --check: would this board work? Nothing is drawn or run.
//
// Reads the INI through the plug-in's own settings code (CheckIniSettings) over the
// installed Linux host and writes to out: each setting's key, its text and the value in
// force; the first missing required setting; every directory setting in use that does not
// exist on the mapped drives; every archiver or scanner program that cannot be started,
// found as the program runner would find it; every directory setting in use without its
// closing backslash (the plug-in appends names directly); with Scan 1, whether the scanner
// in use can scan a harmless file (it fails without clamscan or a ClamAV database); and
// whether the log written is the PROBOARD.LOG the duplicate search reads. Touches no
// upload and calls no PexMain; the harmless file lies in a private directory under TMPDIR.
#pragma once

#include <cstdio>
#include <string>

#include "linuxhost/terminal/terminal.h"

// 0 when the board would work, 1 when not. The Linux host must be started.
// logPath is the log a run would write (native); logGiven whether --log named it.
// The scanner's test runs under the run's program time limit (--program-timeout).
int RunConfigurationCheck(std::FILE* out, Charset charset,
                          const std::string& logPath = "PROBOARD.LOG", bool logGiven = false,
                          int programTimeoutSeconds = 300);
