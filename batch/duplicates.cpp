// batch/duplicates.cpp - rejects uploads that the host's log names on "DUPE" lines.
#include "batch/duplicates.h"

#include <cstdint>
#include <cstring>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "screens/error_block.h"

namespace {

constexpr std::int16_t LogPieceLimit = 90;  // 89 characters, the line end counted

// Whether the piece holds "DUPE". The log is long and nearly all of its pieces hold no
// marker, so this is the cost of the whole search: the rare 'U' is found with strchr and
// only its neighbours are compared, several times quicker on log lines than strstr.
bool HoldsDupe(const char* piece) {
  for (const char* u = std::strchr(piece, 'U'); u != nullptr; u = std::strchr(u + 1, 'U')) {
    if (u != piece && u[-1] == 'D' && u[1] == 'P' && u[2] == 'E') return true;
  }
  return false;
}

// Rejects every accepted row whose name occurs in the piece (a "DUPE" piece) and takes
// its size off TotalBytes, as a wrapping 32-bit subtraction. A row with an empty name
// is never matched: an empty name is announced nowhere.
void RejectNamedRows(const char* piece) {
  for (int row = 1; row <= UploadRowCount(); ++row) {
    if (FileTable.Status[row] != StatusAccepted) continue;
    const char* name = FileTable.FileName[row];
    if (name[0] == '\0' || std::strstr(piece, name) == nullptr) continue;
    FileTable.Status[row] = StatusRejected;
    TotalBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(TotalBytes) -
                                           static_cast<std::uint32_t>(FileTable.FileSize[row]));
  }
}

}  // namespace

// Reads SystemDirectory + "PROBOARD.LOG" once, piece by piece, and rejects the rows named
// on its "DUPE" pieces. A missing or unreadable log leaves the table as it was.
void FindDuplicates() {
  char logPath[100];
  char piece[100];
  if (!JoinField(logPath, {IniSettings.SystemDirectory, "PROBOARD.LOG"}) ||
      HostFileExists(logPath, 0) != 0) {
    WriteErrorBlock("PROBOARD.LOG has not been found ! Duplicate serach aborted.");
    WriteErrorBlock("Continuing without duplicate file search.");
    return;
  }
  HostFile* file = HostFileOpen(logPath, "r");
  if (file == nullptr) {  // there, but not readable: reported like a missing log
    WriteErrorBlock("PROBOARD.LOG cannot be opened ! Duplicate search aborted.");
    WriteErrorBlock("Continuing without duplicate file search.");
    return;
  }
  // A piece is a text: it ends at its first zero byte, as the text search sees it.
  while (HostFileReadLine(piece, LogPieceLimit, file) != nullptr) {
    if (HoldsDupe(piece)) RejectNamedRows(piece);
  }
  HostFileClose(file);
}
