// adapters/formats/one_member.cpp - the one-member ZIP and LZH archives (one_member.h).
#include "adapters/formats/one_member.h"

#include <algorithm>

#include "adapters/formats/bytes.h"
#include "sysio/calls.h"

namespace vxformats {

// Both headers take their values from the same fields, so the directory entry agrees with the
// local header. The sizes go out in four bytes each.
OneMember ZipOneMember(const ZipMemberFields& member) {
  // Bits 1 and 2 survive, so 0x000A becomes 0x0002. Bit 3 has to go: it announces a data
  // descriptor after the packed bytes, and none is written, as the CRC and sizes stand in the
  // header.
  const unsigned kept = member.flags & 0x06u;
  const unsigned needed = member.version_needed & 0xFFu;
  const std::size_t name = std::string_view(kZipMemberName).size();
  OneMember out;
  std::string& head = out.head;
  PutLe(head, 0x04034b50u, 4);
  PutLe(head, needed, 2);
  PutLe(head, kept, 2);
  PutLe(head, member.method, 2);
  PutLe(head, member.dos_time, 4);
  PutLe(head, member.crc, 4);
  PutLe(head, member.packed, 4);
  PutLe(head, member.original, 4);
  PutLe(head, name, 2);
  PutLe(head, 0, 2);  // no extra field
  head += kZipMemberName;
  std::string& tail = out.tail;
  PutLe(tail, 0x02014b50u, 4);
  PutLe(tail, 20, 2);  // made by MS-DOS
  PutLe(tail, needed, 2);
  PutLe(tail, kept, 2);
  PutLe(tail, member.method, 2);
  PutLe(tail, member.dos_time, 4);
  PutLe(tail, member.crc, 4);
  PutLe(tail, member.packed, 4);
  PutLe(tail, member.original, 4);
  PutLe(tail, name, 2);
  for (int i = 0; i < 4; ++i) PutLe(tail, 0, 2);  // extra, comment, disk, internal attributes
  PutLe(tail, 0x20, 4);                           // the archive attribute
  PutLe(tail, 0, 4);                              // the local header's offset
  tail += kZipMemberName;
  PutLe(tail, 0x06054b50u, 4);
  PutLe(tail, 0, 4);  // this disk, the directory's disk
  PutLe(tail, 1, 2);  // entries on this disk
  PutLe(tail, 1, 2);  // entries
  // The directory's size, one entry: 46 fixed bytes and the name, 52 for MEMBER.
  PutLe(tail, 46 + name, 4);
  // The directory's offset: the head is 36 bytes, so 100 packed bytes give 136. It holds only when
  // exactly member.packed bytes are copied in between.
  PutLe(tail, head.size() + member.packed, 4);
  PutLe(tail, 0, 2);  // no comment
  return out;
}

// On false, TO may already hold the head and some of the packed bytes.
bool CopyOneMember(int from, std::uint64_t at, std::uint64_t packed, const OneMember& one, int to,
                   void (*each_piece)()) {
  if (SysWriteAll(to, one.head.data(), one.head.size()) != 0) return false;
  // One buffer shared by all calls, so two copies must not overlap.
  static char buffer[65536];
  for (std::uint64_t done = 0; done < packed;) {
    if (each_piece != nullptr) each_piece();
    // 70000 packed bytes are asked for as 65536, then 4464.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, packed - done));
    const ssize_t got = SysReadAt(from, buffer, want, static_cast<off_t>(at + done));
    // A read of 0 bytes must fail here, or the loop would never end on a short file.
    if (got <= 0 || SysWriteAll(to, buffer, static_cast<std::size_t>(got)) != 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return SysWriteAll(to, one.tail.data(), one.tail.size()) == 0;
}

OneMember LzhOneMember(std::string_view method, std::uint64_t packed, std::uint64_t original,
                       std::uint16_t crc) {
  OneMember out;
  std::string& head = out.head;
  head += '\0';  // the header's size, below
  head += '\0';  // its checksum, below
  head += method;
  PutLe(head, packed, 4);
  PutLe(head, original, 4);
  PutLe(head, 0x00210000u, 4);  // 1980-01-01
  head += '\x20';               // the archive attribute
  head += '\0';                 // level 0
  head += static_cast<char>(std::string_view(kLzhMemberName).size());
  head += kLzhMemberName;
  PutLe(head, crc, 2);
  // Counts neither itself nor the checksum: 28 for a five-character method.
  head[0] = static_cast<char>(head.size() - 2);
  unsigned sum = 0;
  // Runs last, since the sum covers every byte after the first two.
  for (std::size_t i = 2; i < head.size(); ++i) sum += static_cast<unsigned char>(head[i]);
  head[1] = static_cast<char>(sum & 0xFFu);
  // A zero where the next header's size would stand.
  out.tail = std::string(1, '\0');
  return out;
}

}  // namespace vxformats
