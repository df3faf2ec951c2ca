// linuxhost/batches/batch_recovery.h - cut batches finished: the journals of runs that are gone.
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

#include <functional>
#include <string>
#include <vector>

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
