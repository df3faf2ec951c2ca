// linuxhost/batches/report.h - --report FILE: one JSON object per upload of the batch (JSON Lines).
//
// Keys: name, path (native), size, outcome ("listed", "duplicate", "failed-scan",
// "not-scanned", "not-listed"), description ("FILE_ID.DIZ", "DESC.SDI", "typed" or null),
// listed_as (the name of the files-list entry, after a conversion; null when not listed), and
// reason, only on a row not listed (why) or a listed row whose description file was lost to a
// fault of the host (what happened to it). Names are CP437
// bytes and are written as their Unicode characters (UTF-8), as the terminal shows them; a
// native path is written as it is when it is UTF-8, else translated from CP437 the same way.
#pragma once

#include <string>

#include "linuxhost/batches/batch_outcome.h"

// The report's bytes: one line per upload, in the list's order, each ended by LF.
std::string FormatReport(const BatchSummary& summary);

// Creates or empties the file (before the run, so that an unusable path is refused at
// once). The reason when it cannot be written, else "".
std::string PrepareReport(const std::string& path);
// Writes the report over the file. The reason when it could not be written, else "".
std::string WriteReport(const std::string& path, const BatchSummary& summary);
