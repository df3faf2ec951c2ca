// linuxhost/check.h - vortanex --check: would this board work? Nothing is drawn or run.
//
// Reads the INI through the plug-in's own settings code (CheckIniSettings) over the
// installed Linux host and writes to out: each setting's key, its text and the value in
// force; the first missing required setting; every directory setting in use that does not
// exist on the mapped drives; every archiver or scanner program that cannot be started,
// found as the program runner would find it. Touches no upload and calls no PexMain.
#pragma once

#include <cstdio>

#include "linuxhost/terminal.h"

// 0 when the board would work, 1 when not. The Linux host must be started.
int RunConfigurationCheck(std::FILE* out, Charset charset);
