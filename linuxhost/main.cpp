// linuxhost/main.cpp - vortanex: hosts the plug-in on Linux for one run (or checks a board).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/run.h"
#include "frame/shared_texts.h"
#include "linuxhost/batches/batch_claim.h"
#include "linuxhost/batches/batch_outcome.h"
#include "linuxhost/batches/batch_recovery.h"
#include "linuxhost/batches/report.h"
#include "linuxhost/board/board.h"
#include "linuxhost/board/check.h"
#include "linuxhost/board/synchronet.h"
#include "linuxhost/board/uploads.h"
#include "linuxhost/exit/signals.h"
#include "linuxhost/files/output_file.h"
#include "linuxhost/options.h"
#include "linuxhost/processes/scanner_daemon.h"
#include "linuxhost/services/services.h"
#include "linuxhost/state/work_view.h"
#include "linuxhost/terminal/diagnostics.h"
#include "linuxhost/terminal/keys.h"
#include "linuxhost/terminal/terminal_mode.h"
#include "sysio/calls.h"

namespace {

// A closed stdin, stdout or stderr is opened on /dev/null first: otherwise the first file the
// host opens (the trace, the log) would take its number and get the terminal's bytes.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = SysOpen("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) SysClose(opened);
    }
  }
}

int Unusable(const std::string& why) {
  DiagnosticLine(why);
  DiagnosticHint("Try 'vortanex --help'.");
  return 2;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

LinuxHostSetup MakeSetup(const HostOptions& options, const std::string& tools) {
  LinuxHostSetup setup;
  setup.drives = BuildDriveMap(options, CurrentDirectory(), tools);
  const char* path = std::getenv("PATH");
  setup.lookup.searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
  setup.lookup.toolsDirectory = tools;
  setup.argument0 = options.pex;
  setup.logPath = options.logPath;
  setup.tracePath = options.tracePath;
  setup.userName = options.userName;
  setup.connectSpeed = options.speed;
  setup.timeLeft = options.timeLeft;
  setup.timeOnline = options.timeOnline;
  setup.charset = options.charset ? *options.charset : DefaultCharset(STDOUT_FILENO);
  setup.multitasker = options.multitasker;
  setup.programTimeoutSeconds = options.programTimeout;
  setup.pauseSleeps = isatty(STDOUT_FILENO) == 1 && !options.offline;
  setup.noCaller = options.offline;
  setup.typedText = options.typedDescription;
  return setup;
}

// The log must take lines before the plug-in starts: a run whose log lines would be lost
// is refused like any unusable option.
std::string CheckLogWritable(const std::string& path) {
  std::string why;
  const int fd = OpenOutputFile(path, O_APPEND, why);
  if (fd < 0) return "--log: " + why;
  SysClose(fd);
  return {};
}

// What every mode sets up around its work, a run, a recovery and a check alike, once the host is
// started: the scanners' run directory (their clamd lives as long as the run, stale ones of
// killed runs are ended), the exit-path cleanup and the signal handlers, and the run's own
// WorkDirectory, removed on every way out. False with the reason (nothing set up) when the
// host cannot start.
bool StartMode(const LinuxHostSetup& setup, std::string& error) {
  if (!StartLinuxHost(setup, error)) return false;
  BeginScannerRun();
  InstallExitCleanup();
  StartRunWorkView();
  return true;
}

// The host stopped (what the plug-in printed last is written) and the run's WorkDirectory
// removed; the scanners' run ends at the exit.
void EndMode() {
  StopLinuxHost();
  RemoveWorkView();
}

// --check refuses what a run refuses (a --log that is a FIFO, a directory, a device) with the
// same words and status, creating nothing; its scanner test runs under --program-timeout.
int Check(const LinuxHostSetup& setup, bool logGiven) {
  const std::string problem = OutputFileProblem(setup.logPath);
  if (!problem.empty()) return Unusable("--log: " + problem);
  std::string error;
  if (!StartMode(setup, error)) return Unusable(error);
  const int result = RunConfigurationCheck(stdout, setup.charset, setup.logPath, logGiven,
                                           setup.programTimeoutSeconds);
  const std::string waiting = JournalWaitingLine();
  if (!waiting.empty()) std::fprintf(stdout, "%s\n", waiting.c_str());
  std::fflush(stdout);
  EndMode();
  return result;
}

// Whether a native directory is the board's WorkDirectory.
bool IsWorkDirectory(const std::string& directory, const BoardSettings& board,
                     const DriveMap& drives) {
  if (board.workDirectory.empty()) return false;
  const std::optional<std::string> work = drives.Resolve(board.workDirectory);
  if (!work) return false;
  char resolved[PATH_MAX];
  return realpath(work->c_str(), resolved) != nullptr && directory == resolved;
}

// The uploads of the command line as rows the plug-in never read (the board could not run).
void AddUnread(const UploadsPlan& plan, BatchSummary& summary) {
  for (const UploadFile& file : plan.files) {
    UploadRecord record;
    record.name = file.name;
    record.nativePath = plan.directory + (plan.directory == "/" ? "" : "/") + file.name;
    record.size = static_cast<std::int32_t>(file.size);
    record.outcome = UploadOutcome::NotListed;
    record.reason = "the board did not read its upload list";
    summary.uploads.push_back(record);
  }
}

// The plug-in once, argument 0 the --pex path.
void RunPlugIn(const LinuxHostSetup& setup) {
  std::vector<char> argument0(setup.argument0.begin(), setup.argument0.end());
  argument0.push_back('\0');
  char* arguments[] = {argument0.data(), nullptr};
  PexMain(1, arguments);
}

// The cut batch just finished: what became of each upload on stderr; its exit status.
int FinishRecoveredBatch() {
  const BatchSummary summary = BatchOutcomeSummary(LinuxHostDrives());
  for (const std::string& line : BatchDiagnostics(summary)) DiagnosticLine(line);
  return BatchExitStatus(summary);
}

// vortanex --recover: the cut batches of the board finished offline, no caller, no new batch.
// Set up as a run; the exit status is a run's, the worst of the batches finished (3 before 1
// before 0).
int Recover(const LinuxHostSetup& setup) {
  std::string error = CheckLogWritable(setup.logPath);
  if (!error.empty()) return Unusable(error);
  if (!StartMode(setup, error)) return Unusable(error);
  int status = 0;
  const int finished = RecoverCutBatches([&setup, &status] {
    BatchOutcomeReset();
    RunPlugIn(setup);
    status = std::max(status, FinishRecoveredBatch());
  });
  if (finished == 0) DiagnosticLine("no cut batch to finish");
  EndMode();
  return status;
}

// The plug-in's run on the caller's terminal: a cut batch of an earlier run is finished
// first, offline (batch_recovery.h), then this caller's batch. The terminal is raw while it
// runs and restored afterwards (and on every other way out, see signals.h).
void RunOnTerminal(const LinuxHostSetup& setup) {
  const bool colourTerminal = !setup.noCaller && isatty(STDOUT_FILENO) == 1;
  ResetColoursOnExit(colourTerminal);
  if (!setup.noCaller) EnterRawMode(STDIN_FILENO);  // without a caller stdin is never read

  RecoverCutBatches([&setup] { RunPlugIn(setup); });
  BatchOutcomeReset();
  StartBatch();
  RunPlugIn(setup);
  FinishBatch();  // the batch's journal goes, its run has ended normally

  EndMode();  // writes what the plug-in printed last, before the colours are reset
  RestoreTerminal();
  if (colourTerminal) {
    static const char reset[] = "\x1b[0m";
    SysWriteAll(STDOUT_FILENO, reset, sizeof reset - 1);  // a dead terminal: lost
  }
  ResetColoursOnExit(false);
}

// A host of an earlier version wrote the command line's upload list to
// "VORTANEX.LOG.<pid>.new" first and then linked it into place: a run killed in between left
// that file (the list now goes into the run's journal, batch_claim.h). Removed here when the
// process named in it is gone (a run writing its list now keeps its file).
void SweepUnlinkedUploadLists(const BoardSettings& board, const DriveMap& drives) {
  const std::string list = SystemFile(board, drives, UploadListName);
  const std::size_t slash = list.rfind('/');
  if (list.empty() || slash == std::string::npos) return;
  const std::string directory = list.substr(0, slash == 0 ? 1 : slash);
  const std::string prefix = list.substr(slash + 1) + ".";
  DIR* entries = opendir(directory.c_str());
  if (entries == nullptr) return;
  std::vector<std::string> gone;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".new") != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - 4 - prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t writer = static_cast<pid_t>(std::stol(digits));
    if (writer != getpid() && kill(writer, 0) != 0 && errno == ESRCH) gone.push_back(name);
  }
  closedir(entries);
  for (const std::string& name : gone) SysUnlink((directory + "/" + name).c_str());
}

// What the host did for a run before the plug-in: the board's problem, the list it wrote.
struct RunBatch {
  UploadsPlan plan;          // the uploads of the command line
  std::string boardProblem;  // why the board cannot run (exit 3); "" when it can
  bool listWritten = false;  // the host wrote the upload list
};

// The uploads checked and put on a drive, the log and the report writable. The reason when
// the command line cannot be used (exit 2), else "".
std::string PrepareRun(const HostOptions& options, const BoardSettings& board,
                       LinuxHostSetup& setup, RunBatch& batch) {
  if (setup.logPath.empty()) setup.logPath = DefaultLogPath(board, setup.drives);
  SweepUnlinkedUploadLists(board, setup.drives);
  if (!options.uploads.empty()) {
    batch.plan =
        PlanUploads(options.uploads, setup.drives, board.lettersNamed, board.filesListName);
    if (!batch.plan.error.empty()) return batch.plan.error;
    if (IsWorkDirectory(batch.plan.directory, board, setup.drives))
      return "the uploads lie in the WorkDirectory " + board.workDirectory +
             ", where every run deletes FILE_ID.DIZ and DESC.SDI";
    if (batch.plan.newDrive != 0) setup.drives.Map(batch.plan.newDrive, batch.plan.directory);
  }
  std::string error = CheckLogWritable(setup.logPath);
  if (error.empty() && !options.reportPath.empty()) error = PrepareReport(options.reportPath);
  return error;
}

// A missing INI setting, then the uploads' list: 0 when the board can run, 3 when not (the
// reason in boardProblem). The list of the command line is this run's own: claimed in its
// journal at once, never left in SystemDirectory for another run (batch_claim.h).
int ListUploads(const HostOptions& options, const BoardSettings& board, const LinuxHostSetup& setup,
                RunBatch& batch, std::string& error) {
  if (!board.missingKey.empty()) {
    batch.boardProblem = board.iniFound ? "the INI file " + board.iniDosPath +
                                              " lacks the required setting " + board.missingKey
                                        : "the INI file " + board.iniDosPath + " does not exist";
    return 3;
  }
  if (options.uploads.empty()) return 0;
  const int status =
      ClaimCommandLineBatch(setup.drives, board.systemDirectory, UploadListText(batch.plan),
                            setup.userName, setup.connectSpeed, batch.plan.newDrive, error);
  if (status != 0) batch.boardProblem = error;
  batch.listWritten = status == 0;
  return status;
}

// A testable-file run that listed its upload tells Synchronet the description and a new
// name (node files, synchronet.h); 1 when they cannot be written (Synchronet would add the
// file under a name that is gone), else 0.
int HandBackToSynchronet(const HostOptions& options, const BatchSummary& summary) {
  if (summary.uploads.size() != 1) return 0;
  const UploadRecord& upload = summary.uploads[0];
  std::string_view entry;
  for (const auto& [name, bytes] : LinuxHostCommittedEntries()) {
    if (name == upload.listedAs) entry = bytes;  // the last one: this batch's
  }
  const std::string error = WriteSbbsNodeFiles(options.sbbsNode, upload, entry);
  if (error.empty()) return 0;
  DiagnosticLine(error);
  return 1;
}

// What became of each upload: stderr, the report, the exit status (status when the board
// could not run, else the batch's).
int FinishRun(const HostOptions& options, const BoardSettings& /*board*/,
              const LinuxHostSetup& setup, const RunBatch& batch, int status) {
  BatchSummary summary = BatchOutcomeSummary(setup.drives);
  // A list the plug-in never read is taken back.
  if (batch.listWritten) DropCommandLineBatch();
  if (summary.uploads.empty() && !options.uploads.empty()) AddUnread(batch.plan, summary);
  if (!batch.boardProblem.empty()) DiagnosticLine("the board could not run: " + batch.boardProblem);
  for (const std::string& line : BatchDiagnostics(summary)) DiagnosticLine(line);
  if (status == 0) status = BatchExitStatus(summary);
  if (status == 0 && !options.sbbsNode.empty()) status = HandBackToSynchronet(options, summary);
  if (options.reportPath.empty()) return status;
  const std::string error = WriteReport(options.reportPath, summary);
  if (error.empty()) return status;
  DiagnosticLine(error);
  return status == 0 ? 1 : status;
}

// One run: the board's settings first (the log's default place, SystemDirectory for the
// uploads' list), the uploads put on a drive and listed, the plug-in, then what became of
// each upload. A board that cannot take its uploads for a missing setting still shows the
// caller its INI error screen.
int Run(const HostOptions& options, LinuxHostSetup setup) {
  const BoardSettings board = ReadBoardSettings(setup);
  RunBatch batch;
  std::string error = PrepareRun(options, board, setup, batch);
  if (!error.empty()) return Unusable(error);
  const int status = ListUploads(options, board, setup, batch, error);
  if (!StartMode(setup, error)) {
    if (batch.listWritten) DropCommandLineBatch();
    return Unusable(error);
  }
  if (status == 0 || !board.missingKey.empty()) RunOnTerminal(setup);  // ends the mode
  EndMode();
  return FinishRun(options, board, setup, batch, status);
}

}  // namespace

int main(int argc, char* argv[]) {
  KeepStandardDescriptors();
  InstallEarlyExitStatus();       // a signal before the run's own handlers still exits 128 + n
  std::signal(SIGCHLD, SIG_DFL);  // an inherited SIG_IGN would reap the programs before the host
  std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the file-size limit fails (EFBIG), no more
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const OptionsResult parsed = ParseOptions(arguments);
  if (!parsed.error.empty()) return Unusable(parsed.error);
  const HostOptions& options = parsed.options;
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  const std::string tools = options.toolsDirectory.empty()
                                ? DefaultToolsDirectory(ExecutableDirectory())
                                : options.toolsDirectory;
  // Without --drive, C: is the current directory: one that cannot be found out (removed
  // under the host) is refused, never taken as the file system's root.
  if (options.drives.empty() && CurrentDirectory().empty())
    return Unusable(std::string("the current directory cannot be found out (") +
                    std::strerror(errno) + "); map drive C: with --drive C=DIR");
  if (options.recover && !options.uploads.empty())
    return Unusable("--recover takes no uploads (got '" + options.uploads[0] +
                    "'): it finishes the cut batches of the board; run the uploads without it");
  LinuxHostSetup setup = MakeSetup(options, tools);
  if (options.check || options.recover) {
    if (setup.logPath.empty())
      setup.logPath = DefaultLogPath(ReadBoardSettings(setup), setup.drives);
    return options.recover ? Recover(setup) : Check(setup, !options.logPath.empty());
  }
  return Run(options, setup);
}
