// adapters/src/describe_fallback.cpp - the description files of what libarchive cannot decode,
// pulled out by the format's own tool.
//
// libarchive 3.6 does not decode LZH -lh1- (LHarc 1.x), -lh4-, LArc -lz5-/-lzs-, nor ZIP implode,
// shrink and Deflate64, nor RAR 1.5 and 2.0, and it refuses LZH headers written by other systems
// (Amiga, OS/2, OS-9); the format's own tool reads them. No tool is ever given the upload with its
// members under their own names: for ZIP and LZH the extractor reads the headers itself, copies
// the chosen member's packed bytes alone, under the fixed name MEMBER (LZH: member), into a
// one-member archive in a private directory in the target, and has unzip (else 7-Zip) or lhasa
// unpack that into an empty directory there; a RAR, whose members may depend on the ones before
// them (solid archives), is listed by lsar and its chosen member unpacked by unar by its index,
// from a link of a fixed name to the open upload, into an empty directory. The size and the CRC
// of what came out are checked against the header; the tool's file size is bounded by the limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapters/src/describe.h"

namespace describe {
namespace {

constexpr std::size_t kMaxMembers = 1u << 20;
constexpr std::uint64_t kMaxField = 0xFFFFFFFFu;

// ---------------------------------------------------------------- bytes

bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

void PutLe(std::string& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

std::uint64_t FileSize(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// CRC-16 of LZH (reflected polynomial 0xA001, start value 0).
std::uint32_t Crc16(std::uint32_t crc, const char* data, std::size_t size) {
  static const std::vector<std::uint16_t> kTable = [] {
    std::vector<std::uint16_t> table(256);
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
      table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
  }();
  for (std::size_t i = 0; i < size; ++i) {
    crc = kTable[(crc ^ static_cast<unsigned char>(data[i])) & 0xFFu] ^ (crc >> 8);
  }
  return crc & 0xFFFFu;
}

// UTF-8 of the UTF-16LE text DATA (LZH's Unicode names), 0xFFFF and '\\' made '/'.
std::string Utf8OfUtf16(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    std::uint32_t code = Le(data, i, 2);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < data.size()) {
      const std::uint32_t low = Le(data, i + 2, 2);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (code == 0xFFFF || code == '\\') code = '/';
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// ---------------------------------------------------------------- members as the headers give them

struct Member {
  std::string path;
  bool regular = true;  // a file (not a directory, a link or a device)
  bool encrypted = false;
  bool too_wide = false;  // sizes in a form not read here (ZIP64)
  std::uint64_t data_at = 0;
  std::uint64_t packed = 0;
  std::uint64_t original = 0;
  std::uint32_t crc = 0;
  bool crc16 = false;
  std::string head;  // the one-member archive's bytes before the packed bytes
  std::string tail;  // and after them
};

enum class Listing { kWhole, kDamaged, kNotRead };

// The one-member ZIP for MEMBER: its local header under the name MEMBER (the flags that tell how
// it was packed, implode's dictionary and trees or deflate's level, kept), the packed bytes, the
// central directory and the end record.
void ZipOneMember(Member& member, unsigned flags, unsigned needed, unsigned method,
                  std::uint32_t stamp) {
  const unsigned kept = flags & 0x06u;
  std::string& head = member.head;
  PutLe(head, 0x04034b50u, 4);
  PutLe(head, needed, 2);
  PutLe(head, kept, 2);
  PutLe(head, method, 2);
  PutLe(head, stamp, 4);
  PutLe(head, member.crc, 4);
  PutLe(head, member.packed, 4);
  PutLe(head, member.original, 4);
  PutLe(head, 6, 2);
  PutLe(head, 0, 2);
  head += "MEMBER";
  std::string& tail = member.tail;
  PutLe(tail, 0x02014b50u, 4);
  PutLe(tail, 20, 2);  // made by MS-DOS
  PutLe(tail, needed, 2);
  PutLe(tail, kept, 2);
  PutLe(tail, method, 2);
  PutLe(tail, stamp, 4);
  PutLe(tail, member.crc, 4);
  PutLe(tail, member.packed, 4);
  PutLe(tail, member.original, 4);
  PutLe(tail, 6, 2);
  for (int i = 0; i < 4; ++i) PutLe(tail, 0, 2);  // extra, comment, disk, internal attributes
  PutLe(tail, 0x20, 4);                           // the archive attribute
  PutLe(tail, 0, 4);                              // the local header's offset
  tail += "MEMBER";
  PutLe(tail, 0x06054b50u, 4);
  PutLe(tail, 0, 4);
  PutLe(tail, 1, 2);
  PutLe(tail, 1, 2);
  PutLe(tail, 46 + 6, 4);
  PutLe(tail, head.size() + member.packed, 4);
  PutLe(tail, 0, 2);
}

// A ZIP's members from its central directory (after a self-extractor's stub, if any).
Listing ZipMembers(int fd, std::vector<Member>& members, std::string& why) {
  const std::uint64_t size = FileSize(fd);
  const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65535 + 22));
  std::string end;
  if (span < 22 || !ReadAt(fd, size - span, span, end)) {
    why = "it is not a readable ZIP archive";
    return Listing::kDamaged;
  }
  // The end record: the last one that the archive's comment runs exactly to the end from, else
  // the last one there is.
  std::size_t found = std::string::npos;
  for (std::size_t at = span - 22 + 1; at-- > 0;) {
    if (end.compare(at, 4, "PK\x05\x06") != 0) continue;
    if (found == std::string::npos) found = at;
    if (at + 22 + Le(end, at + 20, 2) == span) {
      found = at;
      break;
    }
  }
  if (found == std::string::npos) {
    why = "it is not a readable ZIP archive (no end of central directory)";
    return Listing::kDamaged;
  }
  const std::uint64_t end_at = size - span + found;
  const std::uint32_t count = Le(end, found + 10, 2);
  const std::uint32_t directory_size = Le(end, found + 12, 4);
  const std::uint32_t directory_offset = Le(end, found + 16, 4);
  if (count == 0xFFFFu || directory_size == kMaxField || directory_offset == kMaxField) {
    why = "a ZIP64 archive is not read here";
    return Listing::kNotRead;
  }
  if (directory_size > end_at || end_at - directory_size < directory_offset) {
    why = "its central directory is damaged";
    return Listing::kDamaged;
  }
  // What a stub before the archive moved every offset by.
  const std::uint64_t shift = end_at - directory_size - directory_offset;
  std::uint64_t at = end_at - directory_size;
  for (std::uint32_t n = 0; n < count; ++n) {
    CheckStop();
    std::string entry;
    if (at + 46 > end_at || !ReadAt(fd, at, 46, entry) || entry.compare(0, 4, "PK\x01\x02") != 0) {
      why = "its central directory is damaged";
      return Listing::kDamaged;
    }
    const std::size_t name_size = Le(entry, 28, 2), extra = Le(entry, 30, 2),
                      comment = Le(entry, 32, 2);
    std::string name;
    if (!ReadAt(fd, at + 46, name_size, name)) {
      why = "its central directory is damaged";
      return Listing::kDamaged;
    }
    at += 46 + name_size + extra + comment;
    Member member;
    member.path = name;
    const unsigned made_by = Le(entry, 4, 2) >> 8;
    const unsigned flags = Le(entry, 8, 2);
    const std::uint32_t external = Le(entry, 38, 4);
    const unsigned unix_type = (external >> 16) & 0170000u;
    // The DOS attribute byte (MS-DOS, OS/2 HPFS, NTFS, VFAT) marks a directory; a Unix mode
    // marks a link or a device.
    const bool dos = made_by == 0 || made_by == 6 || made_by == 11 || made_by == 14;
    member.regular = !name.ends_with('/') && !name.ends_with('\\') &&
                     !(dos && (external & 0x10u) != 0) &&
                     !(made_by == 3 && unix_type != 0 && unix_type != 0100000u);
    member.encrypted = (flags & 0x41u) != 0;
    member.crc = Le(entry, 16, 4);
    member.packed = Le(entry, 20, 4);
    member.original = Le(entry, 24, 4);
    member.too_wide =
        member.packed == kMaxField || member.original == kMaxField || Le(entry, 42, 4) == kMaxField;
    if (member.regular && !member.encrypted && !member.too_wide) {
      const std::uint64_t local_at = shift + Le(entry, 42, 4);
      std::string local;
      if (!ReadAt(fd, local_at, 30, local) || local.compare(0, 4, "PK\x03\x04") != 0) {
        why = "the local header of " + name + " is missing";
        return Listing::kDamaged;
      }
      member.data_at = local_at + 30 + Le(local, 26, 2) + Le(local, 28, 2);
      if (member.data_at + member.packed > size) {
        why = "it ends inside " + name;
        return Listing::kDamaged;
      }
      ZipOneMember(member, flags, Le(entry, 6, 2) & 0xFFu, Le(entry, 10, 2), Le(entry, 12, 4));
    }
    members.push_back(std::move(member));
  }
  return Listing::kWhole;
}

// An LZH's members, headers of level 0, 1 and 2 (DOS, Unix, Amiga, OS/2, OS-9 and Atari writers
// alike), each header's checksum or CRC checked.
Listing LzhMembers(int fd, std::vector<Member>& members, std::string& why) {
  const std::uint64_t size = FileSize(fd);
  std::uint64_t at = 0;
  for (std::size_t count = 0; count < kMaxMembers; ++count) {
    CheckStop();
    std::string start;
    if (at >= size || (ReadAt(fd, at, 1, start) && start[0] == '\0')) return Listing::kWhole;
    if (!ReadAt(fd, at, 26, start) || start[2] != '-' || start[6] != '-') {
      why = count == 0 ? "it is not a readable LZH archive" : "a header is damaged or cut";
      return Listing::kDamaged;
    }
    const unsigned level = static_cast<unsigned char>(start[20]);
    const std::string method = start.substr(2, 5);
    std::uint64_t packed = Le(start, 7, 4);
    Member member;
    member.original = Le(start, 11, 4);
    member.crc16 = true;
    std::string name, directory, wide_name, wide_directory;  // wide: UTF-16 (0x44, 0x45)
    std::uint64_t pos = 0, data_at = 0, next = 0;
    unsigned unix_mode = 0;
    if (level == 0 || level == 1) {
      const std::size_t total = static_cast<unsigned char>(start[0]) + 2u;
      std::string header;
      if (total < 24 || !ReadAt(fd, at, total, header)) {
        why = "a header is cut";
        return Listing::kDamaged;
      }
      unsigned sum = 0;
      for (std::size_t i = 2; i < header.size(); ++i) sum += static_cast<unsigned char>(header[i]);
      const std::size_t name_size = static_cast<unsigned char>(header[21]);
      if (total < 24 + name_size + (level == 1 ? 3u : 0u) ||
          (sum & 0xFFu) != static_cast<unsigned char>(header[1])) {
        why = "a header's checksum does not match";
        return Listing::kDamaged;
      }
      name = header.substr(22, name_size);
      member.crc = Le(header, 22 + name_size, 2);
      pos = data_at = at + total;
      if (level == 1) next = Le(header, total - 2, 2);
    } else if (level == 2) {
      const std::uint64_t total = Le(start, 0, 2);
      if (total < 26) {
        why = "a header is damaged";
        return Listing::kDamaged;
      }
      member.crc = Le(start, 21, 2);
      next = Le(start, 24, 2);
      pos = at + 26;
      data_at = at + total;
    } else {
      why = "an LZH header of level " + std::to_string(level) + " is not read here";
      return Listing::kNotRead;
    }
    std::uint64_t extended = 0;
    for (int n = 0; next != 0; ++n) {
      std::string field;
      if (next < 3 || n > 256 || !ReadAt(fd, pos, static_cast<std::size_t>(next), field)) {
        why = "an extended header is damaged or cut";
        return Listing::kDamaged;
      }
      const unsigned type = static_cast<unsigned char>(field[0]);
      const std::string data = field.substr(1, field.size() - 3);
      if (type == 0x01) name = data;
      if (type == 0x02) directory = data;
      if (type == 0x44) wide_name = data;
      if (type == 0x45) wide_directory = data;
      if (type == 0x50 && data.size() >= 2) unix_mode = Le(data, 0, 2);
      pos += next;
      extended += next;
      next = Le(field, field.size() - 2, 2);
    }
    if (level == 1) {
      if (packed < extended) {
        why = "a header is damaged";
        return Listing::kDamaged;
      }
      packed -= extended;  // level 1 counts its extended headers among the packed bytes
      data_at = pos;
    } else if (level == 2 && pos > data_at) {
      why = "a header is damaged";
      return Listing::kDamaged;
    }
    // The Unicode name, when the header has one, is the one written by the archiver's system.
    if (!wide_name.empty()) name.clear();
    if (!wide_directory.empty()) directory.clear();
    for (char c : directory) member.path += static_cast<unsigned char>(c) == 0xFF ? '/' : c;
    member.path += Utf8OfUtf16(wide_directory);
    if (!member.path.empty() && member.path.back() != '/') member.path += '/';
    for (char c : name) member.path += static_cast<unsigned char>(c) == 0xFF ? '/' : c;
    member.path += Utf8OfUtf16(wide_name);
    member.regular =
        method != "-lhd-" && ((unix_mode & 0170000u) == 0 || (unix_mode & 0170000u) == 0100000u);
    member.data_at = data_at;
    member.packed = packed;
    if (data_at + packed > size) {
      why = "it ends inside " + member.path;
      return Listing::kDamaged;
    }
    member.too_wide = packed > kMaxField;
    if (member.regular && !member.too_wide) {
      // A level-0 header under the name "member" (lower case: lhasa writes the names of DOS
      // archives in lower case), its method kept.
      std::string& head = member.head;
      head += '\0';  // the header's size, below
      head += '\0';  // its checksum, below
      head += method;
      PutLe(head, packed, 4);
      PutLe(head, member.original, 4);
      PutLe(head, 0x00210000u, 4);  // 1980-01-01
      head += '\x20';
      head += '\0';
      head += '\x06';
      head += "member";
      PutLe(head, member.crc, 2);
      head[0] = static_cast<char>(head.size() - 2);
      unsigned sum = 0;
      for (std::size_t i = 2; i < head.size(); ++i) sum += static_cast<unsigned char>(head[i]);
      head[1] = static_cast<char>(sum & 0xFFu);
      member.tail = std::string(1, '\0');
    }
    members.push_back(std::move(member));
    at = data_at + packed;
  }
  why = "it holds too many members";
  return Listing::kDamaged;
}

// ---------------------------------------------------------------- the private directory

struct Work {
  std::string dir;   // relative to the target; empty until made
  std::string full;  // the target's path and DIR, for the tools
};

bool MakeWork(const Job& job, Work& work, Pick& pick) {
  if (!work.dir.empty()) return true;
  if (!CreatePrivateDirectory(work.dir)) {
    PickHostFault(pick,
                  "cannot make a work directory in " + job.target + ": " + std::strerror(errno));
    work.dir.clear();
    return false;
  }
  work.full = job.target;
  if (!work.full.ends_with('/')) work.full += '/';
  work.full += work.dir;
  return true;
}

// Runs the tool with the size of the files it writes bounded (a member that says it is small
// but unpacks to more cannot fill the disk); messages go to the file NAME in the work directory.
ToolRun RunBounded(const Job& job, const Work& work, const std::vector<std::string>& arguments,
                   bool capture, const std::string& messages, std::uint64_t bound) {
  const int message_fd = openat(TargetFd(), (work.dir + "/" + messages).c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (message_fd < 0) return ToolRun{};
  rlimit old{};
  const bool bounded = getrlimit(RLIMIT_FSIZE, &old) == 0;
  if (bounded) {
    rlimit tight = old;
    if (tight.rlim_cur == RLIM_INFINITY || tight.rlim_cur > bound) tight.rlim_cur = bound;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  const ToolRun run = RunTool(arguments, work.full, capture, message_fd, job.timeout);
  if (bounded) setrlimit(RLIMIT_FSIZE, &old);
  close(message_fd);
  return run;
}

// The one regular file below the directory PATH (relative to the target), never through a link;
// false when there is none, more than one, or anything but directories beside it.
bool OnlyFile(int parent, const std::string& path, std::string& found, int depth = 0) {
  const int fd = openat(parent, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || depth > 64) {
    if (fd >= 0) close(fd);
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> inner;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      inner.emplace_back(entry->d_name);
  }
  for (const std::string& name : inner) {
    struct stat info {};
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
    } else if (S_ISDIR(info.st_mode)) {
      ok = ok && OnlyFile(parent, path + "/" + name, found, depth + 1);
    } else if (S_ISREG(info.st_mode) && found.empty()) {
      found = path + "/" + name;
    } else {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

// The size and CRC (CRC-16 of LZH, else CRC-32) of the regular file PATH under the target.
bool Measure(const std::string& path, bool crc16, std::uint32_t& crc, std::uint64_t& size) {
  const int fd = openat(TargetFd(), path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Placed, it has the mode and time any new file gets here, as one written in-process.
  static const mode_t kMask = [] {
    const mode_t mask = umask(077);
    umask(mask);
    return mask;
  }();
  if (ok) ok = fchmod(fd, 0666 & ~kMask) == 0 && futimens(fd, nullptr) == 0;
  static char buffer[65536];
  crc = 0;
  size = 0;
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    crc = crc16 ? Crc16(crc, buffer, static_cast<std::size_t>(n))
                : Crc32(crc, buffer, static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  close(fd);
  return ok;
}

// Checks what a tool unpacked into OUT for PICK against the member's size and CRC; stages it.
void Verify(const Job& job, const std::string& out, std::uint64_t original, std::uint32_t crc,
            bool crc16, const std::string& said, Pick& pick) {
  std::string made;
  std::uint32_t got_crc = 0;
  std::uint64_t got_size = 0;
  const std::string where = pick.path + " in " + job.archive;
  if (!OnlyFile(TargetFd(), out, made) || made.empty()) {
    PickFailed(pick, where + " could not be extracted: " + said +
                         " (not one plain file came out, nothing is taken)");
  } else if (!Measure(made, crc16, got_crc, got_size)) {
    PickFailed(pick, where + " could not be extracted: " + said);
  } else if (got_size > job.limit) {
    PickTooLarge(pick,
                 where + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
  } else if (got_size != original || got_crc != crc) {
    PickFailed(pick, where + " could not be extracted: its CRC does not match");
  } else {
    PickStaged(pick, made);
  }
}

// ---------------------------------------------------------------- ZIP and LZH: one-member copies

bool WriteOneMember(int fd, const Member& member, const std::string& path) {
  const int out =
      openat(TargetFd(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  bool ok = WriteAll(out, member.head.data(), member.head.size());
  static char buffer[65536];
  for (std::uint64_t done = 0; ok && done < member.packed;) {
    CheckStop();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, member.packed - done));
    const ssize_t n = pread(fd, buffer, want, static_cast<off_t>(member.data_at + done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0 && WriteAll(out, buffer, static_cast<std::size_t>(n));
    if (n > 0) done += static_cast<std::uint64_t>(n);
  }
  ok = ok && WriteAll(out, member.tail.data(), member.tail.size());
  return close(out) == 0 && ok;
}

struct Unpacker {
  std::string tool;  // the program's name on PATH
  std::vector<std::string> (*arguments)(const std::string& tool, const std::string& one,
                                        const std::string& out);
};

std::vector<std::string> UnzipArguments(const std::string& tool, const std::string& one,
                                        const std::string& out) {
  // -P: an encrypted member fails instead of asking for a password (none is chosen anyway).
  return {tool, "-qq", "-P", "vortanex-no-password", one, "-d", out};
}
std::vector<std::string> SevenZipArguments(const std::string& tool, const std::string& one,
                                           const std::string& out) {
  return {tool, "e", "-y", "-bd", "-bso0", "-bsp0", "-pvortanex-no-password", "-o" + out, one};
}
std::vector<std::string> LhasaArguments(const std::string& tool, const std::string& one,
                                        const std::string& out) {
  return {tool, "eqw=" + out, one};
}

constexpr Unpacker kZipTools[] = {
    {"unzip", UnzipArguments}, {"7zz", SevenZipArguments}, {"7z", SevenZipArguments}};
constexpr Unpacker kLzhTools[] = {{"lhasa", LhasaArguments}};

// Unpacks MEMBER for wanted name INDEX through a one-member copy, with the first installed tool
// that unpacks it to the right bytes.
void TakeCopied(const Job& job, int fd, const Member& member, int index,
                const std::vector<std::pair<std::string, const Unpacker*>>& tools, Work& work,
                Pick& pick) {
  const std::string where = pick.path + " in " + job.archive;
  if (member.encrypted) return PickFailed(pick, where + " is encrypted; not extracted");
  if (member.too_wide) return PickFailed(pick, where + " is a ZIP64 member, not read here");
  if (member.original > job.limit) {
    return PickTooLarge(
        pick, where + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
  }
  if (!MakeWork(job, work, pick)) return;
  const std::string number = std::to_string(index);
  const std::string one = "one" + number + (job.format == Format::Zip ? ".zip" : ".lzh");
  if (!WriteOneMember(fd, member, work.dir + "/" + one)) {
    return PickHostFault(pick, where + " could not be extracted: cannot write in " + work.full);
  }
  std::string said;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string out = "out" + number + "-" + std::to_string(i);
    if (mkdirat(TargetFd(), (work.dir + "/" + out).c_str(), 0700) != 0) {
      return PickHostFault(pick, where + " could not be extracted: cannot write in " + work.full);
    }
    const std::string messages = "messages" + number;
    const ToolRun run =
        RunBounded(job, work, tools[i].second->arguments(tools[i].first, one, out), false, messages,
                   std::max<std::uint64_t>(job.limit, member.original) + 1);
    said = tools[i].second->tool + ": " + OneLine(TargetFd(), work.dir + "/" + messages, run);
    if (run.status != 0) {
      PickFailed(pick, where + " could not be extracted: " + said);
      continue;
    }
    Verify(job, work.dir + "/" + out, member.original, member.crc, member.crc16, said, pick);
    if (pick.verdict != Pick::Verdict::kFailed) return;
  }
}

// ---------------------------------------------------------------- RAR: lsar and unar

std::string Text(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}
bool Number(const nlohmann::json& entry, const char* key, std::uint64_t& value) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number_unsigned()) return false;
  value = found->get<std::uint64_t>();
  return true;
}
bool Flag(const nlohmann::json& entry, const char* key) {
  std::uint64_t value = 0;
  return Number(entry, key, value) && value != 0;
}

bool ReadRarWithTools(const Job& job, int fd, Picks& picks, std::string& message, bool& damaged) {
  const std::string lsar = FindTool("lsar"), unar = FindTool("unar");
  if (lsar.empty() || unar.empty()) {
    message = "lsar and unar are not installed (Debian package: unar)";
    return false;
  }
  Work work;
  Pick scratch;
  if (!MakeWork(job, work, scratch)) {
    message = scratch.message;
    return false;
  }
  // The upload alone, through a link of a fixed name to the file already open: unar looks for
  // more volumes beside an archive, and never sees the uploads beside this one.
  const std::string link = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  if (symlinkat(link.c_str(), TargetFd(), (work.dir + "/in.rar").c_str()) != 0) {
    message = "cannot write in " + work.full + ": " + std::strerror(errno);
    return false;
  }
  const ToolRun listed =
      RunBounded(job, work, {lsar, "-j", "-nr", "in.rar"}, true, "lsar.txt", 64u << 20);
  const nlohmann::json listing = nlohmann::json::parse(listed.output, nullptr, false);
  if (listing.is_discarded() || !listing.is_object()) {
    message = job.archive + " is not a readable RAR archive: lsar: " +
              OneLine(TargetFd(), work.dir + "/lsar.txt", listed);
    return false;
  }
  const auto contents = listing.find("lsarContents");
  if (listing.contains("lsarError") || listed.status != 0) {
    damaged = true;
    message =
        job.archive + " is damaged: lsar: " + OneLine(TargetFd(), work.dir + "/lsar.txt", listed);
  }
  if (contents == listing.end() || !contents->is_array()) {
    if (!damaged) message = job.archive + " is not a readable RAR archive";
    damaged = true;
    return true;
  }
  const nlohmann::json* chosen[kWantedCount] = {};
  for (const nlohmann::json& entry : *contents) {
    if (!entry.is_object()) continue;
    const std::string path = Text(entry, "XADFileName");
    const int index = WantedIndex(BaseName(path));
    if (index < 0 || !job.wanted[index] || Flag(entry, "XADIsDirectory") ||
        Flag(entry, "XADIsLink") || Flag(entry, "XADIsResourceFork") ||
        Flag(entry, "XADIsCharacterDevice") || Flag(entry, "XADIsBlockDevice") ||
        Flag(entry, "XADIsFIFO")) {
      continue;
    }
    if (picks[index].chosen && !Outranks(path, picks[index].path)) continue;
    picks[index].chosen = true;
    picks[index].path = path;
    chosen[index] = &entry;
  }
  for (int index = 0; index < kWantedCount; ++index) {
    if (chosen[index] == nullptr) continue;
    const nlohmann::json& entry = *chosen[index];
    Pick& pick = picks[index];
    const std::string where = pick.path + " in " + job.archive;
    std::uint64_t number = 0, size = 0, crc = 0;
    if (Flag(entry, "XADIsEncrypted")) {
      PickFailed(pick, where + " is encrypted; not extracted");
      continue;
    }
    if (!Number(entry, "XADIndex", number) || !Number(entry, "XADFileSize", size)) {
      PickFailed(pick, where + " could not be extracted: lsar gave no index or size");
      continue;
    }
    if (!Number(entry, "RARCRC32", crc) && !Number(entry, "RAR5CRC32", crc)) {
      PickFailed(pick, where + " carries no CRC-32 to check it by; not extracted");
      continue;
    }
    if (size > job.limit) {
      PickTooLarge(
          pick, where + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
      continue;
    }
    const std::string out = "out" + std::to_string(index);
    if (mkdirat(TargetFd(), (work.dir + "/" + out).c_str(), 0700) != 0) {
      PickHostFault(pick, where + " could not be extracted: cannot write in " + work.full);
      continue;
    }
    const std::string messages = "unar" + std::to_string(index) + ".txt";
    const ToolRun run = RunBounded(job, work,
                                   {unar, "-q", "-D", "-nr", "-k", "skip", "-s", "-o", out, "-i",
                                    "in.rar", std::to_string(number)},
                                   false, messages, std::max<std::uint64_t>(job.limit, size) + 1);
    const std::string said = "unar: " + OneLine(TargetFd(), work.dir + "/" + messages, run);
    if (run.status != 0) {
      PickFailed(pick, where + " could not be extracted: " + said);
      continue;
    }
    Verify(job, work.dir + "/" + out, size, static_cast<std::uint32_t>(crc), false, said, pick);
  }
  return true;
}

}  // namespace

bool ReadWithFormatTool(const Job& job, int archive_fd, Picks& picks, std::string& message,
                        bool& damaged) {
  damaged = false;
  if (job.format == Format::Rar) return ReadRarWithTools(job, archive_fd, picks, message, damaged);
  std::vector<std::pair<std::string, const Unpacker*>> tools;
  std::string names;
  const auto add = [&](const Unpacker& unpacker) {
    names += (names.empty() ? "" : ", ") + unpacker.tool;
    if (std::string path = FindTool(unpacker.tool); !path.empty())
      tools.emplace_back(path, &unpacker);
  };
  if (job.format == Format::Zip) {
    for (const Unpacker& unpacker : kZipTools) add(unpacker);
  } else {
    for (const Unpacker& unpacker : kLzhTools) add(unpacker);
  }
  if (tools.empty()) {
    message = "none of " + names + " is installed to read what libarchive cannot";
    return false;
  }
  std::vector<Member> members;
  std::string why;
  const Listing listing = job.format == Format::Zip ? ZipMembers(archive_fd, members, why)
                                                    : LzhMembers(archive_fd, members, why);
  if (listing == Listing::kNotRead) {
    message = job.archive + ": " + why;
    return false;
  }
  if (listing == Listing::kDamaged) {
    damaged = true;
    message = job.archive + " is damaged: " + why;
  }
  const Member* chosen[kWantedCount] = {};
  for (const Member& member : members) {
    const int index = WantedIndex(BaseName(member.path));
    if (index < 0 || !job.wanted[index] || !member.regular) continue;
    if (picks[index].chosen && !Outranks(member.path, picks[index].path)) continue;
    picks[index].chosen = true;
    picks[index].path = member.path;
    chosen[index] = &member;
  }
  Work work;
  for (int index = 0; index < kWantedCount; ++index) {
    if (chosen[index] != nullptr)
      TakeCopied(job, archive_fd, *chosen[index], index, tools, work, picks[index]);
  }
  return true;
}

}  // namespace describe
