// adapters/src/describe_arj.cpp - reads ARJ: the headers in-process, the chosen member's bytes
// unpacked by Debian's arj.
//
// libarchive has no ARJ reader, and unar's fails on some good archives (a member that packs to
// exactly its own size: "Attempted to read more data than was available"). arj itself selects
// members only by wildcard patterns, so it is never given the upload: the extractor walks the
// headers itself (each one's CRC-32 checked), copies the chosen member alone, under the fixed
// name MEMBER and as a plain binary DOS file, into a one-member archive in a private directory,
// and has arj unpack that; the bytes are then checked once more against the header's CRC-32.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/src/describe.h"

namespace describe {
namespace {

constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::size_t kStubSearch = 1u << 20;  // a self-extractor's stub before the archive
constexpr std::size_t kMaxHeaders = 1u << 20;

// Header fields, by offset in the basic header.
constexpr std::size_t kFirstSize = 0, kHostOs = 3, kFlags = 4, kFileType = 6, kPacked = 12,
                      kOriginal = 16, kCrc = 20, kFilespec = 24, kAccess = 26, kFixedSize = 30;
constexpr unsigned kGarbled = 0x01, kVolume = 0x04, kExtFile = 0x08;
constexpr unsigned kBinary = 0, kText = 1, kMainHeader = 2;

struct Header {
  std::string basic;          // the basic header (from first_hdr_size to the comment's zero)
  std::uint64_t data_at = 0;  // where the member's packed bytes start
  std::uint64_t packed = 0;
  std::string name;
};

std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

void PutLe(std::string& out, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}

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

enum class Read { Header, End, Bad };

// The header at AT, its CRC-32 checked and its extended headers passed over.
Read ReadHeader(int fd, std::uint64_t at, Header& header) {
  std::string start;
  if (!ReadAt(fd, at, 4, start) || start[0] != '\x60' || start[1] != '\xEA') return Read::Bad;
  const std::size_t size = Le(start, 2, 2);
  if (size == 0) return Read::End;
  if (size < kFixedSize || size > kMaxBasicHeader) return Read::Bad;
  std::string basic;
  if (!ReadAt(fd, at + 4, size + 4, basic)) return Read::Bad;
  if (Crc32(0, basic.data(), size) != Le(basic, size, 4)) return Read::Bad;
  basic.resize(size);
  const std::size_t first = static_cast<unsigned char>(basic[kFirstSize]);
  if (first < kFixedSize || first >= size) return Read::Bad;
  std::uint64_t pos = at + 4 + size + 4;
  for (int extended = 0;; ++extended) {
    std::string length;
    if (extended > 64 || !ReadAt(fd, pos, 2, length)) return Read::Bad;
    pos += 2;
    const std::size_t extended_size = Le(length, 0, 2);
    if (extended_size == 0) break;
    pos += extended_size + 4;
  }
  header.name = std::string(basic.c_str() + first);
  header.basic = std::move(basic);
  header.data_at = pos;
  header.packed = static_cast<unsigned char>(header.basic[kFileType]) == kMainHeader
                      ? 0
                      : Le(header.basic, kPacked, 4);
  return Read::Header;
}

// The main header: at the start, or after a self-extractor's stub.
bool FindMainHeader(int fd, Header& main) {
  if (ReadHeader(fd, 0, main) == Read::Header &&
      static_cast<unsigned char>(main.basic[kFileType]) == kMainHeader) {
    return true;
  }
  std::string head;
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  const std::size_t span = static_cast<std::size_t>(std::min<off_t>(info.st_size, kStubSearch));
  if (!ReadAt(fd, 0, span, head)) return false;
  for (std::size_t at = head.find("\x60\xEA"); at != std::string::npos;
       at = head.find("\x60\xEA", at + 1)) {
    if (ReadHeader(fd, at, main) == Read::Header &&
        static_cast<unsigned char>(main.basic[kFileType]) == kMainHeader) {
      return true;
    }
  }
  return false;
}

void PutHeader(std::string& out, const std::string& basic) {
  out += "\x60\xEA";
  PutLe(out, static_cast<std::uint32_t>(basic.size()), 2);
  out += basic;
  PutLe(out, Crc32(0, basic.data(), basic.size()), 4);
  PutLe(out, 0, 2);  // no extended header
}

// The one-member archive's headers: a plain main header, and the member's header with the name
// MEMBER, no comment, as a binary file of MS-DOS with the archive attribute only.
std::string OneMemberHeaders(const Header& member) {
  std::string main(kFixedSize, '\0');
  main[kFirstSize] = static_cast<char>(kFixedSize);
  main[1] = 11;  // archiver version
  main[2] = 1;   // version needed
  main[kFileType] = static_cast<char>(kMainHeader);
  main += std::string("ONE.ARJ\0\0", 9);
  const std::size_t first = static_cast<unsigned char>(member.basic[kFirstSize]);
  std::string local = member.basic.substr(0, first);
  local[kHostOs] = 0;
  local[kFlags] = 0;
  local[kFileType] = static_cast<char>(kBinary);
  local[kFilespec] = local[kFilespec + 1] = 0;
  local[kAccess] = 0x20;
  local[kAccess + 1] = 0;
  local += std::string("MEMBER\0\0", 8);
  std::string out;
  PutHeader(out, main);
  PutHeader(out, local);
  return out;
}

// Writes the one-member archive PATH (under the target) for MEMBER of the upload FD.
bool WriteOneMember(int fd, const Header& member, const std::string& path) {
  const int out =
      openat(TargetFd(), path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const std::string headers = OneMemberHeaders(member);
  bool ok = WriteAll(out, headers.data(), headers.size());
  static char buffer[65536];
  for (std::uint64_t done = 0; ok && done < member.packed;) {
    CheckStop();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, member.packed - done));
    const ssize_t n = pread(fd, buffer, want, static_cast<off_t>(member.data_at + done));
    ok = n > 0 && WriteAll(out, buffer, static_cast<std::size_t>(n));
    if (n > 0) done += static_cast<std::uint64_t>(n);
  }
  ok = ok && WriteAll(out, "\x60\xEA\0\0", 4);
  return close(out) == 0 && ok;
}

// The CRC-32 and size of the regular file PATH under the target (never through a link).
bool Measure(const std::string& path, std::uint32_t& crc, std::uint64_t& size) {
  const int fd = openat(TargetFd(), path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) return false;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  static char buffer[65536];
  crc = 0;
  size = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    crc = Crc32(crc, buffer, static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  close(fd);
  return true;
}

void RefuseLarge(const Job& job, const std::string& name) {
  Warn(name + " in " + job.archive + " is larger than " + std::to_string(job.limit) +
       " bytes; not extracted");
  NoteRefusal();
}

// Unpacks MEMBER (for wanted name INDEX) through a one-member archive and stages the result.
void TakeMember(const Job& job, int fd, const std::string& arj, const std::string& work,
                const Header& member, int index) {
  const std::string number = std::to_string(index);
  const std::string one = work + "/one" + number + ".arj";
  const std::string out = work + "/out" + number;
  const std::string messages = work + "/arj" + number + ".txt";
  if (!WriteOneMember(fd, member, one) || mkdirat(TargetFd(), out.c_str(), 0700) != 0) {
    Warn(member.name + " in " + job.archive + " could not be extracted: cannot write " +
         job.target + work);
    NoteHostFault();
    return;
  }
  const int message_fd = openat(TargetFd(), messages.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (message_fd < 0) {
    Warn("cannot write " + job.target + messages);
    NoteHostFault();
    return;
  }
  std::string directory = job.target;
  if (!directory.ends_with('/')) directory += '/';
  // -+: ARJ_SW in the environment changes nothing; -y: never a question; -i: no progress bar.
  const ToolRun run =
      RunTool({arj, "e", "-+", "-y", "-i", "one" + number + ".arj", "out" + number + "/"},
              directory + work, true, message_fd, job.timeout);
  if (!run.output.empty()) WriteAll(message_fd, run.output.data(), run.output.size());
  close(message_fd);
  const std::string made = out + "/MEMBER";
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  if (run.status != 0 || !Measure(made, crc, size)) {
    Warn(member.name + " in " + job.archive +
         " could not be extracted: " + OneLine(TargetFd(), messages, run));
    NoteFailure();
  } else if (size > job.limit) {
    RefuseLarge(job, member.name);
  } else if (crc != Le(member.basic, kCrc, 4) || size != Le(member.basic, kOriginal, 4)) {
    Warn(member.name + " in " + job.archive + " could not be extracted: its CRC-32 does not match");
    NoteFailure();
  } else {
    Stage(index, made);
  }
}

}  // namespace

void ReadArj(const Job& job, int fd) {
  const std::string arj = FindTool("arj");
  if (arj.empty()) {
    Warn("arj is not installed (Debian package: arj)");
    Finish(kStatusNoTool);
  }
  Header main;
  if (!FindMainHeader(fd, main)) {
    Warn(job.archive + " is not a readable ARJ archive");
    Finish(kStatusDamaged);
  }
  struct stat info {};
  fstat(fd, &info);
  const std::uint64_t file_size = static_cast<std::uint64_t>(info.st_size);
  Header chosen[kWantedCount];
  bool taken[kWantedCount] = {};
  int remaining = 0;
  for (bool wanted : job.wanted) remaining += wanted ? 1 : 0;
  bool damaged = false;
  std::uint64_t at = main.data_at;
  for (std::size_t count = 0; remaining > 0 && count < kMaxHeaders; ++count) {
    CheckStop();
    Header header;
    const Read read = ReadHeader(fd, at, header);
    if (read == Read::End) break;
    if (read == Read::Bad) {
      damaged = true;
      break;
    }
    at = header.data_at + header.packed;
    const unsigned type = static_cast<unsigned char>(header.basic[kFileType]);
    const int index = WantedIndex(BaseName(header.name));
    // Only a file (binary or text) can be a description: directories and labels are passed by.
    if (index < 0 || !job.wanted[index] || taken[index] || (type != kBinary && type != kText))
      continue;
    taken[index] = true;
    --remaining;
    const unsigned flags = static_cast<unsigned char>(header.basic[kFlags]);
    if ((flags & kGarbled) != 0) {
      Warn(header.name + " in " + job.archive + " is encrypted; not extracted");
      NoteFailure();
    } else if ((flags & (kVolume | kExtFile)) != 0) {
      Warn(header.name + " in " + job.archive + " continues in another volume; not extracted");
      NoteFailure();
    } else if (Le(header.basic, kOriginal, 4) > job.limit) {
      RefuseLarge(job, header.name);
    } else if (at > file_size) {
      Warn(header.name + " in " + job.archive +
           " could not be extracted: the archive ends inside it");
      NoteFailure();
      damaged = true;
      break;
    } else {
      chosen[index] = std::move(header);
    }
  }
  std::string work;
  for (int index = 0; index < kWantedCount; ++index) {
    if (chosen[index].basic.empty()) continue;
    if (work.empty() && !CreatePrivateDirectory(work)) {
      Warn("cannot make a work directory in " + job.target + ": " + std::strerror(errno));
      Finish(kStatusHostFault);
    }
    TakeMember(job, fd, arj, work, chosen[index], index);
  }
  if (damaged) {
    Warn(job.archive + " is damaged");
    NoteFailure();
  }
}

}  // namespace describe
