// bench/duplicates/bench_duplicates.cpp - times FindDuplicates over a large PROBOARD.LOG
// through the real file layer, and grep -c -F DUPE over the same file.
//
//   bench_duplicates generate <native file> <MiB>   writes a host log of that size
//   bench_duplicates search <drive C directory>     searches <dir>/SYSTEM/PROBOARD.LOG
//
// The search mode fills a minimal host-service table over hostcore's dosfile:: layer
// (not the recording host), loads 99 uploads, runs FindDuplicates once, reads its peak
// resident memory, then times grep in a child process, and prints the figures.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/duplicates.h"
#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"
#include "hostcore/dos_path.h"
#include "hostcore/file_service.h"

extern char** environ;

namespace {

constexpr int Uploads = 99;
constexpr int DupeEvery = 1000;  // 0.1 % of the lines are DUPE lines

// ---- a small deterministic generator of log lines

std::uint64_t Seed = 0x9E3779B97F4A7C15ull;
std::uint32_t Next() {
  Seed ^= Seed << 13;
  Seed ^= Seed >> 7;
  Seed ^= Seed << 17;
  return static_cast<std::uint32_t>(Seed);
}

const char* const Callers[] = {"John Doe", "Jane Roe",   "Max Power",
                               "Sysop",    "Anna Smith", "Bob Miller"};
const char* const Events[] = {"Connect at 14400 baud",
                              "Entered file area 3",
                              "Read message #1234",
                              "Downloaded GAMES.ZIP",
                              "Time left 45 min",
                              "Uploaded NEWFILE.ARJ (23 KB)",
                              "Logoff",
                              "Started menu TOOLS",
                              "Paged the sysop",
                              "Changed protocol to ZMODEM",
                              "Carrier lost"};

void UploadName(char* out, std::size_t size, int number) {
  std::snprintf(out, size, "UPL%03d.ZIP", number);
}

// One line of about 40 to 80 characters and its CR LF; every DupeEvery-th a DUPE line
// naming one of 5000 names, the first 99 of which are the uploads.
std::size_t MakeLine(char* out, std::size_t size, std::uint64_t number) {
  const unsigned hour = Next() % 24, minute = Next() % 60, second = Next() % 60;
  const char* caller = Callers[Next() % (sizeof Callers / sizeof Callers[0])];
  int length;
  if (number % DupeEvery == DupeEvery - 1) {
    char name[16];
    UploadName(name, sizeof name, static_cast<int>(Next() % 5000) + 1);
    length = std::snprintf(out, size, "! %02u:%02u:%02u %s DUPE file %s is already online\r\n",
                           hour, minute, second, caller, name);
  } else {
    const char* event = Events[Next() % (sizeof Events / sizeof Events[0])];
    const unsigned pad = Next() % 24;
    length =
        std::snprintf(out, size, "> 22-Dec-26 %02u:%02u:%02u %s: %s%.*s\r\n", hour, minute, second,
                      caller, event, static_cast<int>(pad), "........................");
  }
  return static_cast<std::size_t>(length);
}

int Generate(const char* path, long mebibytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  const std::uint64_t target = static_cast<std::uint64_t>(mebibytes) << 20;
  std::uint64_t written = 0, lines = 0, dupes = 0;
  char line[160];
  while (written < target) {
    const std::size_t length = MakeLine(line, sizeof line, lines);
    if (std::strstr(line, "DUPE") != nullptr) ++dupes;
    std::fwrite(line, 1, length, file);
    written += length;
    ++lines;
  }
  if (std::fclose(file) != 0) {
    std::perror(path);
    return 1;
  }
  std::printf("generated %llu bytes, %llu lines, %llu DUPE lines\n",
              static_cast<unsigned long long>(written), static_cast<unsigned long long>(lines),
              static_cast<unsigned long long>(dupes));
  return 0;
}

// ---- the minimal host: files through dosfile::, everything else quiet

DriveMap Drives;
HostUserRecord User{};

void Print(const char* format, std::va_list values) {
  std::vprintf(format, values);
}
void Log(std::int16_t, const char* format, std::va_list values) {
  std::fputs("log: ", stdout);
  std::vprintf(format, values);
  std::fputc('\n', stdout);
}
void SetColor(std::uint8_t) {}
void GotoXY(std::int16_t, std::int16_t) {}
void SetScreenColor(std::uint8_t) {}
char WaitKey() {
  return '\r';
}
char WaitKeyFrom(const char* accepted) {
  return accepted != nullptr ? accepted[0] : '\r';
}
void InputLine(char* buffer, std::int16_t, std::int16_t) {
  buffer[0] = '\0';
}
void Pause(std::int32_t) {}
void ReadIni(const char*, const char*, char* destination, std::int16_t) {
  destination[0] = '\0';
}
void RunMenuFunction(std::int16_t, const char*) {}
std::int16_t LastExitCode() {
  return 0;
}
void AdjustTime(std::int16_t) {}
std::int16_t TimeQuery() {
  return 0;
}
void Work() {}
HostFile* FileOpen(const char* path, const char* mode) {
  return dosfile::Open(Drives, path, mode);
}
std::int16_t FileExists(const char* path, std::int16_t) {
  return dosfile::Exists(Drives, path);
}
std::int16_t FileDelete(const char* path) {
  return dosfile::Delete(Drives, path);
}
void* Allocate(std::size_t size) {
  return std::calloc(1, size);
}
void Interrupt(std::int16_t, const HostRegisters* in, HostRegisters* out) {
  *out = *in;
}

const HostServices Services = {
    .Print = Print,
    .SetColor = SetColor,
    .GotoXY = GotoXY,
    .SetScreenColor = SetScreenColor,
    .WaitKey = WaitKey,
    .WaitKeyFrom = WaitKeyFrom,
    .InputLine = InputLine,
    .Pause = Pause,
    .Log = Log,
    .ReadIni = ReadIni,
    .RunMenuFunction = RunMenuFunction,
    .LastExitCode = LastExitCode,
    .AdjustTime = AdjustTime,
    .TimeQueryA = TimeQuery,
    .TimeQueryB = TimeQuery,
    .BeginWork = Work,
    .EndWork = Work,
    .FileOpen = FileOpen,
    .FileReadLine = dosfile::ReadLine,
    .FileWrite = dosfile::WriteFormatted,
    .FileClose = dosfile::Close,
    .FileExists = FileExists,
    .FileDelete = FileDelete,
    .Allocate = Allocate,
    .Release = std::free,
    .Interrupt = Interrupt,
    .CurrentUser = &User,
    .ConnectSpeed = 0,
};

// ---- figures

long StatusKiB(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long value = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) value = std::strtol(line + length, nullptr, 10);
  }
  std::fclose(status);
  return value;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs grep -c -F DUPE on the file; its wall time, and the count it printed in count.
double TimeGrep(const std::string& path, std::string& count) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  char grep[] = "grep", c[] = "-c", f[] = "-F", dupe[] = "DUPE";
  std::string file = path;
  char* argv[] = {grep, c, f, dupe, file.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "grep", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  char buffer[64];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
    count.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = Seconds(start);
  while (!count.empty() && (count.back() == '\n' || count.back() == '\r')) count.pop_back();
  return seconds;
}

int Search(const char* driveDirectory) {
  Drives.Map('C', driveDirectory);
  InstallHostServices(&Services);
  CopyField(IniSettings.SystemDirectory, "C:\\SYSTEM\\");
  ResetFileTable();
  for (int row = 1; row <= Uploads; ++row) {
    UploadName(FileTable.FileName[row], sizeof FileTable.FileName[row], row);
    FileTable.FileSize[row] = 1000;
    FileTable.Status[row] = StatusAccepted;
  }
  FileCount = Uploads;
  TotalBytes = Uploads * 1000;

  const long before = StatusKiB("VmHWM:");
  const auto start = std::chrono::steady_clock::now();
  FindDuplicates();
  const double searchSeconds = Seconds(start);
  const long peak = StatusKiB("VmHWM:");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  int rejected = 0;
  for (int row = 1; row <= FileCount; ++row) rejected += FileTable.Status[row] == StatusRejected;

  std::string count;
  const std::string native = std::string(driveDirectory) + "/SYSTEM/PROBOARD.LOG";
  const double grepSeconds = TimeGrep(native, count);

  std::printf("FindDuplicates      %8.3f s   (%d of %d uploads rejected, TotalBytes %ld)\n",
              searchSeconds, rejected, Uploads, static_cast<long>(TotalBytes));
  std::printf("grep -c -F DUPE     %8.3f s   (%s DUPE lines)\n", grepSeconds, count.c_str());
  std::printf("ratio               %8.2f x grep\n",
              grepSeconds > 0 ? searchSeconds / grepSeconds : 0.0);
  std::printf(
      "peak resident       %8.2f MiB (VmHWM; %ld KiB before the search; ru_maxrss %ld KiB)\n",
      peak / 1024.0, before, static_cast<long>(usage.ru_maxrss));
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0)
    return Generate(argv[2], std::atol(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "search") == 0) return Search(argv[2]);
  std::fprintf(stderr, "usage: %s generate FILE MIB | search DRIVE_C_DIRECTORY\n", argv[0]);
  return 2;
}
