// adapters/formats/one_member.h - the one-member ZIP and LZH archives that the extractor and the
// scanner hand to unzip (or 7-Zip) and lhasa: one member's packed bytes, copied alone under a
// fixed name, between the headers written here. The tool never sees the member's own name.
// (ARJ's one-member archive is in arj.h; CopyOneMember writes it too.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vxformats {

// The names the tools give the one member.
constexpr const char* kZipMemberName = "MEMBER";
constexpr const char* kLzhMemberName = "member";  // lhasa writes DOS archives' names in lower case

// The bytes before the member's packed bytes, and after them.
struct OneMember {
  std::string head;
  std::string tail;
};

// A ZIP member as its central directory gives it.
struct ZipMemberFields {
  unsigned flags = 0;           // general purpose flags
  unsigned version_needed = 0;  // "version needed to extract"
  unsigned method = 0;          // compression method
  std::uint32_t dos_time = 0;   // DOS time and date
  std::uint32_t crc = 0;        // CRC-32 of the unpacked bytes
  std::uint64_t packed = 0;     // at most 0xFFFFFFFF (no ZIP64)
  std::uint64_t original = 0;   // at most 0xFFFFFFFF
};

// The one-member ZIP: a local header under the name MEMBER (of the flags only those that tell how
// it was packed, implode's dictionary and trees or deflate's level, kept; the version needed's
// low byte), then, after the packed bytes, the central directory of MS-DOS with the archive
// attribute only and the end record.
OneMember ZipOneMember(const ZipMemberFields& member);

// Writes ONE's head to TO, then the PACKED bytes of FROM at AT (the member's packed bytes in the
// upload), then ONE's tail; EACH_PIECE (when given) is called before each piece is copied (the
// extractor checks there for a stop signal and its time limit). False when a read or a write
// fails or the upload ends before the member's bytes do.
bool CopyOneMember(int from, std::uint64_t at, std::uint64_t packed, const OneMember& one, int to,
                   void (*each_piece)() = nullptr);

// The one-member LZH: a level-0 header under the name "member" of MS-DOS, dated 1980-01-01,
// METHOD (five characters, "-lh5-") kept; after the packed bytes, the end mark.
OneMember LzhOneMember(std::string_view method, std::uint64_t packed, std::uint64_t original,
                       std::uint16_t crc);

}  // namespace vxformats
