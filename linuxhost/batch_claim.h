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
// have no entry yet are run through the plug-in once more, offline, as the original caller,
// with the uploads' own drive of that run mapped as it was. A journal is acted on only when
// it is this host's own: a plain file of this user, mode 0600, every record checking, its
// caller there, every target the files list of the batch's upload area inside the drives.
// Any other is moved aside ("<name>.refused") and named on stderr; nothing of it is done.
// Recovery writes only those files lists, never before a pending entry's offset.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/host.h"
#include "hostcore/dos_path.h"

// Before each run of the plug-in, and after it (removes the finished batch's journal, or
// puts back a list the plug-in never read).
void StartBatch();
void FinishBatch();

// The uploads of the command line, before the host starts: their list (the lines of
// UploadListText) goes straight into a journal of this run's own in SystemDirectory's
// journal directory, together with the caller and the drives (uploadsLetter the drive the
// host mapped for them, 0: none); the journal taking its name is the claim. The run's
// batch (StartBatch) then serves the plug-in this list as SystemDirectory\VORTANEX.LOG:
// a list the board left there is not touched, and any number of runs list their uploads at
// once. 0, or 3 with the reason when the journal cannot be written.
int ClaimCommandLineBatch(const DriveMap& drives, const std::string& systemDirectory,
                          const std::string& list, const std::string& caller, std::int32_t speed,
                          char uploadsLetter, std::string& error);
// Removes the command line's batch when the plug-in never ran over it.
void DropCommandLineBatch();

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
// For --check: each journal that is not this host's own (another user's, a link, a mode
// other than 0600, a record that does not check, a target that is not the files list of
// its upload area, ...) or was moved aside for it, one line each.
std::vector<std::string> JournalProblems();

// Exposed for tests: the upload list left to do after a cut run. list is the claimed
// list's bytes, done the names of the entries that are whole (a converted upload matches
// its name with another archive extension). The first line keeps the original first
// line's fields and upload directory.
std::string RemainingUploadList(const std::string& list, const std::vector<std::string>& done);
