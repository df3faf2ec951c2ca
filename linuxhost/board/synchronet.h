// linuxhost/board/synchronet.h - vortanex as a Synchronet testable-file command: the caller from
// Synchronet's user record, the description from the node directory, and the new name and
// description handed back there.
//
// The user record: <data>/user/user.tab holds one record per user, user number N (from 1)
// at byte (N - 1) * 1000, 999 bytes of TAB-separated fields and an LF (the padding is TABs).
// Counted from 0: field 0 the user's number, field 1 the alias, field 2 the real name.
//
// The node directory: before each tester Synchronet writes there sbbsfile.nam (the upload's
// name) and sbbsfile.des (the description the caller typed before the transfer, empty for a
// blind upload) and, after an exit status 0, reads back the first line of each: the name of
// the file it then adds to its base (a tester that renames the file tells it so) and its
// description.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linuxhost/batches/batch_outcome.h"
#include "linuxhost/board/dropfile.h"

constexpr std::size_t SbbsUserRecordLength = 1000;  // the LF included

struct SbbsUserResult {
  std::optional<std::string> name;  // the caller's name, when the record gives one
  std::string error;                // why not, otherwise
};

// The user number as the command line gives it (%1: decimal digits, 1 to 99999999).
std::optional<long> ParseSbbsUserNumber(std::string_view text);
// The caller's name from record number's bytes (exactly SbbsUserRecordLength of them): the
// alias or the real name as chosen; when that field is empty, the other one.
SbbsUserResult ParseSbbsUserRecord(std::string_view record, long number, DropFileName which);
// Reads record number of <dataDirectory>/user/user.tab. A missing, short or damaged file,
// or one that is no regular file, is refused with the reason.
SbbsUserResult ReadSbbsUser(const std::string& dataDirectory, long number, DropFileName which);

// The description the caller typed, from <nodeDirectory>/sbbsfile.des: its first line, control
// bytes as blanks, trimmed, at most 256 bytes; "" when the file is missing or empty. nullopt
// with the reason when it cannot be read (not a regular file, a read error).
std::optional<std::string> ReadSbbsTypedDescription(const std::string& nodeDirectory,
                                                    std::string& error);
// The first line of a files-list entry's description: the entry's first line after the
// upload's name and its blank, without the line end.
std::string EntryFirstDescriptionLine(std::string_view entry);

// After a run whose single upload was listed: its description's first line to sbbsfile.des
// (an imported one; a typed one came from there and stays whole, where the files list may
// hold it in two lines) and, when the scan converted it, its new name to sbbsfile.nam.
// entryBytes is the upload's files-list entry. Nothing is written for an upload not listed. The
// reason when a file could not be written, else "".
std::string WriteSbbsNodeFiles(const std::string& nodeDirectory, const UploadRecord& upload,
                               std::string_view entryBytes);
