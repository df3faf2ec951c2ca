// adapters/formats/arj.h - ARJ headers, read and written in-process: what the description
// extractor and the scanner share to have Debian's arj unpack one member at a time.
//
// arj selects members only by wildcard patterns, so it is never given an upload: the caller walks
// the headers itself (each one's CRC-32 checked), copies one member's packed bytes alone, under
// the fixed name MEMBER and as a plain binary DOS file, into a one-member archive in a private
// directory, and has `arj e` unpack that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxformats {

// Header fields, by offset in the basic header.
constexpr std::size_t kArjFirstSize = 0, kArjHostOs = 3, kArjFlags = 4, kArjMethod = 5,
                      kArjFileType = 6, kArjPacked = 12, kArjOriginal = 16, kArjCrc = 20,
                      kArjFilespec = 24, kArjAccess = 26, kArjFixedSize = 30;
constexpr unsigned kArjGarbled = 0x01, kArjVolume = 0x04, kArjExtFile = 0x08;
// File types.
constexpr unsigned kArjBinary = 0, kArjText = 1, kArjMainHeader = 2, kArjDirectory = 3;

// The name arj gives the one member of an archive made by ArjOneMember.
constexpr const char* kArjMemberName = "MEMBER";

struct ArjHeader {
  std::string basic;          // the basic header (from first_hdr_size to the comment's zero)
  std::uint64_t data_at = 0;  // where the member's packed bytes start
  std::uint64_t packed = 0;   // 0 for the main header
  std::string name;           // as stored ('/' separates directories)

  unsigned Type() const;
  unsigned Flags() const;
  std::uint32_t Crc() const;
  std::uint32_t Original() const;
  std::uint32_t Time() const;  // DOS date and time
};

enum class ArjRead { kHeader, kEnd, kBad };

// The header at AT, its CRC-32 (checksums.h) checked and its extended headers passed over.
ArjRead ReadArjHeader(int fd, std::uint64_t at, ArjHeader& header);

// The main header: at the start, or after a self-extractor's stub (within the first MiB).
bool FindArjMainHeader(int fd, ArjHeader& main);

// The headers of a one-member archive for MEMBER: a plain main header, and the member's header
// under the name MEMBER, no comment, as a binary file of MS-DOS with the archive attribute only.
// The member's packed bytes follow, then ArjEndMarker().
std::string ArjOneMemberHeaders(const ArjHeader& member);
inline std::string ArjEndMarker() {
  return std::string("\x60\xEA\0\0", 4);
}

}  // namespace vxformats
