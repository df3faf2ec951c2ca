// linuxhost/files/entry_commit.h - files-list entries written in one piece under an exclusive lock.
//
// A file the plug-in opens for writing ("w" or "a": a files-list entry) is gathered in its
// handle. Each write reserves room for its bytes first (the file-size limit, then the disk
// space) and writes them to the run's journal; a write that cannot is refused (-1), and so
// is every later write of that handle, which then commits nothing. At the close the entry
// is committed: an exclusive flock on the target, its size S noted and synced in the
// journal, the whole entry written at S with one write, the target synced, the lock let go.
// A commit that fails cuts the target back to S: the list is exactly as before. "w" never
// truncates: it creates the list or appends to it, so an entry another node wrote since the
// plug-in's existence test stays.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "frame/host.h"
#include "hostcore/dos_path.h"

// nullptr when the path does not resolve, names something other than a regular file, or
// cannot be opened for writing.
HostFile* EntryOpen(const DriveMap& drives, const char* path, const char* mode);
// Whether a handle is an entry of this layer.
bool IsEntry(HostFile* file);
// Adds text (LF as CR LF); false when its room or its journal record cannot be had.
bool EntryWrite(HostFile* file, std::string_view text);
// Commits and frees the handle. The empty text, or why the entry is missing from the list.
std::string EntryClose(HostFile* file);
// The file name the entry begins with, as far as it was written ("" when nothing was).
std::string EntryUploadName(HostFile* file);

// The first word of an entry (its file name), for messages.
std::string EntryName(const std::string& bytes);

// Writes bytes at offset under the lock already held, retrying short writes; false with
// errno on failure.
bool WriteEntryBytes(int fd, const std::string& bytes, off_t at);
