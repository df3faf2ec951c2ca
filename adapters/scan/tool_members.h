// adapters/scan/tool_members.h - archives read by their format's own tool, one member at a
// time: every ARJ (arj), and the ZIPs (unzip) and LZHs (lhasa) libarchive cannot decode.
//
// The tool never sees the upload's members under their own names: the scanner walks the headers
// itself (ARJ: each header's CRC-32; ZIP: the central directory checked against the local
// headers; LZH: each header's checksum), copies one member's packed bytes alone, under a fixed
// name, into a one-member archive in an empty private directory, has the tool unpack that, and
// compares the size and the CRC of what came out with the member's header. The private
// directory is removed on every way out, also on SIGTERM, SIGINT, SIGHUP and SIGALRM (the tool is
// killed with its process group first).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "adapters/scan/archive_check.h"

namespace vxscan {

struct ToolContext {
  std::string upload;    // the upload's path, for the whole-archive test
  std::string workRoot;  // where the private directory is made
  int timeoutSeconds = 120;
};

// Tests the whole archive with its format's own tool (unzip -t, arj t, lhasa t, lsar -t) through
// a link of a fixed name in a private directory: kWhole, or kFailed and the tool's message.
ReadOutcome TestWithTool(ArchiveKind kind, const ToolContext& context);

// ReadMembers (archive_check.h) for ARJ, ZIP and LZH, by the tool. RAR is not read here.
ReadOutcome ReadMembersWithTool(
    ArchiveKind kind, int fd, int scratch, std::uint64_t limit, const ToolContext& context,
    const std::function<bool(const MemberInfo& member, std::string& reason)>& member);

// Empty when every header of the LZH open as fd reads (level 0, 1 or 2, each one's checksum
// right, its member's bytes inside the file) and the archive ends with its end mark; otherwise
// the reason (a damaged or truncated archive, or a header of a level not read here).
std::string LzhProblem(int fd);

}  // namespace vxscan
