// linuxhost/files/output_file.h - the host's own output files (--log, --trace): regular files only.
#pragma once

#include <string>

// Opens a native path for writing without ever waiting on it: with O_NONBLOCK (a FIFO
// without a reader fails at once instead of holding the start for ever), then fstat. A
// regular file or /dev/null is taken, and the descriptor set blocking again; a missing file
// is created (0644). Anything else - a FIFO, a directory, a device, a socket - is refused.
// flags: O_APPEND or O_TRUNC as wanted (O_WRONLY, O_CREAT and O_CLOEXEC are added). The
// descriptor, or -1 with why saying what is wrong with the path.
int OpenOutputFile(const std::string& path, int flags, std::string& why);
// What OpenOutputFile would refuse the path for, without creating or changing anything (for
// --check): "" when a run would take it, else the reason, in the same words.
std::string OutputFileProblem(const std::string& path);
