// adapters/scan/archive_check_test.cpp - member paths that leave the archive, the volume
// flags of ARJ, RAR and ZIP, a ZIP's central directory against its end and local headers, and
// the headers of LZH, and a RAR 4 whose headers are encrypted, read from archives built here byte
// by byte.
#include "adapters/scan/archive_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adapters/scan/tool_members.h"
#include "adapters/scan/zip_directory.h"
#include "sysio/faults.h"

namespace {

using vxscan::ArchiveKind;
using Bytes = std::vector<unsigned char>;

// One row of the path table; `leaves` is the answer expected from PathLeavesArchive.
struct PathCase {
  const char* name;
  const char* path;
  bool leaves;
};

// The rule these rows fix is about whole path components: "a..b/..c/d.." stays inside because its
// dots are parts of names, while "a/.." counts as leaving although it resolves to the archive's
// own directory. Counting the net depth instead would let that row pass as harmless.
TEST(PathLeavesArchive, Table) {
  const PathCase cases[] = {
      {"plain name", "FILE_ID.DIZ", false},
      {"in a directory", "DOCS/README.TXT", false},
      {"DOS separators", "DOCS\\README.TXT", false},
      {"dots inside a name", "a..b/..c/d..", false},
      {"a dot directory", "./x", false},
      {"climbs at the start", "../x", true},
      {"climbs in the middle", "a/../../x", true},
      {"climbs with backslashes", "a\\..\\..\\x", true},
      {"climbs at the end", "a/..", true},
      {"absolute", "/tmp/EVIL", true},
      {"absolute, DOS", "\\EVIL", true},
      {"drive letter", "C:EVIL", true},
      {"drive letter and root", "c:\\EVIL", true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vxscan::PathLeavesArchive(c.path), c.leaves) << c.path;
  }
}

// ---------------------------------------------------------------------------------------------
// Builders

void Put8(Bytes& out, unsigned v) {
  // The mask lets callers hand over a wider value and get its low byte, which Put16 relies on.
  out.push_back(static_cast<unsigned char>(v & 0xFF));
}
// Little-endian, as the headers built here need: 0x0102 is appended as 02 01.
void Put16(Bytes& out, unsigned v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
// The low half goes first, so the signature 0x04034B50 comes out as the bytes 'P', 'K', 3, 4.
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Appends neither a length nor a terminator; each format's builder writes its own.
void PutText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The reflected CRC-32 that ZIP and ARJ use, worked out bit by bit without a table. The register
// starts as all ones and is inverted at the end, so empty input gives 0.
std::uint32_t Crc32(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// One ARJ header (main when `file` is false) with the flags byte given, and for a file header
// `data` bytes of member data after it.
void PutArj(Bytes& out, unsigned flags, bool file, std::size_t data) {
  // The basic header is collected apart from `out` because its length is written before it and its
  // CRC after it.
  Bytes basic;
  // The size of the fixed part, this byte included and the name excluded: eight single bytes, four
  // 32-bit fields, two 16-bit fields and two more bytes make 30. A field added or removed below
  // must change this number too.
  Put8(basic, 30);
  Put8(basic, 11);
  Put8(basic, 1);
  Put8(basic, 0);
  Put8(basic, flags);
  Put8(basic, 0);
  // The type byte tells the main header (2) from that of an ordinary file (0).
  Put8(basic, file ? 0 : 2);
  Put8(basic, 0);
  Put32(basic, 0);
  Put32(basic, file ? static_cast<std::uint32_t>(data) : 0);  // compressed size
  Put32(basic, static_cast<std::uint32_t>(data));
  Put32(basic, 0);
  Put16(basic, 0);
  Put16(basic, 0);
  Put8(basic, 0);
  Put8(basic, 0);
  PutText(basic, file ? "A.TXT" : "T.ARJ");
  // The first zero ends the name, the second is an empty comment. With the five-letter names used
  // here the basic header is 30 + 6 + 1 = 37 bytes long.
  Put8(basic, 0);
  Put8(basic, 0);
  Put8(out, 0x60);
  Put8(out, 0xEA);
  Put16(out, static_cast<unsigned>(basic.size()));
  out.insert(out.end(), basic.begin(), basic.end());
  // The CRC covers the basic header alone, not the two identifying bytes or the size before it.
  Put32(out, Crc32(basic));
  // A size of 0 here says that no extended header follows.
  Put16(out, 0);
  // The length must equal the compressed size in the header, since that is how a reader gets to
  // the next header. The bytes are filler and their CRC field stays 0, so these archives suit
  // tests of the headers, not of the data.
  if (file) out.insert(out.end(), data, 'x');
}

// A main header, a member of 100 bytes, one of 50 and the end mark. Each header takes its own
// flags, so that a row can put the telling flag on the second member, where a check of the first
// alone would miss it.
Bytes Arj(unsigned mainFlags, unsigned firstFlags, unsigned secondFlags) {
  Bytes out;
  PutArj(out, mainFlags, false, 0);
  PutArj(out, firstFlags, true, 100);
  PutArj(out, secondFlags, true, 50);
  Put8(out, 0x60);
  Put8(out, 0xEA);
  // A basic header size of 0 marks the end of an ARJ archive.
  Put16(out, 0);
  return out;
}

Bytes Rar4(unsigned archiveFlags) {
  Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  Put16(out, 0);  // header CRC (not checked here)
  Put8(out, 0x73);
  Put16(out, archiveFlags);
  // The size of the main header counted from its CRC: 2 + 1 + 2 + 2 + 2 + 4 = 13 bytes, the
  // signature left out.
  Put16(out, 13);
  Put16(out, 0);
  Put32(out, 0);
  return out;
}

// RAR 5 stores these numbers with seven bits to a byte, the top bit meaning that more follow. The
// flags given must therefore stay below 0x80 to fit the single byte written for them; the header
// size of 3 counts the type and the two flag bytes.
Bytes Rar5(unsigned archiveFlags) {
  Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  Put32(out, 0);  // header CRC
  Put8(out, 3);   // size
  Put8(out, 1);   // main archive header
  Put8(out, 0);   // header flags
  Put8(out, archiveFlags);
  return out;
}

// A ZIP end record (after `before`, e.g. a member) with its disk fields.
Bytes Zip(const Bytes& before, unsigned disk, unsigned directoryDisk, unsigned here,
          unsigned total) {
  Bytes out = before;
  Put32(out, 0x06054B50u);
  Put16(out, disk);
  Put16(out, directoryDisk);
  Put16(out, here);
  Put16(out, total);
  // Directory size and offset stay 0 even though an entry is counted: the archive is made for the
  // disk fields and has no central directory to read.
  Put32(out, 0);
  Put32(out, 0);
  Put16(out, 0);
  return out;
}

// The 20-byte locator stands directly before the end record, whose own disk fields describe a
// single disk. The locator's count is thus the one thing that differs between the two rows using
// it.
Bytes Zip64Locator(std::uint32_t disks) {
  Bytes out = {'P', 'K', 3, 4, 0, 0};
  Put32(out, 0x07064B50u);
  Put32(out, 0);
  // This and the next value are the two halves of the 64-bit offset of the ZIP64 end record.
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, disks);
  return Zip(out, 0, 0, 1, 1);
}

std::string VolumeOf(ArchiveKind kind, const Bytes& bytes) {
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  // EXPECT, not ASSERT, because a fatal assertion needs a function that returns void. The write
  // leaves the file position at the end, which does not matter to VolumeProblem as it reads with
  // pread.
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const std::string problem = vxscan::VolumeProblem(kind, fd);
  close(fd);
  return problem;
}

struct VolumeCase {
  const char* name;
  ArchiveKind kind;
  Bytes bytes;
  // Whether a reason is expected; its wording is not compared.
  bool several;
};

TEST(VolumeProblem, Table) {
  // Not a full member, just enough bytes for the file to begin with a local header's signature.
  const Bytes member = {'P', 'K', 3, 4, 'd', 'a', 't', 'a'};
  // The flags add up from single bits. In ARJ 0x10 is the path flag, 0x04 says that more follows
  // in another volume and 0x08 that a file began in an earlier one, so 0x14 and 0x18 each join the
  // path flag to a volume flag. In RAR 4 and RAR 5 it is bit 0x01 that makes a volume; the solid
  // flag (0x08 and 0x04) must not be taken for it.
  const VolumeCase cases[] = {
      {"ARJ, one volume (path flag only)", ArchiveKind::kArj, Arj(0x10, 0x10, 0x10), false},
      {"ARJ, first of several volumes", ArchiveKind::kArj, Arj(0x14, 0x10, 0x14), true},
      {"ARJ, a later volume: a member goes on", ArchiveKind::kArj, Arj(0x10, 0x10, 0x04), true},
      {"ARJ, the last volume: a member began before", ArchiveKind::kArj, Arj(0x10, 0x18, 0x10),
       true},
      {"ARJ behind a stub", ArchiveKind::kArj,
       [] {
         // The main header then starts at byte 300, so it has to be searched for rather than
         // expected at the start of the file.
         Bytes b(300, 'M');
         const Bytes arj = Arj(0x14, 0, 0);
         b.insert(b.end(), arj.begin(), arj.end());
         return b;
       }(),
       true},
      {"ARJ, too damaged to tell", ArchiveKind::kArj, Bytes{0x60, 0xEA, 0x10}, false},
      {"RAR 4, one volume", ArchiveKind::kRar, Rar4(0x0000), false},
      {"RAR 4, solid but one volume", ArchiveKind::kRar, Rar4(0x0008), false},
      {"RAR 4, first volume", ArchiveKind::kRar, Rar4(0x0101), true},
      {"RAR 4, a later volume", ArchiveKind::kRar, Rar4(0x0001), true},
      {"RAR 5, one volume", ArchiveKind::kRar, Rar5(0x04), false},
      {"RAR 5, a volume", ArchiveKind::kRar, Rar5(0x01), true},
      // The archive's own signature comes first: a RAR 5 volume after it is a member's bytes.
      {"RAR 4 holding a RAR 5 volume", ArchiveKind::kRar,
       [] {
         Bytes b = Rar4(0x0000);
         const Bytes inner = Rar5(0x01);
         b.insert(b.end(), inner.begin(), inner.end());
         return b;
       }(),
       false},
      {"ZIP, one disk", ArchiveKind::kZip, Zip(member, 0, 0, 1, 1), false},
      {"ZIP, the last part of a split", ArchiveKind::kZip, Zip(member, 2, 2, 1, 1), true},
      {"ZIP, directory on another disk", ArchiveKind::kZip, Zip(member, 0, 1, 1, 1), true},
      {"ZIP, fewer entries here than in all", ArchiveKind::kZip, Zip(member, 0, 0, 1, 3), true},
      {"ZIP, the first part of a spanned set", ArchiveKind::kZip,
       Bytes{'P', 'K', 7, 8, 'P', 'K', 3, 4}, true},
      {"ZIP behind the single-segment marker PK00", ArchiveKind::kZip,
       [&] {
         Bytes b = {'P', 'K', '0', '0'};
         const Bytes zip = Zip(member, 0, 0, 1, 1);
         b.insert(b.end(), zip.begin(), zip.end());
         return b;
       }(),
       false},
      {"ZIP64 locator counting two disks", ArchiveKind::kZip, Zip64Locator(2), true},
      {"ZIP64 locator counting one disk", ArchiveKind::kZip, Zip64Locator(1), false},
      {"LZH has no volumes", ArchiveKind::kLzh, Bytes{0x20, 0, '-', 'l', 'h', '0', '-'}, false},
  };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!VolumeOf(c.kind, c.bytes).empty(), c.several);
  }
}

// ---------------------------------------------------------------------------------------------
// A ZIP's central directory

int FileOf(const Bytes& bytes) {
  // The caller owns the descriptor and must close it. Its position is at the end after the write,
  // so the tests of ReadMembers rewind it first.
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

// The fields of one stored member, in the local header and in the central directory.
struct ZipFields {
  std::string name = "README.TXT";
  unsigned method = 0;
  std::uint32_t crc = 0;
  std::uint32_t packed = 0;
  std::uint32_t original = 0;
};

struct ZipShape {
  // Kept apart so that a case can alter one side and leave the other as it was.
  ZipFields local, central;
  bool descriptor = false;  // flag 3: the local header's CRC and sizes 0, a data descriptor after
  std::string comment;
  // Taken off before `after` is appended, so a case that sets both would lose bytes of the
  // archive, not of the padding.
  std::size_t cut = 0;  // bytes cut from the end
  Bytes after;          // bytes after the comment
  bool nested = false;  // the member's bytes are a whole ZIP; the outer directory cut off
};

// Thirty fixed bytes and the name. With a descriptor the CRC and both sizes are written as 0 and
// the true values follow the data.
Bytes LocalHeader(const ZipFields& f, bool descriptor) {
  Bytes out;
  Put32(out, 0x04034b50);
  Put16(out, 10);
  // The value 8 is bit 3 of the flags, the one that announces a data descriptor.
  Put16(out, descriptor ? 8 : 0);
  Put16(out, f.method);
  Put32(out, 0);
  Put32(out, descriptor ? 0 : f.crc);
  Put32(out, descriptor ? 0 : f.packed);
  Put32(out, descriptor ? 0 : f.original);
  Put16(out, static_cast<unsigned>(f.name.size()));
  Put16(out, 0);
  PutText(out, f.name);
  return out;
}

// Forty-six fixed bytes and the name. Unlike the local header, the entry carries the real CRC and
// sizes even when a descriptor is used.
Bytes CentralEntry(const ZipFields& f, bool descriptor, std::uint32_t at) {
  Bytes out;
  Put32(out, 0x02014b50);
  Put16(out, 20);
  Put16(out, 10);
  Put16(out, descriptor ? 8 : 0);
  Put16(out, f.method);
  Put32(out, 0);
  Put32(out, f.crc);
  Put32(out, f.packed);
  Put32(out, f.original);
  Put16(out, static_cast<unsigned>(f.name.size()));
  // Four empty 16-bit fields: the lengths of the extra field and the comment, the disk number and
  // the internal attributes.
  for (int i = 0; i < 4; ++i) Put16(out, 0);
  Put32(out, 0x20);
  Put32(out, at);
  PutText(out, f.name);
  return out;
}

// A ZIP of one member holding `data`, its directory at `base` bytes into the file.
Bytes OneMemberZip(const Bytes& data, const ZipShape& shape, std::size_t base = 0) {
  Bytes out = LocalHeader(shape.local, shape.descriptor);
  out.insert(out.end(), data.begin(), data.end());
  // The descriptor is filled from the local fields, not the central ones. That is how the case
  // "the descriptor disagrees" works: its changed CRC is hidden by the zero in the local header
  // and shows up here.
  if (shape.descriptor) {
    Put32(out, 0x08074b50);
    Put32(out, shape.local.crc);
    Put32(out, shape.local.packed);
    Put32(out, shape.local.original);
  }
  // For README.TXT with its 16 bytes of data, no descriptor and a base of 0 this is 30 + 10 + 16 =
  // 56. `base` shifts both this offset and that of the local header in the entry.
  const std::uint32_t directoryAt = static_cast<std::uint32_t>(base + out.size());
  const Bytes entry =
      CentralEntry(shape.central, shape.descriptor, static_cast<std::uint32_t>(base));
  out.insert(out.end(), entry.begin(), entry.end());
  Put32(out, 0x06054b50);
  // Two 16-bit disk numbers, both 0, in one write.
  Put32(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, static_cast<std::uint32_t>(entry.size()));
  Put32(out, directoryAt);
  Put16(out, static_cast<unsigned>(shape.comment.size()));
  PutText(out, shape.comment);
  return out;
}

// A stored member is not compressed, so its packed and original sizes are the same.
ZipFields StoredFields(const std::string& name, const Bytes& data) {
  ZipFields f;
  f.name = name;
  f.crc = Crc32(data);
  f.packed = f.original = static_cast<std::uint32_t>(data.size());
  return f;
}

// The shape is taken by value because a nested case replaces its fields. The order matters: build,
// drop the outer directory if nested, cut, then append the trailing bytes.
Bytes ZipOf(ZipShape shape) {
  Bytes data;
  PutText(data, "Read me first.\r\n");
  if (shape.nested) {
    // The member is a stored ZIP; the outer archive is cut right after it, so that the inner
    // end record ends the file.
    ZipShape inner;
    inner.local = inner.central = StoredFields("INNER.TXT", data);
    // The inner archive is built with base 0, as if it began the file. Its end record therefore
    // puts its directory at 30 + 9 + 16 = 55, while behind the outer header of 39 bytes the
    // directory really lies at 94.
    data = OneMemberZip(data, inner);
    shape.local = shape.central = StoredFields("INNER.ZIP", data);
  }
  Bytes out = OneMemberZip(data, shape);
  // Keeps the outer local header and the member's bytes, and drops the outer entry and end record.
  if (shape.nested) out.resize(LocalHeader(shape.local, false).size() + data.size());
  out.resize(out.size() - shape.cut);
  out.insert(out.end(), shape.after.begin(), shape.after.end());
  return out;
}

struct ZipCase {
  const char* name;
  std::function<void(ZipShape&)> change;
  bool whole;
};

TEST(ReadZipDirectory, Table) {
  Bytes data;
  PutText(data, "Read me first.\r\n");
  const ZipFields good = StoredFields("README.TXT", data);
  // The padding rows fix the limits of what may follow an archive: a run of one value, 0x1A or 0,
  // passes at 100 and 1000 bytes, but 1024 bytes are refused, and so are two values mixed or other
  // bytes.
  const ZipCase cases[] = {
      {"whole", [](ZipShape&) {}, true},
      {"with a comment", [](ZipShape& z) { z.comment = "the comment"; }, true},
      {"with a data descriptor", [](ZipShape& z) { z.descriptor = true; }, true},
      {"truncated by one byte", [](ZipShape& z) { z.cut = 1; }, false},
      {"its comment cut", [](ZipShape& z) { z.comment = "the comment", z.cut = 3; }, false},
      {"bytes after its comment",
       [](ZipShape& z) {
         z.after = {'x', 'y'};
       },
       false},
      {"a transfer's padding after it", [](ZipShape& z) { z.after = Bytes(100, 0x1A); }, true},
      {"a transfer's zero padding after its comment",
       [](ZipShape& z) {
         z.comment = "the comment";
         z.after = Bytes(1000, 0);
       },
       true},
      {"padding of mixed bytes",
       [](ZipShape& z) {
         z.after = {0x1A, 0, 0x1A};
       },
       false},
      {"padding of a whole block and more", [](ZipShape& z) { z.after = Bytes(1024, 0x1A); },
       false},
      {"cut after a stored ZIP among its members", [](ZipShape& z) { z.nested = true; }, false},
      {"the names disagree", [](ZipShape& z) { z.central.name = "README.TXU"; }, false},
      {"the methods disagree", [](ZipShape& z) { z.central.method = 8; }, false},
      {"the CRCs disagree", [](ZipShape& z) { z.central.crc ^= 1; }, false},
      {"the packed sizes disagree", [](ZipShape& z) { z.local.packed += 1; }, false},
      {"the sizes disagree", [](ZipShape& z) { z.central.original += 1; }, false},
      {"the descriptor disagrees",
       [](ZipShape& z) {
         z.descriptor = true;
         z.local.crc ^= 1;
       },
       false},
  };
  for (const ZipCase& c : cases) {
    SCOPED_TRACE(c.name);
    ZipShape shape;
    // Both sides start out equal and right, so whatever the case changes next is the sole cause of
    // a refusal.
    shape.local = shape.central = good;
    c.change(shape);
    const int fd = FileOf(ZipOf(shape));
    std::vector<vxscan::ZipEntry> entries;
    const std::string problem = vxscan::ReadZipDirectory(fd, entries);
    close(fd);
    EXPECT_EQ(problem.empty(), c.whole) << problem;
    if (c.whole) {
      // Fatal, because the lines below index the first entry. They also show that a member with a
      // descriptor is reported with its true CRC and size, not with the zeros of its local header.
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].crc, good.crc);
      EXPECT_EQ(entries[0].original, good.original);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// LZH headers

// A level-0 or level-1 header (level 1 with one extended header, a file name that overrides
// the base header's) for a stored member, and the member.
Bytes LzhMember(unsigned level, const std::string& method, const Bytes& data) {
  // Its length is 1 + 13 + 2 = 16 bytes; at level 0 it stays empty and adds nothing to the sums
  // below.
  Bytes extended;  // level 1: one extended header, the file name, then no more
  if (level == 1) {
    Put8(extended, 0x01);
    PutText(extended, "LONG NAME.TXT");
    Put16(extended, 0);
  }
  const std::string name = "FILE.TXT";
  Bytes header;
  PutText(header, method);
  // At level 1 this size covers the extended headers as well as the data, 16 + 16 = 32 here,
  // whereas at level 0 it is the data's 16 alone. The next field is the original size and counts
  // just the data.
  Put32(header, static_cast<std::uint32_t>(data.size() + extended.size()));
  Put32(header, static_cast<std::uint32_t>(data.size()));
  Put32(header, 0x21210000);
  Put8(header, 0x20);
  Put8(header, level);
  Put8(header, static_cast<unsigned>(name.size()));
  PutText(header, name);
  Put16(header, 0);  // CRC-16 of the data, not checked here
  if (level == 1) {
    Put8(header, 'M');
    // The length of the first extended header; the 0 that closes `extended` is the same field for
    // the next one and ends the chain.
    Put16(header, static_cast<unsigned>(extended.size()));
  }
  Bytes out;
  // The size byte leaves out itself, the checksum byte and the extended headers: 30 at level 0, 33
  // at level 1.
  Put8(out, static_cast<unsigned>(header.size()));
  unsigned sum = 0;
  for (unsigned char b : header) sum += b;
  // The checksum is the sum of the same header bytes, cut to eight bits.
  Put8(out, sum & 0xFF);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), extended.begin(), extended.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

struct LzhCase {
  const char* name;
  Bytes bytes;
  bool whole;
};

TEST(LzhProblem, Table) {
  Bytes data;
  PutText(data, "Read me first.\r\n");
  const Bytes level0 = LzhMember(0, "-lh0-", data);
  const Bytes larc = LzhMember(0, "-lz4-", data);
  // An LHarc member followed by an LArc one. LArc's habit of writing no end mark excuses a file of
  // its own members, but not this mixture.
  Bytes two = level0;
  two.insert(two.end(), larc.begin(), larc.end());
  // The end mark is a single zero where the next header's size byte would be.
  const auto withEnd = [](Bytes b) {
    b.push_back(0);
    return b;
  };
  // Used with 5 and then an end mark, it leaves 12 bytes where the header promises 16, so the
  // final zero must not be mistaken for a proper end.
  const auto cut = [](Bytes b, std::size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  // Byte 8 of the level 0 member is the second byte of the packed size, behind the size byte, the
  // checksum and the five letters of the method. Flipping it turns 16 into 272 and leaves the
  // stored checksum one too low.
  const auto flip = [](Bytes b, std::size_t at) {
    b[at] ^= 1;
    return b;
  };
  const LzhCase cases[] = {
      {"level 0 with its end mark", withEnd(level0), true},
      {"level 1 with its end mark", withEnd(LzhMember(1, "-lh0-", data)), true},
      {"two members", withEnd(two), true},
      {"LArc writes no end mark", larc, true},
      {"level 0 without its end mark", level0, false},
      {"LHarc and LArc members without an end mark", two, false},
      {"cut in a member", withEnd(cut(level0, 5)), false},
      {"cut in a header", Bytes(level0.begin(), level0.begin() + 12), false},
      {"a header's checksum wrong", withEnd(flip(level0, 8)), false},
      {"no LZH at all", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}, false},
  };
  for (const LzhCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = FileOf(c.bytes);
    const std::string problem = vxscan::LzhProblem(fd);
    close(fd);
    EXPECT_EQ(problem.empty(), c.whole) << problem;
  }
}

// ---------------------------------------------------------------------------------------------
// The scanner's own scratch file failing: no verdict on the upload

struct ScratchCase {
  const char* name;
  const char* faults;  // the fault switch's rules while it reads
  vxscan::ReadStatus status;
  int handed;  // members handed to the scan
  // Reads made again after an interruption. A short write that is carried on does not count, as
  // its row expects 0.
  long retries;
};

TEST(ReadMembers, FaultsOfTheScratchFileAreNoVerdict) {
  Bytes data;
  PutText(data, "Read me first.\r\n");
  ZipShape shape;
  shape.local = shape.central = StoredFields("README.TXT", data);
  const Bytes zip = OneMemberZip(data, shape);
  const ScratchCase cases[] = {
      {"no fault", nullptr, vxscan::ReadStatus::kWhole, 1, 0},
      {"an interrupted read of the headers is made again", "sys-read=EINTR@1",
       vxscan::ReadStatus::kWhole, 1, 1},
      {"the scratch file cannot be emptied", "sys-truncate=EIO", vxscan::ReadStatus::kCannotScan, 0,
       0},
      {"no room for the member", "sys-write=ENOSPC", vxscan::ReadStatus::kCannotScan, 0, 0},
      {"a short write goes on", "sys-write=SHORT@1", vxscan::ReadStatus::kWhole, 1, 0},
  };
  for (const ScratchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = FileOf(zip);
    // FileOf left the position at the end; the reading is to start at the first byte.
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    const int scratch = memfd_create("member", MFD_CLOEXEC);
    ASSERT_GE(scratch, 0);
    int handed = 0;
    std::string bytes;
    // Switched on after the files are set up and off again right after the reading, so that the
    // rules strike ReadMembers and do not reach the next case.
    SysFaultsSetForTest(c.faults);
    const vxscan::ReadOutcome read = vxscan::ReadMembers(
        ArchiveKind::kZip, fd, scratch, 1u << 20, [&](const vxscan::MemberInfo&, std::string&) {
          ++handed;
          // The scratch file's length gives the member's size, and pread from offset 0 does not
          // depend on the position that lseek has just moved. A short read returns false, which
          // would turn the outcome into kFailed.
          bytes.assign(static_cast<std::size_t>(lseek(scratch, 0, SEEK_END)), '\0');
          return pread(scratch, bytes.data(), bytes.size(), 0) ==
                 static_cast<ssize_t>(bytes.size());
        });
    // Taken while the case's own rules are still in force.
    const long retries = SysRetriesForTest();
    SysFaultsSetForTest(nullptr);
    close(scratch);
    close(fd);
    EXPECT_EQ(read.status, c.status) << read.reason;
    EXPECT_EQ(handed, c.handed);
    EXPECT_EQ(retries, c.retries);
    // Where no member was handed over there are no bytes to compare.
    if (c.handed > 0) {
      EXPECT_EQ(bytes, std::string(data.begin(), data.end()));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// RAR headers the scanner cannot walk

// A RAR 4 whose main header says the headers are encrypted: after it come an 8-byte salt and the
// encrypted blocks, which are no blocks to walk (here bytes that, read as one, would claim 65535
// bytes and so a cut archive). That is no verdict: lsar decides (kUndecided), never "truncated".
TEST(ReadMembers, Rar4WithEncryptedHeadersIsLeftToTheFormatsTool) {
  Bytes bytes = Rar4(0x0080);
  // Read as a block laid out like the main header this would be a CRC of 0, the type 0x74, flags
  // of 0 and the size 0xFFFF. The whole file has 7 + 13 + 8 + 48 = 76 bytes, so such a block would
  // run far past its end.
  const Bytes salt = {0, 0, 0x74, 0, 0, 0xFF, 0xFF, 0x01};
  bytes.insert(bytes.end(), salt.begin(), salt.end());
  bytes.insert(bytes.end(), 48, 0x5A);
  const int fd = FileOf(bytes);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  const int scratch = memfd_create("member", MFD_CLOEXEC);
  ASSERT_GE(scratch, 0);
  int handed = 0;
  const vxscan::ReadOutcome read = vxscan::ReadMembers(
      ArchiveKind::kRar, fd, scratch, 1u << 20, [&](const vxscan::MemberInfo&, std::string&) {
        ++handed;
        return true;
      });
  close(scratch);
  close(fd);
  EXPECT_EQ(read.status, vxscan::ReadStatus::kUndecided) << read.reason;
  // The exact reason is compared because kUndecided has other causes too; this one shows that the
  // reading stopped at the headers.
  EXPECT_EQ(read.reason, "its headers cannot be walked");
  EXPECT_EQ(handed, 0);
}

}  // namespace
