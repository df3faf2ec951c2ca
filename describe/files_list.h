// describe/files_list.h - the upload area's files list: its path, opening it for a new
// entry, the caller's name for the uploader lines, and the report of an unwritten entry.
#pragma once

#include <cstddef>

#include "frame/host.h"

// The files-list path buffer: at most 79 characters.
constexpr std::size_t FilesListPathSize = 80;
// The caller's name as copied from the host's record: at most 35 characters.
constexpr std::size_t CallerNameSize = sizeof(HostUserRecord::Name);

// Builds UploadDirectory followed by FilesBBSName. False, and path empty, when the two do
// not fit: a cut path would name another file.
bool BuildFilesListPath(char (&path)[FilesListPathSize]);

// Opens the files list for one new entry at its end: created ("w") when it does not exist,
// appended to ("a") otherwise, never rewritten. nullptr when it cannot be opened.
HostFile* OpenFilesList(const char* path);

// Copies the caller's name (byte offset 4 of HostCurrentUser) into name, always
// terminated; the empty text when the host gives no record.
void CopyCallerName(char (&name)[CallerNameSize]);

// Why the entry of an upload is missing or incomplete in the files list.
enum class EntryFault { PathTooLong, CannotOpen, WriteFailed };

// One log line saying that no (complete) entry was written for fileName, and why.
void LogEntryNotWritten(const char* fileName, EntryFault fault);

// The same log line, and one line on the caller's terminal, so that an upload whose entry
// could not be written is never taken for a described one.
void ReportEntryNotWritten(const char* fileName, EntryFault fault);
