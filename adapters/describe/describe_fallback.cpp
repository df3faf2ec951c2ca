// adapters/describe/describe_fallback.cpp - the description files of what libarchive cannot decode,
// pulled out by the format's own tool.
//
// libarchive 3.6 does not decode LZH -lh1- (LHarc 1.x), -lh4-, LArc -lz5-/-lzs-, nor ZIP implode,
// shrink and Deflate64, nor RAR 1.5 and 2.0, and it refuses LZH headers written by other systems
// (Amiga, OS/2, OS-9); the format's own tool reads them. No tool is ever given the upload with its
// members under their own names: for ZIP and LZH the extractor reads the headers itself, copies
// the chosen member's packed bytes alone, under the fixed name MEMBER (LZH: member), into a
// one-member archive in a private directory in the target, and has unzip (else 7-Zip) or lhasa
// unpack that into an empty directory there; a RAR, whose members may depend on the ones before
// them (solid archives), is listed by lsar and its chosen member unpacked by unar by its index,
// from a link of a fixed name to the open upload, into an empty directory. The size and the CRC
// of what came out are checked against the header; the tool's file size is bounded by the limit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapters/describe/describe.h"
#include "adapters/describe/describe_headers.h"
#include "adapters/formats/checksums.h"
#include "adapters/formats/one_member.h"
#include "sysio/calls.h"

namespace describe {
namespace {

// ---------------------------------------------------------------- the private directory

struct Work {
  std::string dir;   // relative to the target; empty until made
  std::string full;  // the target's path and DIR, for the tools
};

bool MakeWork(const Job& job, Work& work, Pick& pick) {
  if (!work.dir.empty()) return true;
  if (!CreatePrivateDirectory(work.dir)) {
    PickHostFault(pick,
                  "cannot make a work directory in " + job.target + ": " + std::strerror(errno));
    work.dir.clear();
    return false;
  }
  work.full = job.target;
  if (!work.full.ends_with('/')) work.full += '/';
  work.full += work.dir;
  return true;
}

// Runs the tool with the size of the files it writes bounded (a member that says it is small
// but unpacks to more cannot fill the disk); messages go to the file NAME in the work directory.
ToolRun RunBounded(const Job& job, const Work& work, const std::vector<std::string>& arguments,
                   bool capture, const std::string& messages, std::uint64_t bound) {
  const int message_fd = SysOpenAt(TargetFd(), (work.dir + "/" + messages).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (message_fd < 0) return ToolRun{};
  rlimit old{};
  const bool bounded = getrlimit(RLIMIT_FSIZE, &old) == 0;
  if (bounded) {
    rlimit tight = old;
    if (tight.rlim_cur == RLIM_INFINITY || tight.rlim_cur > bound) tight.rlim_cur = bound;
    setrlimit(RLIMIT_FSIZE, &tight);
  }
  const ToolRun run = RunTool(arguments, work.full, capture, message_fd, job.timeout);
  if (bounded) setrlimit(RLIMIT_FSIZE, &old);
  SysClose(message_fd);
  return run;
}

// The one regular file below the directory PATH (relative to the target), never through a link;
// false when there is none, more than one, or anything but directories beside it.
bool OnlyFile(int parent, const std::string& path, std::string& found, int depth = 0) {
  const int fd = SysOpenAt(parent, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || depth > 64) {
    if (fd >= 0) SysClose(fd);
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    SysClose(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> inner;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      inner.emplace_back(entry->d_name);
  }
  for (const std::string& name : inner) {
    struct stat info {};
    if (fstatat(dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
    } else if (S_ISDIR(info.st_mode)) {
      ok = ok && OnlyFile(parent, path + "/" + name, found, depth + 1);
    } else if (S_ISREG(info.st_mode) && found.empty()) {
      found = path + "/" + name;
    } else {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

// The size and CRC (CRC-16 of LZH, else CRC-32) of the regular file PATH under the target.
bool Measure(const std::string& path, bool crc16, std::uint32_t& crc, std::uint64_t& size) {
  const int fd = SysOpenAt(TargetFd(), path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Placed, it has the mode and time any new file gets here, as one written in-process.
  static const mode_t kMask = [] {
    const mode_t mask = umask(077);
    umask(mask);
    return mask;
  }();
  if (ok) ok = fchmod(fd, 0666 & ~kMask) == 0 && futimens(fd, nullptr) == 0;
  static char buffer[65536];
  crc = 0;
  size = 0;
  while (ok) {
    const ssize_t n = SysRead(fd, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    crc = crc16 ? vxformats::Crc16(static_cast<std::uint16_t>(crc), buffer,
                                   static_cast<std::size_t>(n))
                : vxformats::Crc32(crc, buffer, static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  SysClose(fd);
  return ok;
}

// Checks what a tool unpacked into OUT for PICK against the member's size and CRC; stages it.
void Verify(const Job& job, const std::string& out, std::uint64_t original, std::uint32_t crc,
            bool crc16, const std::string& said, Pick& pick) {
  std::string made;
  std::uint32_t got_crc = 0;
  std::uint64_t got_size = 0;
  const std::string where = pick.path + " in " + job.archive;
  if (!OnlyFile(TargetFd(), out, made) || made.empty()) {
    PickFailed(pick, where + " could not be extracted: " + said +
                         " (not one plain file came out, nothing is taken)");
  } else if (!Measure(made, crc16, got_crc, got_size)) {
    PickFailed(pick, where + " could not be extracted: " + said);
  } else if (got_size > job.limit) {
    PickTooLarge(pick,
                 where + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
  } else if (got_size != original || got_crc != crc) {
    PickFailed(pick, where + " could not be extracted: its CRC does not match");
  } else {
    PickStaged(pick, made);
  }
}

// ---------------------------------------------------------------- ZIP and LZH: one-member copies

bool WriteOneMember(int fd, const Member& member, const std::string& path) {
  const int out = SysOpenAt(TargetFd(), path.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const vxformats::OneMember one{member.head, member.tail};
  const bool ok = vxformats::CopyOneMember(fd, member.data_at, member.packed, one, out, CheckStop);
  return SysClose(out) == 0 && ok;
}

struct Unpacker {
  const char* tool;  // the program's name on PATH
  std::vector<std::string> (*arguments)(const std::string& tool, const std::string& one,
                                        const std::string& out);
};

std::vector<std::string> UnzipArguments(const std::string& tool, const std::string& one,
                                        const std::string& out) {
  // -P: an encrypted member fails instead of asking for a password (none is chosen anyway).
  return {tool, "-qq", "-P", "vortanex-no-password", one, "-d", out};
}
std::vector<std::string> SevenZipArguments(const std::string& tool, const std::string& one,
                                           const std::string& out) {
  return {tool, "e", "-y", "-bd", "-bso0", "-bsp0", "-pvortanex-no-password", "-o" + out, one};
}
std::vector<std::string> LhasaArguments(const std::string& tool, const std::string& one,
                                        const std::string& out) {
  return {tool, "eqw=" + out, one};
}

constexpr Unpacker kZipTools[] = {
    {"unzip", UnzipArguments}, {"7zz", SevenZipArguments}, {"7z", SevenZipArguments}};
constexpr Unpacker kLzhTools[] = {{"lhasa", LhasaArguments}};

// Unpacks MEMBER for wanted name INDEX through a one-member copy, with the first installed tool
// that unpacks it to the right bytes.
void TakeCopied(const Job& job, int fd, const Member& member, int index,
                const std::vector<std::pair<std::string, const Unpacker*>>& tools, Work& work,
                Pick& pick) {
  const std::string where = pick.path + " in " + job.archive;
  if (member.encrypted) return PickFailed(pick, where + " is encrypted; not extracted");
  if (member.too_wide) return PickFailed(pick, where + " is a ZIP64 member, not read here");
  if (member.original > job.limit) {
    return PickTooLarge(
        pick, where + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
  }
  if (!MakeWork(job, work, pick)) return;
  const std::string number = std::to_string(index);
  const std::string one = "one" + number + (job.format == Format::Zip ? ".zip" : ".lzh");
  if (!WriteOneMember(fd, member, work.dir + "/" + one)) {
    return PickHostFault(pick, where + " could not be extracted: cannot write in " + work.full);
  }
  std::string said;
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string out = "out" + number + "-" + std::to_string(i);
    if (mkdirat(TargetFd(), (work.dir + "/" + out).c_str(), 0700) != 0) {
      return PickHostFault(pick, where + " could not be extracted: cannot write in " + work.full);
    }
    const std::string messages = "messages" + number;
    const ToolRun run =
        RunBounded(job, work, tools[i].second->arguments(tools[i].first, one, out), false, messages,
                   std::max<std::uint64_t>(job.limit, member.original) + 1);
    said = std::string(tools[i].second->tool) + ": " +
           OneLine(TargetFd(), work.dir + "/" + messages, run);
    if (run.status != 0) {
      PickFailed(pick, where + " could not be extracted: " + said);
      continue;
    }
    Verify(job, work.dir + "/" + out, member.original, member.crc, member.crc16, said, pick);
    if (pick.verdict != Pick::Verdict::kFailed) return;
  }
}

// ---------------------------------------------------------------- RAR: lsar and unar

std::string Text(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}
bool Number(const nlohmann::json& entry, const char* key, std::uint64_t& value) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number_unsigned()) return false;
  value = found->get<std::uint64_t>();
  return true;
}
bool Flag(const nlohmann::json& entry, const char* key) {
  std::uint64_t value = 0;
  return Number(entry, key, value) && value != 0;
}

bool ReadRarWithTools(const Job& job, int fd, Picks& picks, std::string& message, bool& damaged) {
  const std::string lsar = FindTool("lsar"), unar = FindTool("unar");
  if (lsar.empty() || unar.empty()) {
    message = "lsar and unar are not installed (Debian package: unar)";
    return false;
  }
  Work work;
  Pick scratch;
  if (!MakeWork(job, work, scratch)) {
    message = scratch.message;
    return false;
  }
  // The upload alone, through a link of a fixed name to the file already open: unar looks for
  // more volumes beside an archive, and never sees the uploads beside this one.
  const std::string link = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  if (symlinkat(link.c_str(), TargetFd(), (work.dir + "/in.rar").c_str()) != 0) {
    message = "cannot write in " + work.full + ": " + std::strerror(errno);
    return false;
  }
  const ToolRun listed =
      RunBounded(job, work, {lsar, "-j", "-nr", "in.rar"}, true, "lsar.txt", 64u << 20);
  const nlohmann::json listing = nlohmann::json::parse(listed.output, nullptr, false);
  if (listing.is_discarded() || !listing.is_object()) {
    message = job.archive + " is not a readable RAR archive: lsar: " +
              OneLine(TargetFd(), work.dir + "/lsar.txt", listed);
    return false;
  }
  const auto contents = listing.find("lsarContents");
  if (listing.contains("lsarError") || listed.status != 0) {
    damaged = true;
    message =
        job.archive + " is damaged: lsar: " + OneLine(TargetFd(), work.dir + "/lsar.txt", listed);
  }
  if (contents == listing.end() || !contents->is_array()) {
    if (!damaged) message = job.archive + " is not a readable RAR archive";
    damaged = true;
    return true;
  }
  const nlohmann::json* chosen[kWantedCount] = {};
  for (const nlohmann::json& entry : *contents) {
    if (!entry.is_object()) continue;
    const std::string path = Text(entry, "XADFileName");
    const int index = WantedIndex(BaseName(path));
    if (index < 0 || !job.wanted[index] || Flag(entry, "XADIsDirectory") ||
        Flag(entry, "XADIsLink") || Flag(entry, "XADIsResourceFork") ||
        Flag(entry, "XADIsCharacterDevice") || Flag(entry, "XADIsBlockDevice") ||
        Flag(entry, "XADIsFIFO")) {
      continue;
    }
    if (picks[index].chosen && !Outranks(path, picks[index].path)) continue;
    picks[index].chosen = true;
    picks[index].path = path;
    chosen[index] = &entry;
  }
  for (int index = 0; index < kWantedCount; ++index) {
    if (chosen[index] == nullptr) continue;
    const nlohmann::json& entry = *chosen[index];
    Pick& pick = picks[index];
    const std::string where = pick.path + " in " + job.archive;
    std::uint64_t number = 0, size = 0, crc = 0;
    if (Flag(entry, "XADIsEncrypted")) {
      PickFailed(pick, where + " is encrypted; not extracted");
      continue;
    }
    if (!Number(entry, "XADIndex", number) || !Number(entry, "XADFileSize", size)) {
      PickFailed(pick, where + " could not be extracted: lsar gave no index or size");
      continue;
    }
    if (!Number(entry, "RARCRC32", crc) && !Number(entry, "RAR5CRC32", crc)) {
      PickFailed(pick, where + " carries no CRC-32 to check it by; not extracted");
      continue;
    }
    if (size > job.limit) {
      PickTooLarge(
          pick, where + " is larger than " + std::to_string(job.limit) + " bytes; not extracted");
      continue;
    }
    const std::string out = "out" + std::to_string(index);
    if (mkdirat(TargetFd(), (work.dir + "/" + out).c_str(), 0700) != 0) {
      PickHostFault(pick, where + " could not be extracted: cannot write in " + work.full);
      continue;
    }
    const std::string messages = "unar" + std::to_string(index) + ".txt";
    const ToolRun run = RunBounded(job, work,
                                   {unar, "-q", "-D", "-nr", "-k", "skip", "-s", "-o", out, "-i",
                                    "in.rar", std::to_string(number)},
                                   false, messages, std::max<std::uint64_t>(job.limit, size) + 1);
    const std::string said = "unar: " + OneLine(TargetFd(), work.dir + "/" + messages, run);
    if (run.status != 0) {
      PickFailed(pick, where + " could not be extracted: " + said);
      continue;
    }
    Verify(job, work.dir + "/" + out, size, static_cast<std::uint32_t>(crc), false, said, pick);
  }
  return true;
}

}  // namespace

bool ReadWithFormatTool(const Job& job, int archive_fd, Picks& picks, std::string& message,
                        bool& damaged) {
  damaged = false;
  if (job.format == Format::Rar) return ReadRarWithTools(job, archive_fd, picks, message, damaged);
  std::vector<std::pair<std::string, const Unpacker*>> tools;
  std::string names;
  const auto add = [&](const Unpacker& unpacker) {
    names += std::string(names.empty() ? "" : ", ") + unpacker.tool;
    if (std::string path = FindTool(unpacker.tool); !path.empty())
      tools.emplace_back(path, &unpacker);
  };
  if (job.format == Format::Zip) {
    for (const Unpacker& unpacker : kZipTools) add(unpacker);
  } else {
    for (const Unpacker& unpacker : kLzhTools) add(unpacker);
  }
  if (tools.empty()) {
    message = "none of " + names + " is installed to read what libarchive cannot";
    return false;
  }
  std::vector<Member> members;
  std::string why;
  const Listing listing = job.format == Format::Zip ? ZipMembers(archive_fd, members, why)
                                                    : LzhMembers(archive_fd, members, why);
  if (listing == Listing::kNotRead) {
    message = job.archive + ": " + why;
    return false;
  }
  if (listing == Listing::kDamaged) {
    damaged = true;
    message = job.archive + " is damaged: " + why;
  }
  const Member* chosen[kWantedCount] = {};
  for (const Member& member : members) {
    const int index = WantedIndex(BaseName(member.path));
    if (index < 0 || !job.wanted[index] || !member.regular) continue;
    if (picks[index].chosen && !Outranks(member.path, picks[index].path)) continue;
    picks[index].chosen = true;
    picks[index].path = member.path;
    chosen[index] = &member;
  }
  Work work;
  for (int index = 0; index < kWantedCount; ++index) {
    if (chosen[index] != nullptr)
      TakeCopied(job, archive_fd, *chosen[index], index, tools, work, picks[index]);
  }
  return true;
}

}  // namespace describe
