// adapters/src/describe.h - the description-file extractor that stands in for PKUNZIP, ARJ, RAR
// and LHA: what its parts share.
//
// One program, started under the four archivers' names (pkunzip, arj, rar, lha: links to
// vortanex-describe). It takes FILE_ID.DIZ and DESC.SDI out of an upload, flat, into a target
// directory: ZIP, RAR and LZH are read in-process by libarchive, ARJ's headers in-process and
// its chosen members unpacked by Debian's arj.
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
};

// ---------------------------------------------------------------- messages and outcome

// The program's name in messages (pkunzip, arj, rar or lha).
extern std::string ProgramName;

// Writes every byte (retrying short writes and interruptions); false when a write fails.
bool WriteAll(int fd, const char* data, std::size_t size);
void Say(std::string_view text);   // a line on stdout, as the DOS program would print it
void Warn(std::string_view text);  // "NAME: TEXT" on stderr

// The exit status so far: a fault of the host (5) wins over a failure (1), which wins over a
// refusal (4), which wins over success.
void NoteFailure();
void NoteRefusal();
void NoteHostFault();
// Writes a description file's bytes: WriteAll, unless a test build of the board injects a
// fault (VORTANEX_FAULTS_FOR_TEST holding "describe-write=EIO" or "=ENOSPC": every such
// write fails with that errno).
bool WriteMemberBytes(int fd, const char* data, std::size_t size);
int Outcome();

// The index of NAME among the wanted names when it is one (case-blind), else -1.
int WantedIndex(std::string_view name);
// The part after the last '/' or '\'.
std::string_view BaseName(std::string_view path);

// ---------------------------------------------------------------- the target directory

// Opens the target directory; false (after a message) when it is missing or not writable.
bool OpenTarget(const std::string& target);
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

// ---------------------------------------------------------------- the readers

// ZIP, RAR 4/5 and LZH through libarchive; the archive is an open regular file.
void ReadWithLibarchive(const Job& job, int archive_fd);
// One file header of a RAR archive, in archive order: its name and data CRC-32 as stored.
struct RarFileHeader {
  std::string name;
  std::uint32_t crc = 0;
  bool has_crc = false;  // RAR 5 may carry a BLAKE2 hash instead
};
// The file headers of the RAR 4 or RAR 5 archive open as FD (after a stub, if any); empty when
// it is neither or its headers cannot be read.
std::vector<RarFileHeader> RarFileHeaders(int fd);
// CRC-32 (ZIP, RAR) of DATA continued from CRC (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size);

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
