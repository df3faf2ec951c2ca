// batch/duplicates.cpp - rejects uploads that the host's log names on "DUPE" lines.
#include "batch/duplicates.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "frame/shared_texts.h"
#include "screens/error_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::int16_t LogPieceLimit = 90;  // 89 characters, the line end counted

constexpr std::size_t PieceSize = 100;
constexpr unsigned PieceRing = 4;  // the duplicate search's piece buffers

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
// The buffers are zeroed once before the first read, so each of their bytes is defined, also
// past a short piece's end: the first 96 bytes (a piece ends by byte 89) are looked at in six
// blocks of 16 for a 'U', with no branch on the text's length. Only a piece with a 'U' in
// them goes on to the exact test, which alone decides and stops at the text's end; a 'U'
// past that end, left there by a longer piece before, costs one exact test and nothing else.
// In a log of lowercase texts that is hardly ever.
bool HoldsDupe(const char (&piece)[PieceSize]) {
  static_assert(PieceSize >= 96);
  const __m128i u = _mm_set1_epi8('U');
  __m128i hits = _mm_setzero_si128();
  for (std::size_t block = 0; block < 6; ++block) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece + 16 * block));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, u));
  }
  return _mm_movemask_epi8(hits) != 0 && HoldsDupeExactly(piece);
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

// Rejects the rows a "DUPE" piece names.
void TestPiece(const char (&piece)[PieceSize]) {
  if (HoldsDupe(piece)) RejectNamedRows(piece);
}

}  // namespace

// Reads SystemDirectory + "PROBOARD.LOG" once, piece by piece, and rejects the rows named
// on its "DUPE" pieces. A missing or unreadable log leaves the table as it was.
void FindDuplicates() {
  char logPath[100];
  if (!JoinField(logPath, {IniSettings.SystemDirectory, BoardLogName}) ||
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
  // A piece is a text: it ends at its first zero byte, as the text search sees it. Each
  // piece is tested a few reads after it came, from a ring of buffers: a test right after
  // the read would load the piece while the host's writes of it are still on their way to
  // memory, and wait for them. Which rows are rejected does not depend on the order.
  char pieces[PieceRing][PieceSize] = {};
  unsigned slot = 0;  // the ring slot of the next piece
  unsigned held = 0;  // pieces read and not yet tested, at most PieceRing - 1
  while (HostFileReadLine(pieces[slot], LogPieceLimit, file) != nullptr) {
    slot = (slot + 1) % PieceRing;
    if (held < PieceRing - 1) {
      ++held;
    } else {
      TestPiece(pieces[slot]);  // the oldest, read PieceRing - 1 reads ago
    }
  }
  for (; held > 0; --held) TestPiece(pieces[(slot + PieceRing - held) % PieceRing]);
  HostFileClose(file);
}
