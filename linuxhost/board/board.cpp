// linuxhost/board/board.cpp - the board's settings as the host needs them before a run.
#include "linuxhost/board/board.h"

#include <sys/stat.h>

#include <cctype>

#include "config/ini_settings.h"
#include "frame/shared_texts.h"
#include "linuxhost/services/services.h"

// Collects the settings needed before a run by starting the host briefly without a trace, letting
// CheckIniSettings fill the global IniSettings, and copying what matters into a BoardSettings.
// SystemFile and DefaultLogPath then work from that copy and a drive map alone. A host that does
// not start yields the defaults.
BoardSettings ReadBoardSettings(const LinuxHostSetup& setup) {
  LinuxHostSetup quiet = setup;
  quiet.tracePath.clear();
  BoardSettings board;
  std::string error;
  if (!StartLinuxHost(quiet, error)) return board;
  board.iniDosPath = LinuxHostIniDosPath(PlugInName);
  board.iniFound = LinuxHostIniPath(PlugInName).has_value();
  IniKeyReport report[IniKeyCount]{};
  const int missing = CheckIniSettings(PlugInName, report);
  if (missing >= 0) board.missingKey = report[missing].Key;
  board.systemDirectory = IniSettings.SystemDirectory;
  board.workDirectory = IniSettings.WorkDirectory;
  board.filesListName = IniSettings.FilesBBSName;
  for (const IniKeyReport& key : report) {
    // The cast keeps isalpha defined for bytes from 0x80 up. Letters are added once per setting,
    // so two settings on C: give "CC".
    const auto first = static_cast<unsigned char>(key.Text[0]);
    if (!key.IsNumber && std::isalpha(first) && first < 0x80 && key.Text[1] == ':')
      board.lettersNamed += static_cast<char>(std::toupper(first));
  }
  // Clears the global only after the copies above, so that no setting of this reading stays
  // behind.
  IniSettings = IniSettingsRecord{};
  StopLinuxHost();
  return board;
}

std::string SystemFile(const BoardSettings& board, const DriveMap& drives, const char* name) {
  if (board.systemDirectory.empty()) return {};
  return drives.Resolve(board.systemDirectory + name).value_or("");
}

std::string DefaultLogPath(const BoardSettings& board, const DriveMap& drives) {
  const std::string path = SystemFile(board, drives, BoardLogName);
  const std::size_t slash = path.rfind('/');
  struct stat info {};
  // For a file directly under the root the slash is at 0, and one character is kept so that "/" is
  // tested, not "".
  if (slash != std::string::npos &&
      stat(path.substr(0, slash == 0 ? 1 : slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return path;
  }
  return BoardLogName;
}
