// linuxhost/services.cpp - the Linux host's service table and the state behind it.
#include "linuxhost/services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "frame/fixed_text.h"
#include "frame/host.h"
#include "hostcore/file_service.h"
#include "hostcore/format.h"
#include "hostcore/ini_file.h"
#include "linuxhost/keys.h"
#include "linuxhost/output_file.h"
#include "linuxhost/trace.h"

namespace {

// ---------------------------------------------------------------- the host's state

struct LinuxHost {
  explicit LinuxHost(const LinuxHostSetup& s) : setup(s), keys(s.inputFd, s.charset) {}

  LinuxHostSetup setup;
  KeyReader keys;
  TraceFile trace;
  HostUserRecord user{};
  HostServices table{};
  std::int16_t timeLeft = 0;
  std::int16_t lastExitCode = 0;
  bool logFailed = false;  // the log's failure is reported once
  std::string screen;      // terminal output not yet written
  std::vector<char> formatted;  // the formatted text of the call being served, kept for the next
  std::string logLine;          // the log line being written, kept for the next
};

LinuxHost* Host = nullptr;

// Every byte goes out, whatever the interruptions; a closed terminal loses the bytes only.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Terminal output is gathered and written in one go whenever the caller could be looking
// at it: before every wait for a key, a pause or a program, and at the end of the run. A
// screen is a few hundred small pieces; one write each would be a system call per colour.
void FlushTerminal() {
  if (Host->screen.empty()) return;
  WriteAll(Host->setup.outputFd, Host->screen);
  Host->screen.clear();
}

void ToTerminal(std::string_view bytes) {
  Host->screen.append(bytes);
  if (Host->screen.size() >= 16384) FlushTerminal();
}

void Diagnose(const std::string& text) {
  FlushTerminal();
  WriteAll(Host->setup.diagnosticsFd, "vortanex: " + text + "\n");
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
  ToTerminal(RenderPrint(text, Host->setup.charset));
}

void SetColorService(std::uint8_t colour) {
  Host->trace.Line({"HostSetColor", Number(colour)});
  ToTerminal(RenderSetColor(colour));
}

void GotoXYService(std::int16_t column, std::int16_t row) {
  Host->trace.Line({"HostGotoXY", Number(column), Number(row)});
  ToTerminal(RenderGotoXY(column, row));
}

void SetScreenColorService(std::uint8_t attribute) {
  Host->trace.Line({"HostSetScreenColor", Number(attribute)});
  ToTerminal(RenderScreenColor(attribute));
}

// ---------------------------------------------------------------- keys

char WaitKeyService() {
  FlushTerminal();
  const char key = Host->keys.WaitKey();
  Host->trace.Line({"HostWaitKey", Result(Text(std::string_view(&key, 1)))});
  return key;
}

char WaitKeyFromService(const char* accepted) {
  FlushTerminal();
  const char key = Host->keys.WaitKeyFrom(OrEmpty(accepted));
  Host->trace.Line(
      {"HostWaitKeyFrom", Text(OrEmpty(accepted)), Result(Text(std::string_view(&key, 1)))});
  return key;
}

// The buffer gets at most maximum characters and the terminating zero.
void InputLineService(char* buffer, std::int16_t maximum, std::int16_t mode) {
  FlushTerminal();
  const std::string line = Host->keys.InputLine(std::max<int>(maximum, 0), [](std::string_view shown) {
    ToTerminal(RenderEcho(shown, Host->setup.charset));
    FlushTerminal();
  });
  if (buffer != nullptr) {
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
  }
  Host->trace.Line({"HostInputLine", Number(maximum), Number(mode), Result(Text(line))});
}

// A tenth of a second per count, at most five seconds; no sleep when nobody watches the
// screen (stdout is no terminal), so scripted runs and tests do not wait for nothing.
void PauseService(std::int32_t count) {
  Host->trace.Line({"HostPause", Number(count)});
  FlushTerminal();
  if (!Host->setup.pauseSleeps || count <= 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(100) * std::min<std::int32_t>(count, 50));
}

// ---------------------------------------------------------------- log and settings

// Opened for each line with O_APPEND: every line lands whole at the end, even when another
// process writes the same log, and a crash never leaves half a line behind.
void LogService(std::int16_t level, const char* format, std::va_list values) {
  const std::string_view text = Formatted(format, values);
  if (Tracing()) Host->trace.Line({"HostLog", Number(level), Text(text)});
  std::string& line = Host->logLine;
  FormatLogLineInto(line, std::time(nullptr), text);
  std::string why;  // a log swapped for a FIFO or a device since the start is never waited on
  const int fd = OpenOutputFile(Host->setup.logPath, O_APPEND, why);
  const bool written =
      fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!written && !Host->logFailed) {
    Host->logFailed = true;
    Diagnose(fd < 0 ? "the log is not written: " + why
                    : "cannot write the log " + Host->setup.logPath + ": " + std::strerror(error));
  }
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
  FlushTerminal();
  const ProgramCommand command = BuildProgramCommand(text, Host->setup.drives, Host->setup.lookup);
  if (command.arguments.empty()) {
    Host->lastExitCode = 127;
    Diagnose("cannot start the program of \"" + std::string(text) + "\": " + command.error);
    return;
  }
  ProgramOutputLines lines(Host->trace);
  ProgramRun how;
  how.timeoutSeconds = Host->setup.programTimeoutSeconds;
  if (Host->trace.Active()) how.output = [&lines](std::string_view bytes) { lines.Add(bytes); };
  const ProgramOutcome outcome = RunProgram(command.arguments, how);
  lines.Finish();
  Host->lastExitCode = static_cast<std::int16_t>(outcome.exitCode);
  if (!outcome.started)
    Diagnose("cannot start " + Spoken(command.arguments) + ": " + outcome.error);
  if (outcome.timedOut) {
    Diagnose(Spoken(command.arguments) + " still ran after " + std::to_string(how.timeoutSeconds) +
             " seconds and was stopped");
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
  const int sum = Host->timeLeft + minutes;
  Host->timeLeft = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
}

std::int16_t TimeQueryAService() {
  Host->trace.Line({"HostTimeQueryA", Result(Number(Host->timeLeft))});
  return Host->timeLeft;
}

std::int16_t TimeQueryBService() {
  Host->trace.Line({"HostTimeQueryB", Result(Number(Host->setup.timeOnline))});
  return Host->setup.timeOnline;
}

void BeginWorkService() {
  Host->trace.Line({"HostBeginWork"});
}
void EndWorkService() {
  Host->trace.Line({"HostEndWork"});
}

// ---------------------------------------------------------------- files

// While the plug-in has a file open for writing (a files-list entry being written), the
// signals that end the host are held back and acted on at the close: the entry is then
// whole, and a files list never ends with half an entry.
struct HeldSignals {
  std::set<HostFile*> writing;  // files open for writing
  sigset_t before{};            // the mask to go back to when the last one closes
};
HeldSignals Held;

void HoldEndingSignals(HostFile* file) {
  if (Held.writing.empty()) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, number);
    sigprocmask(SIG_BLOCK, &ending, &Held.before);
  }
  Held.writing.insert(file);
}

void ReleaseEndingSignals(HostFile* file) {
  if (Held.writing.erase(file) == 0 || !Held.writing.empty()) return;
  sigprocmask(SIG_SETMASK, &Held.before, nullptr);  // a held signal is delivered here
}

HostFile* FileOpenService(const char* path, const char* mode) {
  HostFile* file = path && mode ? dosfile::Open(Host->setup.drives, path, mode) : nullptr;
  Host->trace.Line({"HostFileOpen", Text(OrEmpty(path)), Text(OrEmpty(mode)), file ? "=0" : "=-1"});
  if (file != nullptr && mode[0] != 'r') HoldEndingSignals(file);
  return file;
}

char* FileReadLineService(char* buffer, std::int16_t limit, HostFile* file) {
  char* got = file && buffer ? dosfile::ReadLine(buffer, limit, file) : nullptr;
  if (Tracing())
    Host->trace.Line({"HostFileReadLine", Number(limit), Result(got ? Text(got) : "")});
  return got;
}

std::int16_t FileWriteService(HostFile* file, const char* format, std::va_list values) {
  const std::string_view text = Formatted(format, values);
  std::int16_t written = -1;
  if (file != nullptr && format != nullptr && dosfile::WriteText(file, text.data(), text.size())) {
    written = static_cast<std::int16_t>(std::min<std::size_t>(text.size(), 32767));
  }
  if (Tracing()) Host->trace.Line({"HostFileWrite", Text(text), Result(Number(written))});
  return written;
}

void FileCloseService(HostFile* file) {
  Host->trace.Line({"HostFileClose"});
  if (file != nullptr) dosfile::Close(file);
  ReleaseEndingSignals(file);
}

std::int16_t FileExistsService(const char* path, std::int16_t mode) {
  const std::int16_t result = path ? dosfile::Exists(Host->setup.drives, path) : -1;
  Host->trace.Line({"HostFileExists", Text(OrEmpty(path)), Number(mode), Result(Number(result))});
  return result;
}

std::int16_t FileDeleteService(const char* path) {
  const std::int16_t result = path ? dosfile::Delete(Host->setup.drives, path) : -1;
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
  SimulateInterrupt(Host->setup.multitasker, number, registers, registers);
  if (out != nullptr) *out = registers;
  Host->trace.Line({"HostInterrupt", Number(number), before, Result(RegisterFields(registers))});
}

HostServices MakeTable(const HostUserRecord* user, std::int32_t speed) {
  HostServices s{};
  s.Print = PrintService;
  s.SetColor = SetColorService;
  s.GotoXY = GotoXYService;
  s.SetScreenColor = SetScreenColorService;
  s.WaitKey = WaitKeyService;
  s.WaitKeyFrom = WaitKeyFromService;
  s.InputLine = InputLineService;
  s.Pause = PauseService;
  s.Log = LogService;
  s.ReadIni = ReadIniService;
  s.RunMenuFunction = RunMenuFunctionService;
  s.LastExitCode = LastExitCodeService;
  s.AdjustTime = AdjustTimeService;
  s.TimeQueryA = TimeQueryAService;
  s.TimeQueryB = TimeQueryBService;
  s.BeginWork = BeginWorkService;
  s.EndWork = EndWorkService;
  s.FileOpen = FileOpenService;
  s.FileReadLine = FileReadLineService;
  s.FileWrite = FileWriteService;
  s.FileClose = FileCloseService;
  s.FileExists = FileExistsService;
  s.FileDelete = FileDeleteService;
  s.Allocate = AllocateService;
  s.Release = ReleaseService;
  s.Interrupt = InterruptService;
  s.CurrentUser = user;
  s.ConnectSpeed = speed;
  return s;
}

}  // namespace

bool StartLinuxHost(const LinuxHostSetup& setup, std::string& error) {
  StopLinuxHost();
  auto* host = new LinuxHost(setup);
  if (!setup.tracePath.empty() && !host->trace.Open(setup.tracePath)) {
    error = "--trace: " + host->trace.OpenError();
    delete host;
    return false;
  }
  if (!CopyField(host->user.Name, setup.userName.c_str())) {
    error = "the caller's name is longer than 35 characters";
    delete host;
    return false;
  }
  host->timeLeft = setup.timeLeft;
  host->table = MakeTable(&host->user, setup.connectSpeed);
  // Without a trace a line read is the file layer's and nothing else: the duplicate search
  // calls it for every piece of a long log.
  if (!host->trace.Active()) host->table.FileReadLine = dosfile::ReadLine;
  Host = host;
  InstallHostServices(&Host->table);
  return true;
}

void StopLinuxHost() {
  if (Host == nullptr) return;
  FlushTerminal();
  InstallHostServices(nullptr);
  delete Host;
  Host = nullptr;
}

std::int16_t LinuxHostTimeLeft() {
  return Host->timeLeft;
}
const DriveMap& LinuxHostDrives() {
  return Host->setup.drives;
}
const ProgramLookup& LinuxHostLookup() {
  return Host->setup.lookup;
}
void LinuxHostUseDrives(const DriveMap& drives) {
  Host->setup.drives = drives;
}

// The directory of argument 0 is everything up to its last '\' or '/'; without one, the
// drive ("C:") or, without that too, the first drive's root.
std::string LinuxHostIniDosPath(const std::string& plugin) {
  const std::string& argument0 = Host->setup.argument0;
  std::string directory;
  const std::size_t last = argument0.find_last_of("\\/");
  if (last != std::string::npos) {
    directory = argument0.substr(0, last + 1);
  } else if (argument0.size() >= 2 && argument0[1] == ':') {
    directory = argument0.substr(0, 2);
  }
  return directory + plugin + ".INI";
}

std::optional<std::string> LinuxHostIniPath(const std::string& plugin) {
  std::optional<std::string> native = Host->setup.drives.Resolve(LinuxHostIniDosPath(plugin));
  struct stat info {};
  if (!native || stat(native->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return native;
}

std::string FormatLogLine(std::time_t when, const std::string& text) {
  std::string line;
  FormatLogLineInto(line, when, text);
  return line;
}

void FormatLogLineInto(std::string& line, std::time_t when, std::string_view text) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  line.assign(stamp, length);
  line.push_back(' ');
  line.append(text);
  line.append("\r\n");
}
