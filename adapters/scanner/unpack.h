// adapters/scanner/unpack.h - a ZIP, RAR or LZH archive's members written out, in-process, for
// packing them again in another format (the conversion).
#pragma once

#include <cstdint>
#include <string>

#include "adapters/scanner/archive_check.h"

namespace vxscan {

enum class UnpackStatus { kDone, kFailed, kNotHere };

// Writes every member of the archive open as `fd` below the empty directory `target`, under its
// own path ('/' and '\' both separators), with its time stamp. No link is followed and nothing
// is replaced: kNotHere with a reason when two members share a path, or a member's path runs
// through another member's file. kFailed when the archive does not read back.
UnpackStatus UnpackMembers(ArchiveKind kind, int fd, const std::string& target, std::uint64_t limit,
                           std::string& reason);

}  // namespace vxscan
