// fuzz/archive_headers_fuzz.cpp - fuzzes the scanner's readers of archive headers.
//
// Input: the bytes of an upload, the first byte choosing how it is read (ZIP, ARJ, RAR, LZH).
// Every reader must end with a defined outcome on any bytes: the volume flags; a ZIP's central
// directory against its end record and local headers (an entry it finds whole has its bytes
// inside the file, before the directory); the LZH and RAR header walks; the transfer padding; and
// the in-process reading by libarchive, which hands over no more member bytes than its limit and no
// member whose path leaves the archive.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adapters/formats/bytes.h"
#include "adapters/formats/rar.h"
#include "adapters/scan/archive_check.h"
#include "adapters/scan/tool_members.h"
#include "adapters/scan/zip_directory.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::uint64_t kLimit = 1u << 20;

int FileOf(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("upload", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, data + done, size - done);
    FUZZ_CHECK(put > 0, "write");
    done += static_cast<std::size_t>(put);
  }
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  static const vxscan::ArchiveKind kinds[] = {vxscan::ArchiveKind::kZip, vxscan::ArchiveKind::kArj,
                                              vxscan::ArchiveKind::kRar, vxscan::ArchiveKind::kLzh};
  const vxscan::ArchiveKind kind = kinds[data[0] % 4];
  const int fd = FileOf(data + 1, size - 1);
  const std::uint64_t fileSize = size - 1;

  (void)vxscan::VolumeProblem(kind, fd);
  (void)vxformats::TransferPaddingToEnd(fd, fileSize / 2);

  std::vector<vxscan::ZipEntry> entries;
  if (vxscan::ReadZipDirectory(fd, entries).empty()) {
    for (const vxscan::ZipEntry& entry : entries) {
      FUZZ_CHECK(entry.dataAt <= fileSize && entry.packed <= fileSize - entry.dataAt,
                 "a whole directory's member lies outside the file: " + entry.name);
    }
  }
  (void)vxscan::LzhProblem(fd);

  // Every RAR file header takes more than six bytes of the file.
  std::vector<vxformats::RarFileHeader> rarFiles;
  (void)vxformats::ReadRarFileHeaders(fd, rarFiles);
  FUZZ_CHECK(rarFiles.size() <= fileSize / 6, "more RAR file headers than the file holds");

  if (kind != vxscan::ArchiveKind::kArj) {
    const int scratch = memfd_create("member", MFD_CLOEXEC);
    FUZZ_CHECK(scratch >= 0, "memfd_create");
    std::uint64_t handed = 0;
    const vxscan::ReadOutcome read = vxscan::ReadMembers(
        kind, fd, scratch, kLimit, [&](const vxscan::MemberInfo& member, std::string&) {
          FUZZ_CHECK(!vxscan::PathLeavesArchive(member.path),
                     "a member leaving the archive was handed over: " + member.path);
          if (!member.directory) handed += static_cast<std::uint64_t>(lseek(scratch, 0, SEEK_END));
          return true;
        });
    FUZZ_CHECK(handed <= kLimit, "more member bytes than the limit were handed over");
    FUZZ_CHECK(read.status == vxscan::ReadStatus::kWhole || !read.reason.empty(),
               "a reading that failed gives no reason");
    close(scratch);
  }
  close(fd);
  return 0;
}
