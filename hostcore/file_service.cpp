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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// An open file: its descriptor and, for reading, one buffer allocated at open and refilled
// with read(2). Writes go straight to the descriptor, one write per call, so a failure is
// seen by the call that caused it and nothing waits in memory for the close.
// The read buffer is page aligned: read(2) copies into an unaligned destination several
// times slower, and that copy is most of the cost of scanning a long log.
constexpr std::align_val_t ReadBufferAlignment{4096};
struct PageAlignedDelete {
  void operator()(char* block) const { ::operator delete[](block, ReadBufferAlignment); }
};

struct HostFile {
  int descriptor = -1;
  bool reading = false;
  bool ended = false;  // end of file or Ctrl-Z met: every later read gives nothing
  std::unique_ptr<char[], PageAlignedDelete> buffer;
  std::size_t start = 0;  // first unread byte in buffer
  std::size_t end = 0;    // one past the last byte in buffer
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
// ScanSlack zero bytes beyond its end, so blocks of 16 may be loaded past n (never past
// the allocation) and the marks past n ignored.
constexpr std::size_t ScanSlack = 16;

#if defined(__SSE2__)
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

#if defined(__SSE2__)
// The quick path of a line read: a room of QuickRoom - 15 to QuickRoom characters (the 89
// of a log's pieces of 90 among them), all of them and the byte after them in the buffer.
// Its bytes are scanned and copied with no branch on where the line ends: a log's line
// lengths vary at random, so a loop that stops at the line end is mispredicted about once a
// line, and that costs more than scanning a few blocks more.
constexpr std::size_t QuickRoom = 96;

// A bit for each LF, CR or Ctrl-Z among 16 bytes.
inline std::uint64_t SpecialMarks(const char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')),
                                                 _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))),
                                    _mm_cmpeq_epi8(chunk, _mm_set1_epi8(CtrlZ)));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// The index of the first LF, CR or Ctrl-Z among the first room bytes, or room; room is
// above QuickRoom - 16, so the six blocks read end before room + 16.
std::size_t QuickPlain(const char* bytes, std::size_t room) {
  const std::uint64_t low = SpecialMarks(bytes) | SpecialMarks(bytes + 16) << 16 |
                            SpecialMarks(bytes + 32) << 32 | SpecialMarks(bytes + 48) << 48;
  const std::uint64_t high = SpecialMarks(bytes + 64) | SpecialMarks(bytes + 80) << 16;
  std::size_t plain = static_cast<std::size_t>(std::countr_zero(low));
  plain += plain == 64 ? static_cast<std::size_t>(std::countr_zero(high)) : 0;
  return std::min(plain, room);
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
  for (;;) {
    ssize_t got = read(file.descriptor, file.buffer.get(), ReadBufferSize);
    if (got > 0) {
      file.end = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    file.ended = true;
    return false;
  }
}

// Writes all bytes, retrying short writes; false on error.
bool WriteAll(int descriptor, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t done = write(descriptor, bytes, length);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    length -= static_cast<std::size_t>(done);
  }
  return true;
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
  }
  file->descriptor = open(nativePath.c_str(), OpenFlags(*kind), 0644);
  if (file->descriptor < 0) return nullptr;
  if (fstat(file->descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(file->descriptor);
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
  std::size_t count = 0;
#if defined(__SSE2__)
  if (room <= QuickRoom && room > QuickRoom - 16 && file->end - file->start > room) {
    const char* bytes = file->buffer.get() + file->start;
    const std::size_t plain = QuickPlain(bytes, room);
    QuickCopy(buffer, bytes, plain);
    if (plain == room) {  // a full piece, no line end in it
      file->start += room;
      buffer[room] = '\0';
      return buffer;
    }
    const char special = bytes[plain];
    if (special == '\n' || (special == '\r' && bytes[plain + 1] == '\n')) {
      file->start += plain + (special == '\r' ? 2 : 1);
      buffer[plain] = '\n';
      buffer[plain + 1] = '\0';
      return buffer;
    }
    count = plain;  // a lone CR or a Ctrl-Z: the loop below takes it from there
    file->start += plain;
  }
#endif
  while (count < room) {
    if (file->start == file->end && !Refill(*file)) break;
    const char* bytes = file->buffer.get() + file->start;
    const std::size_t span = std::min(file->end - file->start, room - count);
    const std::size_t plain = FindSpecial(bytes, span);
    std::memcpy(buffer + count, bytes, plain);
    count += plain;
    file->start += plain;
    if (plain == span) continue;

    const char special = bytes[plain];
    file->start += 1;
    if (special == '\n') {
      buffer[count++] = '\n';
      break;
    }
    if (special == CtrlZ) {
      file->ended = true;
      file->start = file->end;
      break;
    }
    // A CR: one byte of look-ahead, refilling when the CR was the buffer's last byte.
    if (file->start == file->end) Refill(*file);
    if (file->start < file->end && file->buffer[file->start] == '\n') {
      file->start += 1;
      buffer[count++] = '\n';
      break;
    }
    buffer[count++] = '\r';
  }
  if (count == 0) return nullptr;
  buffer[count] = '\0';
  return buffer;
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

void Close(HostFile* file) {
  if (file == nullptr) return;
  if (file->descriptor >= 0) close(file->descriptor);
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
