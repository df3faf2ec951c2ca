// adapters/formats/rar.cpp - RAR 4 and RAR 5 headers (rar.h).
//
// RAR 4: every block starts with CRC (2), type (1), flags (2) and size (2); a block with flag
// 0x8000, and every file (0x74) and service (0x7A) header, is followed by ADD_SIZE bytes of data
// (a file header's packed size, whose high 32 bits follow the fixed part when flag 0x0100 says
// so). RAR 5: every header starts with CRC (4) and its size as a variable-length integer, then
// type, flags and, as the flags say, the extra area's and the data's sizes.
#include "adapters/formats/rar.h"

#include <sys/stat.h>

#include <string_view>

#include "adapters/formats/bytes.h"

namespace vxformats {
namespace {

constexpr std::size_t kStubSearch = 1u << 20;     // a self-extractor's stub before the archive
constexpr std::size_t kMaxHeaderSize = 2u << 20;  // RAR 5's limit for one header

constexpr std::string_view kRar4Signature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Signature("Rar!\x1A\x07\x01\x00", 8);

// RAR 4 block types and flags.
constexpr unsigned kRar4Main = 0x73, kRar4File = 0x74, kRar4Service = 0x7A, kRar4End = 0x7B;
constexpr unsigned kRar4MainVolume = 0x0001, kRar4MainEncryptedHeaders = 0x0080;
constexpr unsigned kRar4FileLarge = 0x0100, kRar4FileDirectory = 0x00E0, kRar4LongBlock = 0x8000;
// RAR 5 header types and flags.
constexpr std::uint64_t kRar5Main = 1, kRar5File = 2, kRar5Encryption = 4, kRar5End = 5;
constexpr std::uint64_t kRar5HasExtra = 0x01, kRar5HasData = 0x02;
constexpr std::uint64_t kRar5FileDirectory = 0x01, kRar5FileTime = 0x02, kRar5FileCrc = 0x04;
constexpr std::uint64_t kRar5ArchiveVolume = 0x01;

std::uint64_t FileSize(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int width) {
  return LittleEndian<std::uint32_t>(bytes, at, width);
}

// A RAR 5 variable-length integer at AT; false when it runs past the end or is too long.
bool Vint(const std::string& bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
    if ((byte & 0x80u) == 0) return true;
  }
  return false;
}

RarWalk WalkRar4(int fd, std::uint64_t at, std::vector<RarFileHeader>& headers) {
  const std::uint64_t size = FileSize(fd);
  while (at < size) {
    // Archives of old RAR versions end without an end block, maybe padded by a transfer.
    if (TransferPaddingToEnd(fd, at)) return RarWalk::kWalked;
    const std::string block = ReadAt<std::string>(fd, at, 11);
    if (block.size() < 7) return RarWalk::kTruncated;
    const unsigned type = static_cast<unsigned char>(block[2]);
    const unsigned flags = Le(block, 3, 2);
    const std::uint64_t length = Le(block, 5, 2);
    if (length < 7) return RarWalk::kUnknown;
    if (at + length > size) return RarWalk::kTruncated;
    // Every block after this main header is encrypted: nothing more can be read.
    if (type == kRar4Main && (flags & kRar4MainEncryptedHeaders) != 0) return RarWalk::kUnknown;
    std::uint64_t data = 0;
    if ((flags & kRar4LongBlock) != 0 || type == kRar4File || type == kRar4Service) {
      if (block.size() < 11 || length < 11) return RarWalk::kUnknown;
      data = Le(block, 7, 4);
    }
    if (type == kRar4File) {
      std::string header;
      if (length < 32 || !ReadAt(fd, at, static_cast<std::size_t>(length), header))
        return RarWalk::kUnknown;
      std::size_t name_at = 32;
      if ((flags & kRar4FileLarge) != 0) {  // the high 32 bits of the sizes follow
        if (length < 40) return RarWalk::kUnknown;
        data |= static_cast<std::uint64_t>(Le(header, 32, 4)) << 32;
        name_at = 40;
      }
      const std::size_t name_size = Le(header, 26, 2);
      if (name_at + name_size > header.size()) return RarWalk::kUnknown;
      RarFileHeader file;
      file.name = header.substr(name_at, name_size);
      // A Unicode name follows the plain one after a zero byte.
      if (const std::size_t zero = file.name.find('\0'); zero != std::string::npos)
        file.name.resize(zero);
      file.directory = (flags & kRar4FileDirectory) == kRar4FileDirectory;
      file.has_crc = !file.directory;
      file.crc = Le(header, 16, 4);
      headers.push_back(std::move(file));
    }
    if (type == kRar4End) return RarWalk::kWalked;
    if (at + length + data > size) return RarWalk::kTruncated;
    at += length + data;
  }
  return RarWalk::kWalked;  // archives of old RAR versions end without an end block
}

// One RAR 5 header: its body (from the type on) and where the next header starts.
struct Rar5Header {
  std::string body;
  std::size_t fields = 0;  // where the type-specific fields start in the body
  std::uint64_t type = 0, flags = 0, data = 0, next = 0;
};

// kWalked here: the header was read.
RarWalk ReadRar5Header(int fd, std::uint64_t at, Rar5Header& header) {
  const std::string start = ReadAt<std::string>(fd, at, 4 + 10);
  if (start.size() < 6) return RarWalk::kTruncated;
  std::size_t pos = 4;  // past the header's CRC
  std::uint64_t length = 0;
  if (!Vint(start, pos, length) || length == 0 || length > kMaxHeaderSize) return RarWalk::kUnknown;
  const std::uint64_t body_at = at + pos;
  if (!ReadAt(fd, body_at, static_cast<std::size_t>(length), header.body))
    return RarWalk::kTruncated;
  std::size_t p = 0;
  std::uint64_t extra = 0;
  if (!Vint(header.body, p, header.type) || !Vint(header.body, p, header.flags))
    return RarWalk::kUnknown;
  if ((header.flags & kRar5HasExtra) != 0 && !Vint(header.body, p, extra)) return RarWalk::kUnknown;
  header.data = 0;
  if ((header.flags & kRar5HasData) != 0 && !Vint(header.body, p, header.data))
    return RarWalk::kUnknown;
  header.fields = p;
  header.next = body_at + length + header.data;
  return RarWalk::kWalked;
}

RarWalk WalkRar5(int fd, std::uint64_t at, std::vector<RarFileHeader>& headers) {
  const std::uint64_t size = FileSize(fd);
  while (at < size) {
    Rar5Header header;
    if (const RarWalk read = ReadRar5Header(fd, at, header); read != RarWalk::kWalked) return read;
    if (header.type == kRar5Encryption) return RarWalk::kUnknown;  // the rest is encrypted
    if (header.type == kRar5End) return RarWalk::kWalked;
    if (header.type == kRar5File) {
      const std::string& b = header.body;
      std::size_t p = header.fields;
      std::uint64_t file_flags = 0, unpacked = 0, attributes = 0, compression = 0, host = 0,
                    name_size = 0;
      if (!Vint(b, p, file_flags) || !Vint(b, p, unpacked) || !Vint(b, p, attributes))
        return RarWalk::kUnknown;
      if ((file_flags & kRar5FileTime) != 0) p += 4;
      RarFileHeader file;
      file.directory = (file_flags & kRar5FileDirectory) != 0;
      file.has_crc = (file_flags & kRar5FileCrc) != 0;
      if (file.has_crc) {
        if (p + 4 > b.size()) return RarWalk::kUnknown;
        file.crc = Le(b, p, 4);
        p += 4;
      }
      if (!Vint(b, p, compression) || !Vint(b, p, host) || !Vint(b, p, name_size) ||
          name_size > b.size() - p)
        return RarWalk::kUnknown;
      file.name = b.substr(p, static_cast<std::size_t>(name_size));
      headers.push_back(std::move(file));
    }
    // A header whose data runs past the end: the archive is cut in a member's bytes.
    if (header.next > size) return RarWalk::kTruncated;
    at = header.next;
  }
  return RarWalk::kTruncated;  // no end block
}

}  // namespace

RarStart FindRarStart(int fd) {
  RarStart start;
  const std::string head = ReadAt<std::string>(fd, 0, kStubSearch);
  const std::size_t rar4 = head.find(kRar4Signature);
  const std::size_t rar5 = head.find(kRar5Signature);
  if (rar5 != std::string::npos && (rar4 == std::string::npos || rar5 < rar4)) {
    start.version = 5;
    start.headers_at = rar5 + kRar5Signature.size();
  } else if (rar4 != std::string::npos) {
    start.version = 4;
    start.headers_at = rar4 + kRar4Signature.size();
  }
  return start;
}

bool RarIsVolume(int fd, const RarStart& start) {
  if (start.version == 5) {
    Rar5Header header;
    if (ReadRar5Header(fd, start.headers_at, header) != RarWalk::kWalked ||
        header.type != kRar5Main)
      return false;
    std::size_t p = header.fields;
    std::uint64_t archive_flags = 0;
    return Vint(header.body, p, archive_flags) && (archive_flags & kRar5ArchiveVolume) != 0;
  }
  if (start.version == 4) {
    const std::string block = ReadAt<std::string>(fd, start.headers_at, 7);
    return block.size() == 7 && static_cast<unsigned char>(block[2]) == kRar4Main &&
           (Le(block, 3, 2) & kRar4MainVolume) != 0;
  }
  return false;
}

RarWalk ReadRarFileHeaders(int fd, std::vector<RarFileHeader>& headers) {
  const RarStart start = FindRarStart(fd);
  if (start.version == 5) return WalkRar5(fd, start.headers_at, headers);
  if (start.version == 4) return WalkRar4(fd, start.headers_at, headers);
  return RarWalk::kUnknown;
}

}  // namespace vxformats
