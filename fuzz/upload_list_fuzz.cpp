// fuzz/upload_list_fuzz.cpp - fuzzes the upload list reader through the recording host.
//
// Input: the bytes of VORTANEX.LOG. LoadUploadList runs on them; the file table must then
// hold exactly what the list's rules give, worked out here from the bytes alone:
// - the file is DOS text (a Ctrl-Z ends it, CR LF is LF) read in pieces of at most 199
//   bytes, each piece a line of its own;
// - the first piece gives UploadDirectory: what follows its second space, up to and
//   including its last backslash; without that form, or longer than 84 characters, no
//   directory is taken and no row is read;
// - every piece gives a row: the name after its last backslash up to the first space after
//   it, and the number after that space (blanks, a sign, digits, held at the 32-bit
//   limits); at most 99 rows;
// - pieces the rules leave undefined are skipped, as the reader's own comments choose: no
//   backslash, no space after the name, an empty name, a name of more than 79 characters,
//   a name with a control byte, '/' or ':', "." or "..", a piece holding a NUL byte.
// Checks: FileCount 0..99; rows 1..FileCount as modelled with Status -1; every other row
// empty with Status 0; each FileName terminated within 80 bytes, UploadDirectory within 85;
// TotalBytes the wrapping 32-bit sum of the sizes; the list file deleted.
#include <cstring>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "batch/upload_list.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "fuzz/fuzz_support.h"
#include "testhost/recording_host.h"

namespace {

struct Row {
  std::string name;
  std::int32_t size;
};

struct Expected {
  std::string directory;
  std::vector<Row> rows;
  std::int32_t total = 0;
};

std::int32_t ListNumber(std::string_view text) {
  std::int64_t value = fuzz::LeadingNumber(text, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

bool PlainName(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == ':') return false;
  }
  return true;
}

// The directory of the first piece, or false when it has none the reader can take.
bool FirstDirectory(std::string_view piece, std::string& directory) {
  if (piece.find('\0') != std::string_view::npos) return false;
  for (int field = 0; field < 2; ++field) {
    std::size_t space = piece.find(' ');
    if (space == std::string_view::npos) return false;
    piece.remove_prefix(space + 1);
  }
  std::size_t slash = piece.rfind('\\');
  if (slash == std::string_view::npos || slash + 1 > 84) return false;
  directory = std::string(piece.substr(0, slash + 1));
  return true;
}

bool ParseRow(std::string_view piece, Row& row) {
  if (piece.find('\0') != std::string_view::npos) return false;
  std::size_t slash = piece.rfind('\\');
  if (slash == std::string_view::npos) return false;
  std::string_view rest = piece.substr(slash + 1);
  std::size_t space = rest.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 79) return false;
  if (!PlainName(rest.substr(0, space))) return false;
  row.name = std::string(rest.substr(0, space));
  row.size = ListNumber(rest.substr(space + 1));
  return true;
}

Expected Model(std::string_view raw) {
  Expected expected;
  const std::vector<std::string> pieces = fuzz::FgetsPieces(fuzz::DosTextDecode(raw), 200);
  if (pieces.empty() || !FirstDirectory(pieces[0], expected.directory)) return expected;
  for (const std::string& piece : pieces) {
    if (expected.rows.size() == 99) break;
    Row row;
    if (!ParseRow(piece, row)) continue;
    expected.total = fuzz::Add32(expected.total, row.size);
    expected.rows.push_back(row);
  }
  return expected;
}

bool Terminated(const char* field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::AsText(data, size);
  RecordingHost host;
  ResetFileTable();
  IniSettings = IniSettingsRecord{};
  CopyField(IniSettings.SystemDirectory, "C:\\PB\\");
  host.WriteFile("C:\\PB\\VORTANEX.LOG", raw);
  LoadUploadList();  // the list exists: the run does not end here

  const Expected expected = Model(raw);
  FUZZ_CHECK(!host.Exists("C:\\PB\\VORTANEX.LOG"), "the list file was not deleted");
  FUZZ_CHECK(Terminated(UploadDirectory, sizeof UploadDirectory), "UploadDirectory not terminated");
  FUZZ_CHECK(UploadDirectory == expected.directory,
             "UploadDirectory " + fuzz::Show(UploadDirectory) + ", expected " + fuzz::Show(expected.directory));
  FUZZ_CHECK(FileCount >= 0 && FileCount <= 99, "FileCount " + std::to_string(FileCount));
  FUZZ_CHECK(static_cast<std::size_t>(FileCount) == expected.rows.size(),
             "FileCount " + std::to_string(FileCount) + ", expected " + std::to_string(expected.rows.size()));
  for (int row = 0; row < FileTableRows; ++row) {
    const std::string where = "row " + std::to_string(row) + ": ";
    FUZZ_CHECK(Terminated(FileTable.FileName[row], 80), where + "FileName not terminated");
    const std::int16_t status = FileTable.Status[row];
    if (row >= 1 && row <= FileCount) {
      const Row& want = expected.rows[static_cast<std::size_t>(row - 1)];
      FUZZ_CHECK(status == -1, where + "Status " + std::to_string(status));
      FUZZ_CHECK(FileTable.FileName[row] == want.name,
                 where + fuzz::Show(FileTable.FileName[row]) + ", expected " + fuzz::Show(want.name));
      FUZZ_CHECK(FileTable.FileSize[row] == want.size,
                 where + "size " + std::to_string(FileTable.FileSize[row]) + ", expected " + std::to_string(want.size));
    } else {
      FUZZ_CHECK(status == 0 && FileTable.FileName[row][0] == '\0' && FileTable.FileSize[row] == 0,
                 where + "outside the table but not empty");
    }
  }
  FUZZ_CHECK(TotalBytes == expected.total,
             "TotalBytes " + std::to_string(TotalBytes) + ", expected " + std::to_string(expected.total));
  return 0;
}
