// testhost/recording_host.cpp - the recording test host: scripted input, recorded output.
#include "testhost/recording_host.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "frame/run.h"
#include "hostcore/file_service.h"
#include "hostcore/format.h"
#include "hostcore/trace_text.h"
#include "testsupport/scratch.h"

namespace {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr std::uint8_t NormalAttribute = 7;

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A DOS path in one spelling for comparisons: upper case, backslashes.
std::string NormalDosPath(std::string_view path) {
  std::string out = Upper(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string Number(long long value) {
  return std::to_string(value);
}

std::string Result(std::string_view text) {
  return "=" + std::string(text);
}

}  // namespace

// ---------------------------------------------------------------- the host's state

struct RecordingHost::State {
  RecordingHost* owner = nullptr;
  HostServices services{};
  std::string temp;  // the temporary directory, removed at the end
  DriveMap drives;

  // records
  std::vector<std::string> calls;
  std::vector<std::string> logLines;
  std::string terminal;
  std::vector<std::int16_t> adjustedTimes;
  std::vector<std::string> programs;
  std::string skippedKeys;
  int beginWork = 0;
  int endWork = 0;
  int unscriptedWaits = 0;

  // the virtual screen
  char screenChars[ScreenRows][ScreenColumns];
  std::uint8_t screenAttributes[ScreenRows][ScreenColumns];
  int column = 1;
  int row = 1;
  std::uint8_t attribute = NormalAttribute;

  // scripts
  std::map<std::string, std::string> ini;  // key in upper case
  std::deque<char> keys;
  std::deque<std::string> lines;
  std::deque<ProgramResult> programQueue;
  std::function<std::int16_t(RecordingHost&, const std::string&)> programHandler;
  std::int16_t lastExitCode = 0;
  Multitasker multitasker = Multitasker::Dos;
  std::function<void(std::int16_t, HostRegisters&)> interruptHandler;
  HostUserRecord user{};
  std::int16_t timeA = 60;
  std::int16_t timeB = 0;

  // files and memory
  std::set<HostFile*> openFiles;
  std::vector<std::string> failOpen;                    // normalised DOS paths
  std::vector<std::pair<std::string, int>> failWrites;  // normalised DOS path, writes taken
  std::map<HostFile*, int> writesLeft;  // open files under a write fault: writes still taken
  std::set<void*> blocks;
  bool failAllocation = false;

  void Record(std::string line) { calls.push_back(std::move(line)); }
  void ClearScreen();
  void Scroll();
  void NextLine();
  void Draw(unsigned char byte);
  void PrintBytes(std::string_view text);
  bool SamePath(const std::string& refused, const char* path) const;
  bool OpenRefused(const char* path) const;
  const int* WriteFault(const char* path) const;
};

namespace {

RecordingHost::State* Live = nullptr;  // the one host installed
// Every host alive, in the order made: when the newest goes, the one before it is
// installed again, so a host made inside another's scope does not leave the outer one dead.
std::vector<RecordingHost::State*> Alive;

}  // namespace

// ---------------------------------------------------------------- the virtual screen

void RecordingHost::State::ClearScreen() {
  std::memset(screenChars, ' ', sizeof screenChars);
  std::memset(screenAttributes, NormalAttribute, sizeof screenAttributes);
  column = 1;
  row = 1;
}

void RecordingHost::State::Scroll() {
  std::memmove(screenChars[0], screenChars[1], sizeof screenChars[0] * (ScreenRows - 1));
  std::memmove(screenAttributes[0], screenAttributes[1],
               sizeof screenAttributes[0] * (ScreenRows - 1));
  std::memset(screenChars[ScreenRows - 1], ' ', sizeof screenChars[0]);
  std::memset(screenAttributes[ScreenRows - 1], NormalAttribute, sizeof screenAttributes[0]);
}

// Column 1 of the next row; past the last row the screen scrolls up by one.
void RecordingHost::State::NextLine() {
  column = 1;
  if (row < ScreenRows) {
    ++row;
  } else {
    Scroll();
  }
}

// Draws one byte at the cursor and advances; after column 80 the cursor wraps at once to
// the next row, as the PC console does.
void RecordingHost::State::Draw(unsigned char byte) {
  screenChars[row - 1][column - 1] = static_cast<char>(byte);
  screenAttributes[row - 1][column - 1] = attribute;
  if (++column > ScreenColumns) NextLine();
}

void RecordingHost::State::PrintBytes(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case 0x03:
      case 0x05:
      case 0x07:
        attribute = byte;
        break;
      case 0x0C:
        ClearScreen();
        break;
      case '\n':
        NextLine();
        break;
      default:
        Draw(byte);
        break;
    }
  }
}

// The same file in any spelling: the same DOS path, or the same native file.
bool RecordingHost::State::SamePath(const std::string& refused, const char* path) const {
  if (refused == NormalDosPath(path)) return true;
  const std::optional<std::string> native = drives.Resolve(path);
  return native && drives.Resolve(refused) == native;
}

bool RecordingHost::State::OpenRefused(const char* path) const {
  for (const std::string& refused : failOpen) {
    if (SamePath(refused, path)) return true;
  }
  return false;
}

// The writes a file opened under path takes before they fail; nullptr when no fault is set.
const int* RecordingHost::State::WriteFault(const char* path) const {
  for (const auto& [faulty, writes] : failWrites) {
    if (SamePath(faulty, path)) return &writes;
  }
  return nullptr;
}

// ---------------------------------------------------------------- the service table

namespace {

void PrintService(const char* format, std::va_list values) {
  const std::string text = FormatText(format, values);
  Live->Record(TraceLine({"HostPrint", TraceEscape(text)}));
  Live->terminal += text;
  Live->PrintBytes(text);
}

void SetColorService(std::uint8_t colour) {
  Live->Record(TraceLine({"HostSetColor", Number(colour)}));
  Live->attribute = colour;
}

// Out-of-range positions are recorded as given and clamped onto the screen.
void GotoXYService(std::int16_t column, std::int16_t row) {
  Live->Record(TraceLine({"HostGotoXY", Number(column), Number(row)}));
  Live->column = std::clamp<int>(column, 1, ScreenColumns);
  Live->row = std::clamp<int>(row, 1, ScreenRows);
}

void SetScreenColorService(std::uint8_t attribute) {
  Live->Record(TraceLine({"HostSetScreenColor", Number(attribute)}));
  Live->attribute = attribute;
}

char WaitKeyService() {
  char key = '\r';
  if (Live->keys.empty()) {
    ++Live->unscriptedWaits;
  } else {
    key = Live->keys.front();
    Live->keys.pop_front();
  }
  Live->Record(TraceLine({"HostWaitKey", Result(TraceEscape(std::string_view(&key, 1)))}));
  return key;
}

// Queued keys not among the accepted ones are taken and skipped (kept in SkippedKeys).
// An empty or missing list accepts nothing: the queue is left alone and Enter is given,
// as the hosts do at the end of input.
char WaitKeyFromService(const char* accepted) {
  const std::string_view allowed = accepted ? std::string_view(accepted) : std::string_view();
  char key = allowed.empty() ? '\r' : allowed.front();
  bool scripted = false;
  while (!allowed.empty() && !Live->keys.empty()) {
    const char next = Live->keys.front();
    Live->keys.pop_front();
    if (allowed.find(next) != std::string_view::npos) {
      key = next;
      scripted = true;
      break;
    }
    Live->skippedKeys += next;
  }
  if (!scripted) ++Live->unscriptedWaits;
  Live->Record(TraceLine(
      {"HostWaitKeyFrom", TraceEscape(allowed), Result(TraceEscape(std::string_view(&key, 1)))}));
  return key;
}

void InputLineService(char* buffer, std::int16_t maximum, std::int16_t mode) {
  std::string line;
  if (Live->lines.empty()) {
    ++Live->unscriptedWaits;
  } else {
    line = Live->lines.front();
    Live->lines.pop_front();
  }
  line.resize(
      std::min<std::size_t>(line.size(), static_cast<std::size_t>(std::max<int>(maximum, 0))));
  if (buffer != nullptr) {
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
  }
  Live->Record(
      TraceLine({"HostInputLine", Number(maximum), Number(mode), Result(TraceEscape(line))}));
}

void PauseService(std::int32_t count) {
  Live->Record(TraceLine({"HostPause", Number(count)}));
}

void LogService(std::int16_t level, const char* format, std::va_list values) {
  std::string text = FormatText(format, values);
  Live->Record(TraceLine({"HostLog", Number(level), TraceEscape(text)}));
  Live->logLines.push_back(std::move(text));
}

// Answers from the scripted settings whatever the plug-in's name; always writes a
// terminated text (empty when the key is not set), unless there is no room at all.
void ReadIniService(const char* plugin, const char* key, char* destination, std::int16_t size) {
  const std::string keyText = key ? key : "";
  std::string value;
  if (auto found = Live->ini.find(Upper(keyText)); found != Live->ini.end()) value = found->second;
  if (size <= 0 || destination == nullptr) {
    value.clear();
  } else {
    value.resize(std::min<std::size_t>(value.size(), static_cast<std::size_t>(size) - 1));
    std::memcpy(destination, value.data(), value.size());
    destination[value.size()] = '\0';
  }
  Live->Record(TraceLine({"HostReadIni", TraceEscape(plugin ? plugin : ""), TraceEscape(keyText),
                          Number(size), Result(TraceEscape(value))}));
}

// Function 7 runs a program: the next queued result, else the handler, else exit 0.
void RunMenuFunctionService(std::int16_t function, const char* data) {
  const std::string text = data ? data : "";
  Live->Record(TraceLine({"HostRunMenuFunction", Number(function), TraceEscape(text)}));
  if (function != 7) return;
  Live->programs.push_back(text);
  RecordingHost& host = *Live->owner;
  if (!Live->programQueue.empty()) {
    RecordingHost::ProgramResult result = std::move(Live->programQueue.front());
    Live->programQueue.pop_front();
    if (result.action) result.action(host, text);
    Live->lastExitCode = result.exitCode;
  } else if (Live->programHandler) {
    Live->lastExitCode = Live->programHandler(host, text);
  } else {
    Live->lastExitCode = 0;
  }
}

std::int16_t LastExitCodeService() {
  Live->Record(TraceLine({"HostLastExitCode", Result(Number(Live->lastExitCode))}));
  return Live->lastExitCode;
}

void AdjustTimeService(std::int16_t minutes) {
  Live->Record(TraceLine({"HostAdjustTime", Number(minutes)}));
  Live->adjustedTimes.push_back(minutes);
}

std::int16_t TimeQueryAService() {
  Live->Record(TraceLine({"HostTimeQueryA", Result(Number(Live->timeA))}));
  return Live->timeA;
}

std::int16_t TimeQueryBService() {
  Live->Record(TraceLine({"HostTimeQueryB", Result(Number(Live->timeB))}));
  return Live->timeB;
}

void BeginWorkService() {
  Live->Record("HostBeginWork");
  ++Live->beginWork;
}

void EndWorkService() {
  Live->Record("HostEndWork");
  ++Live->endWork;
}

HostFile* FileOpenService(const char* path, const char* mode) {
  HostFile* file = nullptr;
  if (path != nullptr && !Live->OpenRefused(path)) file = dosfile::Open(Live->drives, path, mode);
  if (file != nullptr) Live->openFiles.insert(file);
  if (const int* writes = file != nullptr ? Live->WriteFault(path) : nullptr) {
    Live->writesLeft[file] = *writes;
  }
  Live->Record(TraceLine({"HostFileOpen", TraceEscape(path ? path : ""),
                          TraceEscape(mode ? mode : ""), file ? "=0" : "=-1"}));
  return file;
}

// A handle this host did not give out, or already closed, reads nothing.
char* FileReadLineService(char* buffer, std::int16_t limit, HostFile* file) {
  char* got = nullptr;
  if (Live->openFiles.count(file) != 0) got = dosfile::ReadLine(buffer, limit, file);
  Live->Record(TraceLine({"HostFileReadLine", Number(limit), Result(got ? TraceEscape(got) : "")}));
  return got;
}

std::int16_t FileWriteService(HostFile* file, const char* format, std::va_list values) {
  const std::string text = FormatText(format, values);
  std::int16_t written = -1;
  const auto fault = Live->writesLeft.find(file);
  const bool refused = fault != Live->writesLeft.end() && fault->second-- <= 0;
  if (!refused && format != nullptr && Live->openFiles.count(file) != 0 &&
      dosfile::WriteText(file, text.data(), text.size())) {
    written = static_cast<std::int16_t>(std::min<std::size_t>(text.size(), 32767));
  }
  Live->Record(TraceLine({"HostFileWrite", TraceEscape(text), Result(Number(written))}));
  return written;
}

void FileCloseService(HostFile* file) {
  Live->Record("HostFileClose");
  if (Live->openFiles.erase(file) != 0) dosfile::Close(file);
  Live->writesLeft.erase(file);
}

std::int16_t FileExistsService(const char* path, std::int16_t mode) {
  const std::int16_t result = dosfile::Exists(Live->drives, path);
  Live->Record(TraceLine(
      {"HostFileExists", TraceEscape(path ? path : ""), Number(mode), Result(Number(result))}));
  return result;
}

std::int16_t FileDeleteService(const char* path) {
  const std::int16_t result = dosfile::Delete(Live->drives, path);
  Live->Record(
      TraceLine({"HostFileDelete", TraceEscape(path ? path : ""), Result(Number(result))}));
  return result;
}

// Zero-filled, as calloc; a block of size 0 is still a distinct block.
void* AllocateService(std::size_t size) {
  void* block = Live->failAllocation ? nullptr : std::calloc(1, size == 0 ? 1 : size);
  if (block != nullptr) Live->blocks.insert(block);
  Live->Record(
      TraceLine({"HostAllocate", Number(static_cast<long long>(size)), block ? "=0" : "=-1"}));
  return block;
}

// Only blocks this host gave out are freed; anything else is recorded and left alone.
void ReleaseService(void* block) {
  Live->Record("HostRelease");
  if (Live->blocks.erase(block) != 0) std::free(block);
}

std::string RegisterFields(const HostRegisters& r) {
  return TraceLine({Number(r.AX), Number(r.BX), Number(r.CX), Number(r.DX)});
}

// The in and out records may be one object: the registers are copied first.
void InterruptService(std::int16_t number, const HostRegisters* in, HostRegisters* out) {
  HostRegisters registers{};
  if (in != nullptr) registers = *in;
  const std::string before = RegisterFields(registers);
  if (Live->interruptHandler) {
    Live->interruptHandler(number, registers);
  } else {  // the answers the Linux host gives for the same choice
    SimulateInterrupt(Live->multitasker, number, registers, registers);
  }
  if (out != nullptr) *out = registers;
  Live->Record(
      TraceLine({"HostInterrupt", Number(number), before, "=" + RegisterFields(registers)}));
}

// Every service, in the table's order; the host variables are set when the host starts.
constexpr HostServices RecordingServices = {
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
static_assert(AllHostServicesSet(RecordingServices), "every service of the table is set");

}  // namespace

// ---------------------------------------------------------------- life

RecordingHost::RecordingHost() : state_(new State) {
  try {
    state_->owner = this;
    state_->temp = testsupport::MakeScratchDirectory("test");
    state_->ClearScreen();
    SetUser("Sysop");
    state_->services = RecordingServices;
    state_->services.CurrentUser = &state_->user;
    MapDrive('C');
  } catch (...) {
    if (!state_->temp.empty()) testsupport::RemoveTree(state_->temp);
    delete state_;
    throw;
  }
  Alive.push_back(state_);
  Live = state_;
  InstallHostServices(&state_->services);
}

RecordingHost::~RecordingHost() {
  Alive.erase(std::remove(Alive.begin(), Alive.end(), state_), Alive.end());
  if (Live == state_) {
    Live = Alive.empty() ? nullptr : Alive.back();
    InstallHostServices(Live ? &Live->services : nullptr);
  }
  for (HostFile* file : state_->openFiles) dosfile::Close(file);
  for (void* block : state_->blocks) std::free(block);
  testsupport::RemoveTree(state_->temp);
  delete state_;
}

std::int16_t RecordingHost::Run(const std::string& argument0) {
  Live = state_;
  InstallHostServices(&state_->services);
  std::vector<char> argument(argument0.begin(), argument0.end());
  argument.push_back('\0');
  char* argv[] = {argument.data(), nullptr};
  return PexMain(1, argv);
}

// ---------------------------------------------------------------- files

std::string RecordingHost::MapDrive(char letter) {
  const std::string directory = state_->temp + "/" + Upper(std::string_view(&letter, 1));
  std::filesystem::create_directories(directory);
  if (!state_->drives.Map(letter, directory)) throw std::invalid_argument("not a drive letter");
  return directory;
}

std::string RecordingHost::TempDirectory() const {
  return state_->temp;
}

std::string RecordingHost::NativePath(const std::string& dosPath) const {
  return state_->drives.Resolve(dosPath).value_or("");
}

void RecordingHost::WriteFile(const std::string& dosPath, std::string_view bytes) {
  const std::string native = NativePath(dosPath);
  if (native.empty()) throw std::invalid_argument("WriteFile: path does not resolve: " + dosPath);
  std::filesystem::create_directories(std::filesystem::path(native).parent_path());
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("WriteFile: cannot write " + native);
}

void RecordingHost::MakeDirectory(const std::string& dosPath) {
  const std::string native = NativePath(dosPath);
  if (native.empty())
    throw std::invalid_argument("MakeDirectory: path does not resolve: " + dosPath);
  std::filesystem::create_directories(native);
}

std::optional<std::string> RecordingHost::ReadFile(const std::string& dosPath) const {
  const std::string native = NativePath(dosPath);
  if (native.empty() || !std::filesystem::is_regular_file(native)) return std::nullopt;
  std::ifstream in(native, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file or a directory.
bool RecordingHost::Exists(const std::string& dosPath) const {
  const std::string native = NativePath(dosPath);
  std::error_code ignored;
  return !native.empty() && std::filesystem::exists(native, ignored);
}

const DriveMap& RecordingHost::Drives() const {
  return state_->drives;
}

int RecordingHost::OpenFileCount() const {
  return static_cast<int>(state_->openFiles.size());
}

// ---------------------------------------------------------------- settings

void RecordingHost::SetIni(const std::string& key, const std::string& value) {
  state_->ini[Upper(key)] = value;
}

void RecordingHost::ClearIni(const std::string& key) {
  state_->ini.erase(Upper(key));
}

void RecordingHost::SetWorkingIni() {
  SetIni("WorkDirectory", "C:\\WORK\\");
  SetIni("SystemDirectory", "C:\\SYSTEM\\");
  SetIni("PKUNZIPDirectory", "C:\\BIN\\PKUNZIP.EXE");
  SetIni("ARJDirectory", "C:\\BIN\\ARJ.EXE");
  SetIni("RARDirectory", "C:\\BIN\\RAR.EXE");
  SetIni("LHADirectory", "C:\\BIN\\LHA.EXE");
  SetIni("FilesBBSName", "FILES.BBS");
  for (const char* directory : {"C:\\WORK", "C:\\SYSTEM", "C:\\UP", "C:\\PB\\PEX", "C:\\BIN"})
    MakeDirectory(directory);
}

// ---------------------------------------------------------------- the caller

void RecordingHost::SetUser(const std::string& name) {
  std::memset(state_->user.Name, 0, sizeof state_->user.Name);
  std::memcpy(state_->user.Name, name.data(), std::min(name.size(), sizeof state_->user.Name - 1));
}

void RecordingHost::SetConnectSpeed(std::int32_t bitsPerSecond) {
  state_->services.ConnectSpeed = bitsPerSecond;
}

void RecordingHost::SetTimeFigures(std::int16_t queryA, std::int16_t queryB) {
  state_->timeA = queryA;
  state_->timeB = queryB;
}

// ---------------------------------------------------------------- scripted input

void RecordingHost::QueueKeys(std::string_view keys) {
  state_->keys.insert(state_->keys.end(), keys.begin(), keys.end());
}

void RecordingHost::QueueLine(std::string_view line) {
  state_->lines.emplace_back(line);
}

int RecordingHost::UnscriptedWaits() const {
  return state_->unscriptedWaits;
}

const std::string& RecordingHost::SkippedKeys() const {
  return state_->skippedKeys;
}

// ---------------------------------------------------------------- scripted programs

void RecordingHost::QueueProgram(ProgramResult result) {
  state_->programQueue.push_back(std::move(result));
}

void RecordingHost::SetProgramHandler(
    std::function<std::int16_t(RecordingHost&, const std::string&)> handler) {
  state_->programHandler = std::move(handler);
}

const std::vector<std::string>& RecordingHost::Programs() const {
  return state_->programs;
}

// ---------------------------------------------------------------- interrupts and faults

void RecordingHost::SetMultitasker(Multitasker kind) {
  state_->multitasker = kind;
  state_->interruptHandler = nullptr;
}

void RecordingHost::SetInterruptHandler(
    std::function<void(std::int16_t number, HostRegisters& registers)> handler) {
  state_->interruptHandler = std::move(handler);
}

void RecordingHost::FailAllocation(bool fail) {
  state_->failAllocation = fail;
}

// A second call for the same path sets its count anew.
void RecordingHost::FailWritesAfter(const std::string& dosPath, int writes) {
  const std::string path = NormalDosPath(dosPath);
  for (auto& [faulty, taken] : state_->failWrites) {
    if (faulty == path) {
      taken = writes;
      return;
    }
  }
  state_->failWrites.emplace_back(path, writes);
}

void RecordingHost::FailOpen(const std::string& dosPath) {
  state_->failOpen.push_back(NormalDosPath(dosPath));
}

// ---------------------------------------------------------------- what was recorded

const std::vector<std::string>& RecordingHost::Calls() const {
  return state_->calls;
}

std::vector<std::string> RecordingHost::CallsNamed(std::string_view service) const {
  std::vector<std::string> named;
  for (const std::string& line : state_->calls) {
    const std::string_view name = std::string_view(line).substr(0, line.find('\t'));
    if (name == service) named.push_back(line);
  }
  return named;
}

const std::vector<std::string>& RecordingHost::LogLines() const {
  return state_->logLines;
}
const std::string& RecordingHost::Terminal() const {
  return state_->terminal;
}
std::vector<std::int16_t> RecordingHost::AdjustedTimes() const {
  return state_->adjustedTimes;
}
int RecordingHost::BeginWorkCount() const {
  return state_->beginWork;
}
int RecordingHost::EndWorkCount() const {
  return state_->endWork;
}
int RecordingHost::AllocatedBlocks() const {
  return static_cast<int>(state_->blocks.size());
}

// ---------------------------------------------------------------- the virtual screen

namespace {
bool OnScreen(int column, int row) {
  return column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
}
}  // namespace

// Off the screen: '\0' and attribute 0.
char RecordingHost::ScreenChar(int column, int row) const {
  return OnScreen(column, row) ? state_->screenChars[row - 1][column - 1] : '\0';
}

std::uint8_t RecordingHost::ScreenAttribute(int column, int row) const {
  return OnScreen(column, row) ? state_->screenAttributes[row - 1][column - 1] : 0;
}

// Clipped at column 80; empty for a position off the screen.
std::string RecordingHost::ScreenText(int column, int row, int length) const {
  if (!OnScreen(column, row) || length <= 0) return {};
  const int count = std::min(length, ScreenColumns - column + 1);
  return std::string(&state_->screenChars[row - 1][column - 1], static_cast<std::size_t>(count));
}

std::string RecordingHost::ScreenRow(int row) const {
  return ScreenText(1, row, ScreenColumns);
}
int RecordingHost::CursorColumn() const {
  return state_->column;
}
int RecordingHost::CursorRow() const {
  return state_->row;
}
