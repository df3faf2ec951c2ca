// adapters/scanner/archive_check_test.cpp - member paths that leave the archive, and the volume
// flags of ARJ, RAR and ZIP read from archive headers built here byte by byte.
#include "adapters/scanner/archive_check.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using vxscan::ArchiveKind;
using Bytes = std::vector<unsigned char>;

struct PathCase {
  const char* name;
  const char* path;
  bool leaves;
};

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
  out.push_back(static_cast<unsigned char>(v & 0xFF));
}
void Put16(Bytes& out, unsigned v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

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
  Bytes basic;
  Put8(basic, 30);
  Put8(basic, 11);
  Put8(basic, 1);
  Put8(basic, 0);
  Put8(basic, flags);
  Put8(basic, 0);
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
  Put8(basic, 0);
  Put8(basic, 0);
  Put8(out, 0x60);
  Put8(out, 0xEA);
  Put16(out, static_cast<unsigned>(basic.size()));
  out.insert(out.end(), basic.begin(), basic.end());
  Put32(out, Crc32(basic));
  Put16(out, 0);
  if (file) out.insert(out.end(), data, 'x');
}

Bytes Arj(unsigned mainFlags, unsigned firstFlags, unsigned secondFlags) {
  Bytes out;
  PutArj(out, mainFlags, false, 0);
  PutArj(out, firstFlags, true, 100);
  PutArj(out, secondFlags, true, 50);
  Put8(out, 0x60);
  Put8(out, 0xEA);
  Put16(out, 0);
  return out;
}

Bytes Rar4(unsigned archiveFlags) {
  Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  Put16(out, 0);  // header CRC (not checked here)
  Put8(out, 0x73);
  Put16(out, archiveFlags);
  Put16(out, 13);
  Put16(out, 0);
  Put32(out, 0);
  return out;
}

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
  Put32(out, 0);
  Put32(out, 0);
  Put16(out, 0);
  return out;
}

Bytes Zip64Locator(std::uint32_t disks) {
  Bytes out = {'P', 'K', 3, 4, 0, 0};
  Put32(out, 0x07064B50u);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, disks);
  return Zip(out, 0, 0, 1, 1);
}

std::string VolumeOf(ArchiveKind kind, const Bytes& bytes) {
  const int fd = memfd_create("archive", MFD_CLOEXEC);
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
  bool several;
};

TEST(VolumeProblem, Table) {
  const Bytes member = {'P', 'K', 3, 4, 'd', 'a', 't', 'a'};
  const VolumeCase cases[] = {
      {"ARJ, one volume (path flag only)", ArchiveKind::kArj, Arj(0x10, 0x10, 0x10), false},
      {"ARJ, first of several volumes", ArchiveKind::kArj, Arj(0x14, 0x10, 0x14), true},
      {"ARJ, a later volume: a member goes on", ArchiveKind::kArj, Arj(0x10, 0x10, 0x04), true},
      {"ARJ, the last volume: a member began before", ArchiveKind::kArj, Arj(0x10, 0x18, 0x10),
       true},
      {"ARJ behind a stub", ArchiveKind::kArj,
       [] {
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
      {"ZIP, one disk", ArchiveKind::kZip, Zip(member, 0, 0, 1, 1), false},
      {"ZIP, the last part of a split", ArchiveKind::kZip, Zip(member, 2, 2, 1, 1), true},
      {"ZIP, directory on another disk", ArchiveKind::kZip, Zip(member, 0, 1, 1, 1), true},
      {"ZIP, fewer entries here than in all", ArchiveKind::kZip, Zip(member, 0, 0, 1, 3), true},
      {"ZIP, the first part of a spanned set", ArchiveKind::kZip,
       Bytes{'P', 'K', 7, 8, 'P', 'K', 3, 4}, true},
      {"ZIP64 locator counting two disks", ArchiveKind::kZip, Zip64Locator(2), true},
      {"ZIP64 locator counting one disk", ArchiveKind::kZip, Zip64Locator(1), false},
      {"LZH has no volumes", ArchiveKind::kLzh, Bytes{0x20, 0, '-', 'l', 'h', '0', '-'}, false},
  };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!VolumeOf(c.kind, c.bytes).empty(), c.several);
  }
}

}  // namespace
