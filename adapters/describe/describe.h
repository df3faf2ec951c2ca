// adapters/describe/describe.h - the description-file extractor that stands in for PKUNZIP, ARJ,
// RAR and LHA: what its parts share.
//
// One program, started under the four archivers' names (pkunzip, arj, rar, lha: links to
// vortanex-describe). It takes FILE_ID.DIZ and DESC.SDI out of an upload, flat, into a target
// directory: ZIP, RAR and LZH are read in-process by libarchive (what it cannot decode, by the
// format's own tool: describe_fallback.cpp), ARJ's headers in-process and its chosen members
// unpacked by Debian's arj.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace describe {

// Exit statuses (adapters/README.md).
constexpr int kStatusRead = 0;       // the archive was read (whether or not it held a description)
constexpr int kStatusDamaged = 1;    // missing, not of its format, damaged, a member failed its CRC
constexpr int kStatusUsage = 2;      // wrong arguments, no target directory
constexpr int kStatusNoTool = 3;     // a tool is not installed
constexpr int kStatusTooLarge = 4;   // a description file was refused as too large
constexpr int kStatusHostFault = 5;  // the host's side failed: no room or an I/O error in the
                                     // target directory, an upload that cannot be opened

enum class Format { Zip, Arj, Rar, Lzh };

// The two files that can be asked for, by index, in their canonical spelling.
constexpr int kWantedCount = 2;
constexpr std::string_view kWantedNames[kWantedCount] = {"FILE_ID.DIZ", "DESC.SDI"};

struct Job {
  Format format = Format::Zip;
  std::string archive;             // the upload, as given
  std::string target;              // the target directory, as given (ends with '/')
  bool wanted[kWantedCount] = {};  // which of the two names were asked for
  std::uint64_t limit = 1048576;   // largest description file taken, bytes
  unsigned timeout = 120;          // seconds a tool may run
  bool stop_for_test = false;      // stops itself (SIGSTOP) before the files are placed
  bool tool_for_test = false;      // reads ZIP, RAR and LZH with the format's tool alone
};

// ---------------------------------------------------------------- messages and outcome

// The program's name in messages (pkunzip, arj, rar or lha).
extern std::string ProgramName;

// Writes every byte (sysio's one write loop: short writes go on, interruptions are made again);
// false when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size);
void Say(std::string_view text);   // a line on stdout, as the DOS program would print it
void Warn(std::string_view text);  // "NAME: TEXT" on stderr

// The exit status so far: a fault of the host (5) wins over a failure (1), which wins over a
// refusal (4), which wins over success.
void NoteFailure();
void NoteRefusal();
void NoteHostFault();
// Writes a description file's bytes: WriteAll at the fault switch's point "describe-write"
// (sysio/faults.h: VORTANEX_FAULTS_FOR_TEST holding "describe-write=EIO" or "=ENOSPC" makes
// every such write fail with that errno).
bool WriteMemberBytes(int fd, const char* data, std::size_t size);
int Outcome();

// The index of NAME among the wanted names when it is one (case-blind), else -1.
int WantedIndex(std::string_view name);
// The part after the last '/' or '\'.
std::string_view BaseName(std::string_view path);

// ---------------------------------------------------------------- the target directory

// Opens the target directory: 0, or the status to end with (after a message): a usage error
// when it is missing, no directory or not writable, a host fault when it exists but the host
// cannot open it (no descriptors, no memory, an I/O error).
int OpenTarget(const std::string& target);
int TargetFd();

// Creates a private temporary file in the target (mode 0600, never through a link); its name
// goes to NAME. Removed again on every way out unless it was placed. -1 when it cannot be made.
int CreateTemp(std::string& name);
// Creates a private directory in the target (mode 0700); removed with all it holds on every way
// out. False when it cannot be made.
bool CreatePrivateDirectory(std::string& name);
// Removes a temporary file made by CreateTemp.
void DropTemp(const std::string& name);

// Marks PATH (relative to the target, verified) as the file for wanted name INDEX.
void Stage(int index, const std::string& path);
// Moves every staged file to its canonical name in the target: a link standing there is
// replaced, never followed; a directory is left alone (a failure).
void PlaceStaged();

// Removes every temporary file and private directory, and kills a tool still running.
void CleanUp();
// Cleans up and ends the program with STATUS.
[[noreturn]] void Finish(int status);

// ---------------------------------------------------------------- signals

// TERM, INT, HUP and QUIT: the extractor cleans up and ends by the same signal.
void InstallStopHandlers();
// Ends the program (cleaning up, then by the signal) when a stop signal has arrived, and with
// status 1 when the time limit armed for in-process reading has passed.
void CheckStop();
void ArmTimeLimit(unsigned seconds);
void DisarmTimeLimit();

// The tool running now (in a session and process group of its own), killed with the program.
void SetChild(pid_t pid);
void ClearChild();

// ---------------------------------------------------------------- which member is taken

// True when the member path CANDIDATE is taken for a wanted name rather than CURRENT: the one
// nearer the archive's root wins (fewer directory levels; '/' and '\' both separate, empty and
// "." levels do not count), then the path that sorts first, level by level, with ASCII letters
// in upper case. Of two members of the same path (case-blind, as DOS sees them) the earlier one
// stays. So the choice depends on the members' paths alone, never on their order in the archive
// (a conversion re-orders them).
bool Outranks(std::string_view candidate, std::string_view current);

// What became of the member chosen for one wanted name.
struct Pick {
  enum class Verdict { kNone, kStaged, kFailed, kTooLarge, kHostFault };
  bool chosen = false;
  std::string path;  // the member's path in the archive
  Verdict verdict = Verdict::kNone;
  std::string file;     // kStaged: the verified file, relative to the target
  std::string message;  // kFailed, kTooLarge, kHostFault: said on stderr when it is settled
};
using Picks = Pick[kWantedCount];

// Marks PICK failed (or refused as too large) with MESSAGE, dropping a file it held.
void PickFailed(Pick& pick, std::string message);
void PickTooLarge(Pick& pick, std::string message);
// The target directory would not take the member (no room, an I/O error): a fault of the host.
void PickHostFault(Pick& pick, std::string message);
// The verified file PATH (relative to the target) is the pick's.
void PickStaged(Pick& pick, const std::string& path);
// Forgets the pick (its file removed): another member takes its place, or a reader starts again.
void DropPick(Pick& pick);
// Says and notes each pick's verdict and stages its file.
void SettlePicks(Picks& picks);

// ---------------------------------------------------------------- the readers

// ZIP, RAR 4/5 and LZH through libarchive; the archive is an open regular file. PICKS get the
// members chosen and what became of them; true when every header and every chosen member was
// read and checked, false (MESSAGE saying why, when it is the archive's fault and not a
// member's) when libarchive could not read or decode something: then the format's own tool is
// asked (ReadWithFormatTool).
bool ReadWithLibarchive(const Job& job, int archive_fd, Picks& picks, std::string& message);

// The same job done by the format's own tool, for what libarchive cannot decode (LZH -lh1-,
// -lh4-, LArc -lz5-/-lzs- and headers of other systems; ZIP implode, shrink, Deflate64; RAR 1.5
// and 2.0): ZIP and LZH headers are read in-process and the chosen member is copied alone, under
// a fixed name, into a one-member archive that unzip (or 7-Zip) or lhasa unpacks in a private
// directory; a RAR is listed by lsar and its chosen member unpacked by unar, by its index, in a
// private directory. Size and CRC are checked against the header. False (MESSAGE saying why)
// when this way cannot be taken at all (no such tool installed, a header form not read here).
bool ReadWithFormatTool(const Job& job, int archive_fd, Picks& picks, std::string& message,
                        bool& damaged);
// ARJ: the headers are read in-process; the chosen member is copied alone into a one-member
// archive in a private directory, which Debian's arj unpacks and checks.
void ReadArj(const Job& job, int archive_fd);

// ---------------------------------------------------------------- tools

struct ToolRun {
  int status = -1;  // exit status; -1 when it could not be started or did not exit
  bool timed_out = false;
  std::string output;  // stdout, when captured
};

// The absolute path of TOOL on PATH (never the extractor itself); empty when there is none.
std::string FindTool(const std::string& tool);
// Runs ARGUMENTS (the first an absolute path) in DIRECTORY (empty: here) with stdin /dev/null,
// stderr to ERROR_FD, stdout captured or to /dev/null, in a session of its own; kills its whole
// process group after TIMEOUT seconds or when the extractor is stopped.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& directory,
                bool capture, int error_fd, unsigned timeout);
// The last 300 bytes of the messages in file NAME under DIR_FD, on one line; when there are
// none, how the tool ended.
std::string OneLine(int dir_fd, const std::string& name, const ToolRun& run);

}  // namespace describe
