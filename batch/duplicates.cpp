// batch/duplicates.cpp - rejects uploads that the host's log names on "DUPE" lines.
#include "batch/duplicates.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "screens/error_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::int16_t LogPieceLimit = 90;  // 89 characters, the line end counted

constexpr std::size_t PieceSize = 100;

// Whether the piece holds "DUPE", by the first occurrence of the rare 'U' and its neighbours.
bool HoldsDupeExactly(const char* piece) {
  for (const char* u = std::strchr(piece, 'U'); u != nullptr; u = std::strchr(u + 1, 'U')) {
    if (u != piece && u[-1] == 'D' && u[1] == 'P' && u[2] == 'E') return true;
  }
  return false;
}

#if defined(__SSE2__)
// Whether the piece, a text ending at its first zero byte, holds "DUPE". The log is long
// and nearly all of its pieces hold no marker, so this is the cost of the whole search.
// The buffer is zeroed once before the first read, so each of its bytes is defined, also
// past a short piece's end: its first 96 bytes (a piece ends by byte 89) are looked at in
// six blocks of 16 without a branch on the text's length, giving a bit per zero byte and
// a bit per 'U'. Only a piece with a 'U' before its first zero byte goes on to the exact
// test, which alone decides; in a log of lowercase texts that is hardly ever.
bool HoldsDupe(const char (&piece)[PieceSize]) {
  static_assert(PieceSize >= 96);
  const __m128i zero = _mm_setzero_si128();
  const __m128i u = _mm_set1_epi8('U');
  std::uint64_t ends[2] = {0, 0};
  std::uint64_t us[2] = {0, 0};
  for (std::size_t block = 0; block < 6; ++block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + 16 * block));
    const auto z = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
    const auto m = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, u)));
    ends[block / 4] |= z << (16 * (block % 4));
    us[block / 4] |= m << (16 * (block % 4));
  }
  if ((ends[0] | ends[1]) == 0) return HoldsDupeExactly(piece);  // a host past its limit
  // The bits below the lowest set bit of each half; the second half counts only when the
  // first holds no zero byte.
  const std::uint64_t beforeLow = (ends[0] & (0 - ends[0])) - 1;
  const std::uint64_t beforeHigh =
      ((ends[1] & (0 - ends[1])) - 1) & (0 - static_cast<std::uint64_t>(ends[0] == 0));
  const std::uint64_t candidates = (us[0] & beforeLow) | (us[1] & beforeHigh);
  return candidates != 0 && HoldsDupeExactly(piece);
}
#else
bool HoldsDupe(const char (&piece)[PieceSize]) {
  return HoldsDupeExactly(piece);
}
#endif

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
  char piece[PieceSize] = {};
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
