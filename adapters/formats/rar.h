// adapters/formats/rar.h - RAR 4 and RAR 5 headers read in-process: where the archive starts,
// whether it is one volume of several, and its file headers with the CRC-32 each one carries.
//
// libarchive 3.6 reads RAR but hands out a stored member without comparing its CRC-32, so the
// extractor and the scanner read the file headers themselves, in archive order, and compare the
// CRC-32 of the bytes libarchive gave with the header's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxformats {

// The archive's signature: the first one in the file's first MiB (a self-extractor's stub may
// come before it), RAR 4 ("Rar!\x1A\x07\x00") or RAR 5 ("Rar!\x1A\x07\x01\x00").
struct RarStart {
  int version = 0;               // 4 or 5; 0 when there is no signature
  std::uint64_t headers_at = 0;  // the first header, right after the signature
};
RarStart FindRarStart(int fd);

// True when the archive's main header says it is one volume of several (RAR 4: 0x0001 of the
// header flags; RAR 5: 0x0001 of the archive flags). False when it does not, or when the main
// header cannot be read (encrypted RAR 5 headers, a damaged file: the integrity test decides).
bool RarIsVolume(int fd, const RarStart& start);

// One file header, in archive order.
struct RarFileHeader {
  std::string name;  // as stored (RAR 4: the plain name before a Unicode one)
  bool directory = false;
  bool has_crc = false;  // RAR 5 may carry a BLAKE2 hash instead; a directory has none
  std::uint32_t crc = 0;
};

// kWalked: every header read up to the end block (an archive of an old RAR version may end
// without one, or with what a transfer pads a file with). kTruncated: the file ends inside a
// header, inside a member's bytes or before the end block. kUnknown: the headers cannot be
// walked (no signature, a damaged header, or headers that are encrypted: RAR 4's main header
// flag 0x0080, RAR 5's archive encryption header). The headers read before the walk stopped are
// in HEADERS either way.
enum class RarWalk { kWalked, kTruncated, kUnknown };
RarWalk ReadRarFileHeaders(int fd, std::vector<RarFileHeader>& headers);

}  // namespace vxformats
