// linuxhost/uploads.h - uploads named on the command line: checked, put on a drive, and
// written as the board's upload list for the plug-in.
//
// All uploads must be regular files (not symbolic links) in one directory, each named as
// the list can carry it: 1 to 79 characters, no blank, no backslash, colon or control byte.
// The directory is reached through the drive that holds it; when no drive does (or its DOS
// path could not be carried by the list or a command: a blank in it, more than 84
// characters), it is mapped to a drive of its own: U:, else the first free letter from D:
// to Z:. A letter is free when no drive maps it and no INI setting names it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostcore/dos_path.h"

struct UploadFile {
  std::string name;   // as on disk
  std::int64_t size;  // bytes
};

struct UploadsPlan {
  std::string error;         // why the uploads are refused (exit 2); "" when usable
  char newDrive = 0;         // the letter to map for the uploads' directory; 0: none needed
  std::string directory;     // the uploads' native directory (resolved)
  std::string dosDirectory;  // its DOS path, ending with '\'
  std::vector<UploadFile> files;
};

// Checks the uploads (native paths, as given) against the drives; lettersNamed are the
// drive letters the INI's settings use (upper case).
UploadsPlan PlanUploads(const std::vector<std::string>& paths, const DriveMap& drives,
                        const std::string& lettersNamed);

// The list's text: one line per upload, "U n DOSDIR\NAME SIZE" CR LF.
std::string UploadListText(const UploadsPlan& plan);

// Writes the list at its native path (dosPath through the drives) in one piece, and only
// when no list is waiting there (a file of that name, whatever its case). 0 when written,
// 2 when a list is waiting, 3 when it cannot be written; the reason in error.
int WriteUploadList(const std::string& dosPath, const DriveMap& drives, const std::string& text,
                    std::string& error);
