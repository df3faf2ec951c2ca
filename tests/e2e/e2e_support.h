// tests/e2e/e2e_support.h - temporary boards and a driver that runs the built vortanex binary.
//
// A Board is a throw-away directory tree that plays drive C: of a bulletin board: the INI
// beside the plug-in, the system directory with the upload list and PROBOARD.LOG, the work
// directory, the upload directory and a BIN directory of stand-in archivers (shell scripts
// that record their arguments and play an archive's part). RunVortanex starts the binary with
// posix_spawn, feeds stdin from a pipe and collects stdout, stderr, the exit status and the
// peak memory. The helpers below parse the host's log and trace in the forms the host writes them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/scratch.h"

namespace e2e {

// ---- the binary

// The vortanex executable under test (from the build, or $VORTANEX_BINARY).
std::string VortanexBinary();

// ---- small file helpers (native paths)

using testsupport::MakeDirs;
using testsupport::PathExists;  // lstat: a dangling symlink exists too
using testsupport::ReadFile;
using testsupport::RemoveTree;
using testsupport::WriteFile;
// Every path below dir (relative, sorted) with its size and content hash, one per line:
// comparing two listings shows any file created, changed or removed.
std::string TreeListing(const std::string& dir);

// ---- a board

using IniKeys = std::vector<std::pair<std::string, std::string>>;

class Board {
 public:
  Board();
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const std::string& Container() const { return container_; }  // holds the drive and the trace
  const std::string& Root() const { return root_; }            // drive C:
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string TracePath() const { return container_ + "/trace.txt"; }
  std::string LogPath() const { return Path("PB/PROBOARD.LOG"); }
  std::string FilesListPath() const { return Path("FILES/UPLOADS/FILES.BBS"); }

  void Write(const std::string& relative, const std::string& bytes, unsigned mode = 0644) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

  // The INI of a working board (CR LF lines), stand-in archivers in C:\BIN\.
  static IniKeys GoodIni();
  static IniKeys Without(IniKeys keys, const std::string& key);
  static IniKeys With(IniKeys keys, const std::string& key, const std::string& value);
  void WriteIni(const IniKeys& keys) const;

  // Upload list lines "1 <caller> C:\FILES\UPLOADS\<name> <size>" (CR LF).
  void WriteUploadList(const std::vector<std::pair<std::string, std::string>>& namesAndSizes) const;
  // An upload file in C:\FILES\UPLOADS\.
  void AddUpload(const std::string& name, const std::string& content) const;
  // What the stand-in archivers extract for the archive <name>, and what they do beyond it
  // (a shell snippet sourced after the extraction, e.g. "sleep 60").
  void SetDiz(const std::string& archiveName, const std::string& bytes) const;
  void SetSdi(const std::string& archiveName, const std::string& bytes) const;
  void SetAction(const std::string& archiveName, const std::string& shellSnippet) const;
  // The arguments each stand-in program received, one block per start.
  std::vector<std::vector<std::string>> ArchiverStarts() const;

  // Options for a run on this board: drive C:, the plug-in path, the log, the trace (unless
  // left out), --charset cp437, the caller (default "John Doe").
  std::vector<std::string> Options(const std::string& user = "John Doe", bool trace = true) const;

 private:
  std::string container_;
  std::string root_;
};

// The arguments of archiver starts with the run's private work directory,
// "<dir>/.vortanex-run-<pid>-<16 hex digits>/", written as the work directory it stands for,
// "<dir>/"; every other argument stays as it is.
std::vector<std::vector<std::string>> SharedWork(std::vector<std::vector<std::string>> starts);

// The stand-in archiver script (records its arguments in <its dir>/args.log).
std::string FakeArchiverScript();

// ---- running the binary

struct Running;

struct RunSpec {
  std::string program;                   // empty: the vortanex binary
  std::vector<std::string> args;         // after argv[0]
  std::string input;                     // written to stdin, then stdin is closed
  std::string cwd;                       // empty: the board-independent /tmp
  std::vector<std::string> extraEnv;     // NAME=VALUE added to a minimal environment
  std::function<void(Running&)> during;  // runs while the program runs, before stdin closes
  std::chrono::seconds limit{60};        // killed (and reported) after this
  bool stdoutReaderGone = false;         // stdout is a pipe whose reader has closed
};

struct RunResult {
  bool exited = false;    // normal exit
  int exitCode = -1;      // when exited
  int signal = 0;         // when killed by a signal
  bool timedOut = false;  // the driver had to kill it
  std::string out;        // stdout bytes
  std::string err;        // stderr bytes
  long maxRssKb = 0;      // peak resident memory
  double seconds = 0;     // wall time
};

// How a run ended, for a failure message: exit, signal, time-out, wall time and the start of
// stderr.
std::string Describe(const RunResult& r);

// Handle given to RunSpec::during.
struct Running {
  pid_t pid;
  int stdinFd;
  std::string* output;  // stdout so far, filled by the driver's reader
  std::mutex* outputLock;
  std::string* errors = nullptr;  // stderr so far, under the same lock
  bool Write(const std::string& bytes);
  void CloseStdin();
  bool StillRunning();  // not yet exited (does not reap)
  std::string OutputSoFar();
  std::string ErrorsSoFar();
};

RunResult RunVortanex(const RunSpec& spec);

// Waits (bounded) until the file exists; true when it does.
bool WaitForFile(const std::string& path, std::chrono::milliseconds bound);
// Waits (bounded) until the process has gone or is only a zombie waiting to be reaped; true
// when it has.
bool ProcessGone(pid_t pid, std::chrono::milliseconds bound);
// Waits (bounded) until stdout holds the text; true when it does.
bool WaitForOutput(Running& running, const std::string& text, std::chrono::milliseconds bound);
// Waits (bounded) until stderr holds the text; true when it does.
bool WaitForErrors(Running& running, const std::string& text, std::chrono::milliseconds bound);

// ---- terminal escape sequences

// The CSI sequences that stand directly before `pos` in terminal output.
std::string EscapesBefore(const std::string& out, std::size_t pos);
// Whether one of those sequences is an SGR that switches blinking on (parameter 5).
bool SetsBlink(const std::string& escapes);

// ---- the host's log and trace

// The texts of the log lines after their "YYYY-MM-DD HH:MM:SS " stamps. A line without a
// well-formed stamp or without its CR LF gives "!! malformed: <line>".
std::vector<std::string> LogTexts(const std::string& logBytes);

// The host's trace escaping: 0x20-0x7E as they are except '\', which is "\\"; every
// other byte "\xhh" (lower case).
std::string TraceEscape(const std::string& bytes);
// One trace line from its fields (texts already escaped), joined by TAB.
std::string TraceLine(const std::vector<std::string>& fields);
std::vector<std::string> TraceLines(const std::string& traceBytes);
// Checks that all of `expected` stand in `lines` in this order (not necessarily adjacent):
// gives the first expected line not found in order, or the empty text when all are.
std::string FirstMissingInOrder(const std::vector<std::string>& lines,
                                const std::vector<std::string>& expected);
int CountLines(const std::vector<std::string>& lines, const std::string& line);
int CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);

// ---- expected bytes

// The CP437 texts of the run frame's log lines.
std::string OpeningBanner();
std::vector<std::string> OpeningLines();  // banner, "VORTANEX is beginning its work..."
std::vector<std::string> ClosingLines();  // "VORTANEX has finnished its work !", banner
// Files-list entry the way a typed or imported description is written: name line, "+" lines,
// the uploader line (CR LF).
// The uploader line the boards' GoodIni() gives the default caller.
inline constexpr char kUploaderLine[] = "+Uploaded by: John Doe";

// The parts one after another (log lines of several steps, for instance).
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts);

std::string Entry(const std::string& name, const std::vector<std::string>& lines,
                  const std::string& uploaderLine);
// A long description file: line (given without its LF) over and over, each with an LF, cut
// at size bytes (the last line without its end). The stand-in archiver's action that writes
// it as FILE_ID.DIZ into the work directory, and the bytes it holds (made only when asked:
// a child spawned from a large test process would count its pages).
std::string LongDizAction(const std::string& line, std::size_t size);
std::string LongDizBytes(const std::string& line, std::size_t size);
// The entry that importing the description file `diz` gives, by the DOS text rules of the
// file layer (Ctrl-Z ends, CR LF read as LF, pieces of at most 89 characters, a NUL ends a
// piece's text) and the entry format.
std::string ImportedEntry(const std::string& name, const std::string& diz,
                          const std::string& uploaderLine);

}  // namespace e2e
