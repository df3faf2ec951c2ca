// adapters/scan/unpack.h - an archive's members written out for packing them again in
// another format (the conversion): a ZIP, RAR or LZH in-process, an ARJ (and a ZIP or LZH that
// libarchive cannot decode) one member at a time by its format's tool (tool_members.h).
#pragma once

#include <cstdint>
#include <string>

#include "adapters/scan/archive_check.h"
#include "adapters/scan/tool_members.h"

namespace vxscan {

enum class UnpackStatus { kDone, kFailed, kNotHere };

// Writes every member of the archive open as `fd` below the empty directory `target`, under its
// own path ('/' and '\' both separators), with its time stamp. No link is followed and nothing
// is replaced: kNotHere with a reason when two members share a path, or a member's path runs
// through another member's file. kFailed when the archive does not read back. A RAR libarchive
// cannot decode is kNotHere (the adapter unpacks it with unar).
UnpackStatus UnpackMembers(ArchiveKind kind, int fd, const std::string& target, std::uint64_t limit,
                           const ToolContext& tools, std::string& reason);

}  // namespace vxscan
