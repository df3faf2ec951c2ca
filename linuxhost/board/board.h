// linuxhost/board/board.h - what the host needs of the board's INI before a run: the first missing
// required setting, SystemDirectory (where the upload list and PROBOARD.LOG lie) and the
// drive letters the settings name.
//
// Read through the plug-in's own settings code (CheckIniSettings) over a host installed for
// the purpose: nothing is traced, logged or drawn, no file is touched. That code reads only
// through the installed service table, so the whole table is started for it (quietly) rather
// than a second, settings-only table of every entry for the one service it uses.
#pragma once

#include <string>

#include "hostcore/dos_path.h"
#include "linuxhost/state/run_state.h"

struct BoardSettings {
  bool iniFound = false;
  std::string iniDosPath;       // <name>.INI beside the plug-in
  std::string missingKey;       // the first missing required setting; "" when none is
  std::string systemDirectory;  // SystemDirectory as written (DOS)
  std::string workDirectory;    // WorkDirectory as written (DOS)
  std::string filesListName;    // FilesBBSName as the plug-in holds it
  std::string lettersNamed;     // drive letters at the start of any setting, upper case
};

// Reads the board's settings; the host must not be running (it is started and stopped).
BoardSettings ReadBoardSettings(const LinuxHostSetup& setup);

// SystemDirectory followed by a name, exactly as the plug-in joins them (no separator is
// added), resolved on the drives; "" when SystemDirectory is empty or on no mapped drive.
std::string SystemFile(const BoardSettings& board, const DriveMap& drives, const char* name);

// The log of a run without --log: the PROBOARD.LOG the duplicate search reads, when
// SystemDirectory names one whose directory exists; else PROBOARD.LOG in the current
// directory.
std::string DefaultLogPath(const BoardSettings& board, const DriveMap& drives);
