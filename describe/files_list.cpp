// describe/files_list.cpp - the files-list path, opening it for an entry, the caller's
// name and the report of an entry that could not be written.
#include "describe/files_list.h"

#include <cstring>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/shared_texts.h"

// Joins the upload directory and the files list's name; refuses what does not fit.
bool BuildFilesListPath(char (&path)[FilesListPathSize]) {
  return JoinField(path, {UploadDirectory, IniSettings.FilesBBSName});
}

// "w" only when the file does not exist, so what the list already holds is never lost.
HostFile* OpenFilesList(const char* path) {
  return HostFileOpen(path, HostFileExists(path, 0) == 0 ? "a" : "w");
}

// The host's record is not trusted to be terminated: at most 35 characters are taken.
void CopyCallerName(char (&name)[CallerNameSize]) {
  const HostUserRecord* user = HostCurrentUser();
  if (user == nullptr) {
    name[0] = '\0';
    return;
  }
  const void* end = std::memchr(user->Name, '\0', sizeof(user->Name));
  std::size_t length = end != nullptr
                           ? static_cast<std::size_t>(static_cast<const char*>(end) - user->Name)
                           : sizeof(user->Name);
  if (length >= CallerNameSize) length = CallerNameSize - 1;
  std::memcpy(name, user->Name, length);
  name[length] = '\0';
}

// The log line of a missing or incomplete entry; the files list itself is not touched.
void LogEntryNotWritten(const char* fileName, EntryFault fault) {
  switch (fault) {
    case EntryFault::PathTooLong:
      HostLog(0, LogListPathTooLong, fileName);
      break;
    case EntryFault::CannotOpen:
      HostLog(0, LogListCannotOpen, fileName);
      break;
    case EntryFault::WriteFailed:
      HostLog(0, LogListWriteFailed, fileName);
      break;
  }
}

// The log line, then one line on the caller's terminal in the normal colour.
void ReportEntryNotWritten(const char* fileName, EntryFault fault) {
  LogEntryNotWritten(fileName, fault);
  HostSetColor(7);
  HostPrint("\n\xFE No files-list entry could be written for %s.\n", fileName);
}
