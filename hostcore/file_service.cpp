// hostcore/file_service.cpp - the host's file services over DOS paths and DOS text.
#include "hostcore/file_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "hostcore/dos_case.h"
#include "hostcore/format.h"
#include "sysio/calls.h"

// The line read's SSE2 path, and its scalar twin where SSE2 is missing. A build with
// VORTANEX_SCALAR_READ defined takes the twin on every machine, so the tests run it too.
#if defined(__SSE2__) && !defined(VORTANEX_SCALAR_READ)
#define VORTANEX_READ_SSE2 1
#include <emmintrin.h>
#else
#define VORTANEX_READ_SSE2 0
#endif

// An open file: its descriptor and, for reading, one buffer allocated at open and refilled
// with read(2). Writes go straight to the descriptor, one write per call, so a failure is
// seen by the call that caused it and nothing waits in memory for the close.
// The read buffer is page aligned: read(2) copies into an unaligned destination several
// times slower, and that copy is most of the cost of scanning a long log.
// Beside it, a bit per byte of the buffer marks each LF and Ctrl-Z (a CR matters only just
// before an LF, where a read looks at it), set once per refill over the whole buffer: a
// line read then finds its line's end with a few word operations instead of scanning the
// line's bytes again, so one line's read no longer waits on the scan of the line before it.
constexpr std::align_val_t ReadBufferAlignment{4096};
struct PageAlignedDelete {
  void operator()(char* block) const { ::operator delete[](block, ReadBufferAlignment); }
};

struct HostFile {
  int descriptor = -1;
  bool reading = false;
  bool ended = false;  // end of file or Ctrl-Z met: every later read gives nothing
  int readError = 0;   // errno of the read that failed; 0: none failed
  std::unique_ptr<char[], PageAlignedDelete> buffer;
  std::unique_ptr<std::uint64_t[]> marks;  // bit i of word w: byte 64 w + i is LF or ^Z
  std::size_t start = 0;                   // first unread byte in buffer
  std::size_t end = 0;                     // one past the last byte in buffer
};

namespace {

using dosfile::ReadBufferSize;
constexpr char CtrlZ = '\x1A';

enum class OpenMode { Read, Write, Append };

// "r", "w" or "a", optionally followed by one 't' or 'b' (both mean DOS text here).
std::optional<OpenMode> ParseMode(const char* mode) {
  if (mode == nullptr) return std::nullopt;
  std::optional<OpenMode> kind;
  switch (mode[0]) {
    case 'r':
      kind = OpenMode::Read;
      break;
    case 'w':
      kind = OpenMode::Write;
      break;
    case 'a':
      kind = OpenMode::Append;
      break;
    default:
      return std::nullopt;
  }
  if (mode[1] == '\0') return kind;
  if ((mode[1] == 't' || mode[1] == 'b') && mode[2] == '\0') return kind;
  return std::nullopt;
}

int OpenFlags(OpenMode mode) {
  // O_NOFOLLOW: the resolver has already replaced an inside link by its target, so a
  // link in last place here was put there since, and is not followed.
  // O_NONBLOCK: a FIFO slipped in after the type check cannot hang the open.
  const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Read:
      return common | O_RDONLY;
    case OpenMode::Write:
      return common | O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::Append:
      return common | O_WRONLY | O_CREAT | O_APPEND;
  }
  return common | O_RDONLY;
}

// The index of the first LF, CR or Ctrl-Z among n bytes, or n. The read buffer has
// ScanSlack zero bytes beyond its end, so blocks of 16 (and the mark words' blocks of 64)
// may be loaded past n (never past the allocation) and the marks past n ignored.
constexpr std::size_t ScanSlack = 64;

// The mark words: one per 64 bytes of the buffer, and two more, always zero, that a line
// read near the buffer's end may look at.
constexpr std::size_t MarkWords = ReadBufferSize / 64 + 2;

#if VORTANEX_READ_SSE2
std::size_t FindSpecial(const char* bytes, std::size_t n) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i z = _mm_set1_epi8(CtrlZ);
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                     _mm_cmpeq_epi8(block, z));
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (marks != 0) return std::min(n, i + static_cast<std::size_t>(std::countr_zero(marks)));
  }
  return n;
}
#else
std::size_t FindSpecial(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == CtrlZ) return i;
  }
  return n;
}
#endif

#if VORTANEX_READ_SSE2
// The quick path of a line read: a room of at most QuickRoom characters (the 89 of a log's
// pieces of 90 among them), all of them and the byte after them in the buffer. The line's
// end comes from the mark words, and its bytes are copied with no branch on where the line
// ends: a log's line lengths vary at random, so a loop that stops at the line end is
// mispredicted about once a line, and that costs more than copying a few blocks more.
constexpr std::size_t QuickRoom = 96;

// A bit for each LF or Ctrl-Z among 16 bytes: the two bytes that are 0x1A with bit 4 set.
inline std::uint64_t EndMarks(const char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i folded = _mm_or_si128(chunk, _mm_set1_epi8(0x10));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, _mm_set1_epi8(CtrlZ))));
}
static_assert(('\n' | 0x10) == CtrlZ && (CtrlZ | 0x10) == CtrlZ);

// Sets the mark words of the bytes in the buffer. The last word may mark bytes past the
// buffer's end (the slack, or what an earlier refill left there): no line read looks at a
// mark past end.
void MarkLineEnds(HostFile& file) {
  const char* bytes = file.buffer.get();
  const std::size_t words = (file.end + 63) / 64;
  for (std::size_t w = 0; w < words; ++w, bytes += 64) {
    file.marks[w] = EndMarks(bytes) | EndMarks(bytes + 16) << 16 | EndMarks(bytes + 32) << 32 |
                    EndMarks(bytes + 48) << 48;
  }
}

// The index, counted from start, of the first LF or Ctrl-Z among the room + 1 bytes from
// start on, or room when there is none before room: 128 bits of marks from start on, out of
// three words. Only word operations, so the next line's read starts as soon as this one's
// end is known.
std::size_t QuickEnd(const HostFile& file, std::size_t room) {
  const std::uint64_t* word = file.marks.get() + file.start / 64;
  const unsigned shift = static_cast<unsigned>(file.start % 64);
  // (x << 1) << (63 - shift) is x << (64 - shift), and 0 when shift is 0.
  const std::uint64_t low = (word[0] >> shift) | ((word[1] << 1) << (63 - shift));
  const std::uint64_t high = (word[1] >> shift) | ((word[2] << 1) << (63 - shift));
  // The high word counts only when the low one holds no mark, taken by a mask and not a
  // branch: whether a line ends within 64 bytes of its start is a coin toss in a log.
  const std::uint64_t lowEmpty = 0 - static_cast<std::uint64_t>(low == 0);
  const auto found =
      static_cast<std::size_t>(static_cast<std::uint64_t>(std::countr_zero(low)) +
                               (static_cast<std::uint64_t>(std::countr_zero(high)) & lowEmpty));
  return std::min(found, room);
}

// Copies n bytes, n at most QuickRoom, writing nothing past them: from 16 bytes on as six
// blocks of 16, the last ones moved back to end at n (over bytes already written, with the
// same values), so that no branch depends on n; shorter runs with two overlapping moves.
void QuickCopy(char* out, const char* bytes, std::size_t n) {
  if (n >= 16) {
    for (std::size_t block = 0; block < QuickRoom / 16; ++block) {
      const std::size_t at = std::min(16 * block, n - 16);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)));
    }
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, bytes, 4);
    std::memcpy(&tail, bytes + n - 4, 4);
    if (n >= 8) {
      std::uint32_t middle[2];
      std::memcpy(middle, bytes + 4, 4);
      std::memcpy(middle + 1, bytes + n - 8, 4);
      std::memcpy(out + 4, middle, 4);
      std::memcpy(out + n - 8, middle + 1, 4);
    }
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i];
  }
}
#endif

// Refills the read buffer; false at end of file, after a Ctrl-Z or on a read error.
bool Refill(HostFile& file) {
  file.start = 0;
  file.end = 0;
  if (file.ended) return false;
  const ssize_t got = SysRead(file.descriptor, file.buffer.get(), ReadBufferSize);
  if (got > 0) {
    file.end = static_cast<std::size_t>(got);
#if VORTANEX_READ_SSE2
    MarkLineEnds(file);
#endif
    return true;
  }
  if (got < 0) file.readError = errno;
  file.ended = true;
  return false;
}

// Writes all bytes (a short write goes on, a write of 0 is EIO); false with errno on error.
bool WriteAll(int descriptor, const char* bytes, std::size_t length) {
  return SysWriteAll(descriptor, bytes, length) == 0;
}

// The native path of an existing regular file, or nullopt.
std::optional<std::string> ExistingRegularFile(const DriveMap& drives, const char* path) {
  if (path == nullptr) return std::nullopt;
  std::optional<std::string> native = drives.Resolve(path);
  if (!native) return std::nullopt;
  struct stat info {};
  if (lstat(native->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return native;
}

// The native path of a symbolic link named by the last component of path (found as
// written, else case-blind) in a directory that resolves inside its drive, or nullopt.
std::optional<std::string> LinkInLastPlace(const DriveMap& drives, const char* path) {
  if (path == nullptr) return std::nullopt;
  std::string_view dosPath(path);
  std::size_t cut = dosPath.find_last_of("\\/");
  std::string parent;
  std::string_view name;
  if (cut != std::string_view::npos) {
    parent = std::string(dosPath.substr(0, cut + 1));
    name = dosPath.substr(cut + 1);
  } else {
    std::size_t prefix = (dosPath.size() >= 2 && dosPath[1] == ':') ? 2 : 0;
    parent = std::string(dosPath.substr(0, prefix)) + "\\";
    name = dosPath.substr(prefix);
  }
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::optional<std::string> directory = drives.Resolve(parent);
  if (!directory) return std::nullopt;
  const std::string base = (*directory == "/" ? "" : *directory) + "/";
  struct stat info {};
  if (lstat((base + std::string(name)).c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) return std::nullopt;
    return base + std::string(name);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory->c_str()), closedir);
  if (!listing) return std::nullopt;
  while (const dirent* entry = readdir(listing.get())) {
    if (!SameCaseBlind(entry->d_name, name)) continue;
    const std::string candidate = base + entry->d_name;
    if (lstat(candidate.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return candidate;
  }
  return std::nullopt;
}

// The general line read, on from count characters already in buffer (of room): the read
// that a refill, a lone CR or a Ctrl-Z interrupts, and every read outside the quick path's
// rooms. Kept out of line so that the quick path costs no more than it does.
[[gnu::noinline]] char* ReadLineOn(char* buffer, std::size_t room, std::size_t count,
                                   HostFile& file) {
  while (count < room) {
    if (file.start == file.end && !Refill(file)) break;
    const char* bytes = file.buffer.get() + file.start;
    const std::size_t span = std::min(file.end - file.start, room - count);
    const std::size_t plain = FindSpecial(bytes, span);
    std::memcpy(buffer + count, bytes, plain);
    count += plain;
    file.start += plain;
    if (plain == span) continue;

    const char special = bytes[plain];
    file.start += 1;
    if (special == '\n') {
      buffer[count++] = '\n';
      break;
    }
    if (special == CtrlZ) {
      file.ended = true;
      file.start = file.end;
      break;
    }
    // A CR: one byte of look-ahead, refilling when the CR was the buffer's last byte.
    if (file.start == file.end) Refill(file);
    if (file.start < file.end && file.buffer[file.start] == '\n') {
      file.start += 1;
      buffer[count++] = '\n';
      break;
    }
    buffer[count++] = '\r';
  }
  if (count == 0) return nullptr;
  buffer[count] = '\0';
  return buffer;
}

}  // namespace

namespace dosfile {

// Opens a DOS path; a name that exists but is not a regular file (a directory, a device)
// is refused before anything is created or truncated.
HostFile* Open(const DriveMap& drives, const char* path, const char* mode) {
  if (!ParseMode(mode) || path == nullptr) return nullptr;
  std::optional<std::string> native = drives.Resolve(path);
  if (!native) return nullptr;
  return OpenNative(*native, mode);
}

HostFile* OpenNative(const std::string& nativePath, const char* mode) {
  std::optional<OpenMode> kind = ParseMode(mode);
  if (!kind) return nullptr;
  struct stat info {};
  if (lstat(nativePath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return nullptr;

  auto file = std::unique_ptr<HostFile>(new (std::nothrow) HostFile);
  if (!file) return nullptr;
  file->reading = (*kind == OpenMode::Read);
  if (file->reading) {
    void* block = ::operator new[](ReadBufferSize + ScanSlack, ReadBufferAlignment, std::nothrow);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, ReadBufferSize + ScanSlack);
    file->buffer.reset(static_cast<char*>(block));
    file->marks.reset(new (std::nothrow) std::uint64_t[MarkWords]());
    if (!file->marks) return nullptr;
  }
  file->descriptor = SysOpen(nativePath.c_str(), OpenFlags(*kind), 0644);
  if (file->descriptor < 0) return nullptr;
  if (fstat(file->descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    SysClose(file->descriptor);
    return nullptr;
  }
  int flags = fcntl(file->descriptor, F_GETFL);
  if (flags >= 0) fcntl(file->descriptor, F_SETFL, flags & ~O_NONBLOCK);
  return file.release();
}

// Copies up to limit-1 characters into buffer, stopping after an LF. CR LF arrives as
// LF (also when the pair straddles a refill), a lone CR stays; Ctrl-Z ends the file.
// At end of file nothing is written to buffer and nullptr is returned.
char* ReadLine(char* buffer, std::int16_t limit, HostFile* file) {
  if (buffer == nullptr || file == nullptr || !file->reading || limit < 2) return nullptr;
  const std::size_t room = static_cast<std::size_t>(limit) - 1;
#if VORTANEX_READ_SSE2
  if (room <= QuickRoom && file->end - file->start > room) {
    const char* bytes = file->buffer.get() + file->start;
    const std::size_t end = QuickEnd(*file, room);  // bytes[end] is in the buffer
    if (bytes[end] == '\n') {
      // The line's LF, or the one just past the room: a CR LF there still fits, as the
      // one character it reads as.
      const bool crLf = end > 0 && bytes[end - 1] == '\r';
      if (end < room || crLf) {
        const std::size_t count = end - (crLf ? 1 : 0);
        QuickCopy(buffer, bytes, count);
        buffer[count] = '\n';
        buffer[count + 1] = '\0';
        file->start += end + 1;
        return buffer;
      }
    }
    QuickCopy(buffer, bytes, end);
    if (end == room) {  // a full piece, no line end in it (a lone CR is a character)
      file->start += room;
      buffer[room] = '\0';
      return buffer;
    }
    file->start += end;  // a Ctrl-Z: the general read ends the file there
    return ReadLineOn(buffer, room, end, *file);
  }
#endif
  return ReadLineOn(buffer, room, 0, *file);
}

std::int16_t WriteFormatted(HostFile* file, const char* format, std::va_list values) {
  if (file == nullptr || format == nullptr || file->reading) return -1;
  std::string text = FormatText(format, values);
  if (!WriteText(file, text.data(), text.size())) return -1;
  constexpr std::size_t most = static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max());
  return static_cast<std::int16_t>(std::min(text.size(), most));
}

bool WriteText(HostFile* file, const char* text, std::size_t length) {
  if (file == nullptr || file->reading || (text == nullptr && length > 0)) return false;
  std::string out;
  out.reserve(length + length / 16 + 2);
  const char* rest = text;
  std::size_t left = length;
  while (left > 0) {
    const void* lf = std::memchr(rest, '\n', left);
    std::size_t plain = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - rest) : left;
    out.append(rest, plain);
    if (!lf) break;
    out.append("\r\n", 2);
    rest += plain + 1;
    left -= plain + 1;
  }
  return WriteAll(file->descriptor, out.data(), out.size());
}

int ReadError(const HostFile* file) {
  return file != nullptr ? file->readError : 0;
}

void Close(HostFile* file) {
  if (file == nullptr) return;
  if (file->descriptor >= 0) SysClose(file->descriptor);
  delete file;
}

std::int16_t Exists(const DriveMap& drives, const char* path) {
  return ExistingRegularFile(drives, path) ? 0 : -1;
}

// Deletes a regular file, or a symbolic link that stands in the file's place: the link
// itself goes, never what it points at (as rm does), so even a link that leads off the
// drive can be cleared away without touching anything outside. A directory is left.
std::int16_t Delete(const DriveMap& drives, const char* path) {
  std::optional<std::string> native = LinkInLastPlace(drives, path);
  if (!native) native = ExistingRegularFile(drives, path);
  if (!native) return -1;
  return unlink(native->c_str()) == 0 ? 0 : -1;
}

}  // namespace dosfile
