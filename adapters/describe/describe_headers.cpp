// adapters/describe/describe_headers.cpp - ZIP's central directory and LZH's headers of level 0, 1
// and 2, read in-process; each member's one-member copy (formats/one_member.h).
#include "adapters/describe/describe_headers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "adapters/describe/describe.h"
#include "adapters/formats/bytes.h"
#include "adapters/formats/one_member.h"

namespace describe {
namespace {

// Bounds LzhMembers, whose format carries no member count. A ZIP's count is a 16-bit field and
// bounds its own loop.
constexpr std::size_t kMaxMembers = 1u << 20;
// The largest value a 32-bit field can hold. In a ZIP size or offset it marks that the real value
// is in a ZIP64 record.
constexpr std::uint64_t kMaxField = 0xFFFFFFFFu;

// ---------------------------------------------------------------- bytes

bool ReadAt(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  return vxformats::ReadAt(fd, offset, size, out);
}

// COUNT is 2 or 4 here, and callers make sure that AT + COUNT lies inside BYTES before they ask.
std::uint32_t Le(const std::string& bytes, std::size_t at, int count) {
  return vxformats::LittleEndian<std::uint32_t>(bytes, at, count);
}

std::uint64_t FileSize(int fd) {
  struct stat info {};
  // Zero stands for a failed fstat as well as for an empty file; ZipMembers rejects both, because
  // its span then falls below 22.
  return fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// UTF-8 of the UTF-16LE text DATA (LZH's Unicode names), 0xFFFF and '\\' made '/'.
std::string Utf8OfUtf16(const std::string& data) {
  std::string out;
  // An odd last byte is dropped, since a code unit needs two.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    std::uint32_t code = Le(data, i, 2);
    // A high surrogate is joined with the low one after it, if there is one. 0xD83D 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step of i skips the second unit.
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < data.size()) {
      const std::uint32_t low = Le(data, i + 2, 2);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // Done before encoding, so that both separators leave as the single byte '/', which is what
    // the path code in LzhMembers looks for.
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

// The one-member ZIP for MEMBER (one_member.h).
void ZipOneMember(Member& member, unsigned flags, unsigned needed, unsigned method,
                  std::uint32_t stamp) {
  vxformats::ZipMemberFields fields;
  fields.flags = flags;
  fields.version_needed = needed;
  fields.method = method;
  fields.dos_time = stamp;
  fields.crc = member.crc;
  fields.packed = member.packed;
  fields.original = member.original;
  vxformats::OneMember one = vxformats::ZipOneMember(fields);
  member.head = std::move(one.head);
  member.tail = std::move(one.tail);
}

}  // namespace

Listing ZipMembers(int fd, std::vector<Member>& members, std::string& why) {
  const std::uint64_t size = FileSize(fd);
  // The end record is 22 bytes and its comment at most 65535, so a record that belongs to the end
  // of the file cannot start before this span.
  const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65535 + 22));
  std::string end;
  if (span < 22 || !ReadAt(fd, size - span, span, end)) {
    why = "it is not a readable ZIP archive";
    return Listing::kDamaged;
  }
  // The end record: the last one that the archive's comment runs exactly to the end from, else
  // the last one there is.
  std::size_t found = std::string::npos;
  // Searches backwards from the last place where 22 bytes still fit. The signature may also occur
  // by chance inside the comment, so a hit whose comment length reaches exactly to the end wins
  // over the first hit, which is kept only as a fallback.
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
  // The order matters: the first test keeps the unsigned subtraction in the second from wrapping,
  // and the second keeps shift from wrapping below.
  if (directory_size > end_at || end_at - directory_size < directory_offset) {
    why = "its central directory is damaged";
    return Listing::kDamaged;
  }
  // What a stub before the archive moved every offset by.
  const std::uint64_t shift = end_at - directory_size - directory_offset;
  // The directory is found by counting back from the end record, not from its stored offset. With
  // a 5000-byte stub, a stored offset of 1000, a size of 200 and the end record at 6200, it starts
  // at 6000 and shift is 5000.
  std::uint64_t at = end_at - directory_size;
  for (std::uint32_t n = 0; n < count; ++n) {
    // May not return: after a stop signal or the time limit it cleans up and ends the process.
    // Asking once per member keeps a long directory interruptible.
    CheckStop();
    std::string entry;
    if (at + 46 > end_at || !ReadAt(fd, at, 46, entry) || entry.compare(0, 4, "PK\x01\x02") != 0) {
      why = "its central directory is damaged";
      return Listing::kDamaged;
    }
    // The three lengths size the variable part after the 46 fixed bytes. Only the name is read;
    // extra field and comment are stepped over.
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
    // The external attributes mean different things per writing system, so each test applies only
    // to its own. A Unix type of zero means that none was recorded and counts as a plain file.
    member.regular = !name.ends_with('/') && !name.ends_with('\\') &&
                     !(dos && (external & 0x10u) != 0) &&
                     !(made_by == 3 && unix_type != 0 && unix_type != 0100000u);
    // Bit 0 marks encryption, bit 6 strong encryption.
    member.encrypted = (flags & 0x41u) != 0;
    member.crc = Le(entry, 16, 4);
    member.packed = Le(entry, 20, 4);
    member.original = Le(entry, 24, 4);
    // Any one of the three fields at its maximum, the local header's offset included, means the
    // true value is elsewhere, so the member is listed but gets no data position and no copy.
    member.too_wide =
        member.packed == kMaxField || member.original == kMaxField || Le(entry, 42, 4) == kMaxField;
    if (member.regular && !member.encrypted && !member.too_wide) {
      const std::uint64_t local_at = shift + Le(entry, 42, 4);
      std::string local;
      if (!ReadAt(fd, local_at, 30, local) || local.compare(0, 4, "PK\x03\x04") != 0) {
        why = "the local header of " + name + " is missing";
        return Listing::kDamaged;
      }
      // The local header has its own name and extra lengths, and the extra one often differs from
      // the directory's, so the data position must come from here. A local header at 0 with an
      // 8-byte name and no extra field puts the data at 38.
      member.data_at = local_at + 30 + Le(local, 26, 2) + Le(local, 28, 2);
      if (member.data_at + member.packed > size) {
        why = "it ends inside " + name;
        return Listing::kDamaged;
      }
      // CRC and sizes come from the central directory through MEMBER, so they must be set before
      // this call. The local header may hold zeros there when the writer put them after the data.
      // The four bytes at 12 are DOS time and date together.
      ZipOneMember(member, flags, Le(entry, 6, 2) & 0xFFu, Le(entry, 10, 2), Le(entry, 12, 4));
    }
    members.push_back(std::move(member));
  }
  return Listing::kWhole;
}

// Level 0, 1 and 2 headers of DOS, Unix, Amiga, OS/2, OS-9 and Atari writers alike.
Listing LzhMembers(int fd, std::vector<Member>& members, std::string& why) {
  const std::uint64_t size = FileSize(fd);
  std::uint64_t at = 0;
  for (std::size_t count = 0; count < kMaxMembers; ++count) {
    CheckStop();
    std::string start;
    // A zero byte where a header would start ends the archive, and so does the end of the file.
    if (at >= size || (ReadAt(fd, at, 1, start) && start[0] == '\0')) return Listing::kWhole;
    // The method name, such as -lh5-, takes bytes 2 to 6, and its two dashes serve as the
    // signature. A miss on the first header means another kind of file, a later one means damage.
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
      // The size byte does not count itself or the checksum byte, hence the 2. The checksum
      // likewise covers the bytes from index 2 on.
      const std::size_t total = static_cast<unsigned char>(start[0]) + 2u;
      std::string header;
      if (total < 24 || !ReadAt(fd, at, total, header)) {
        why = "a header is cut";
        return Listing::kDamaged;
      }
      unsigned sum = 0;
      for (std::size_t i = 2; i < header.size(); ++i) sum += static_cast<unsigned char>(header[i]);
      const std::size_t name_size = static_cast<unsigned char>(header[21]);
      // 22 bytes before the name and 2 of CRC make 24; level 1 adds a system byte and the 2-byte
      // size of the first extended header. With an 8-byte name that is at least 35. The length
      // test has to pass before the CRC is read behind the name.
      if (total < 24 + name_size + (level == 1 ? 3u : 0u) ||
          (sum & 0xFFu) != static_cast<unsigned char>(header[1])) {
        why = "a header's checksum does not match";
        return Listing::kDamaged;
      }
      name = header.substr(22, name_size);
      member.crc = Le(header, 22 + name_size, 2);
      // For level 0 this is final: next stays 0 and the loop over extended headers does not run.
      pos = data_at = at + total;
      if (level == 1) next = Le(header, total - 2, 2);
    } else if (level == 2) {
      const std::uint64_t total = Le(start, 0, 2);
      if (total < 26) {
        why = "a header is damaged";
        return Listing::kDamaged;
      }
      member.crc = Le(start, 21, 2);
      // In level 2 the total covers the extended headers too, so the data position is known before
      // they are walked.
      next = Le(start, 24, 2);
      pos = at + 26;
      data_at = at + total;
    } else {
      why = "an LZH header of level " + std::to_string(level) + " is not read here";
      return Listing::kNotRead;
    }
    std::uint64_t extended = 0;
    // Each extended header is a type byte, its data and the 2-byte size of the next one, and its
    // size counts all three parts. A size of 11 therefore holds 8 data bytes, and less than 3 is
    // impossible. A next size of 0 ends the chain, and the limit on n stops an endless one.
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
      // Checked first, as the unsigned subtraction would wrap. With 1000 stored and 30 bytes of
      // extended headers, 970 packed bytes remain and start at pos.
      if (packed < extended) {
        why = "a header is damaged";
        return Listing::kDamaged;
      }
      packed -= extended;  // level 1 counts its extended headers among the packed bytes
      data_at = pos;
    } else if (level == 2 && pos > data_at) {
      // Ending short of data_at is accepted, because a level-2 header may be padded; running past
      // it would make headers and data overlap.
      why = "a header is damaged";
      return Listing::kDamaged;
    }
    // The Unicode name, when the header has one, is the one written by the archiver's system.
    if (!wide_name.empty()) name.clear();
    if (!wide_directory.empty()) directory.clear();
    // 0xFF separates directories in the byte names. The cast is needed because char may be signed,
    // and 0xFF would then compare as -1.
    for (char c : directory) member.path += static_cast<unsigned char>(c) == 0xFF ? '/' : c;
    member.path += Utf8OfUtf16(wide_directory);
    if (!member.path.empty() && member.path.back() != '/') member.path += '/';
    for (char c : name) member.path += static_cast<unsigned char>(c) == 0xFF ? '/' : c;
    member.path += Utf8OfUtf16(wide_name);
    // -lhd- is the method of a directory entry. A mode of zero means no type was given, so the
    // member counts as a file; links and devices have another type and do not.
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
      // A level-0 header under the name "member", its method kept (one_member.h).
      vxformats::OneMember one = vxformats::LzhOneMember(method, packed, member.original,
                                                         static_cast<std::uint16_t>(member.crc));
      member.head = std::move(one.head);
      member.tail = std::move(one.tail);
    }
    members.push_back(std::move(member));
    // Uses the locals, as member has been moved from. Every accepted header has a length above
    // zero, so the position advances even when a member has no data.
    at = data_at + packed;
  }
  why = "it holds too many members";
  return Listing::kDamaged;
}

}  // namespace describe
