// adapters/describe/describe_headers.h - the members of a ZIP or an LZH as their headers give them,
// read in-process for the format tool's way (describe_fallback.cpp): paths as bytes, sizes, CRC,
// where the packed bytes are, and the one-member archive each would be copied into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace describe {

// One member.
struct Member {
  std::string path;
  bool regular = true;  // a file (not a directory, a link or a device)
  bool encrypted = false;
  bool too_wide = false;  // sizes in a form not read here (ZIP64)
  // Where the packed bytes are: inside the file for a member that can be copied (a regular
  // file, neither encrypted nor too wide).
  std::uint64_t data_at = 0;
  std::uint64_t packed = 0;
  std::uint64_t original = 0;
  std::uint32_t crc = 0;
  bool crc16 = false;
  std::string head;  // the one-member archive's bytes before the packed bytes
  std::string tail;  // and after them
};

// kWhole: every header read; kDamaged: the members before the damage are listed, WHY says what
// is wrong; kNotRead: a form not read here (ZIP64, LZH level 3), nothing listed.
enum class Listing { kWhole, kDamaged, kNotRead };

// A ZIP's members from its central directory (after a self-extractor's stub, if any).
Listing ZipMembers(int fd, std::vector<Member>& members, std::string& why);
// An LZH's members, headers of level 0, 1 and 2, each header's checksum checked.
Listing LzhMembers(int fd, std::vector<Member>& members, std::string& why);

}  // namespace describe
