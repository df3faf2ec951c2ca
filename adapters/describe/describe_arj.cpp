// adapters/describe/describe_arj.cpp - reads ARJ: the headers in-process, the chosen member's bytes
// unpacked by Debian's arj.
//
// libarchive has no ARJ reader, and unar's fails on some good archives (a member that packs to
// exactly its own size: "Attempted to read more data than was available"). arj itself selects
// members only by wildcard patterns, so it is never given the upload: the extractor walks the
// headers itself (each one's CRC-32 checked), copies the chosen member alone, under the fixed
// name MEMBER and as a plain binary DOS file, into a one-member archive in a private directory,
// and has arj unpack that; the bytes are then checked once more against the header's CRC-32.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/describe/describe.h"
#include "adapters/formats/arj.h"
#include "adapters/formats/checksums.h"
#include "adapters/formats/one_member.h"
#include "sysio/calls.h"

namespace describe {
namespace {

using vxformats::ArjHeader;
using vxformats::ArjRead;

constexpr std::size_t kMaxHeaders = 1u << 20;

// Writes the one-member archive PATH (under the target) for MEMBER of the upload FD.
bool WriteOneMember(int fd, const ArjHeader& member, const std::string& path) {
  const int out = SysOpenAt(TargetFd(), path.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const vxformats::OneMember one{vxformats::ArjOneMemberHeaders(member), vxformats::ArjEndMarker()};
  const bool ok = vxformats::CopyOneMember(fd, member.data_at, member.packed, one, out, CheckStop);
  return SysClose(out) == 0 && ok;
}

// The CRC-32 and size of the regular file PATH under the target (never through a link).
bool Measure(const std::string& path, std::uint32_t& crc, std::uint64_t& size) {
  const int fd = SysOpenAt(TargetFd(), path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) return false;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    SysClose(fd);
    return false;
  }
  static char buffer[65536];
  crc = 0;
  size = 0;
  for (;;) {
    const ssize_t n = SysRead(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    crc = vxformats::Crc32(crc, buffer, static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  SysClose(fd);
  return true;
}

std::string TooLargeText(const Job& job, const std::string& name) {
  return name + " in " + job.archive + " is larger than " + std::to_string(job.limit) +
         " bytes; not extracted";
}

// Unpacks MEMBER (for wanted name INDEX) through a one-member archive; PICK gets the outcome.
void TakeMember(const Job& job, int fd, const std::string& arj, const std::string& work,
                const ArjHeader& member, int index, Pick& pick) {
  const std::string number = std::to_string(index);
  const std::string one = work + "/one" + number + ".arj";
  const std::string out = work + "/out" + number;
  const std::string messages = work + "/arj" + number + ".txt";
  if (!WriteOneMember(fd, member, one) || mkdirat(TargetFd(), out.c_str(), 0700) != 0) {
    PickHostFault(pick, member.name + " in " + job.archive +
                            " could not be extracted: cannot write " + job.target + work);
    return;
  }
  const int message_fd = SysOpenAt(TargetFd(), messages.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (message_fd < 0) {
    PickHostFault(pick, "cannot write " + job.target + messages);
    return;
  }
  std::string directory = job.target;
  if (!directory.ends_with('/')) directory += '/';
  // -+: ARJ_SW in the environment changes nothing; -y: never a question; -i: no progress bar.
  const ToolRun run =
      RunTool({arj, "e", "-+", "-y", "-i", "one" + number + ".arj", "out" + number + "/"},
              directory + work, true, message_fd, job.timeout);
  if (!run.output.empty()) WriteAll(message_fd, run.output.data(), run.output.size());
  SysClose(message_fd);
  const std::string made = out + "/" + vxformats::kArjMemberName;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  if (run.status != 0 || !Measure(made, crc, size)) {
    PickFailed(pick, member.name + " in " + job.archive +
                         " could not be extracted: " + OneLine(TargetFd(), messages, run));
  } else if (size > job.limit) {
    PickTooLarge(pick, TooLargeText(job, member.name));
  } else if (crc != member.Crc() || size != member.Original()) {
    PickFailed(pick, member.name + " in " + job.archive +
                         " could not be extracted: its CRC-32 does not match");
  } else {
    PickStaged(pick, made);
  }
}

}  // namespace

void ReadArj(const Job& job, int fd) {
  const std::string arj = FindTool("arj");
  if (arj.empty()) {
    Warn("arj is not installed (Debian package: arj)");
    Finish(kStatusNoTool);
  }
  ArjHeader main;
  if (!vxformats::FindArjMainHeader(fd, main)) {
    Warn(job.archive + " is not a readable ARJ archive");
    Finish(kStatusDamaged);
  }
  struct stat info {};
  fstat(fd, &info);
  const std::uint64_t file_size = static_cast<std::uint64_t>(info.st_size);
  ArjHeader chosen[kWantedCount];
  Picks picks;
  bool damaged = false;
  std::uint64_t at = main.data_at;
  // Every header is read: a member nearer the root may come after the first of its name.
  for (std::size_t count = 0; count < kMaxHeaders; ++count) {
    CheckStop();
    ArjHeader header;
    const ArjRead read = vxformats::ReadArjHeader(fd, at, header);
    if (read == ArjRead::kEnd) break;
    if (read == ArjRead::kBad) {
      damaged = true;
      break;
    }
    at = header.data_at + header.packed;
    const unsigned type = header.Type();
    const int index = WantedIndex(BaseName(header.name));
    // Only a file (binary or text) can be a description: directories and labels are passed by.
    if (index < 0 || !job.wanted[index] ||
        (type != vxformats::kArjBinary && type != vxformats::kArjText))
      continue;
    Pick& pick = picks[index];
    if (pick.chosen && !Outranks(header.name, pick.path)) continue;
    pick = Pick{};
    pick.chosen = true;
    pick.path = header.name;
    chosen[index] = ArjHeader{};
    const unsigned flags = header.Flags();
    if ((flags & vxformats::kArjGarbled) != 0) {
      PickFailed(pick, header.name + " in " + job.archive + " is encrypted; not extracted");
    } else if ((flags & (vxformats::kArjVolume | vxformats::kArjExtFile)) != 0) {
      PickFailed(
          pick, header.name + " in " + job.archive + " continues in another volume; not extracted");
    } else if (header.Original() > job.limit) {
      PickTooLarge(pick, TooLargeText(job, header.name));
    } else if (at > file_size) {
      PickFailed(pick, header.name + " in " + job.archive +
                           " could not be extracted: the archive ends inside it");
      damaged = true;
      break;
    } else {
      chosen[index] = std::move(header);
    }
  }
  std::string work;
  for (int index = 0; index < kWantedCount; ++index) {
    if (chosen[index].basic.empty()) continue;
    if (work.empty() && !CreatePrivateDirectory(work)) {
      Warn("cannot make a work directory in " + job.target + ": " + std::strerror(errno));
      Finish(kStatusHostFault);
    }
    TakeMember(job, fd, arj, work, chosen[index], index, picks[index]);
  }
  SettlePicks(picks);
  if (damaged) {
    Warn(job.archive + " is damaged");
    NoteFailure();
  }
}

}  // namespace describe
