// adapters/scan/archive_check.cpp - volume flags of ARJ, RAR and ZIP, and the in-process
// reading of ZIP, RAR and LZH members with libarchive.
#include "adapters/scan/archive_check.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/formats/archive_reader.h"
#include "adapters/formats/bytes.h"
#include "adapters/formats/checksums.h"
#include "adapters/formats/rar.h"
#include "adapters/scan/tool_members.h"
#include "adapters/scan/zip_directory.h"
#include "sysio/calls.h"

namespace vxscan {
namespace {

using Bytes = std::vector<unsigned char>;

// Up to `size` bytes at `offset`; fewer at the end of the file.
Bytes ReadAt(int fd, std::uint64_t offset, std::size_t size) {
  return vxformats::ReadAt<Bytes>(fd, offset, size);
}

std::uint32_t Little(const Bytes& b, std::size_t at, int width) {
  return vxformats::LittleEndian<std::uint32_t>(b, at, width);
}

std::uint64_t FileSize(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// ----------------------------------------------------------------------------------------------
// ARJ: the main header's flag 0x04 (VOLUME: another volume follows); a file header's 0x04 (the
// file goes on in the next volume) or 0x08 (EXTFILE: it began in the previous one).

std::string ArjVolume(int fd) {
  const std::uint64_t size = FileSize(fd);
  std::uint64_t at = 0;
  // The first header whose CRC holds (a self-extractor's stub may come first).
  const Bytes head = ReadAt(fd, 0, 65536 + 2608);
  bool found = false;
  for (std::size_t i = 0; i + 4 <= head.size(); ++i) {
    if (head[i] != 0x60 || head[i + 1] != 0xEA) continue;
    const std::size_t basic = Little(head, i + 2, 2);
    if (basic == 0 || basic > 2600 || i + 8 + basic > head.size()) continue;
    if (vxformats::Crc32(0, head.data() + i + 4, basic) == Little(head, i + 4 + basic, 4)) {
      at = i;
      found = true;
      break;
    }
  }
  if (!found) return {};
  for (bool main = true; at + 4 <= size; main = false) {
    const Bytes id = ReadAt(fd, at, 4);
    if (id.size() < 4 || id[0] != 0x60 || id[1] != 0xEA) return {};
    const std::size_t basicSize = Little(id, 2, 2);
    if (basicSize == 0) return {};  // the end of the archive
    const Bytes basic = ReadAt(fd, at + 4, basicSize);
    if (basic.size() < 16) return {};
    const unsigned flags = basic[4];
    if (main && (flags & 0x04) != 0) return "the archive goes on in another volume";
    if (!main && (flags & 0x0C) != 0) return "a member goes on in another volume";
    at += 4 + basicSize + 4;
    for (;;) {  // extended headers
      const Bytes extended = ReadAt(fd, at, 2);
      if (extended.size() < 2) return {};
      const std::size_t length = Little(extended, 0, 2);
      at += 2;
      if (length == 0) break;
      at += length + 4;
    }
    if (!main) at += Little(basic, 12, 4);  // the member's compressed bytes
  }
  return {};
}

// ----------------------------------------------------------------------------------------------
// RAR: the main archive header's volume flag (RAR 4: 0x0001 of the header flags; RAR 5: 0x0001
// of the archive flags).

std::string RarVolume(int fd) {
  return vxformats::RarIsVolume(fd, vxformats::FindRarStart(fd))
             ? "the archive is one volume of several"
             : std::string();
}

// ----------------------------------------------------------------------------------------------
// ZIP: the spanning signature at the start, or an end record (or ZIP64 locator) that counts
// more than one disk.

std::string ZipVolume(int fd) {
  const Bytes start = ReadAt(fd, 0, 4);
  // PK\x07\x08 begins a split or spanned archive; PK00 one that fitted into a single segment
  // after all, which is whole when its end record says so (below).
  if (start.size() == 4 && start[0] == 'P' && start[1] == 'K' && start[2] == 7 && start[3] == 8)
    return "the archive is one part of a split or spanned ZIP";
  const std::uint64_t size = FileSize(fd);
  const std::size_t span = static_cast<std::size_t>(size < 65557 ? size : 65557);
  const std::uint64_t from = size - span;
  const Bytes tail = ReadAt(fd, from, span);
  for (std::size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
    if (tail[i] != 'P' || tail[i + 1] != 'K' || tail[i + 2] != 5 || tail[i + 3] != 6) continue;
    const bool several = Little(tail, i + 4, 2) != 0 || Little(tail, i + 6, 2) != 0 ||
                         Little(tail, i + 8, 2) != Little(tail, i + 10, 2);
    if (several) return "the archive is one part of a split or spanned ZIP";
    if (i >= 20 && tail[i - 20] == 'P' && tail[i - 19] == 'K' && tail[i - 18] == 6 &&
        tail[i - 17] == 7 && Little(tail, i - 20 + 16, 4) > 1)
      return "the archive is one part of a split or spanned ZIP";
    return {};
  }
  return {};
}

// ----------------------------------------------------------------------------------------------
// libarchive

bool IsDriveLetter(const std::string& part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

bool FormatMatches(ArchiveKind kind, int format) {
  const int base = format & ARCHIVE_FORMAT_BASE_MASK;
  switch (kind) {
    case ArchiveKind::kZip:
      return base == ARCHIVE_FORMAT_ZIP;
    case ArchiveKind::kRar:
      return base == ARCHIVE_FORMAT_RAR || base == ARCHIVE_FORMAT_RAR_V5;
    case ArchiveKind::kLzh:
      return base == ARCHIVE_FORMAT_LHA;
    case ArchiveKind::kArj:
      return false;
  }
  return false;
}

const char* KindName(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return "ZIP";
    case ArchiveKind::kArj:
      return "ARJ";
    case ArchiveKind::kRar:
      return "RAR";
    case ArchiveKind::kLzh:
      return "LZH";
  }
  return "?";
}

// libarchive's reader of a ZIP, RAR or LZH (ReadMembers takes no ARJ to it).
vxformats::ArchiveFormat LibarchiveFormat(ArchiveKind kind) {
  return kind == ArchiveKind::kZip   ? vxformats::ArchiveFormat::kZip
         : kind == ArchiveKind::kRar ? vxformats::ArchiveFormat::kRar
                                     : vxformats::ArchiveFormat::kLzh;
}

std::string ErrorOf(archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unknown error";
}

// A ZIP as unzip would take it without a warning: it starts with a member's local header (after
// the single-segment marker PK00, when it has one).
std::string ZipShape(int fd) {
  Bytes start = ReadAt(fd, 0, 8);
  if (start.size() == 8 && start[0] == 'P' && start[1] == 'K' && start[2] == '0' && start[3] == '0')
    start.erase(start.begin(), start.begin() + 4);
  if (start.size() < 4) return "the file is too short to be a ZIP archive";
  if (start[0] == 'P' && start[1] == 'K' && start[2] == 5 && start[3] == 6)
    return "the archive holds no member";
  if (start[0] != 'P' || start[1] != 'K' || start[2] != 3 || start[3] != 4)
    return "the file does not begin with a ZIP member (bytes before the archive)";
  return {};
}

// Copies the current member's data to scratch; false and the reason when it does not read back.
bool CopyMember(archive* reader, int scratch, std::uint64_t& total, std::uint64_t limit,
                std::uint32_t& crc, ReadOutcome& outcome) {
  crc = 0;
  if (SysFtruncate(scratch, 0) != 0 || lseek(scratch, 0, SEEK_SET) != 0) {
    // The scanner's own scratch file: no verdict on the upload.
    outcome.status = ReadStatus::kCannotScan;
    outcome.reason = std::string("cannot write a member for the scan: ") + std::strerror(errno);
    return false;
  }
  static char buffer[1 << 16];
  for (;;) {
    const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      outcome.reason = "a member does not read back (" + ErrorOf(reader) + ")";
      return false;
    }
    crc = vxformats::Crc32(crc, buffer, static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
    if (total > limit) {
      outcome.status = ReadStatus::kCannotScan;
      outcome.reason =
          "its members hold more than the limit of " + std::to_string(limit) + " bytes";
      return false;
    }
    if (SysWriteAll(scratch, buffer, static_cast<std::size_t>(got)) != 0) {
      outcome.status = ReadStatus::kCannotScan;
      outcome.reason = std::string("cannot write a member for the scan: ") + std::strerror(errno);
      return false;
    }
  }
}

// One entry's checks; an empty result when it may be read.
std::string EntryProblem(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr || path[0] == '\0') return "a member has no readable name";
  if (PathLeavesArchive(path)) return "a member's path leads outside the archive's directory";
  const unsigned type = archive_entry_filetype(entry);
  if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr)
    return "the archive holds a link or device member";
  if (archive_entry_is_encrypted(entry))
    return "the archive holds an encrypted member, which cannot be scanned";
  return {};
}

}  // namespace

bool ParseArchiveKind(const std::string& name, ArchiveKind& kind) {
  if (name == "zip")
    kind = ArchiveKind::kZip;
  else if (name == "arj")
    kind = ArchiveKind::kArj;
  else if (name == "rar")
    kind = ArchiveKind::kRar;
  else if (name == "lzh")
    kind = ArchiveKind::kLzh;
  else
    return false;
  return true;
}

std::string VolumeProblem(ArchiveKind kind, int fd) {
  switch (kind) {
    case ArchiveKind::kArj:
      return ArjVolume(fd);
    case ArchiveKind::kRar:
      return RarVolume(fd);
    case ArchiveKind::kZip:
      return ZipVolume(fd);
    case ArchiveKind::kLzh:
      return {};  // LHA has no volumes
  }
  return {};
}

bool PathLeavesArchive(const std::string& path) {
  if (path[0] == '/' || path[0] == '\\' || IsDriveLetter(path)) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

ReadOutcome ReadMembers(ArchiveKind kind, int fd, int scratch, std::uint64_t limit,
                        const std::function<bool(const MemberInfo&, std::string&)>& member) {
  ReadOutcome outcome;
  if (kind == ArchiveKind::kArj) {
    // libarchive has no ARJ reader: the format's tool decides.
    outcome.status = ReadStatus::kUndecided;
    outcome.reason = "libarchive does not read it as a ARJ archive";
    return outcome;
  }
  if (kind == ArchiveKind::kZip) {
    outcome.reason = ZipShape(fd);
    if (!outcome.reason.empty()) return outcome;
    std::vector<ZipEntry> entries;
    const std::string problem = ReadZipDirectory(fd, entries);
    if (!problem.empty()) {
      outcome.reason = "the archive failed its integrity test (" + problem + ")";
      return outcome;
    }
    for (const ZipEntry& entry : entries) {
      if (entry.Directory() || entry.Encrypted() || LibarchiveDecodesZipMethod(entry.method))
        continue;
      outcome.status = ReadStatus::kUndecided;
      outcome.reason = "member " + entry.name + " is packed with method " +
                       std::to_string(entry.method) + ", which libarchive does not decode";
      return outcome;
    }
  }
  if (kind == ArchiveKind::kLzh) {
    // Every header (its checksum, its place) and the end mark, which libarchive does not ask for.
    outcome.reason = LzhProblem(fd);
    if (!outcome.reason.empty()) return outcome;
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    outcome.reason = "the archive cannot be read";
    return outcome;
  }
  // What libarchive reports from here on is no verdict of its own: the format's tool decides
  // (a ZIP's structure was checked above, and unzip decodes what libarchive does).
  bool opened = false;
  archive* reader = vxformats::OpenArchiveReader(LibarchiveFormat(kind), fd, opened,
                                                 vxformats::ZipReading::kDirectory);
  if (!opened) {
    outcome.status = ReadStatus::kUndecided;
    outcome.reason = std::string("libarchive does not read it as a ") + KindName(kind) +
                     " archive (" + ErrorOf(reader) + ")";
    archive_read_free(reader);
    return outcome;
  }
  // libarchive (3.6) does not verify the CRC of a stored RAR member, so the scanner does, for
  // every member whose header holds one.
  std::vector<vxformats::RarFileHeader> rarFiles;
  const vxformats::RarWalk walk = kind == ArchiveKind::kRar
                                      ? vxformats::ReadRarFileHeaders(fd, rarFiles)
                                      : vxformats::RarWalk::kWalked;
  if (walk != vxformats::RarWalk::kWalked) {
    outcome.status =
        walk == vxformats::RarWalk::kTruncated ? ReadStatus::kFailed : ReadStatus::kUndecided;
    outcome.reason = walk == vxformats::RarWalk::kTruncated
                         ? "the archive failed its integrity test (it is truncated)"
                         : "its headers cannot be walked";
    archive_read_free(reader);
    return outcome;
  }
  std::uint64_t total = 0;
  std::size_t index = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader, &entry);
    if (next == ARCHIVE_EOF) {
      outcome.status = ReadStatus::kWhole;
      break;
    }
    // A name libarchive cannot convert to this process's character set is no damage: names
    // are bytes, and the raw name is read all the same.
    const bool nameOnly = next == ARCHIVE_WARN && std::strstr(ErrorOf(reader).c_str(), "convert");
    if (next != ARCHIVE_OK && !nameOnly) {
      outcome.status = ReadStatus::kUndecided;
      outcome.reason = ErrorOf(reader);
      break;
    }
    if (!FormatMatches(kind, archive_format(reader))) {
      outcome.reason = std::string("the file is not a ") + KindName(kind) + " archive";
      break;
    }
    if (archive_entry_pathname(entry) == nullptr) {
      outcome.status = ReadStatus::kUndecided;
      outcome.reason = "libarchive gives no name for a member";
      break;
    }
    outcome.reason = EntryProblem(entry);
    if (!outcome.reason.empty()) break;
    const bool file = archive_entry_filetype(entry) == AE_IFREG;
    const vxformats::RarFileHeader* header = nullptr;
    if (kind == ArchiveKind::kRar) {
      if (index >= rarFiles.size() || rarFiles[index].directory == file) {
        outcome.reason =
            "the archive failed its integrity test (its members do not match its headers)";
        break;
      }
      header = &rarFiles[index++];
    }
    MemberInfo info;
    info.path = archive_entry_pathname(entry);
    info.directory = !file;
    info.hasMtime = archive_entry_mtime_is_set(entry) != 0;
    info.mtime = static_cast<long long>(archive_entry_mtime(entry));
    if (!file) {
      if (!member(info, outcome.reason)) break;
      continue;
    }
    std::uint32_t crc = 0;
    if (!CopyMember(reader, scratch, total, limit, crc, outcome)) {
      if (outcome.status == ReadStatus::kFailed &&
          outcome.reason.rfind("a member does not", 0) == 0)
        outcome.status = ReadStatus::kUndecided;
      break;
    }
    if (header != nullptr && header->has_crc && header->crc != crc) {
      outcome.status = ReadStatus::kUndecided;
      outcome.reason = "a member's CRC does not match its header";
      break;
    }
    if (!member(info, outcome.reason)) break;
  }
  archive_read_free(reader);
  return outcome;
}

}  // namespace vxscan
