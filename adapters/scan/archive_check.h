// adapters/scan/archive_check.h - what the scanner checks in an archive itself: that it is
// one whole volume, and (ZIP, RAR 4/5, LZH, read with libarchive) that every member reads back
// with a good checksum, stays inside the archive's directory, is a plain file or directory and
// is not encrypted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vxscan {

enum class ArchiveKind { kZip, kArj, kRar, kLzh };

// zip, arj, rar or lzh; false for anything else.
bool ParseArchiveKind(const std::string& name, ArchiveKind& kind);

// Empty when the archive stands alone; otherwise why it belongs to a set of volumes (an ARJ
// with the volume flag or a file continued from or into another volume, a RAR volume, a split
// or spanned ZIP). Reads the open file with pread; a file too damaged to tell is left to the
// integrity test.
std::string VolumeProblem(ArchiveKind kind, int fd);

// True when a member's path, '/' and '\' both taken as separators, is absolute, starts with a
// drive letter or climbs out with "..".
bool PathLeavesArchive(const std::string& path);

// kUndecided: libarchive cannot tell (a method or a header it does not read, a name it cannot
// convert, an error it reports while the format's own tool may read the archive); the reason
// says what it met, and the format's tool decides.
// kCannotScan: no verdict on the upload, the scan cannot be made (more member bytes than the
// limit, no room for a member, a tool that is missing or cannot run).
enum class ReadStatus { kWhole, kFailed, kCannotScan, kUndecided };

struct ReadOutcome {
  ReadStatus status = ReadStatus::kFailed;
  std::string reason;  // for every status but kWhole
};

struct MemberInfo {
  std::string path;  // as the archive names it (checked: it stays inside)
  bool directory = false;
  long long mtime = 0;  // seconds since 1970
  bool hasMtime = false;
};

// Reads every member of a ZIP, RAR or LZH archive in-process. Each file member's bytes are
// written to `scratch` (a descriptor the caller owns, emptied first) and handed to `member`
// once its checksum has been verified; a directory member is handed over as it comes. `member`
// returning false stops the reading (kFailed, its reason kept). More than `limit` bytes of
// members give kCannotScan. A ZIP's central directory is checked first against its end record and
// its local headers (zip_directory.h); a ZIP with a member of a method libarchive does not decode
// is kUndecided at once, before any member is handed over.
ReadOutcome ReadMembers(
    ArchiveKind kind, int fd, int scratch, std::uint64_t limit,
    const std::function<bool(const MemberInfo& member, std::string& reason)>& member);

}  // namespace vxscan
