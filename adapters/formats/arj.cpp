// adapters/formats/arj.cpp - ARJ headers: read with their CRC-32 checked, and a one-member
// archive's headers written.
#include "adapters/formats/arj.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "adapters/formats/bytes.h"
#include "adapters/formats/checksums.h"

namespace vxformats {
namespace {

constexpr std::size_t kMaxBasicHeader = 2600;
constexpr std::size_t kStubSearch = 1u << 20;  // a self-extractor's stub before the archive

std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
  return vxformats::LittleEndian<std::uint32_t>(bytes, at, count);
}

// The CRC-32 covers the basic header alone, not the two id bytes or the size. A BASIC of 39 bytes
// gives 2 + 2 + 39 + 4 + 2 = 49 bytes.
void PutHeader(std::string& out, const std::string& basic) {
  out += "\x60\xEA";
  PutLe(out, static_cast<std::uint32_t>(basic.size()), 2);
  out += basic;
  PutLe(out, Crc32(0, basic.data(), basic.size()), 4);
  PutLe(out, 0, 2);  // no extended header
}

}  // namespace

unsigned ArjHeader::Type() const {
  return static_cast<unsigned char>(basic[kArjFileType]);
}
unsigned ArjHeader::Flags() const {
  return static_cast<unsigned char>(basic[kArjFlags]);
}
std::uint32_t ArjHeader::Crc() const {
  return Le(basic, kArjCrc, 4);
}
std::uint32_t ArjHeader::Original() const {
  return Le(basic, kArjOriginal, 4);
}
std::uint32_t ArjHeader::Time() const {
  return Le(basic, 8, 4);
}

// HEADER is filled on kHeader alone; kEnd and kBad leave it as it was.
ArjRead ReadArjHeader(int fd, std::uint64_t at, ArjHeader& header) {
  std::string start;
  if (!ReadAt(fd, at, 4, start) || start[0] != '\x60' || start[1] != '\xEA') return ArjRead::kBad;
  const std::size_t size = Le(start, 2, 2);
  if (size == 0) return ArjRead::kEnd;
  // The lower bound is what lets the accessors read their fixed offsets in the basic header
  // without a check of their own.
  if (size < kArjFixedSize || size > kMaxBasicHeader) return ArjRead::kBad;
  std::string basic;
  if (!ReadAt(fd, at + 4, size + 4, basic)) return ArjRead::kBad;
  if (Crc32(0, basic.data(), size) != Le(basic, size, 4)) return ArjRead::kBad;
  basic.resize(size);
  const std::size_t first = static_cast<unsigned char>(basic[kArjFirstSize]);
  if (first < kArjFixedSize || first >= size) return ArjRead::kBad;
  std::uint64_t pos = at + 4 + size + 4;
  // An extended header is a 2-byte size, that many bytes and a 4-byte CRC, which is passed over
  // unchecked; size 0 ends the list. With AT 0 and a basic header of 40 bytes, pos starts at 48,
  // and an immediate zero size puts the packed bytes at 50. More than 64 extended headers count as
  // bad.
  for (int extended = 0;; ++extended) {
    std::string length;
    if (extended > 64 || !ReadAt(fd, pos, 2, length)) return ArjRead::kBad;
    pos += 2;
    const std::size_t extended_size = Le(length, 0, 2);
    if (extended_size == 0) break;
    pos += extended_size + 4;
  }
  // The name is copied before basic is moved from. It ends at its zero byte, or at the string's
  // own end if none is stored.
  header.name = std::string(basic.c_str() + first);
  header.basic = std::move(basic);
  header.data_at = pos;
  header.packed = header.Type() == kArjMainHeader ? 0 : Le(header.basic, kArjPacked, 4);
  return ArjRead::kHeader;
}

bool FindArjMainHeader(int fd, ArjHeader& main) {
  if (ReadArjHeader(fd, 0, main) == ArjRead::kHeader && main.Type() == kArjMainHeader) return true;
  std::string head;
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  const std::size_t span = static_cast<std::size_t>(std::min<off_t>(info.st_size, kStubSearch));
  if (!ReadAt(fd, 0, span, head)) return false;
  // The two id bytes can also occur by chance inside a stub, so the CRC and the type decide, and
  // the search goes on one byte later. MAIN may have been filled with a member's header even when
  // the result is false.
  for (std::size_t at = head.find("\x60\xEA"); at != std::string::npos;
       at = head.find("\x60\xEA", at + 1)) {
    if (ReadArjHeader(fd, at, main) == ArjRead::kHeader && main.Type() == kArjMainHeader) {
      return true;
    }
  }
  return false;
}

std::string ArjOneMemberHeaders(const ArjHeader& member) {
  std::string main(kArjFixedSize, '\0');
  main[kArjFirstSize] = static_cast<char>(kArjFixedSize);
  main[1] = 11;  // archiver version
  main[2] = 1;   // version needed
  main[kArjFileType] = static_cast<char>(kArjMainHeader);
  main += std::string("ONE.ARJ\0\0", 9);
  const std::size_t first = static_cast<unsigned char>(member.basic[kArjFirstSize]);
  // The fixed part keeps the method, sizes, time and CRC, which must still describe the packed
  // bytes copied after it.
  std::string local = member.basic.substr(0, first);
  local[kArjHostOs] = 0;
  local[kArjFlags] = 0;
  local[kArjFileType] = static_cast<char>(kArjBinary);
  local[kArjFilespec] = local[kArjFilespec + 1] = 0;
  local[kArjAccess] = 0x20;
  local[kArjAccess + 1] = 0;
  local += std::string(kArjMemberName) + std::string("\0\0", 2);
  std::string out;
  PutHeader(out, main);
  PutHeader(out, local);
  return out;
}

}  // namespace vxformats
