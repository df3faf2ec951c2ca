// batch/upload_list.cpp - reads the upload list into the file table.
#include "batch/upload_list.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/run.h"
#include "frame/shared_texts.h"

namespace {

constexpr std::int16_t ListPieceLimit = 200;  // 199 characters, the line end counted
using Piece = char[ListPieceLimit];

// What one piece of the list gives.
enum class PieceForm {
  Row,          // a file name and its size
  Blank,        // blanks and the line end only: nothing to say about it
  NoName,       // no backslash, no space after the name, or an empty name
  NameTooLong,  // more than 79 characters: a cut name would name another file
  NotAName,     // a path or control character in it, or "." or "..": not a file name
  HoldsNul,     // a NUL byte inside: the text seen is cut short
};

const char* SkipReason(PieceForm form) {
  switch (form) {
    case PieceForm::NoName:
      return "no file name followed by a space";
    case PieceForm::NameTooLong:
      return "file name longer than 79 characters";
    case PieceForm::NotAName:
      return "not a plain file name";
    case PieceForm::HoldsNul:
      return "it holds a NUL byte";
    default:
      return "";
  }
}

// ---- reading pieces

// What a piece read holds beyond its text.
struct PieceRead {
  bool holdsNul = false;  // a NUL byte stands before the piece's end: its text is cut short
  bool endsLine = false;  // it ends with the line end: the next piece starts a line
};

// Reads the next piece (at most 199 characters) into piece; false at the end of the file.
// Its true length is found through a mark laid in the buffer first (line reading leaves
// the bytes after its terminator alone), so a NUL byte inside it is seen.
bool ReadPiece(HostFile* file, Piece& piece, PieceRead& read) {
  std::memset(piece, 0x7F, sizeof piece);
  if (HostFileReadLine(piece, ListPieceLimit, file) == nullptr) return false;
  std::size_t end = sizeof piece;  // one past the terminating zero
  while (end > 0 && piece[end - 1] != '\0') --end;
  if (end == 0) {  // no terminator at all: nothing of it can be trusted
    piece[0] = '\0';
    read = PieceRead{true, true};
    return true;
  }
  const std::size_t length = end - 1;
  read.holdsNul = std::strlen(piece) != length;
  read.endsLine = length > 0 && piece[length - 1] == '\n';
  return true;
}

bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  }
  return true;
}

// ---- the line rules

// The size after the name: blanks skipped, one sign, the digits up to the first
// non-digit; no digits give 0. A number beyond the 32-bit range is held at the nearest
// limit (2147483647 or -2147483648) instead of wrapping.
std::int32_t ListNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  return value > 2147483647LL ? 2147483647 : static_cast<std::int32_t>(value);
}

// A name the upload directory can be joined with: no separator the file layer knows
// ('/'), no drive colon, no control byte, and not "." or "..".
bool IsPlainName(const char* name, std::size_t length) {
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) {
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == ':') return false;
  }
  return true;
}

// The file name (after the last backslash, up to the first space after it) and the size
// of a piece. name and size are set only for PieceForm::Row.
PieceForm ParseRow(const char* piece, bool holdsNul, char (&name)[80], std::int32_t& size) {
  if (holdsNul) return PieceForm::HoldsNul;
  const char* slash = std::strrchr(piece, '\\');
  if (slash == nullptr) return IsBlank(piece) ? PieceForm::Blank : PieceForm::NoName;
  const char* start = slash + 1;
  const char* space = std::strchr(start, ' ');
  if (space == nullptr || space == start) return PieceForm::NoName;
  const auto length = static_cast<std::size_t>(space - start);
  if (length >= sizeof name) return PieceForm::NameTooLong;
  if (!IsPlainName(start, length)) return PieceForm::NotAName;
  CopyFieldPrefix(name, start, length);
  size = ListNumber(space + 1);
  return PieceForm::Row;
}

// Sets UploadDirectory from the first piece: what follows its second space, up to and
// including its last backslash. On a piece without that form UploadDirectory stays empty
// and the reason is returned; nullptr when the directory was taken.
const char* TakeUploadDirectory(const char* piece, bool holdsNul) {
  UploadDirectory[0] = '\0';
  if (holdsNul) return "it holds a NUL byte";
  const char* rest = piece;
  for (int field = 0; field < 2; ++field) {
    rest = std::strchr(rest, ' ');
    if (rest == nullptr) return "fewer than two fields before the path";
    ++rest;
  }
  const char* slash = std::strrchr(rest, '\\');
  if (slash == nullptr) return "no directory in the path";
  // A cut directory would name another one: refuse what does not fit.
  if (!CopyFieldPrefix(UploadDirectory, rest, static_cast<std::size_t>(slash - rest) + 1)) {
    return "directory longer than 84 characters";
  }
  return nullptr;
}

// ---- the two passes over the list

// The list could not be opened: it is left where it is (nothing of it was read, so
// deleting it would lose the uploads unseen) and the run ends as with no list.
[[noreturn]] void EndRunUnreadable(const char* listPath) {
  HostLog(0, LogListUnopenable, listPath);
  EndRun();
}

// Reads the first piece and takes UploadDirectory from it. Returns false when the list
// has no first line (an empty file) or its first line has no usable directory.
bool LoadFirstLine(const char* listPath) {
  HostFile* file = HostFileOpen(listPath, "r");
  if (file == nullptr) EndRunUnreadable(listPath);
  Piece piece;
  PieceRead read;
  const bool hasLine = ReadPiece(file, piece, read);
  HostFileClose(file);
  if (!hasLine) return false;
  const char* reason = TakeUploadDirectory(piece, read.holdsNul);
  if (reason == nullptr) return true;
  HostLog(0, LogListNoDirectory, reason);
  return false;
}

constexpr int MostSkipsLogged = 10;  // a list of junk must not flood the host's log

// Lines of the list seen so far and those skipped, for the host's log.
struct ListLines {
  int number = 0;   // the line the current piece belongs to
  int skipped = 0;  // lines whose first piece gave no row
};

// Fills the next row from a piece, or counts the line as skipped and says why in the
// host's log. Only a piece that starts a line is reported: the rest of a long line is
// not a line of the list as the sysop sees it.
void TakeRow(const char* piece, bool holdsNul, bool startsLine, ListLines& lines) {
  char name[80];
  std::int32_t size = 0;
  const PieceForm form = ParseRow(piece, holdsNul, name, size);
  if (form != PieceForm::Row) {
    if (form == PieceForm::Blank || !startsLine) return;
    if (lines.skipped < INT_MAX) ++lines.skipped;  // a list of billions of lines: held
    if (lines.skipped <= MostSkipsLogged) {
      HostLog(0, LogListLineSkipped, lines.number, SkipReason(form));
    }
    return;
  }
  ++FileCount;
  CopyField(FileTable.FileName[FileCount], name);
  FileTable.FileSize[FileCount] = size;
  FileTable.Status[FileCount] = StatusAccepted;
  // 32-bit addition, wrapping: the duplicate search's subtraction undoes it exactly.
  TotalBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(TotalBytes) +
                                         static_cast<std::uint32_t>(size));
}

// True when a further line that is not blank follows the 99th row; the rest of the line
// that gave that row is passed over first.
bool MoreUploadsFollow(HostFile* file, bool startsLine) {
  Piece piece;
  PieceRead read;
  while (ReadPiece(file, piece, read)) {
    if (startsLine && (read.holdsNul || !IsBlank(piece))) return true;
    startsLine = read.endsLine;
  }
  return false;
}

// Reads the list again from its beginning, one row per piece, until 99 rows are filled.
void LoadRows(const char* listPath) {
  HostFile* file = HostFileOpen(listPath, "r");
  if (file == nullptr) EndRunUnreadable(listPath);
  Piece piece;
  PieceRead read;
  ListLines lines;
  bool startsLine = true;
  while (FileCount < MaxUploads && ReadPiece(file, piece, read)) {
    if (startsLine && lines.number < INT_MAX) ++lines.number;
    TakeRow(piece, read.holdsNul, startsLine, lines);
    startsLine = read.endsLine;
  }
  if (lines.skipped > MostSkipsLogged) {
    HostLog(0, LogListSkipsCounted, lines.skipped, MostSkipsLogged);
  }
  if (FileCount == MaxUploads && MoreUploadsFollow(file, startsLine)) {
    HostLog(0, LogListTooLong, MaxUploads);
  }
  HostFileClose(file);
}

}  // namespace

// Reads SystemDirectory + "VORTANEX.LOG" into FileTable, UploadDirectory and TotalBytes,
// then deletes the list. No list: EndRun, nothing changed. A list that cannot be opened
// is left in place and ends the run the same way, after a line in the host's log.
void LoadUploadList() {
  char listPath[100];
  if (!JoinField(listPath, {IniSettings.SystemDirectory, UploadListName})) EndRun();
  if (HostFileExists(listPath, 0) != 0) EndRun();
  FileCount = 0;
  TotalBytes = 0;
  UploadDirectory[0] = '\0';
  // Without a directory no upload can be found: the rows are not read at all.
  if (LoadFirstLine(listPath)) LoadRows(listPath);
  if (HostFileDelete(listPath) != 0) {
    HostLog(0, "Upload list %s could not be deleted.", listPath);
  }
}
