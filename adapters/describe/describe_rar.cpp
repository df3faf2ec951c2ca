// adapters/describe/describe_rar.cpp - the checksums of a RAR archive's file headers (RAR 4 and RAR
// 5).
//
// libarchive 3.6 reads RAR but does not always compare a member's CRC-32 (a stored member is
// returned whole without it), so the extractor reads the file headers itself, in archive order,
// and compares the CRC-32 of the bytes libarchive gave with the one the header carries.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/describe/describe.h"
#include "adapters/formats/bytes.h"

namespace describe {
namespace {

constexpr std::size_t kMaxHeaders = 1u << 20;
constexpr std::size_t kMaxHeaderSize = 1u << 20;
constexpr std::size_t kStubSearch = 1u << 20;  // a self-extractor's stub before the archive

bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  return vxformats::ReadAt(fd, offset, size, out);
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
  return vxformats::LittleEndian<std::uint32_t>(bytes, at, count);
}

// A RAR 5 variable-length integer at AT; false when it runs past the end or is too long.
bool Vint(const std::string& bytes, std::size_t& at, std::uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= bytes.size()) return false;
    const unsigned char byte = static_cast<unsigned char>(bytes[at++]);
    value |= static_cast<std::uint64_t>(byte & 0x7Fu) << shift;
    if ((byte & 0x80u) == 0) return true;
  }
  return false;
}

void WalkRar4(int fd, std::uint64_t at, std::vector<RarFileHeader>& headers) {
  std::string block;
  while (headers.size() < kMaxHeaders && ReadAt(fd, at, 7, block)) {
    const unsigned type = static_cast<unsigned char>(block[2]);
    const std::uint32_t flags = Le(block, 3, 2);
    const std::uint32_t size = Le(block, 5, 2);
    if (size < 7 || type == 0x7B) return;  // damaged, or the end of the archive
    std::uint64_t added = 0;
    if (type == 0x74 || type == 0x7A || (flags & 0x8000u) != 0) {
      std::string more;
      if (size < 11 || !ReadAt(fd, at + 7, 4, more)) return;
      added = Le(more, 0, 4);
    }
    if (type == 0x73 && (flags & 0x0080u) != 0) return;  // headers encrypted: nothing to compare
    if (type == 0x74) {
      std::string header;
      if (size < 32 || !ReadAt(fd, at, size, header)) return;
      std::size_t name_at = 32;
      if ((flags & 0x0100u) != 0) {  // large file: high 32 bits of the sizes follow
        if (size < 40) return;
        added |= static_cast<std::uint64_t>(Le(header, 32, 4)) << 32;
        name_at = 40;
      }
      const std::size_t name_size = Le(header, 26, 2);
      if (name_at + name_size > header.size()) return;
      RarFileHeader file;
      file.name = header.substr(name_at, name_size);
      // A Unicode name follows the plain one after a zero byte.
      if (const std::size_t zero = file.name.find('\0'); zero != std::string::npos)
        file.name.resize(zero);
      file.crc = Le(header, 16, 4);
      file.has_crc = true;
      headers.push_back(std::move(file));
    }
    at += size + added;
  }
}

void WalkRar5(int fd, std::uint64_t at, std::vector<RarFileHeader>& headers) {
  std::string start;
  while (headers.size() < kMaxHeaders && ReadAt(fd, at, 4 + 3, start)) {
    std::size_t pos = 4;
    std::uint64_t header_size = 0;
    if (!Vint(start, pos, header_size) || header_size == 0 || header_size > kMaxHeaderSize) return;
    const std::uint64_t body_at = at + pos;
    std::string body;
    if (!ReadAt(fd, body_at, header_size, body)) return;
    std::size_t p = 0;
    std::uint64_t type = 0, flags = 0, extra = 0, data = 0;
    if (!Vint(body, p, type) || !Vint(body, p, flags)) return;
    if ((flags & 1u) != 0 && !Vint(body, p, extra)) return;
    if ((flags & 2u) != 0 && !Vint(body, p, data)) return;
    if (type == 4 || type == 5) return;  // headers encrypted from here on, or the end
    if (type == 2) {
      std::uint64_t file_flags = 0, unpacked = 0, attributes = 0, compression = 0, host = 0,
                    name_size = 0;
      if (!Vint(body, p, file_flags) || !Vint(body, p, unpacked) || !Vint(body, p, attributes))
        return;
      if ((file_flags & 2u) != 0) p += 4;  // modification time
      RarFileHeader file;
      if ((file_flags & 4u) != 0) {
        if (p + 4 > body.size()) return;
        file.crc = Le(body, p, 4);
        file.has_crc = true;
        p += 4;
      }
      if (!Vint(body, p, compression) || !Vint(body, p, host) || !Vint(body, p, name_size)) return;
      if (p + name_size > body.size()) return;
      file.name = body.substr(p, name_size);
      headers.push_back(std::move(file));
    }
    at = body_at + header_size + data;
  }
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc = kTable[(crc ^ static_cast<unsigned char>(data[i])) & 0xFFu] ^ (crc >> 8);
  }
  return ~crc;
}

std::vector<RarFileHeader> RarFileHeaders(int fd) {
  std::vector<RarFileHeader> headers;
  std::string head;
  if (!ReadAt(fd, 0, kStubSearch, head)) {
    // A shorter file: read it whole (pread leaves libarchive's file position alone).
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size <= 0 ||
        !ReadAt(fd, 0, static_cast<std::size_t>(info.st_size), head)) {
      return headers;
    }
  }
  static constexpr char kRar4[] = "Rar!\x1A\x07\x00";
  static constexpr char kRar5[] = "Rar!\x1A\x07\x01\x00";
  const std::size_t rar4 = head.find(std::string_view(kRar4, 7));
  const std::size_t rar5 = head.find(std::string_view(kRar5, 8));
  if (rar5 != std::string::npos && (rar4 == std::string::npos || rar5 < rar4)) {
    WalkRar5(fd, rar5 + 8, headers);
  } else if (rar4 != std::string::npos) {
    WalkRar4(fd, rar4 + 7, headers);
  }
  return headers;
}

}  // namespace describe
