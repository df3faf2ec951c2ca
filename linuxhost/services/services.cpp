// linuxhost/services/services.cpp - the Linux host's service table: every service, served from the
// run's state.
#include "linuxhost/services/services.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "frame/host.h"
#include "frame/shared_texts.h"
#include "hostcore/file_service.h"
#include "hostcore/format.h"
#include "hostcore/ini_file.h"
#include "linuxhost/batches/batch_claim.h"
#include "linuxhost/batches/batch_outcome.h"
#include "linuxhost/exit/signals.h"
#include "linuxhost/files/entry_commit.h"
#include "linuxhost/services/trace.h"
#include "linuxhost/state/run_state.h"
#include "linuxhost/terminal/diagnostics.h"
#include "linuxhost/terminal/keys.h"
#include "linuxhost/terminal/offline.h"
#include "linuxhost/terminal/screen.h"
#include "sysio/faults.h"

namespace {

// ---------------------------------------------------------------- what the table keeps

struct LinuxHost {
  explicit LinuxHost(const LinuxHostSetup& s) : keys(s.inputFd, s.charset) {}

  KeyReader keys;
  TraceFile trace;
  std::int16_t lastExitCode = 0;
  bool inputIsTerminal = false;    // as found at the start (a hung-up terminal is none)
  std::vector<char> formatted;     // the formatted text of the call being served, kept for the next
  HostFile* uploadList = nullptr;  // the upload list while it is open: its pieces are watched
  std::size_t typedTaken = 0;      // bytes of setup.typedText typed so far
  std::vector<std::pair<HostFile*, std::string>> entryBytes;  // entries being written
  HostFile* description =
      nullptr;               // FILE_ID.DIZ or DESC.SDI while it is read: a read error is told
  int descriptionReads = 0;  // pieces read from it so far
};

// A test build of the board makes the reads of a description file after its first piece fail
// as a failing work disk does (the fault switch's point "description-read", sysio/faults.h):
// the error, or 0.
int DescriptionReadFaultForTest() {
  return SysFaultForTest(SysPoint::DescriptionRead);
}

bool IsDescriptionFileName(const char* path) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/' || *at == ':') name = at + 1;
  }
  return strcasecmp(name, FileIdDizName) == 0 || strcasecmp(name, DescSdiName) == 0;
}

LinuxHost* Host = nullptr;
std::vector<std::pair<std::string, std::string>> CommittedEntries;

// What the services serve from: the run's state (run_state.h).
const LinuxHostSetup& Setup() {
  return CurrentRun().setup;
}

// No key is read: a cut batch finished for its caller, or a run without a caller.
bool ReadsNoKey() {
  return CurrentRun().recovering || Setup().noCaller;
}

// The trace's fields are built only when there is a trace: without one a service costs
// what it does and nothing more (the duplicate search reads a long log through the host).
bool Tracing() {
  return Host->trace.Active();
}
std::string Number(std::int64_t value) {
  return Tracing() ? TraceNumber(value) : std::string();
}
std::string Text(std::string_view bytes) {
  return Tracing() ? TraceText(bytes) : std::string();
}
std::string Result(std::string_view escaped) {
  return Tracing() ? TraceResult(escaped) : std::string();
}
// The text of a printf-like service, formatted into the host's kept buffer.
std::string_view Formatted(const char* format, std::va_list values) {
  return FormatInto(Host->formatted, format, values);
}
std::string_view OrEmpty(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

// ---------------------------------------------------------------- terminal

void PrintService(const char* format, std::va_list values) {
  const std::string_view text = Formatted(format, values);
  if (Tracing()) Host->trace.Line({"HostPrint", Text(text)});
  ScreenAdd(RenderPrint(text, Setup().charset));
}

void SetColorService(std::uint8_t colour) {
  Host->trace.Line({"HostSetColor", Number(colour)});
  ScreenAdd(RenderSetColor(colour));
}

void GotoXYService(std::int16_t column, std::int16_t row) {
  Host->trace.Line({"HostGotoXY", Number(column), Number(row)});
  ScreenAdd(RenderGotoXY(column, row));
}

void SetScreenColorService(std::uint8_t attribute) {
  Host->trace.Line({"HostSetScreenColor", Number(attribute)});
  ScreenAdd(RenderScreenColor(attribute));
}

// ---------------------------------------------------------------- keys

// The end of the input is a hang-up: no wait waits any more. On a terminal the run goes
// offline; output that is not a terminal's (a pipe, a file) is still written while it can be.
void NoticeEndOfInput() {
  if (!Host->keys.Ended() || LinuxHostOffline()) return;
  const int error = Host->keys.EndError();
  std::string why = "the caller hung up (end of the input)";
  if (error != 0)
    why =
        std::string("the caller hung up (the input cannot be read: ") + std::strerror(error) + ")";
  if (Host->inputIsTerminal) {
    LinuxHostGoOffline(why.c_str());
  } else {
    LinuxHostTellCallerGone(why.c_str());
  }
}

// A cut batch finished for its caller reads no key: what is typed meanwhile belongs to the
// caller now on the line. Every wait is Enter (or the one key accepted when Enter is not).
char RecoveringKey(std::string_view accepted) {
  if (accepted.empty() || accepted.find('\r') != std::string_view::npos) return '\r';
  return accepted[0];
}

char WaitKeyService() {
  ScreenFlush();
  const char key = ReadsNoKey() ? '\r' : Host->keys.WaitKey();
  NoticeEndOfInput();
  Host->trace.Line({"HostWaitKey", Result(Text(std::string_view(&key, 1)))});
  return key;
}

char WaitKeyFromService(const char* accepted) {
  ScreenFlush();
  const char key =
      ReadsNoKey() ? RecoveringKey(OrEmpty(accepted)) : Host->keys.WaitKeyFrom(OrEmpty(accepted));
  NoticeEndOfInput();
  Host->trace.Line(
      {"HostWaitKeyFrom", Text(OrEmpty(accepted)), Result(Text(std::string_view(&key, 1)))});
  return key;
}

// A line typed without a caller: the next piece of the setup's typed text that fits in
// maximum characters, broken at a blank where one is, then empty lines; a cut batch
// finished for its caller types nothing.
std::string ScriptedLine(std::int16_t maximum) {
  const std::string& text = Setup().typedText;
  std::size_t& at = Host->typedTaken;
  while (at < text.size() && text[at] == ' ') ++at;
  if (CurrentRun().recovering || maximum <= 0 || at >= text.size()) return {};
  const std::size_t room = static_cast<std::size_t>(maximum);
  std::size_t length = text.size() - at;
  if (length > room) {
    const std::size_t blank = text.rfind(' ', at + room);
    length = blank == std::string::npos || blank <= at ? room : blank - at;
  }
  std::string line = text.substr(at, length);
  at += length;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The buffer gets at most maximum characters and the terminating zero.
void InputLineService(char* buffer, std::int16_t maximum, std::int16_t mode) {
  ScreenFlush();
  const std::string line =
      ReadsNoKey() ? ScriptedLine(maximum)
                   : Host->keys.InputLine(std::max<int>(maximum, 0), [](std::string_view shown) {
                       ScreenAdd(RenderEcho(shown, Setup().charset));
                       ScreenFlush();
                     });
  NoticeEndOfInput();
  if (buffer != nullptr) {
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
  }
  Host->trace.Line({"HostInputLine", Number(maximum), Number(mode), Result(Text(line))});
}

// A tenth of a second per count, at most five seconds; no sleep when nobody watches the
// screen (stdout is no terminal, or the run is offline), so scripted runs and tests do not
// wait for nothing.
void PauseService(std::int32_t count) {
  Host->trace.Line({"HostPause", Number(count)});
  ScreenFlush();
  if (!Setup().pauseSleeps || count <= 0 || ScreenGone()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(100) * std::min<std::int32_t>(count, 50));
}

// ---------------------------------------------------------------- log and settings

void LogService(std::int16_t level, const char* format, std::va_list values) {
  const std::string_view text = Formatted(format, values);
  if (Tracing()) Host->trace.Line({"HostLog", Number(level), Text(text)});
  BatchOutcomeLogLine(text);
  LinuxHostLogLine(text);
}

void ReadIniService(const char* plugin, const char* key, char* destination, std::int16_t size) {
  std::string value;
  if (plugin != nullptr && key != nullptr) {
    if (std::optional<std::string> path = LinuxHostIniPath(plugin))
      value = IniLookup(*path, key).value_or("");
  }
  if (destination == nullptr || size <= 0) {
    value.clear();
  } else {
    value.resize(std::min<std::size_t>(value.size(), static_cast<std::size_t>(size) - 1));
    std::memcpy(destination, value.data(), value.size());
    destination[value.size()] = '\0';
  }
  Host->trace.Line({"HostReadIni", Text(OrEmpty(plugin)), Text(OrEmpty(key)), Number(size),
                    Result(Text(value))});
}

// ---------------------------------------------------------------- programs

std::string Spoken(const std::vector<std::string>& arguments) {
  return arguments.empty() ? "" : arguments[0];
}

void RunMenuFunctionService(std::int16_t function, const char* data) {
  const std::string_view text = OrEmpty(data);
  Host->trace.Line({"HostRunMenuFunction", Number(function), Text(text)});
  if (function != 7) return;  // the host's other menu functions: traced, nothing done
  ScreenFlush();
  const ProgramCommand command = BuildProgramCommand(text, Setup().drives, Setup().lookup);
  if (command.arguments.empty()) {
    Host->lastExitCode = 127;
    LinuxHostDiagnose("cannot start the program of \"" + std::string(text) +
                      "\": " + command.error);
    BatchOutcomeProgramEnded(
        {CommandWords(text).empty() ? std::string(text) : CommandWords(text)[0], 127, false, false,
         command.error});
    return;
  }
  ProgramOutputLines lines(Host->trace);
  ProgramRun how;
  how.timeoutSeconds = Setup().programTimeoutSeconds;
  if (Host->trace.Active()) how.output = [&lines](std::string_view bytes) { lines.Add(bytes); };
  const ProgramOutcome outcome = RunProgram(command.arguments, how);
  lines.Finish();
  Host->lastExitCode = static_cast<std::int16_t>(outcome.exitCode);
  BatchOutcomeProgramEnded({Spoken(command.arguments), outcome.exitCode, outcome.started,
                            outcome.timedOut, outcome.error});
  if (!outcome.started)
    LinuxHostDiagnose("cannot start " + Spoken(command.arguments) + ": " + outcome.error);
  if (outcome.timedOut) {
    LinuxHostDiagnose(Spoken(command.arguments) + " still ran after " +
                      std::to_string(how.timeoutSeconds) + " seconds and was stopped");
  }
}

std::int16_t LastExitCodeService() {
  Host->trace.Line({"HostLastExitCode", Result(Number(Host->lastExitCode))});
  return Host->lastExitCode;
}

// ---------------------------------------------------------------- time and work

// The host keeps the caller's adjusted minutes; they stay within 16 bits.
void AdjustTimeService(std::int16_t minutes) {
  Host->trace.Line({"HostAdjustTime", Number(minutes)});
  if (CurrentRun().recovering) return;  // a batch finished for a caller who is gone credits nobody
  const int sum = CurrentRun().timeLeft + minutes;
  CurrentRun().timeLeft = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
}

std::int16_t TimeQueryAService() {
  Host->trace.Line({"HostTimeQueryA", Result(Number(CurrentRun().timeLeft))});
  return CurrentRun().timeLeft;
}

std::int16_t TimeQueryBService() {
  Host->trace.Line({"HostTimeQueryB", Result(Number(Setup().timeOnline))});
  return Setup().timeOnline;
}

void BeginWorkService() {
  Host->trace.Line({"HostBeginWork"});
}
void EndWorkService() {
  Host->trace.Line({"HostEndWork"});
}

// ---------------------------------------------------------------- files

// While the plug-in has a file open for writing (a files-list entry being written), the
// signals that end the host or take it offline are held back and acted on at the close:
// the entry is then whole, and a files list never ends with half an entry.
struct HeldSignals {
  std::set<HostFile*> writing;  // files open for writing
  sigset_t before{};            // the mask to go back to when the last one closes
};
HeldSignals Held;

void HoldEndingSignals(HostFile* file) {
  if (Held.writing.empty()) {
    const sigset_t ending = HeldEndingSignals();
    sigprocmask(SIG_BLOCK, &ending, &Held.before);
  }
  Held.writing.insert(file);
}

void ReleaseEndingSignals(HostFile* file) {
  if (Held.writing.erase(file) == 0 || !Held.writing.empty()) return;
  sigprocmask(SIG_SETMASK, &Held.before, nullptr);  // a held signal is delivered here
}

// The upload list is served from the file the run claimed (batch_claim.h); a file opened
// for writing is a files-list entry, committed in one piece at its close (entry_commit.h).
HostFile* OpenForReading(const char* path, const char* mode) {
  if (std::optional<std::string> claimed = UploadListToRead(path))
    return claimed->empty() ? nullptr : dosfile::OpenNative(*claimed, mode);
  return dosfile::Open(Setup().drives, path, mode);
}

HostFile* FileOpenService(const char* path, const char* mode) {
  HostFile* file = nullptr;
  if (path != nullptr && mode != nullptr) {
    file = mode[0] == 'r' ? OpenForReading(path, mode) : EntryOpen(Setup().drives, path, mode);
  }
  Host->trace.Line({"HostFileOpen", Text(OrEmpty(path)), Text(OrEmpty(mode)), file ? "=0" : "=-1"});
  BatchOutcomeFileOpened(file, path, mode);
  if (file != nullptr && mode[0] == 'r' && BatchOutcomeWatches(file)) Host->uploadList = file;
  if (file != nullptr && mode[0] == 'r' && IsDescriptionFileName(path)) {
    Host->description = file;
    Host->descriptionReads = 0;
  }
  if (file != nullptr && mode[0] != 'r') HoldEndingSignals(file);
  return file;
}

// A description file that ends early by an I/O error: the entry holds what was read, and the
// outcome says so (the plug-in takes the error for the end of the file).
char* ReadDescriptionLine(char* buffer, std::int16_t limit, HostFile* file) {
  if (Host->descriptionReads > 0) {
    if (const int error = DescriptionReadFaultForTest()) {
      Host->description = nullptr;
      BatchOutcomeDescriptionReadFailed(std::strerror(error));
      return nullptr;
    }
  }
  char* got = dosfile::ReadLine(buffer, limit, file);
  ++Host->descriptionReads;
  if (got == nullptr) {
    Host->description = nullptr;
    if (const int error = dosfile::ReadError(file))
      BatchOutcomeDescriptionReadFailed(std::strerror(error));
  }
  return got;
}

char* FileReadLineService(char* buffer, std::int16_t limit, HostFile* file) {
  char* got = nullptr;
  if (file != nullptr && buffer != nullptr && file == Host->description) {
    got = ReadDescriptionLine(buffer, limit, file);
  } else if (file != nullptr && buffer != nullptr && !IsEntry(file)) {
    got = dosfile::ReadLine(buffer, limit, file);
  }
  if (Tracing())
    Host->trace.Line({"HostFileReadLine", Number(limit), Result(got ? Text(got) : "")});
  BatchOutcomeLineRead(file, got);
  return got;
}

// Without a trace, a line read is the file layer's own for every file but the upload list
// (its pieces feed the batch outcome) and a files-list entry being written: the duplicate
// search reads every piece of a long log through it.
char* QuickFileReadLineService(char* buffer, std::int16_t limit, HostFile* file) {
  if (!Held.writing.empty() || file == Host->uploadList || file == Host->description ||
      file == nullptr || buffer == nullptr)
    return FileReadLineService(buffer, limit, file);
  return dosfile::ReadLine(buffer, limit, file);
}

// The first line of an entry as the plug-in wrote it (at most 4 KiB of it: an entry of a
// huge description is never held), until its close commits it or not.
void KeepEntryBytes(HostFile* file, std::string_view text) {
  constexpr std::size_t Kept = 4096;
  std::string* bytes = nullptr;
  for (auto& [handle, held] : Host->entryBytes) {
    if (handle == file) bytes = &held;
  }
  if (bytes == nullptr) bytes = &Host->entryBytes.emplace_back(file, std::string()).second;
  if (bytes->size() >= Kept || bytes->find('\n') != std::string::npos) return;
  bytes->append(text.substr(0, Kept - bytes->size()));
}

std::string TakeEntryBytes(HostFile* file) {
  std::vector<std::pair<HostFile*, std::string>>& open = Host->entryBytes;
  for (auto at = open.begin(); at != open.end(); ++at) {
    if (at->first == file) {
      std::string bytes = std::move(at->second);
      open.erase(at);
      return bytes;
    }
  }
  return {};
}

std::int16_t FileWriteService(HostFile* file, const char* format, std::va_list values) {
  const std::string_view text = Formatted(format, values);
  std::int16_t written = -1;
  const bool ok =
      file != nullptr && format != nullptr &&
      (IsEntry(file) ? EntryWrite(file, text) : dosfile::WriteText(file, text.data(), text.size()));
  if (ok) written = static_cast<std::int16_t>(std::min<std::size_t>(text.size(), 32767));
  if (ok && IsEntry(file)) KeepEntryBytes(file, text);
  if (Tracing()) Host->trace.Line({"HostFileWrite", Text(text), Result(Number(written))});
  return written;
}

// The upload list's pieces past the 99 uploads the plug-in takes, read by the host at the
// list's close with the plug-in's piece size: each gets its row in the report.
void ReadTheRestOfTheList(HostFile* file) {
  char piece[200];
  while (BatchOutcomeWantsTheRest(file)) {
    const char* got = dosfile::ReadLine(piece, sizeof piece, file);
    BatchOutcomeLineRead(file, got);
    if (got == nullptr) return;
  }
}

void FileCloseService(HostFile* file) {
  Host->trace.Line({"HostFileClose"});
  if (file == Host->uploadList) {
    ReadTheRestOfTheList(file);
    Host->uploadList = nullptr;
  }
  if (file == Host->description) Host->description = nullptr;
  if (file != nullptr && IsEntry(file)) {
    const std::string name = EntryUploadName(file);
    std::string bytes = TakeEntryBytes(file);
    const std::string problem = EntryClose(file);
    if (problem.empty()) CommittedEntries.emplace_back(name, std::move(bytes));
    if (!problem.empty()) {
      LinuxHostDiagnose(problem);
      BatchOutcomeEntryLost(name, problem);
    }
  } else if (file != nullptr) {
    dosfile::Close(file);
  }
  ReleaseEndingSignals(file);
}

std::int16_t FileExistsService(const char* path, std::int16_t mode) {
  std::int16_t result = -1;
  if (path != nullptr) {
    const std::optional<std::int16_t> list = UploadListExists(path);
    result = list ? *list : dosfile::Exists(Setup().drives, path);
  }
  Host->trace.Line({"HostFileExists", Text(OrEmpty(path)), Number(mode), Result(Number(result))});
  return result;
}

std::int16_t FileDeleteService(const char* path) {
  std::int16_t result = -1;
  if (path != nullptr) {
    const std::optional<std::int16_t> list = UploadListDelete(path);  // never both
    result = list ? *list : dosfile::Delete(Setup().drives, path);
  }
  Host->trace.Line({"HostFileDelete", Text(OrEmpty(path)), Result(Number(result))});
  return result;
}

// ---------------------------------------------------------------- memory and interrupts

// Zero-filled; a block of size 0 is still a block of its own.
void* AllocateService(std::size_t size) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  Host->trace.Line({"HostAllocate", Number(static_cast<std::int64_t>(size)), block ? "=0" : "=-1"});
  return block;
}

void ReleaseService(void* block) {
  Host->trace.Line({"HostRelease"});
  std::free(block);
}

std::string RegisterFields(const HostRegisters& r) {
  return Number(r.AX) + "\t" + Number(r.BX) + "\t" + Number(r.CX) + "\t" + Number(r.DX);
}

// The records in and out may be one object: the registers are copied first.
void InterruptService(std::int16_t number, const HostRegisters* in, HostRegisters* out) {
  HostRegisters registers{};
  if (in != nullptr) registers = *in;
  const std::string before = RegisterFields(registers);
  SimulateInterrupt(Setup().multitasker, number, registers, registers);
  if (out != nullptr) *out = registers;
  Host->trace.Line({"HostInterrupt", Number(number), before, Result(RegisterFields(registers))});
}

// Every service, in the table's order; the host variables are set when the host starts.
constexpr HostServices LinuxServices = {
    .Print = PrintService,
    .SetColor = SetColorService,
    .GotoXY = GotoXYService,
    .SetScreenColor = SetScreenColorService,
    .WaitKey = WaitKeyService,
    .WaitKeyFrom = WaitKeyFromService,
    .InputLine = InputLineService,
    .Pause = PauseService,
    .Log = LogService,
    .ReadIni = ReadIniService,
    .RunMenuFunction = RunMenuFunctionService,
    .LastExitCode = LastExitCodeService,
    .AdjustTime = AdjustTimeService,
    .TimeQueryA = TimeQueryAService,
    .TimeQueryB = TimeQueryBService,
    .BeginWork = BeginWorkService,
    .EndWork = EndWorkService,
    .FileOpen = FileOpenService,
    .FileReadLine = FileReadLineService,
    .FileWrite = FileWriteService,
    .FileClose = FileCloseService,
    .FileExists = FileExistsService,
    .FileDelete = FileDeleteService,
    .Allocate = AllocateService,
    .Release = ReleaseService,
    .Interrupt = InterruptService,
    .CurrentUser = nullptr,
    .ConnectSpeed = 0,
};
static_assert(AllHostServicesSet(LinuxServices), "every service of the table is set");

}  // namespace

bool StartLinuxHost(const LinuxHostSetup& setup, std::string& error) {
  StopLinuxHost();
  auto* host = new LinuxHost(setup);
  PrepareOfflineWake();
  host->keys.StopWaitingWhen(LinuxHostOffline, OfflineWakeFd());
  host->keys.StopReadingWhen(LinuxHostStoppedBySignal);
  if (!setup.tracePath.empty() && !host->trace.Open(setup.tracePath)) {
    error = "--trace: " + host->trace.OpenError();
    delete host;
    return false;
  }
  HostServices entries = LinuxServices;
  if (!host->trace.Active()) entries.FileReadLine = QuickFileReadLineService;
  if (!StartRunState(setup, entries, error)) {
    delete host;
    return false;
  }
  host->inputIsTerminal = isatty(setup.inputFd) == 1;
  Host = host;
  SetDiagnosticsFd(setup.diagnosticsFd);
  ScreenStart(setup.outputFd, setup.noCaller);
  LinuxHostBackOnline();  // a new host has its caller, unless a signal came
  InstallHostServices(&CurrentRun().table);
  return true;
}

void StopLinuxHost() {
  if (Host == nullptr) return;
  ScreenStop();
  InstallHostServices(nullptr);
  StopRunState();
  delete Host;
  Host = nullptr;
}

const std::vector<std::pair<std::string, std::string>>& LinuxHostCommittedEntries() {
  return CommittedEntries;
}
