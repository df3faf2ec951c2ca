// fuzz/list_model.h - what an upload list and a PROBOARD.LOG give by their rules, worked
// out from the bytes alone (for the upload-list and the whole-run targets).
//
// The upload list is DOS text read in pieces of at most 199 bytes, each piece a line. The
// first piece gives UploadDirectory: what follows its second space, up to and including
// its last backslash; without that form, or longer than 84 characters, there is none and
// no row is read. Every piece gives a row: the name after its last backslash up to the
// first space after it, and the number after that space (blanks, a sign, digits, held at
// the 32-bit limits); at most 99 rows. Pieces the rules leave undefined are skipped, as
// the reader's own comments choose: no backslash, no space after the name, an empty name,
// a name of more than 79 characters, a name with a control byte, '/' or ':', "." or "..",
// a piece holding a NUL byte.
// A PROBOARD.LOG piece (at most 89 bytes, a C string) holding "DUPE" rejects every row
// still accepted whose non-empty name occurs in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fuzz {

struct ListRow {
  std::string name;
  std::int32_t size = 0;
  bool accepted = true;
};

struct ListModel {
  std::string directory;  // UploadDirectory
  std::vector<ListRow> rows;
  std::int32_t total = 0;  // TotalBytes
};

inline std::int32_t ListNumber(std::string_view text) {
  const std::int64_t value = LeadingNumber(text, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

inline bool ListPlainName(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == ':') return false;
  }
  return true;
}

inline bool ListFirstDirectory(std::string_view piece, std::string& directory) {
  if (piece.find('\0') != std::string_view::npos) return false;
  for (int field = 0; field < 2; ++field) {
    const std::size_t space = piece.find(' ');
    if (space == std::string_view::npos) return false;
    piece.remove_prefix(space + 1);
  }
  const std::size_t slash = piece.rfind('\\');
  if (slash == std::string_view::npos || slash + 1 > 84) return false;
  directory = std::string(piece.substr(0, slash + 1));
  return true;
}

inline bool ListParseRow(std::string_view piece, ListRow& row) {
  if (piece.find('\0') != std::string_view::npos) return false;
  const std::size_t slash = piece.rfind('\\');
  if (slash == std::string_view::npos) return false;
  const std::string_view rest = piece.substr(slash + 1);
  const std::size_t space = rest.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 79) return false;
  if (!ListPlainName(rest.substr(0, space))) return false;
  row.name = std::string(rest.substr(0, space));
  row.size = ListNumber(rest.substr(space + 1));
  return true;
}

inline ListModel ModelUploadList(std::string_view raw) {
  ListModel model;
  const std::vector<std::string> pieces = FgetsPieces(DosTextDecode(raw), 200);
  if (pieces.empty() || !ListFirstDirectory(pieces[0], model.directory)) return model;
  for (const std::string& piece : pieces) {
    if (model.rows.size() == 99) break;
    ListRow row;
    if (!ListParseRow(piece, row)) continue;
    model.total = Add32(model.total, row.size);
    model.rows.push_back(row);
  }
  return model;
}

inline void ModelDuplicates(std::string_view log, ListModel& model) {
  for (const std::string& piece : FgetsPieces(DosTextDecode(log), 90)) {
    const std::string text = CString(piece);
    if (text.find("DUPE") == std::string::npos) continue;
    for (ListRow& row : model.rows) {
      if (!row.accepted || row.name.empty() || text.find(row.name) == std::string::npos) continue;
      row.accepted = false;
      model.total = Add32(model.total, -static_cast<std::int64_t>(row.size));
    }
  }
}

}  // namespace fuzz
