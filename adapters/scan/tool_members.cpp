// adapters/scan/tool_members.cpp - the one-member archives, the tool runs and the private
// directory they happen in.
#include "adapters/scan/tool_members.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/formats/arj.h"
#include "adapters/formats/bytes.h"
#include "adapters/formats/checksums.h"
#include "adapters/formats/one_member.h"
#include "adapters/scan/run_directory.h"
#include "adapters/scan/zip_directory.h"
#include "sysio/calls.h"

// Reads archives through the format's own command-line tools and hands every file member to a
// callback only after its unpacked size and CRC match its header. TestWithTool runs the tool's
// test on a link to the whole upload. ReadMembersWithTool walks the headers itself, wraps each
// member's packed bytes as a one-member archive with a fixed inner name, unpacks that in a private
// directory and copies the result to the scratch descriptor. The private directory and the running
// tool are recorded in globals, so that a stop signal can kill the tool and delete the files. For
// that reason a process has one WorkDirectory at a time and runs one tool at a time.
extern char** environ;

namespace vxscan {
namespace {

using Bytes = std::string;

// ----------------------------------------------------------------------------------------------
// The private directory. Its entries have fixed names, so that a signal handler can remove them
// with async-signal-safe calls alone.

constexpr const char* kEntries[] = {"in.zip",  "in.arj",  "in.rar",   "in.lzh",     "one.zip",
                                    "one.arj", "one.lzh", "messages", "out/MEMBER", "out/member"};

// unzip's status when a member's method (or encryption) is one it cannot decode.
constexpr int kUnzipUnsupported = 81;
// A password no archive uses: an encrypted member fails instead of asking for one.
constexpr const char* kNoPassword = "vortanex-no-password";

// What a tool may write beyond the member it unpacks (its messages).
constexpr std::uint64_t kMessageLimit = 1u << 20;

char g_work[4096];                 // the private directory; empty when there is none
volatile sig_atomic_t g_tool = 0;  // the running tool's process (its group's leader)
// The actions found by the WorkDirectory constructor, put back by its destructor. Entry i belongs
// to kSignals[i], so both arrays and the loops to 4 must keep the same length.
struct sigaction g_previous[4];
constexpr int kSignals[4] = {SIGTERM, SIGINT, SIGHUP, SIGALRM};

// Called by OnSignal, so it may neither allocate nor list the directory; it tries each fixed name
// and ignores those that do not exist. The files in out/ go before out itself, and out before the
// directory, because rmdir takes only an empty one. A new file name used in the private directory
// must be added to kEntries, or this rmdir fails and the directory stays.
void RemoveWorkEntries() {
  if (g_work[0] == '\0') return;
  const int dir = SysOpen(g_work, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    for (const char* entry : kEntries) unlinkat(dir, entry, 0);
    unlinkat(dir, "out", AT_REMOVEDIR);
    SysClose(dir);
  }
  rmdir(g_work);
}

// The tool is killed and reaped before the files are removed, so that it cannot write new ones
// meanwhile. Since sa_mask blocks every signal during the handler, the raised signal stays pending
// until the handler returns; then the default action ends the process, and its parent sees the
// real signal as the cause. The SIGALRM of a scan's overall time limit takes this path too.
void OnSignal(int signal) {
  const pid_t tool = g_tool;
  if (tool > 0) {
    kill(-tool, SIGKILL);
    kill(tool, SIGKILL);
    SysWaitPid(tool, nullptr, 0);
  }
  RemoveWorkEntries();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

class WorkDirectory {
 public:
  explicit WorkDirectory(const std::string& root) {
    std::string pattern = root + "/vx-tool.XXXXXX";
    // A second directory while one exists is refused, since g_work holds a single name; the caller
    // sees this through Made(). The length check leaves room for the final zero byte: a pattern of
    // 4095 characters still fits into the 4096 bytes.
    if (pattern.size() >= sizeof g_work || g_work[0] != '\0') return;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // Blocked while the name is set, so that a handler never sees half of it.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    if (mkdtemp(buffer.data()) != nullptr) {
      std::memcpy(g_work, buffer.data(), buffer.size());
      struct sigaction action {};
      action.sa_handler = OnSignal;
      sigfillset(&action.sa_mask);
      for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
      path_ = g_work;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  // The reverse of the constructor, with signals blocked throughout: g_work is emptied only after
  // the tree is gone, and the old handlers come back last. A signal that arrives meanwhile is
  // delivered to the restored action, which has no private directory left to care for. RemoveTree
  // also takes files whose names are not in kEntries.
  ~WorkDirectory() {
    if (path_.empty()) return;
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    RemoveTree(path_);
    g_work[0] = '\0';
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// ----------------------------------------------------------------------------------------------
// Running a tool: started directly (never a shell) by its absolute path, in the private
// directory, in a session of its own, stdin /dev/null, its messages to the file "messages".

std::string FindTool(const std::string& name) {
  // Only absolute entries of PATH count. The tool starts with the private directory as its current
  // directory, where a relative entry would mean another place. With PATH "bin::/usr/bin", the
  // first two entries are skipped and unzip is looked for as /usr/bin/unzip.
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string dir = list.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// 7-Zip (Debian's 7zip: 7zz; p7zip-full: 7z), when installed.
std::string SevenZip() {
  const std::string modern = FindTool("7zz");
  return modern.empty() ? FindTool("7z") : modern;
}

// The tool's messages, on one line, at most 300 bytes (their end).
std::string Messages(const std::string& work) {
  const int fd = SysOpen((work + "/messages").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = SysRead(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Bounds the memory for a talkative tool: past 65536 bytes only the last 4096 are kept, still
    // far more than the 300 the result can use.
    if (text.size() > 65536) text.erase(0, text.size() - 4096);
  }
  SysClose(fd);
  std::string line;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // A run of line ends and tabs becomes one space and other control characters are dropped, so
    // "a\r\n\tb" gives "a b". The text then fits the one-line messages of the scanner.
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else if (byte >= 0x20 && byte != 0x7F) {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The end is kept because tools tend to print their verdict last. The three dots come on top of
  // the 300 bytes, so the longest result has 303.
  if (line.size() > 300) line = "..." + line.substr(line.size() - 300);
  return line;
}

constexpr int kToolStopped = -1;    // killed by a signal (SIGXFSZ: it wrote more than allowed)
constexpr int kToolCannotRun = -2;  // not started, or not finished in time: no verdict

// Runs the tool; its exit status, or kToolStopped / kToolCannotRun (reason set). No
// file it writes may grow beyond fileLimit bytes (a member that unpacks to more than its header
// says stops it there: SIGXFSZ).
int RunTool(const std::vector<std::string>& arguments, const std::string& work, int timeout,
            std::uint64_t fileLimit, std::string& reason) {
  const std::string messages = work + "/messages";
  // The file is opened with O_EXCL below, so the one from an earlier run must go first. This also
  // means that Messages reads what the latest tool said, for example 7-Zip after unzip.
  unlink(messages.c_str());
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // File actions run in the order they are added. The messages file is opened before the change of
  // directory, so a relative work path still resolves from this process's directory, and
  // descriptor 2 is copied from 1 only once 1 is the messages file.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, messages.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  sigset_t none;
  sigemptyset(&none);
  // The spawn happens while this process blocks all signals, and a child inherits that mask.
  // Without an empty one the tool would start with SIGTERM and the others blocked.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec. SIGXFSZ in particular must have its default
  // action, since otherwise a write past the limit would just fail with an error instead of
  // stopping the tool.
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGPIPE, SIGCHLD, SIGXFSZ})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  sigset_t all, old;
  sigfillset(&all);
  // Signals stay blocked until g_tool holds the new process id. A signal arriving during the spawn
  // is therefore handled only when OnSignal can find and kill the tool.
  sigprocmask(SIG_BLOCK, &all, &old);
  // The limit is inherited from this process, which writes nothing while it is set.
  rlimit before{};
  const bool limited = getrlimit(RLIMIT_FSIZE, &before) == 0;
  if (limited) {
    rlimit tool = before;
    const rlim_t wanted = static_cast<rlim_t>(fileLimit);
    // Only the soft limit is lowered, so that it can be raised back to the old value right after
    // the spawn. A wanted value at or above a finite hard limit is not set; the current soft limit
    // then stays in force.
    if (tool.rlim_max == RLIM_INFINITY || wanted < tool.rlim_max) tool.rlim_cur = wanted;
    setrlimit(RLIMIT_FSIZE, &tool);
  }
  const int started = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  if (limited) setrlimit(RLIMIT_FSIZE, &before);
  if (started == 0) g_tool = pid;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    reason = arguments[0] + " cannot be started: " + std::strerror(started);
    return kToolCannotRun;
  }
  timespec begin{};
  clock_gettime(CLOCK_MONOTONIC, &begin);
  long pause = 100000;  // ns, growing to 5 ms
  int status = 0;
  for (;;) {
    // Polls instead of blocking, so that the timeout can be enforced in the same loop.
    const pid_t done = SysWaitPid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      status = -1;
      break;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - begin.tv_sec >= timeout) {
      // POSIX_SPAWN_SETSID makes the tool the leader of its own group, so the negative id reaches
      // the helpers it started as well. The wait that follows reaps it, and only then is g_tool
      // cleared.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      SysWaitPid(pid, &status, 0);
      g_tool = 0;
      reason = arguments[0] + " did not finish within " + std::to_string(timeout) + " seconds";
      return kToolCannotRun;
    }
    const timespec wait{0, pause};
    nanosleep(&wait, nullptr);
    // The pause doubles from 0.1 ms through 0.2, 0.4, 0.8, 1.6 and 3.2 to 6.4 ms, and stays there
    // because it is no longer below 5 ms. A quick tool is noticed almost at once, which counts
    // when there is one run for each member, and a slow one costs few wakeups.
    if (pause < 5000000) pause *= 2;
  }
  // Whatever the tool left running in its group goes with it.
  kill(-pid, SIGKILL);
  g_tool = 0;
  // A failed wait (status set to -1 above) is treated like death by a signal. Callers count
  // kToolStopped against the archive, whereas kToolCannotRun gives no verdict on it.
  if (status == -1 || !WIFEXITED(status)) {
    reason = arguments[0] + " was stopped";
    return kToolStopped;
  }
  return WEXITSTATUS(status);
}

// ----------------------------------------------------------------------------------------------
// Bytes

Bytes ReadAt(int fd, std::uint64_t offset, std::size_t size) {
  return vxformats::ReadAt<Bytes>(fd, offset, size);
}

std::uint32_t Le(const Bytes& b, std::size_t at, int width) {
  return vxformats::LittleEndian<std::uint32_t>(b, at, width);
}

// A failed fstat gives 0. The walkers then find that any member ends beyond the file and refuse
// the archive, rather than reading on without a bound.
std::uint64_t FileSize(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// Unpacks the DOS date (high 16 bits) and time (low 16 bits) as local time. The year counts from
// 1980, the seconds in steps of two. For example 0x58417C20 has year 44, month 2, day 1, hour 15,
// minute 33, second 0: 2024-02-01 15:33:00. A month or day of zero means there is no date: valid
// becomes false and the result is 0.
long long DosTime(std::uint32_t stamp, bool& valid) {
  struct tm parts {};
  parts.tm_year = static_cast<int>((stamp >> 25) & 0x7F) + 80;
  parts.tm_mon = static_cast<int>((stamp >> 21) & 0x0F) - 1;
  parts.tm_mday = static_cast<int>((stamp >> 16) & 0x1F);
  parts.tm_hour = static_cast<int>((stamp >> 11) & 0x1F);
  parts.tm_min = static_cast<int>((stamp >> 5) & 0x3F);
  parts.tm_sec = static_cast<int>(stamp & 0x1F) * 2;
  parts.tm_isdst = -1;
  valid = parts.tm_mon >= 0 && parts.tm_mday > 0;
  return valid ? static_cast<long long>(mktime(&parts)) : 0;
}

// ----------------------------------------------------------------------------------------------
// The members, as their headers give them, and their one-member copies.

struct Member {
  MemberInfo info;
  // Where the packed bytes start in the upload; WriteOne copies from here, so no member is
  // unpacked or packed again to make its one-member archive.
  std::uint64_t dataAt = 0;
  std::uint64_t packed = 0;
  // The size the header promises. It counts towards the caller's limit, sets how large a file the
  // tool may write, and must equal the size that comes out.
  std::uint64_t original = 0;
  std::uint32_t crc = 0;
  bool crc16 = false;        // LZH: CRC-16 instead of CRC-32
  vxformats::OneMember one;  // the one-member archive's bytes around the packed bytes
};

// Each walker gives the members in archive order; false and a reason when the headers do not
// read (a damaged or truncated archive) or a member cannot be scanned.

bool ArjMembers(int fd, std::vector<Member>& members, std::string& reason) {
  using namespace vxformats;
  ArjHeader main;
  if (!FindArjMainHeader(fd, main)) {
    reason = "the file is not an ARJ archive";
    return false;
  }
  const std::uint64_t size = FileSize(fd);
  std::uint64_t at = main.data_at;
  for (std::size_t count = 0;; ++count) {
    ArjHeader header;
    const ArjRead read = ReadArjHeader(fd, at, header);
    if (read == ArjRead::kEnd) return true;
    // The bound on count ends the walk over a file made of very many tiny headers. Skipped labels
    // count as well.
    if (read == ArjRead::kBad || count > (1u << 20)) {
      reason = "the archive failed its integrity test (a header is damaged or missing)";
      return false;
    }
    // Moves on to the next header before the type is looked at, so that the `continue` for labels
    // advances too. The check also covers labels: with data at 200, 100 packed bytes and a file of
    // 250 bytes, the member would end at 300 and the archive is refused.
    at = header.data_at + header.packed;
    if (at > size) {
      reason = "the archive failed its integrity test (it ends inside member " + header.name + ")";
      return false;
    }
    const unsigned type = header.Type();
    if (type != kArjBinary && type != kArjText && type != kArjDirectory) continue;  // labels
    if ((header.Flags() & kArjGarbled) != 0) {
      reason = "the archive holds an encrypted member, which cannot be scanned";
      return false;
    }
    if ((header.Flags() & (kArjVolume | kArjExtFile)) != 0) {
      reason = "a member goes on in another volume";
      return false;
    }
    Member member;
    member.info.path = header.name;
    member.info.directory = type == kArjDirectory;
    member.info.mtime = DosTime(header.Time(), member.info.hasMtime);
    member.dataAt = header.data_at;
    member.packed = header.packed;
    member.original = header.Original();
    member.crc = header.Crc();
    member.one = {ArjOneMemberHeaders(header), ArjEndMarker()};
    members.push_back(std::move(member));
  }
}

bool ZipMembers(int fd, std::vector<Member>& members, std::string& reason) {
  std::vector<ZipEntry> entries;
  // ReadZipDirectory reports through its text: an empty reason means that the directory was read.
  reason = ReadZipDirectory(fd, entries);
  if (!reason.empty()) {
    reason = "the archive failed its integrity test (" + reason + ")";
    return false;
  }
  for (const ZipEntry& entry : entries) {
    if (entry.Encrypted()) {
      reason = "the archive holds an encrypted member, which cannot be scanned";
      return false;
    }
    if (entry.Link()) {
      reason = "the archive holds a link or device member";
      return false;
    }
    Member member;
    member.info.path = entry.name;
    member.info.directory = entry.Directory();
    member.info.mtime = DosTime(entry.dosTime, member.info.hasMtime);
    member.dataAt = entry.dataAt;
    member.packed = entry.packed;
    member.original = entry.original;
    member.crc = entry.crc;
    if (!member.info.directory) {
      // The sizes go into 32-bit fields of the one-member archive, where 0xFFFFFFFF is the ZIP64
      // mark for a size stored elsewhere. So that value is refused along with everything above it.
      // Directories skip this, as no tool is run for them.
      if (entry.packed >= 0xFFFFFFFFu || entry.original >= 0xFFFFFFFFu) {
        reason = "member " + entry.name + " is too large to be tested alone";
        return false;
      }
      // The member under the name MEMBER, its sizes in the local header (one_member.h).
      vxformats::ZipMemberFields fields;
      fields.flags = entry.flags;
      fields.version_needed = entry.versionNeeded;
      fields.method = entry.method;
      fields.dos_time = entry.dosTime;
      fields.crc = entry.crc;
      fields.packed = entry.packed;
      fields.original = entry.original;
      member.one = vxformats::ZipOneMember(fields);
    }
    members.push_back(std::move(member));
  }
  return true;
}

// LZH headers of level 0, 1 and 2 (DOS, Unix, Amiga, OS/2, OS-9, Atari writers alike).
bool LzhMembers(int fd, std::vector<Member>& members, std::string& reason) {
  const std::uint64_t size = FileSize(fd);
  const std::string damaged = "the archive failed its integrity test (";
  std::uint64_t at = 0;
  // Stays true while every method so far begins with "-lz". One member of another method, such as
  // -lh5-, clears it for good, and from then on a missing end mark counts as truncation.
  bool larcOnly = true;
  for (std::size_t count = 0;; ++count) {
    const Bytes start = ReadAt(fd, at, 26);
    if (!start.empty() && start[0] == '\0') return true;  // the end mark
    // LArc (methods -lz4-, -lz5-, -lzs-) writes no end mark; LHarc and LHA do.
    if (count > 0 && larcOnly && (start.empty() || vxformats::TransferPaddingToEnd(fd, at)))
      return true;
    if (start.empty()) {
      reason = count == 0 ? "the file is not an LZH archive"
                          : damaged + "it is truncated: its end mark is missing)";
      return false;
    }
    // The 22 bytes reach up to the name length at offset 21, which the level 0 and 1 code reads
    // next. A method such as "-lh5-" fills offsets 2 to 6, so a dash must stand at both ends. At
    // the first header a mismatch means another kind of file; later it means damage.
    if (start.size() < 22 || start[2] != '-' || start[6] != '-' || count > (1u << 20)) {
      reason = count == 0 ? "the file is not an LZH archive"
                          : damaged + "a header is damaged or the archive is truncated)";
      return false;
    }
    const unsigned level = static_cast<unsigned char>(start[20]);
    const Bytes method = start.substr(2, 5);
    larcOnly = larcOnly && method.compare(0, 3, "-lz") == 0;
    std::uint64_t packed = Le(start, 7, 4);
    const std::uint64_t original = Le(start, 11, 4);
    const std::uint32_t stamp = Le(start, 15, 4);
    std::string name, directory;
    std::uint32_t crc = 0;
    unsigned unixMode = 0;
    std::uint64_t dataAt = 0;
    std::uint64_t next = 0;  // the size of the first extended header
    std::uint64_t pos = 0;
    if (level == 0 || level == 1) {
      // Byte 0 counts the header without itself and the checksum byte, hence the 2. With byte 0 =
      // 30 and a name of 5 bytes, the total is 32: the name is at 22, its CRC-16 at 27, an extra
      // byte at 29 and the first extended size at 30. That is just the 27 + 5 bytes level 1 needs;
      // level 0 needs only 24 + 5.
      const std::size_t total = static_cast<unsigned char>(start[0]) + 2u;
      const Bytes header = ReadAt(fd, at, total);
      unsigned sum = 0;
      // The checksum in byte 1 is the low byte of the sum over everything after it, so the first
      // two bytes are left out.
      for (std::size_t i = 2; i < header.size(); ++i) sum += static_cast<unsigned char>(header[i]);
      const std::size_t nameLength = total >= 22 ? static_cast<unsigned char>(header[21]) : 0;
      if (header.size() != total || total < 24 + nameLength ||
          (sum & 0xFFu) != static_cast<unsigned char>(header[1])) {
        reason = damaged + "a header's checksum does not match)";
        return false;
      }
      name = header.substr(22, nameLength);
      crc = Le(header, 22 + nameLength, 2);
      pos = at + total;
      dataAt = pos;
      if (level == 1) {
        if (total < 27 + nameLength) {
          reason = damaged + "a header is damaged)";
          return false;
        }
        next = Le(header, total - 2, 2);
      }
    } else if (level == 2) {
      // At level 2 the first two bytes give the size of the whole header, extended headers
      // included. The data therefore starts at `at + total`, while the extended headers start
      // after the 26 fixed bytes.
      const std::uint64_t total = Le(start, 0, 2);
      if (start.size() < 26 || total < 26) {
        reason = damaged + "a header is damaged)";
        return false;
      }
      crc = Le(start, 21, 2);
      next = Le(start, 24, 2);
      pos = at + 26;
      dataAt = at + total;
    } else {
      reason = "an LZH header of level " + std::to_string(level) + " cannot be read here";
      return false;
    }
    std::uint64_t extended = 0;
    for (int n = 0; next != 0; ++n) {
      // An extended header is a type byte, its data and the two-byte size of the next one, so 3 is
      // the smallest possible size and 0 ends the chain. A size of 8 holds 5 bytes of data. The
      // bound on n stops an endless chain.
      if (next < 3 || n > 256) {
        reason = damaged + "an extended header is damaged)";
        return false;
      }
      const Bytes field = ReadAt(fd, pos, static_cast<std::size_t>(next));
      if (field.size() != next) {
        reason = damaged + "the archive is truncated)";
        return false;
      }
      const unsigned type = static_cast<unsigned char>(field[0]);
      const Bytes data = field.substr(1, field.size() - 3);
      // Later fields replace the name from the fixed header. The directory comes in a field of its
      // own and is joined to the name below, whatever the order of the two.
      if (type == 0x01) name = data;
      if (type == 0x02) directory = data;
      if (type == 0x50 && data.size() >= 2) unixMode = Le(data, 0, 2);
      pos += next;
      extended += next;
      next = Le(field, field.size() - 2, 2);
    }
    if (level == 1) {
      // Checked first because the subtraction is unsigned and would wrap. With 120 in the header
      // and extended headers of 8 and 12 bytes, 100 packed bytes remain, starting where the chain
      // ended.
      if (packed < extended) {
        reason = damaged + "a header is damaged)";
        return false;
      }
      packed -= extended;  // level 1 counts its extended headers among the packed bytes
      dataAt = pos;
    }
    // At level 2 the chain must end within the header size given at its start; otherwise the
    // extended headers would overlap the packed data.
    if (level == 2 && pos > dataAt) {
      reason = damaged + "a header is damaged)";
      return false;
    }
    std::string path;
    // LZH separates directories with the byte 0xFF. A directory of "a", 0xFF, "b" and the name
    // "c.txt" become "a/b/c.txt"; the slash after the directory is added when it is missing.
    for (char c : directory) path += (static_cast<unsigned char>(c) == 0xFF) ? '/' : c;
    if (!path.empty() && path.back() != '/') path += '/';
    for (char c : name) path += (static_cast<unsigned char>(c) == 0xFF) ? '/' : c;
    const bool isDirectory = method == "-lhd-";
    // Octal 0120000 is the file type of a symbolic link in a Unix mode. An archive may also store
    // a link as a -lhd- entry whose name has the form "link|target", so a bar in a directory's
    // name is refused too.
    if ((unixMode & 0170000u) == 0120000u || (isDirectory && name.find('|') != std::string::npos)) {
      reason = "the archive holds a link or device member";
      return false;
    }
    if (dataAt + packed > size) {
      reason = damaged + "it ends inside member " + path + ")";
      return false;
    }
    Member member;
    member.info.path = path;
    member.info.directory = isDirectory;
    // Level 2 stores seconds since 1970, while levels 0 and 1 store a DOS date and time.
    if (level == 2) {
      member.info.mtime = stamp;
      member.info.hasMtime = true;
    } else {
      member.info.mtime = DosTime(stamp, member.info.hasMtime);
    }
    member.dataAt = dataAt;
    member.packed = packed;
    member.original = original;
    member.crc = crc;
    member.crc16 = true;
    if (!isDirectory) {
      if (packed > 0xFFFFFFFFu) {
        reason = "member " + path + " is too large to be tested alone";
        return false;
      }
      // A level-0 header for the member under the name "member", its method kept
      // (one_member.h).
      member.one =
          vxformats::LzhOneMember(method, packed, original, static_cast<std::uint16_t>(crc));
    }
    members.push_back(std::move(member));
    at = dataAt + packed;
  }
}

// The one-member archive "one" in the private directory.
bool WriteOne(int fd, const Member& member, const std::string& one) {
  const int out = SysOpen(one.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  const bool ok = vxformats::CopyOneMember(fd, member.dataAt, member.packed, member.one, out);
  // The close comes first in the expression, so that the descriptor is released even when the copy
  // failed. An error on closing counts as a failed write, since the tool would otherwise test an
  // incomplete archive and blame the upload.
  return SysClose(out) == 0 && ok;
}

enum class Taken { kTaken, kMissing, kCannotCopy };

// What came out of the tool: the one regular file NAME in out/, copied to scratch; its CRC.
// kMissing when there is no such regular file, kCannotCopy when it cannot be read or copied.
Taken TakeOutput(const std::string& work, const char* name, int scratch, bool crc16,
                 std::uint64_t& size, std::uint32_t& crc) {
  // A link under the member's name is not followed and counts as missing, as does anything else
  // that is not a regular file. The type is checked on the opened descriptor, so it is that of the
  // very file being read.
  const int fd = SysOpen((work + "/out/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Taken::kMissing;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    SysClose(fd);
    return Taken::kMissing;
  }
  // The scratch file is used again for each member. Without the truncation, a member of 10 bytes
  // after one of 100 would be followed by 90 bytes of the earlier one.
  if (SysFtruncate(scratch, 0) != 0 || lseek(scratch, 0, SEEK_SET) != 0) {
    SysClose(fd);
    return Taken::kCannotCopy;
  }
  static unsigned char buffer[1 << 16];
  size = 0;
  crc = 0;
  bool ok = true;
  for (;;) {
    // Both a read and a write error end in kCannotCopy, which the caller reports as a scan that
    // could not run and not as a damaged archive.
    const ssize_t got = SysRead(fd, buffer, sizeof buffer);
    if (got < 0) ok = false;
    if (got <= 0) break;
    const std::size_t n = static_cast<std::size_t>(got);
    crc = crc16 ? vxformats::Crc16(static_cast<std::uint16_t>(crc), buffer, n)
                : vxformats::Crc32(crc, buffer, n);
    size += n;
    if (SysWriteAll(scratch, buffer, n) != 0) ok = false;
  }
  SysClose(fd);
  return ok ? Taken::kTaken : Taken::kCannotCopy;
}

// The extension the tools want (arj adds .ARJ to a name without one).
std::string Extension(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return ".zip";
    case ArchiveKind::kArj:
      return ".arj";
    case ArchiveKind::kRar:
      return ".rar";
    case ArchiveKind::kLzh:
      return ".lzh";
  }
  return {};
}

// A symbolic link's relative target is resolved from the link's own directory, so the upload must
// be named in full: "up/a.zip" used in /srv/x becomes "/srv/x/up/a.zip". When the current
// directory cannot be read, the path comes back unchanged.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

}  // namespace

// Walks all the headers without unpacking anything, so no member's data is compared with its CRC.
// An empty result means that the walk reached the end; otherwise it is the reason, which may also
// be a link member or an unknown header level.
std::string LzhProblem(int fd) {
  std::vector<Member> members;
  std::string reason;
  return LzhMembers(fd, members, reason) ? std::string() : reason;
}

ReadOutcome TestWithTool(ArchiveKind kind, const ToolContext& context) {
  ReadOutcome outcome;
  // Indexed by the numeric value of ArchiveKind, so the order must follow its enumerators.
  // ReadMembersWithTool has the same table, and the two must change together.
  const char* tools[] = {"unzip", "arj", "lsar", "lhasa"};
  const std::string tool = FindTool(tools[static_cast<int>(kind)]);
  if (tool.empty()) {
    outcome.status = ReadStatus::kCannotScan;  // cannot be scanned
    outcome.reason = std::string(tools[static_cast<int>(kind)]) + " is not installed";
    return outcome;
  }
  WorkDirectory work(context.workRoot);
  if (!work.Made()) {
    outcome.status = ReadStatus::kCannotScan;
    outcome.reason = "cannot make a private directory in " + context.workRoot;
    return outcome;
  }
  const std::string link = "in" + Extension(kind);
  if (symlink(Absolute(context.upload).c_str(), (work.Path() + "/" + link).c_str()) != 0) {
    outcome.status = ReadStatus::kCannotScan;
    outcome.reason = "cannot link the upload into " + work.Path();
    return outcome;
  }
  std::vector<std::string> arguments;
  switch (kind) {
    case ArchiveKind::kZip:
      // -P: an encrypted member fails the test instead of asking for a password.
      arguments = {tool, "-tqq", "-P", kNoPassword, link};
      break;
    case ArchiveKind::kArj:
      // -+: ARJ_SW in the environment changes nothing; -y: never a question.
      arguments = {tool, "t", "-+", "-y", "-i", link};
      break;
    case ArchiveKind::kRar:
      arguments = {tool, "-t", "--", link};
      break;
    case ArchiveKind::kLzh:
      arguments = {tool, "tq", link};
      break;
  }
  std::string why;
  // The test unpacks to nowhere, so the limit for messages is all the tool may write to a file.
  int status = RunTool(arguments, work.Path(), context.timeoutSeconds, kMessageLimit, why);
  const std::string sevenZip = SevenZip();
  if (kind == ArchiveKind::kZip && status == kUnzipUnsupported && !sevenZip.empty()) {
    // unzip cannot decode a member's method (LZMA, zstd, ...): 7-Zip decides.
    status = RunTool({sevenZip, "t", "-p" + std::string(kNoPassword), "-y", "-bd", "--", link},
                     work.Path(), context.timeoutSeconds, kMessageLimit, why);
  }
  if (status == 0) {
    outcome.status = ReadStatus::kWhole;
    return outcome;
  }
  // Must come before the messages are judged: a tool that did not start or finish says nothing
  // about the archive. Past this point a negative status can only be kToolStopped, whose text is
  // in why.
  if (status == kToolCannotRun) {
    outcome.status = ReadStatus::kCannotScan;  // cannot be scanned
    outcome.reason = why;
    return outcome;
  }
  const std::string messages = Messages(work.Path());
  outcome.reason =
      "the archive failed its integrity test (" +
      (status < 0 ? why : (messages.empty() ? "status " + std::to_string(status) : messages)) + ")";
  return outcome;
}

ReadOutcome ReadMembersWithTool(ArchiveKind kind, int fd, int scratch, std::uint64_t limit,
                                const ToolContext& context,
                                const std::function<bool(const MemberInfo&, std::string&)>& take) {
  ReadOutcome outcome;
  std::vector<Member> members;
  bool listed = false;
  switch (kind) {
    case ArchiveKind::kArj:
      listed = ArjMembers(fd, members, outcome.reason);
      break;
    case ArchiveKind::kZip:
      listed = ZipMembers(fd, members, outcome.reason);
      break;
    case ArchiveKind::kLzh:
      listed = LzhMembers(fd, members, outcome.reason);
      break;
    case ArchiveKind::kRar:
      outcome.reason = "RAR members are not read here";
      return outcome;
  }
  if (!listed) return outcome;
  std::uint64_t total = 0;
  // All paths and declared sizes are checked before the first tool starts, so a bad last member
  // stops the archive before anything is unpacked. The sum can rely on the headers because each
  // member is later held to its declared size.
  for (const Member& member : members) {
    if (member.info.path.empty()) {
      outcome.reason = "a member has no readable name";
      return outcome;
    }
    if (PathLeavesArchive(member.info.path)) {
      outcome.reason = "a member's path leads outside the archive's directory";
      return outcome;
    }
    if (!member.info.directory) total += member.original;
  }
  if (total > limit) {
    outcome.status = ReadStatus::kCannotScan;
    outcome.reason = "its members hold more than the limit of " + std::to_string(limit) + " bytes";
    return outcome;
  }
  const char* tools[] = {"unzip", "arj", "lsar", "lhasa"};
  const std::string tool = FindTool(tools[static_cast<int>(kind)]);
  if (tool.empty()) {
    outcome.status = ReadStatus::kCannotScan;
    outcome.reason = std::string(tools[static_cast<int>(kind)]) + " is not installed";
    return outcome;
  }
  WorkDirectory work(context.workRoot);
  if (!work.Made()) {
    outcome.status = ReadStatus::kCannotScan;
    outcome.reason = "cannot make a private directory in " + context.workRoot;
    return outcome;
  }
  const std::string& dir = work.Path();
  // The name the tool gives the file, which is the one inside the one-member archive. It must
  // match that archive's header and the "out/" names in kEntries; the member's real path is never
  // used on disk.
  const char* made = kind == ArchiveKind::kLzh ? "member" : "MEMBER";
  for (const Member& member : members) {
    if (member.info.directory) {
      // No tool runs for a directory, and scratch still holds the bytes of the member before it.
      // The callback must look at info.directory before it reads scratch.
      if (!take(member.info, outcome.reason)) return outcome;
      continue;
    }
    const std::string one = "one" + Extension(kind);
    // WriteOne creates the file with O_EXCL, so the previous member's archive has to go. The mkdir
    // likewise relies on the rmdir of the previous round having succeeded.
    unlink((dir + "/" + one).c_str());
    if (!WriteOne(fd, member, dir + "/" + one) || mkdir((dir + "/out").c_str(), 0700) != 0) {
      outcome.status = ReadStatus::kCannotScan;
      outcome.reason = "cannot write in the private directory " + dir;
      return outcome;
    }
    std::vector<std::string> arguments;
    switch (kind) {
      case ArchiveKind::kArj:
        arguments = {tool, "e", "-+", "-y", "-i", one, "out/"};
        break;
      case ArchiveKind::kZip:
        arguments = {tool, "-qq", "-P", kNoPassword, one, "-d", "out"};
        break;
      case ArchiveKind::kLzh:
        arguments = {tool, "eqw=out", one};
        break;
      case ArchiveKind::kRar:
        break;
    }
    std::string why;
    // The allowance is there because the same limit applies to the messages file. For a member of
    // 1000 bytes it is 1049576: a tool that goes beyond is stopped by SIGXFSZ, while a smaller
    // excess is caught by the comparison of sizes below.
    const std::uint64_t fileLimit = member.original + kMessageLimit;
    int status = RunTool(arguments, dir, context.timeoutSeconds, fileLimit, why);
    const std::string sevenZip = kind == ArchiveKind::kZip ? SevenZip() : std::string();
    // sevenZip is empty for ARJ and LZH, so the same status from their tools never leads here. A
    // partial file from unzip is removed first, so that what is taken afterwards comes from 7-Zip.
    if (status == kUnzipUnsupported && !sevenZip.empty()) {
      unlink((dir + "/out/" + made).c_str());
      status =
          RunTool({sevenZip, "e", "-p" + std::string(kNoPassword), "-y", "-bd", "-oout", "--", one},
                  dir, context.timeoutSeconds, fileLimit, why);
    }
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    const Taken taken =
        status == 0 ? TakeOutput(dir, made, scratch, member.crc16, size, crc) : Taken::kMissing;
    unlink((dir + "/out/" + made).c_str());
    // With the member's file removed, rmdir succeeds only if the tool made nothing else in out/.
    // This is judged after the tool's own failure, which is the better reason to report.
    const bool alone = rmdir((dir + "/out").c_str()) == 0;
    // This test has to come first: when the tool could not run, taken is kMissing as well, and the
    // next branch would call the archive damaged.
    if (status == kToolCannotRun || taken == Taken::kCannotCopy) {
      // No verdict on the upload: the scan could not run.
      outcome.status = ReadStatus::kCannotScan;
      outcome.reason = "member " + member.info.path + " cannot be unpacked for the scan (" +
                       (status == kToolCannotRun ? why : "its bytes cannot be copied") + ")";
      return outcome;
    }
    if (taken != Taken::kTaken) {
      const std::string messages = Messages(dir);
      outcome.reason = "the archive failed its integrity test (member " + member.info.path + ": " +
                       (status < 0         ? why
                        : messages.empty() ? "it did not unpack"
                                           : messages) +
                       ")";
      return outcome;
    }
    if (!alone) {
      outcome.reason = "unpacking member " + member.info.path + " made more than the member";
      return outcome;
    }
    // An LZH member is compared by CRC-16, the others by CRC-32, as TakeOutput computed it over
    // the bytes copied to scratch. The callback below therefore sees only contents that agree with
    // the header.
    if (size != member.original || crc != member.crc) {
      outcome.reason = "the archive failed its integrity test (member " + member.info.path +
                       ": its CRC does not match)";
      return outcome;
    }
    if (!take(member.info, outcome.reason)) return outcome;
  }
  outcome.status = ReadStatus::kWhole;
  return outcome;
}

}  // namespace vxscan
