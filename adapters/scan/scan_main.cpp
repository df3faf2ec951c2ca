// adapters/scan/scan_main.cpp - vortanex-scan: the compiled part of the thdpro and skullchk
// adapters (the virus scan through clamd, the volume check, the in-process archive test).
//
//   vortanex-scan scan [OPTIONS] UPLOAD [DIR DISPLAY]...
//       scans UPLOAD whole with clamd; with --archive zip|arj|rar|lzh also checks that it is one
//       volume and reads every member, each scanned as it comes out (in-process by libarchive;
//       an ARJ, and a ZIP or LZH libarchive cannot decode, by the format's tool: tool_members.h);
//       status 5 (nothing on stdout) for a RAR libarchive cannot decode; each DIR pair
//       scans every file under DIR (reported as DISPLAY followed by its path below DIR).
//       OPTIONS: --program NAME (for messages), --name TEXT (the upload as messages show it),
//       --archive KIND, --database PATH, --clamd-socket PATH, --clamd PROGRAM, --timeout SECONDS,
//       --limit BYTES.
//   vortanex-scan volume [--program NAME] [--name TEXT] KIND UPLOAD
//       fails an archive (zip, arj, rar) that belongs to a set of volumes.
//   vortanex-scan unpack [--program NAME] [--name TEXT] [--limit BYTES] --archive KIND UPLOAD DIR
//       writes the members of a ZIP, ARJ, RAR or LZH below the empty directory DIR, for a
//       conversion: 0 done; 4 not possible here (stdout says why: two members of one path, ...); 1
//       the archive does not read back.
//   vortanex-scan watch DAEMONDIR/ CLAMD
//       the watchdog of a private clamd (clamd.h).
//
// Exit status: 0 clean and whole; 1 a virus found or the file failed a check; 2 wrong arguments;
// 3 the scan could not run. stdout says "NAME: failed: REASON" or "NAME: not scanned: REASON"
// and each finding ("NAME: SIGNATURE FOUND", "NAME:MEMBER: SIGNATURE FOUND"); stderr the reason.
//
// The clamd used lives as long as the run: VORTANEX_RUN_DIR names the run directory the host
// made (run_directory.h). Started without one, the scanner is a run of its own: it makes a run
// directory, scans in a child process and, however that ends (also by SIGTERM, SIGINT, SIGHUP),
// stops the clamd it started and removes the directory.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/formats/archive_reader.h"
#include "adapters/scan/archive_check.h"
#include "adapters/scan/clamd.h"
#include "adapters/scan/run_directory.h"
#include "adapters/scan/tool_members.h"
#include "adapters/scan/unpack.h"
#include "sysio/calls.h"

namespace {

using vxscan::ArchiveKind;

struct Options {
  std::string program = "vortanex-scan";
  std::string name;  // the upload as messages show it
  std::string archive;
  vxscan::ClamdSettings clamd;
  std::uint64_t limit = 1ull << 30;
  std::string upload;
  std::vector<std::pair<std::string, std::string>> directories;  // DIR, DISPLAY
};

// ----------------------------------------------------------------------------------------------
// Messages

int Failed(const Options& o, const std::string& reason) {
  std::printf("%s: failed: %s\n", o.name.c_str(), reason.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", o.program.c_str(), o.name.c_str(), reason.c_str());
  return 1;
}

int CannotScan(const Options& o, const std::string& reason) {
  std::printf("%s: not scanned: %s\n", o.name.c_str(), reason.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s cannot be scanned: %s\n", o.program.c_str(), o.name.c_str(),
               reason.c_str());
  return 3;
}

int Usage(const char* why) {
  std::fprintf(stderr, "vortanex-scan: %s\n", why);
  return 2;
}

// ----------------------------------------------------------------------------------------------
// One scan

struct Scan {
  const Options& options;
  std::string socket;
  bool found = false;
  std::string error;  // a scan clamd could not make

  // Scans fd; reports a finding under `display`. False when clamd could not scan it.
  bool Descriptor(int fd, const std::string& display) {
    const vxscan::ScanAnswer answer =
        vxscan::ScanDescriptor(socket, fd, options.clamd.timeoutSeconds);
    if (answer.verdict == vxscan::Verdict::kFound) {
      std::printf("%s: %s FOUND\n", display.c_str(), answer.text.c_str());
      found = true;
    } else if (answer.verdict == vxscan::Verdict::kError) {
      error = display + ": " + answer.text;
      return false;
    }
    return true;
  }

  // Every regular file below dir (bash has checked that there is nothing else).
  bool Tree(const std::string& dir, const std::string& display) {
    DIR* entries = opendir(dir.c_str());
    if (entries == nullptr) {
      error = "cannot read " + dir;
      return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(entries)) {
      const std::string n = entry->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(entries);
    for (const std::string& n : names) {
      const std::string path = dir + "/" + n;
      struct stat status {};
      if (lstat(path.c_str(), &status) != 0) continue;
      if (S_ISDIR(status.st_mode)) {
        if (!Tree(path, display + n + "/")) return false;
      } else if (S_ISREG(status.st_mode)) {
        const int fd = SysOpen(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          error = "cannot open " + path;
          return false;
        }
        const bool ok = Descriptor(fd, display + n);
        SysClose(fd);
        if (!ok) return false;
      }
    }
    return true;
  }
};

// A member's name as one line of output: control characters become '?'.
std::string Printable(std::string text) {
  for (char& c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

// A file without a name for the members' bytes: nothing is left in TMPDIR however the scan ends.
int ScratchFile() {
  const int fd =
      SysOpen(vxscan::TemporaryRoot().c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  return memfd_create("vortanex-scan-member", MFD_CLOEXEC);
}

// Where the tool path makes its private directory: the run directory (made when missing), so
// that a scanner killed outright leaves nothing the run's end does not remove.
std::string WorkRoot(const Options& o) {
  std::string error;
  if (!o.clamd.runDirectory.empty() && vxscan::EnsureRunDirectory(o.clamd.runDirectory, error))
    return o.clamd.runDirectory;
  return vxscan::TemporaryRoot();
}

int ScanUpload(const Options& o) {
  const int fd = SysOpen(o.upload.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CannotScan(o, "cannot open " + o.upload + ": " + std::strerror(errno));
  ArchiveKind kind{};
  const bool archive = !o.archive.empty() && vxscan::ParseArchiveKind(o.archive, kind);
  if (archive) {
    const std::string volume = vxscan::VolumeProblem(kind, fd);
    if (!volume.empty()) return Failed(o, volume);
  }
  Scan scan{o, {}, false, {}};
  scan.socket = vxscan::FindClamd(o.clamd, scan.error);
  if (scan.socket.empty()) return CannotScan(o, scan.error);
  if (!scan.Descriptor(fd, o.name)) return CannotScan(o, scan.error);
  if (archive) {
    const int scratch = ScratchFile();
    if (scratch < 0) return CannotScan(o, "no scratch file for the members");
    const auto member = [&](const vxscan::MemberInfo& info, std::string& reason) {
      if (info.directory) return true;
      if (scan.Descriptor(scratch, o.name + ":" + Printable(info.path))) return true;
      reason.clear();  // a scan error, reported below
      return false;
    };
    vxscan::ReadOutcome read;
    if (kind != ArchiveKind::kArj) read = vxscan::ReadMembers(kind, fd, scratch, o.limit, member);
    if (read.status == vxscan::ReadStatus::kUndecided && kind == ArchiveKind::kRar) {
      // lsar tests it and unar unpacks it, in the adapter.
      SysClose(scratch);
      SysClose(fd);
      std::fprintf(stderr, "%s: %s: libarchive cannot decode it (%s); unar reads it\n",
                   o.program.c_str(), o.name.c_str(), read.reason.c_str());
      return 5;
    }
    if (kind == ArchiveKind::kArj || read.status == vxscan::ReadStatus::kUndecided) {
      // The format's own tool decides: it tests the whole archive, then unpacks each member.
      const vxscan::ToolContext tools{o.upload, WorkRoot(o), o.clamd.timeoutSeconds};
      read = vxscan::TestWithTool(kind, tools);
      if (read.status == vxscan::ReadStatus::kWhole)
        read = vxscan::ReadMembersWithTool(kind, fd, scratch, o.limit, tools, member);
    }
    SysClose(scratch);
    if (!scan.error.empty()) return CannotScan(o, scan.error);
    if (read.status == vxscan::ReadStatus::kCannotScan) return CannotScan(o, read.reason);
    if (read.status != vxscan::ReadStatus::kWhole) return Failed(o, read.reason);
  }
  SysClose(fd);
  for (const auto& [dir, display] : o.directories) {
    if (!scan.Tree(dir, display)) return CannotScan(o, scan.error);
  }
  std::fflush(stdout);
  if (scan.found) return Failed(o, "a virus was found");
  return 0;
}

// ----------------------------------------------------------------------------------------------
// A run of its own

volatile sig_atomic_t g_signal = 0;
void Remember(int signal) {
  g_signal = signal;
}

// Scans in a child while this process owns the run, so that the run directory and the clamd
// started in it go however the scan ends.
int ScanAsOwnRun(Options o) {
  const std::string root = vxscan::TemporaryRoot();
  vxscan::SweepStaleRunDirectories(root);
  o.clamd.runDirectory = vxscan::RunDirectoryFor(root, getpid());
  if (o.clamd.runDirectory.empty()) return CannotScan(o, "cannot name a run directory");
  struct sigaction action {};
  action.sa_handler = Remember;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    action.sa_handler = SIG_DFL;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the owner of the run killed outright: so is the scan
    if (g_signal != 0 || getppid() == 1) _exit(128 + (g_signal != 0 ? g_signal : SIGKILL));
    alarm(static_cast<unsigned>(o.clamd.timeoutSeconds) * 2 + 10);
    const int status = ScanUpload(o);
    std::fflush(stdout);
    _exit(status);
  }
  int status = 0;
  int result = 3;
  if (child < 0) {
    result = CannotScan(o, std::string("cannot start the scan: ") + std::strerror(errno));
  } else {
    // Not sysio's SysWaitPid, which waits again after an interruption: here the interruption
    // by a stop signal is what makes the owner kill the scan at once.
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) break;
      if (g_signal != 0) kill(child, SIGKILL);
    }
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
  }
  vxscan::EndRunDirectory(o.clamd.runDirectory);
  if (g_signal != 0) {
    const int caught = g_signal;
    signal(caught, SIG_DFL);
    raise(caught);
    return 128 + caught;
  }
  return result;
}

// The run directory the host named, when its run is alive (the directory itself is made by
// the first scan that needs it).
bool UsableRunDirectory(const std::string& dir) {
  return !dir.empty() && dir[0] == '/' && vxscan::RunIsAlive(dir);
}

bool ParseNumber(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed == 0) return false;
  value = parsed;
  return true;
}

// Options up to the first operand; false on an unknown or incomplete one.
bool ParseOptions(int argc, char** argv, int& i, Options& o) {
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      ++i;
      return true;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    std::uint64_t number = 0;
    if (option == "--program")
      o.program = value;
    else if (option == "--name")
      o.name = value;
    else if (option == "--archive")
      o.archive = value;
    else if (option == "--database")
      o.clamd.database = value;
    else if (option == "--clamd-socket")
      o.clamd.socket = value;
    else if (option == "--clamd")
      o.clamd.program = value;
    else if (option == "--timeout" && ParseNumber(value, number) && number < 86400)
      o.clamd.timeoutSeconds = static_cast<int>(number);
    else if (option == "--limit" && ParseNumber(value, number))
      o.limit = number;
    else
      return false;
  }
  return true;
}

int MainScan(int argc, char** argv) {
  Options o;
  int i = 2;
  if (!ParseOptions(argc, argv, i, o)) return Usage("bad option");
  if (i >= argc || (argc - i - 1) % 2 != 0)
    return Usage("usage: vortanex-scan scan [OPTIONS] UPLOAD [DIR DISPLAY]...");
  ArchiveKind kind{};
  if (!o.archive.empty() && !vxscan::ParseArchiveKind(o.archive, kind))
    return Usage("unknown archive kind");
  o.upload = argv[i++];
  if (o.name.empty()) o.name = o.upload;
  for (; i + 1 < argc; i += 2) o.directories.emplace_back(argv[i], argv[i + 1]);
  const char* run = std::getenv("VORTANEX_RUN_DIR");
  if (run != nullptr && UsableRunDirectory(run)) {
    o.clamd.runDirectory = run;
    alarm(static_cast<unsigned>(o.clamd.timeoutSeconds) * 2 + 10);
    return ScanUpload(o);
  }
  return ScanAsOwnRun(o);
}

int MainVolume(int argc, char** argv) {
  Options o;
  int i = 2;
  if (!ParseOptions(argc, argv, i, o) || argc - i != 2)
    return Usage("usage: vortanex-scan volume [--program NAME] [--name TEXT] KIND UPLOAD");
  ArchiveKind kind{};
  if (!vxscan::ParseArchiveKind(argv[i], kind)) return Usage("unknown archive kind");
  o.upload = argv[i + 1];
  if (o.name.empty()) o.name = o.upload;
  const int fd = SysOpen(o.upload.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Usage(("cannot open " + o.upload).c_str());
  const std::string problem = vxscan::VolumeProblem(kind, fd);
  SysClose(fd);
  return problem.empty() ? 0 : Failed(o, problem);
}

int MainUnpack(int argc, char** argv) {
  Options o;
  int i = 2;
  ArchiveKind kind{};
  if (!ParseOptions(argc, argv, i, o) || argc - i != 2 ||
      !vxscan::ParseArchiveKind(o.archive, kind))
    return Usage("usage: vortanex-scan unpack [OPTIONS] --archive zip|arj|rar|lzh UPLOAD DIR");
  o.upload = argv[i];
  if (o.name.empty()) o.name = o.upload;
  const int fd = SysOpen(o.upload.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed(o, "the archive cannot be read");
  std::string reason;
  // The tool's private directory beside the target (inside the adapter's own).
  std::string root = argv[i + 1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::size_t slash = root.rfind('/');
  root = slash == std::string::npos ? "." : slash == 0 ? "/" : root.substr(0, slash);
  const vxscan::ToolContext tools{o.upload, root, o.clamd.timeoutSeconds};
  const vxscan::UnpackStatus status =
      vxscan::UnpackMembers(kind, fd, argv[i + 1], o.limit, tools, reason);
  SysClose(fd);
  if (status == vxscan::UnpackStatus::kDone) return 0;
  if (status == vxscan::UnpackStatus::kFailed) return Failed(o, reason);
  std::printf("%s", reason.c_str());
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  SysFaultsInit();  // the fault switch of a test build (sysio/faults.h), read once
  // Member names are bytes: libarchive converts a UTF-8 or UTF-16 name to this locale's
  // character set, which must hold every character (archive_reader.h).
  vxformats::UseUtf8Names();
  if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return MainScan(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "volume") == 0) return MainVolume(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "unpack") == 0) return MainUnpack(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "watch") == 0) return vxscan::WatchMain(argv[2], argv[3]);
  return Usage("usage: vortanex-scan scan|volume|watch ...");
}
