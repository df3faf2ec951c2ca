// adapters/formats/formats_test.cpp - the shared archive formats on bytes built here: the
// checksums against their published check values, the little-endian writer, the transfer
// padding, the one-member ZIP and LZH read back by libarchive, and the RAR 4 and RAR 5 header
// walk (whole, cut, encrypted, behind a stub, holding another RAR) and volume flags.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/formats/archive_reader.h"
#include "adapters/formats/bytes.h"
#include "adapters/formats/checksums.h"
#include "adapters/formats/one_member.h"
#include "adapters/formats/rar.h"
#include "sysio/faults.h"

namespace {

using vxformats::RarWalk;

// A file holding BYTES, at its start (closed by the caller).
int FileOf(const std::string& bytes) {
  // The file lives in memory and has no path, so closing the descriptor is the whole cleanup.
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);  // libarchive reads from the file's position
  return fd;
}

// The two expected values belong to the same text, so one row checks both checksums.
struct ChecksumCase {
  const char* data;
  std::uint32_t crc32;
  std::uint16_t crc16;
};

TEST(Checksums, PublishedCheckValuesWholeAndInPieces) {
  const ChecksumCase cases[] = {
      {"", 0x00000000u, 0x0000u},
      {"a", 0xE8B7BE43u, 0xE8C1u},
      {"123456789", 0xCBF43926u, 0xBB3Du},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0xFCDFu},
  };
  for (const ChecksumCase& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string data = c.data;
    EXPECT_EQ(vxformats::Crc32(0, data.data(), data.size()), c.crc32);
    EXPECT_EQ(vxformats::Crc16(0, data.data(), data.size()), c.crc16);
    // Continued over two pieces, split at every place.
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
      // The first and last cuts pass an empty piece to one of the two calls, which must hand the
      // running value on unchanged. For "a" the cuts are 0 and 1, so both calls see an empty piece
      // once.
      EXPECT_EQ(vxformats::Crc32(vxformats::Crc32(0, data.data(), cut), data.data() + cut,
                                 data.size() - cut),
                c.crc32)
          << "cut at " << cut;
      EXPECT_EQ(vxformats::Crc16(vxformats::Crc16(0, data.data(), cut), data.data() + cut,
                                 data.size() - cut),
                c.crc16)
          << "cut at " << cut;
    }
  }
}

// The expected bytes are a std::string built with an explicit length where the value is zero,
// since a plain literal would end at the zero byte and be empty.
struct PutCase {
  std::uint64_t value;
  int width;
  std::string bytes;
};

TEST(PutLe, LowBytesFirstAndReadBack) {
  const PutCase cases[] = {
      {0x00, 1, std::string(1, '\0')},
      {0x1234, 2, "\x34\x12"},
      {0x04034b50u, 4, "PK\x03\x04"},
      {0x1122334455667788ull, 4, "\x88\x77\x66\x55"},  // only the low bytes
      {0xFFFFFFFFu, 4, "\xFF\xFF\xFF\xFF"},
      {0x0102030405060708ull, 8, "\x08\x07\x06\x05\x04\x03\x02\x01"},
  };
  for (const PutCase& c : cases) {
    SCOPED_TRACE(c.value);
    // The leading "x" shows that PutLe appends and does not overwrite; it is also why the field is
    // read back from offset 1 below.
    std::string text = "x";
    vxformats::PutLe(text, c.value, c.width);
    EXPECT_EQ(text, "x" + c.bytes);
    // The same template is run on a vector of unsigned char, where the element type differs from
    // the string's char.
    std::vector<unsigned char> bytes;
    vxformats::PutLe(bytes, c.value, c.width);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    // Width 8 has a case of its own because shifting a 64-bit value by 64 is undefined. For width
    // 4 the mask is 0xFFFFFFFF, so 0x1122334455667788 is expected back as 0x55667788.
    const std::uint64_t mask =
        c.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * c.width)) - 1;
    EXPECT_EQ(vxformats::LittleEndian<std::uint64_t>(text, 1, c.width), c.value & mask);
  }
}

// The offset is where the archive's own data ends, and so where padding would begin.
struct PaddingCase {
  const char* name;
  std::string bytes;
  std::uint64_t at;
  bool padding;
};

// The body is 4 bytes, so offset 4 is its end. 1019 zero bytes after it pass and 1024 SUB bytes do
// not, as the limit is fewer than 1024. From offset 2 the first byte is 'T', which is neither SUB
// nor zero, and with nothing after the body there is no padding to find.
TEST(TransferPaddingToEnd, Table) {
  const std::string body = "DATA";
  const PaddingCase cases[] = {
      {"SUB to the end", body + std::string(100, '\x1A'), 4, true},
      {"zero to the end", body + std::string(1019, '\0'), 4, true},
      {"one SUB", body + "\x1A", 4, true},
      {"nothing after it", body, 4, false},
      {"a whole block of 1024", body + std::string(1024, '\x1A'), 4, false},
      {"mixed SUB and zero", body + std::string(10, '\x1A') + std::string(10, '\0'), 4, false},
      {"another byte", body + std::string(10, ' '), 4, false},
      {"from inside the data", body + std::string(10, '\x1A'), 2, false},
  };
  for (const PaddingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = FileOf(c.bytes);
    EXPECT_EQ(vxformats::TransferPaddingToEnd(fd, c.at), c.padding);
    close(fd);
  }
}

// What libarchive reads from the archive BYTES: each member's name and bytes.
std::vector<std::pair<std::string, std::string>> ReadBack(vxformats::ArchiveFormat format,
                                                          const std::string& bytes) {
  // Members are collected in archive order, so callers can compare them by index.
  std::vector<std::pair<std::string, std::string>> members;
  const int fd = FileOf(bytes);
  bool opened = false;
  archive* reader = vxformats::OpenArchiveReader(format, fd, opened);
  EXPECT_TRUE(opened) << archive_error_string(reader);
  archive_entry* entry = nullptr;
  int next = ARCHIVE_OK;
  // If opening failed, the loop is skipped and next stays ARCHIVE_OK, so the check for ARCHIVE_EOF
  // below fails as well. A mere warning on a header also ends the loop and fails there.
  while (opened && (next = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
    std::string data;
    char buffer[256];
    la_ssize_t got = 0;
    // archive_read_data returns 0 at the end of a member and a negative value on an error, which
    // is why got is checked after the loop. The 256-byte buffer only sets the size of a piece, as
    // the data is appended.
    while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0)
      data.append(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(got, 0) << archive_error_string(reader);
    members.emplace_back(archive_entry_pathname(entry), data);
  }
  EXPECT_EQ(next, ARCHIVE_EOF) << archive_error_string(reader);
  // The reader goes last but one: its error string is used in the check above, and it reads
  // through fd, which libarchive leaves for close.
  archive_read_free(reader);
  close(fd);
  return members;
}

struct OneMemberCase {
  const char* name;
  std::string data;
};

// The data is stored without compression, so packed and original sizes are equal and the plain
// bytes can stand between head and tail as they are. The empty row checks that a member of size 0
// is still listed.
TEST(OneMember, ZipAndLzhOfStoredBytesReadBackByLibarchive) {
  const OneMemberCase cases[] = {
      {"some text", "FILE_ID.DIZ of a board\r\n"},
      {"one byte", "x"},
      {"no bytes", ""},
      {"binary", std::string("\0\x01\xFF\x1A\r\n", 6)},
  };
  for (const OneMemberCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t crc32 = vxformats::Crc32(0, c.data.data(), c.data.size());
    vxformats::ZipMemberFields fields;
    // Of 0x0807 the written header keeps 0x0006, seen as the bytes 06 00 in the check of the head
    // below.
    fields.flags = 0x0807;  // encryption, descriptor and UTF-8 dropped; 0x06 kept
    // Only the low byte 0x14, which is version 2.0, is expected in the written header; the 0x03
    // above it is not.
    fields.version_needed = 0x0314;
    fields.method = 0;  // stored
    fields.dos_time = 0x5A215C00u;
    fields.crc = crc32;
    fields.packed = fields.original = c.data.size();
    const vxformats::OneMember zip = vxformats::ZipOneMember(fields);
    // These ten bytes are the signature (4), the version needed (2), the flags (2) and the method
    // (2).
    EXPECT_EQ(zip.head.substr(0, 10), std::string("PK\x03\x04\x14\x00\x06\x00\x00\x00", 10));
    // A local header has 30 fixed bytes before the 6-character name. The tail is a central
    // directory entry of 46 bytes plus the same name, then the 22-byte end record.
    EXPECT_EQ(zip.head.size(), 30u + 6u);
    EXPECT_EQ(zip.tail.size(), 46u + 6u + 22u);
    const auto zip_members = ReadBack(vxformats::ArchiveFormat::kZip, zip.head + c.data + zip.tail);
    // An ASSERT, because the next lines index the first member and would read past an empty
    // vector.
    ASSERT_EQ(zip_members.size(), 1u);
    EXPECT_EQ(zip_members[0].first, vxformats::kZipMemberName);
    EXPECT_EQ(zip_members[0].second, c.data);

    const std::uint16_t crc16 = vxformats::Crc16(0, c.data.data(), c.data.size());
    const vxformats::OneMember lzh =
        vxformats::LzhOneMember("-lh0-", c.data.size(), c.data.size(), crc16);
    // The expected head is 22 bytes up to the name, 6 for the name and 2 for the CRC-16. The
    // single zero byte of the tail stands where the next header's size would be and ends the
    // archive.
    EXPECT_EQ(lzh.head.size(), 22u + 6u + 2u);
    EXPECT_EQ(lzh.tail, std::string(1, '\0'));
    const auto lzh_members = ReadBack(vxformats::ArchiveFormat::kLzh, lzh.head + c.data + lzh.tail);
    ASSERT_EQ(lzh_members.size(), 1u);
    EXPECT_EQ(lzh_members[0].first, vxformats::kLzhMemberName);
    EXPECT_EQ(lzh_members[0].second, c.data);
  }
}

// The offset and size are those the caller would have taken from a header in the upload; they may
// reach past its end.
struct CopyCase {
  const char* name;
  std::uint64_t at;
  std::uint64_t packed;
  const char* faults;  // the fault switch's rules while it copies; nullptr: none
  bool copied;
};

// The member's packed bytes between the head and the tail, through sysio's calls.
TEST(OneMember, CopiedBetweenItsHeadAndTail) {
  // The upload is 70004 bytes: 4 of stub and 70000 of letters. Offset 4 skips the stub, and 60000
  // + 20000 runs past the end, so that copy must fail. The letters repeat every 26 bytes, so a
  // piece lost, doubled or shifted by another distance shows in the comparison.
  std::string upload = "STUB";
  for (int i = 0; i < 70000; ++i) upload += static_cast<char>('a' + i % 26);
  const vxformats::OneMember one{"HEAD", "TAIL"};
  const CopyCase cases[] = {
      {"a few bytes", 4, 10, nullptr, true},
      {"more than one piece", 4, 69000, nullptr, true},
      {"none", 4, 0, nullptr, true},
      {"an interrupted read is made again", 4, 69000, "sys-read=EINTR@1", true},
      {"a short write goes on", 4, 100, "sys-write=SHORT@2", true},
      {"the upload ends inside the member", 60000, 20000, nullptr, false},
      {"a read fails", 4, 69000, "sys-read=EIO@2", false},
      {"a write fails", 4, 10, "sys-write=ENOSPC@3", false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int from = FileOf(upload);
    const int to = memfd_create("one", MFD_CLOEXEC);
    ASSERT_GE(to, 0);
    // The rules are in force for the copy alone. They are cleared before the checks, so an ASSERT
    // that leaves the test early cannot carry them into a later one.
    SysFaultsSetForTest(c.faults);
    const bool copied = vxformats::CopyOneMember(from, c.at, c.packed, one, to);
    SysFaultsSetForTest(nullptr);
    EXPECT_EQ(copied, c.copied);
    // What a failed copy leaves in the target is not checked; the result alone tells the caller
    // that it is no archive.
    if (c.copied) {
      // The buffer takes the file's real size, so surplus bytes after the tail would show too.
      // pread is given its own offset, so it does not matter that lseek left the position at the
      // end.
      std::string written(static_cast<std::size_t>(lseek(to, 0, SEEK_END)), '\0');
      ASSERT_EQ(pread(to, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
      EXPECT_EQ(written, "HEAD" + upload.substr(c.at, c.packed) + "TAIL");
    }
    close(to);
    close(from);
  }
}

// ---------------------------------------------------------------------------------------------
// RAR archives, byte by byte (the walk reads no header CRC, so they are left zero).

const std::string kRar4Signature("Rar!\x1A\x07\x00", 7);
// The explicit length keeps the final zero byte, which a plain literal would lose. The two
// signatures agree in their first six bytes and differ in the seventh, 0x00 against 0x01.
const std::string kRar5Signature("Rar!\x1A\x07\x01\x00", 8);

// The block is 2 bytes of CRC, the type, 2 of flags, 2 of size and 6 reserved: 13, the size it
// states. With the 7-byte signature the first file block starts at offset 20, on which the cut
// cases in the table rely.
std::string Rar4Main(unsigned flags) {
  std::string out(2, '\0');
  out += '\x73';
  vxformats::PutLe(out, flags, 2);
  vxformats::PutLe(out, 13, 2);
  out += std::string(6, '\0');
  return out;
}

// The CRC is written as given and need not match the data, as the walk reports the stored value.
struct Rar4File {
  std::string name;
  std::string data;
  std::uint32_t crc = 0;
  unsigned flags = 0;  // 0xE0: a directory; 0x0100: large (the high sizes follow)
};

// The fixed fields add up to 32 bytes. Flag 0x0100 adds two 4-byte high halves of the sizes, which
// makes 40 and puts them between the attributes and the name. The size field counts header and
// name but not the data.
std::string Rar4FileBlock(const Rar4File& file) {
  const bool large = (file.flags & 0x0100u) != 0;
  std::string out(2, '\0');
  out += '\x74';
  // Flag 0x8000 says that data follows the header, so a reader must step over the packed size as
  // well as the header size.
  vxformats::PutLe(out, file.flags | 0x8000u, 2);
  vxformats::PutLe(out, (large ? 40 : 32) + file.name.size(), 2);
  vxformats::PutLe(out, file.data.size(), 4);
  vxformats::PutLe(out, file.data.size(), 4);
  out += '\0';  // MS-DOS
  vxformats::PutLe(out, file.crc, 4);
  vxformats::PutLe(out, 0x5A215C00u, 4);
  out += '\x14';  // version 2.0
  out += '\x30';  // stored
  vxformats::PutLe(out, file.name.size(), 2);
  vxformats::PutLe(out, 0x20, 4);
  if (large) out += std::string(8, '\0');
  return out + file.name + file.data;
}

std::string Rar4End() {
  // Two CRC bytes, type 0x7B, flags 0x4000 and size 7, which is this block's whole length.
  return std::string("\0\0\x7B\0\x40\x07\0", 7);
}

// A variable-length integer of RAR 5.
std::string Vint(std::uint64_t value) {
  // Seven bits go into a byte, lowest first, and the top bit says that more follow: 300 becomes AC
  // 02. The loop tests at its end so that 0 still gives one byte.
  std::string out;
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value != 0);
  return out;
}

// A RAR 5 header: CRC, size, then BODY (from the type on).
std::string Rar5Header(const std::string& body) {
  // The size counts neither the CRC nor itself. A 3-byte body therefore gives a header of 4 + 1 +
  // 3 = 8 bytes.
  return std::string(4, '\0') + Vint(body.size()) + body;
}

std::string Rar5Main(unsigned archive_flags) {
  // Type 1, no header flags, then the archive flags, where 0x0001 marks a volume.
  return Rar5Header(Vint(1) + Vint(0) + Vint(archive_flags));
}

// Unlike in RAR 4, the CRC-32 is an optional field here, so has_crc decides whether it is written
// at all.
struct Rar5File {
  std::string name;
  std::string data;
  std::uint32_t crc = 0;
  bool has_crc = true;
  bool directory = false;
};

std::string Rar5FileHeader(const Rar5File& file) {
  // Header flag 0x02 says that a data area follows and makes its size the next field. The data
  // comes after the header and is not part of the header's own size.
  std::string body = Vint(2) + Vint(0x02) + Vint(file.data.size());
  // File flag 0x01 marks a directory and 0x04 a CRC-32. The CRC's four bytes must be present
  // exactly when 0x04 is set, or the fields after them, the name among them, would be read from
  // the wrong place.
  const unsigned flags = (file.directory ? 0x01u : 0u) | (file.has_crc ? 0x04u : 0u);
  body += Vint(flags) + Vint(file.data.size()) + Vint(0x20);
  if (file.has_crc) vxformats::PutLe(body, file.crc, 4);
  body += Vint(0) + Vint(0) + Vint(file.name.size()) + file.name;
  return Rar5Header(body) + file.data;
}

std::string Rar5End() {
  return Rar5Header(Vint(5) + Vint(0) + Vint(0));
}

// The files are those the walk must have listed by the time it stops, so a cut archive can still
// expect some.
struct RarCase {
  const char* name;
  std::string bytes;
  RarWalk walk;
  std::vector<vxformats::RarFileHeader> files;  // name, directory, has_crc, crc
  bool volume;
};

const vxformats::RarFileHeader kDiz{"FILE_ID.DIZ", false, true, 0x11223344u};
const vxformats::RarFileHeader kSdi{"DESC.SDI", false, true, 0xCAFEF00Du};

// END false leaves out the end block, and MAIN is the main header's flags: 0x0001 makes the
// archive a volume.
std::string Rar4Of(const std::vector<Rar4File>& files, bool end = true, unsigned main = 0) {
  std::string out = kRar4Signature + Rar4Main(main);
  for (const Rar4File& file : files) out += Rar4FileBlock(file);
  return end ? out + Rar4End() : out;
}

std::string Rar5Of(const std::vector<Rar5File>& files, bool end = true, unsigned main = 0) {
  std::string out = kRar5Signature + Rar5Main(main);
  for (const Rar5File& file : files) out += Rar5FileHeader(file);
  return end ? out + Rar5End() : out;
}

TEST(RarHeaders, Table) {
  const Rar4File diz4{"FILE_ID.DIZ", "diz bytes", 0x11223344u, 0};
  const Rar4File sdi4{"DESC.SDI", "sdi", 0xCAFEF00Du, 0};
  const Rar5File diz5{"FILE_ID.DIZ", "diz bytes", 0x11223344u, true, false};
  const Rar5File sdi5{"DESC.SDI", "sdi", 0xCAFEF00Du, true, false};
  // These two whole archives are also the source of the cut and stub rows below.
  const std::string rar4 = Rar4Of({diz4, sdi4});
  const std::string rar5 = Rar5Of({diz5, sdi5});
  // After a main header that says the headers are encrypted come an 8-byte salt and the
  // encrypted blocks: bytes that, read as a block, would claim 65535 bytes (a cut archive).
  const std::string encrypted4 = kRar4Signature + Rar4Main(0x0080) +
                                 std::string("\0\0\x74\0\0\xFF\xFF\x01", 8) +
                                 std::string(48, '\x5A');
  // The cut at 20 + 32 + 11 + 4 keeps the signature, the main header, the first file's fixed
  // fields, its name and 4 of its 9 data bytes: the file is listed, yet the walk is truncated. The
  // cut at 20 + 20 ends inside the header, so nothing is listed. A missing end block is accepted
  // in RAR 4 but counts as truncated in RAR 5.
  const RarCase cases[] = {
      {"RAR 4, two files", rar4, RarWalk::kWalked, {kDiz, kSdi}, false},
      {"RAR 4, a directory has no CRC",
       Rar4Of({{"DOCS", "", 0x99u, 0xE0u}, diz4}),
       RarWalk::kWalked,
       {{"DOCS", true, false, 0x99u}, kDiz},
       false},
      {"RAR 4, a large file's sizes",
       Rar4Of({{"FILE_ID.DIZ", "diz bytes", 0x11223344u, 0x0100u}}),
       RarWalk::kWalked,
       {kDiz},
       false},
      {"RAR 4, the plain name before a Unicode one",
       Rar4Of({{std::string("FILE_ID.DIZ\0F\0I", 15), "diz bytes", 0x11223344u, 0x0200u}}),
       RarWalk::kWalked,
       {kDiz},
       false},
      {"RAR 4, an old version without an end block",
       Rar4Of({diz4, sdi4}, false),
       RarWalk::kWalked,
       {kDiz, kSdi},
       false},
      {"RAR 4, padded by a transfer",
       Rar4Of({diz4}, false) + std::string(100, '\x1A'),
       RarWalk::kWalked,
       {kDiz},
       false},
      {"RAR 4, cut in a member's bytes",
       rar4.substr(0, 20 + 32 + 11 + 4),
       RarWalk::kTruncated,
       {kDiz},
       false},
      {"RAR 4, cut in a header", rar4.substr(0, 20 + 20), RarWalk::kTruncated, {}, false},
      // The main header's flag 0x0080: nothing after it can be read as a header; the salt is
      // no block, and the archive is not cut.
      {"RAR 4, headers encrypted", encrypted4, RarWalk::kUnknown, {}, false},
      {"RAR 4, a volume", Rar4Of({diz4}, true, 0x0001), RarWalk::kWalked, {kDiz}, true},
      {"RAR 4, behind a stub", std::string(300, 'M') + rar4, RarWalk::kWalked, {kDiz, kSdi}, false},
      // The archive's own signature is the first: a RAR 5 volume stored in it is a member.
      {"RAR 4 holding a RAR 5 volume",
       Rar4Of({{"INNER.RAR", Rar5Of({diz5}, true, 0x0001), 0x55u, 0}}),
       RarWalk::kWalked,
       {{"INNER.RAR", false, true, 0x55u}},
       false},
      {"RAR 5, two files", rar5, RarWalk::kWalked, {kDiz, kSdi}, false},
      {"RAR 5, a directory and a file without CRC-32",
       Rar5Of({{"DOCS", "", 0, false, true}, {"FILE_ID.DIZ", "x", 0, false, false}}),
       RarWalk::kWalked,
       {{"DOCS", true, false, 0}, {"FILE_ID.DIZ", false, false, 0}},
       false},
      {"RAR 5, no end block", Rar5Of({diz5}, false), RarWalk::kTruncated, {kDiz}, false},
      {"RAR 5, cut in a member's bytes",
       rar5.substr(0, rar5.find("diz bytes") + 3),
       RarWalk::kTruncated,
       {kDiz},
       false},
      {"RAR 5, headers encrypted",
       kRar5Signature + Rar5Header(Vint(4) + Vint(0) + Vint(0) + Vint(0)) + std::string(64, '\x5A'),
       RarWalk::kUnknown,
       {},
       false},
      {"RAR 5, a volume", Rar5Of({diz5}, true, 0x0001), RarWalk::kWalked, {kDiz}, true},
      {"RAR 5 holding a RAR 4 volume",
       Rar5Of({{"INNER.RAR", Rar4Of({diz4}, true, 0x0001), 0x66u, true, false}}),
       RarWalk::kWalked,
       {{"INNER.RAR", false, true, 0x66u}},
       false},
      {"not a RAR", "PK\x03\x04 and more", RarWalk::kUnknown, {}, false},
  };
  for (const RarCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = FileOf(c.bytes);
    std::vector<vxformats::RarFileHeader> files;
    EXPECT_EQ(vxformats::ReadRarFileHeaders(fd, files), c.walk);
    // The sizes must agree before the loop indexes both lists by the same number.
    ASSERT_EQ(files.size(), c.files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].name, c.files[i].name) << i;
      EXPECT_EQ(files[i].directory, c.files[i].directory) << i;
      EXPECT_EQ(files[i].has_crc, c.files[i].has_crc) << i;
      // Without a CRC the field means nothing, so it is not compared: the RAR 4 directory row
      // stores 0x99 there.
      if (c.files[i].has_crc) {
        EXPECT_EQ(files[i].crc, c.files[i].crc) << i;
      }
    }
    // The flags are looked up from the archive's own start, which is offset 300 in the stub row.
    // The rows that hold another RAR's volume expect false, since the inner archive's flags must
    // not count for the outer one.
    EXPECT_EQ(vxformats::RarIsVolume(fd, vxformats::FindRarStart(fd)), c.volume);
    close(fd);
  }
}

}  // namespace
