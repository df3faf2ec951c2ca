// linuxhost/batch_claim.h - the upload list claimed by one run, and cut batches finished.
//
// When the plug-in asks whether the upload list (SystemDirectory\VORTANEX.LOG) exists, the
// host claims it: it starts the run's journal and renames the list to a private name in the
// journal directory, so that no other run can take it too, and records its lines. The
// plug-in's open, reads and delete of VORTANEX.LOG are then served from the claimed file.
// A list that cannot be claimed (a read-only directory, an immutable file, no journal) is
// not processed: the plug-in finds it unopenable, one stderr line says why, and the list
// stays where it is for the sysop.
//
// A journal whose run is gone (its lock can be taken) is finished before the next batch:
// every entry that was being committed is made whole (or written), then the uploads that
// have no entry yet are run through the plug-in once more, offline, as the original caller.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "frame/host.h"

// Before each run of the plug-in, and after it (removes the finished batch's journal, or
// puts back a list the plug-in never read).
void StartBatch();
void FinishBatch();

// The plug-in's file calls on the upload list: nullopt when the path is not the list (the
// call is then served as any other).
std::optional<std::int16_t> UploadListExists(const char* dosPath);
// For an open for reading: the native file to read, or "" when the list is not processed.
std::optional<std::string> UploadListToRead(const char* dosPath);
std::optional<std::int16_t> UploadListDelete(const char* dosPath);

// Finishes every cut batch of the board; runPlugIn runs the plug-in once. The number of
// batches finished.
int RecoverCutBatches(const std::function<void()>& runPlugIn);

// One line for --check when cut batches wait, else "".
std::string JournalWaitingLine();

// Exposed for tests: the upload list left to do after a cut run. list is the claimed
// list's bytes, done the names of the entries that are whole (a converted upload matches
// its name with another archive extension). The first line keeps the original first
// line's fields and upload directory.
std::string RemainingUploadList(const std::string& list, const std::vector<std::string>& done);
