// linuxhost/board/uploads.h - uploads named on the command line: checked, put on a drive, and
// written as the board's upload list for the plug-in.
//
// All uploads must be regular files (not symbolic links) in one directory, each named as
// the list can carry it: 1 to 79 characters, no blank, no backslash, colon or control byte.
// The directory is reached through the drive that holds it; when no drive does (or its DOS
// path could not be carried by the list or the plug-in: a blank in it, more than 84
// characters, the files list's path in it longer than the plug-in's 79, an upload's path
// longer than its 99), it is mapped to a drive of its own: U:, else the first free letter
// from D: to Z:. A letter is free when no drive maps it and no INI setting names it.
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
// drive letters the INI's settings use (upper case), filesListName the INI's FilesBBSName.
UploadsPlan PlanUploads(const std::vector<std::string>& paths, const DriveMap& drives,
                        const std::string& lettersNamed, const std::string& filesListName = {});

// The list's text: one line per upload, "U n DOSDIR\NAME SIZE" CR LF.
std::string UploadListText(const UploadsPlan& plan);
