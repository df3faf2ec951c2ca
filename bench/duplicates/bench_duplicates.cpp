// bench/duplicates/bench_duplicates.cpp - the duplicate search over a large PROBOARD.LOG: in
// process through the real file layer, as a whole vortanex run, and grep -c -F DUPE on it.
//
//   bench_duplicates generate <native file> <MiB>           a generated host log of that size
//   bench_duplicates generate-typical <native file> <MiB>   one of typical lines
//   bench_duplicates search <drive C directory>             searches <dir>/SYSTEM/PROBOARD.LOG
//   bench_duplicates compare <board> <vortanex> <rounds> <label> <target>
//
// The search mode fills a minimal host-service table over hostcore's dosfile:: layer
// (not the recording host), loads 99 uploads, runs FindDuplicates once, reads its peak
// resident memory, then times grep in a child process, and prints the figures. The compare
// mode (run.sh builds its board) does rounds of grep, the in-process search and the vortanex
// executable over the board, and prints the medians beside grep's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// A typical line of a board's log: a mark, the date, the time and a text of 30 to 60
// characters, CR LF; one in TypicalDupeEvery a DUPE line naming one of the 5000 names.
constexpr std::uint64_t TypicalDupeEvery = 20000;
const char* const TypicalTexts[] = {
    "%s logged in on node 1 at 14400 bps",  "%s logged off after 23 minutes",
    "%s downloaded a file of %u kilobytes", "%s sent a file of %u kilobytes",
    "%s joined the file area for games",    "%s read 12 messages in local chat",
    "%s was given 10 minutes more",         "%s hung up, the carrier was lost",
    "%s changed the protocol to zmodem",    "%s searched the file areas for %u",
};
const char* const TypicalNames[] = {"John Smith", "Anna Kowalski", "Tom Baker",  "Lisa Wong",
                                    "Bob Miller", "Carla Smith",   "Nick Olsen", "Mary Jones"};

std::size_t MakeTypicalLine(char* out, std::size_t size, std::uint64_t number) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[128];
  if (number % TypicalDupeEvery == TypicalDupeEvery - 1) {
    char name[16];
    UploadName(name, sizeof name, static_cast<int>(Next() % 5000) + 1);
    std::snprintf(text, sizeof text, "DUPE %s is already online", name);
  } else {
    const char* form = TypicalTexts[Next() % (sizeof TypicalTexts / sizeof TypicalTexts[0])];
    const char* name = TypicalNames[Next() % (sizeof TypicalNames / sizeof TypicalNames[0])];
    const unsigned wanted = 30 + Next() % 31;  // 30 to 60 characters
    int length = std::snprintf(text, sizeof text, form, name, Next() % 900 + 10);
    while (length < static_cast<int>(wanted)) {  // longer texts: a note of what followed
      length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%s",
                              " and more");
    }
    text[wanted] = '\0';
  }
  const int length = std::snprintf(out, size, "%c %02u-%s-95 %02u:%02u:%02u %s\r\n",
                                   "+>!"[Next() % 3], Next() % 28 + 1, Months[Next() % 12],
                                   Next() % 24, Next() % 60, Next() % 60, text);
  return static_cast<std::size_t>(length);
}

int Generate(const char* path, long mebibytes, bool typical) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return 1;
  }
  const std::uint64_t target = static_cast<std::uint64_t>(mebibytes) << 20;
  std::uint64_t written = 0, lines = 0, dupes = 0;
  char line[160];
  while (written < target) {
    const std::size_t length =
        typical ? MakeTypicalLine(line, sizeof line, lines) : MakeLine(line, sizeof line, lines);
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

// The in-process search: 99 uploads, FindDuplicates over <drive C>/<systemDirectory>
// PROBOARD.LOG. Its wall time; the rows it rejected in rejected, the first row's fate in
// firstRejected.
double SearchInProcess(const char* driveDirectory, const char* systemDirectory, int& rejected,
                       bool& firstRejected) {
  Drives = DriveMap();
  Drives.Map('C', driveDirectory);
  InstallHostServices(&Services);
  CopyField(IniSettings.SystemDirectory, systemDirectory);
  ResetFileTable();
  for (int row = 1; row <= Uploads; ++row) {
    UploadName(FileTable.FileName[row], sizeof FileTable.FileName[row], row);
    FileTable.FileSize[row] = 1000;
    FileTable.Status[row] = StatusAccepted;
  }
  FileCount = Uploads;
  TotalBytes = Uploads * 1000;
  const auto start = std::chrono::steady_clock::now();
  FindDuplicates();
  const double seconds = Seconds(start);
  rejected = 0;
  for (int row = 1; row <= FileCount; ++row) rejected += FileTable.Status[row] == StatusRejected;
  firstRejected = FileTable.Status[1] == StatusRejected;
  return seconds;
}

int Search(const char* driveDirectory) {
  const long before = StatusKiB("VmHWM:");
  int rejected = 0;
  bool first = false;
  const double searchSeconds = SearchInProcess(driveDirectory, "C:\\SYSTEM\\", rejected, first);
  const long peak = StatusKiB("VmHWM:");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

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

// ---- the whole vortanex run, as a sysop starts it

// The board's uploads: NEWA to NEWC are named on no DUPE line of either log; UPL001.ZIP is
// the in-process search's first row, so both searches must agree on its fate.
const char* const BoardUploads[] = {"NEWA.ZIP", "NEWB.ZIP", "NEWC.ZIP", "UPL001.ZIP"};
constexpr int NewUploads = 3;

long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    std::fclose(file);
  }
  return text;
}

struct WholeRun {
  double seconds = -1;
  long peakKiB = -1;  // ru_maxrss of wait4: vortanex and every program it waited for
  int status = -1;
  int entries = 0;         // files-list entries of the NEW uploads
  bool dupeListed = true;  // UPL001.ZIP got an entry
};

// The upload list for the run (the run deletes it), a fresh files list, then vortanex with
// stdin and stdout on /dev/null, the host's log elsewhere, timed and measured by wait4.
WholeRun RunVortanex(const std::string& board, const std::string& vortanex) {
  WholeRun run;
  const std::string uploads = board + "/FILES/UPLOADS/";
  std::string list;
  for (const char* name : BoardUploads) {
    list += "1 Bench C:\\FILES\\UPLOADS\\" + std::string(name) + " " +
            std::to_string(FileSize(uploads + name)) + "\r\n";
  }
  if (std::FILE* file = std::fopen((board + "/PB/VORTANEX.LOG").c_str(), "wb")) {
    std::fwrite(list.data(), 1, list.size(), file);
    std::fclose(file);
  }
  unlink((uploads + "FILES.BBS").c_str());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string errors = board + "/run.err";
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {
      vortanex,    "--drive", "C=" + board, "--log", board + "/HOST.LOG",
      "--charset", "cp437",   "--user",     "Bench"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, vortanex.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  rusage usage{};
  int status = 0;
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = Seconds(start);
  run.peakKiB = static_cast<long>(usage.ru_maxrss);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::string files = ReadWhole(uploads + "FILES.BBS");
  for (int i = 0; i < NewUploads; ++i) {
    if (files.find(std::string(BoardUploads[i]) + " ") != std::string::npos) ++run.entries;
  }
  run.dupeListed = files.find("UPL001.ZIP") != std::string::npos;
  return run;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Rounds of: grep -c -F DUPE, the in-process search and a whole vortanex run over
// <board>/PB/PROBOARD.LOG, one after the other; then the medians and the ratios to grep.
int Compare(const char* board, const char* vortanex, int rounds, const char* label,
            double runTarget) {
  const std::string log = std::string(board) + "/PB/PROBOARD.LOG";
  std::vector<double> grep, inProcess, whole, fixed;
  long peakKiB = 0;
  bool faults = false;
  std::string count;
  for (int round = 1; round <= rounds; ++round) {
    count.clear();
    grep.push_back(TimeGrep(log, count));
    int rejected = 0;
    bool firstRejected = false;
    inProcess.push_back(SearchInProcess(board, "C:\\PB\\", rejected, firstRejected));
    const WholeRun run = RunVortanex(board, vortanex);
    whole.push_back(run.seconds);
    // The same run over an empty log: what the uploads, the screens and the start cost.
    const std::string aside = log + ".aside";
    if (std::rename(log.c_str(), aside.c_str()) == 0) {
      if (std::FILE* empty = std::fopen(log.c_str(), "wb")) std::fclose(empty);
      fixed.push_back(RunVortanex(board, vortanex).seconds);
      std::rename(aside.c_str(), log.c_str());
    }
    peakKiB = std::max(peakKiB, run.peakKiB);
    std::printf(
        "  round %d: grep %.3f s, in-process %.3f s, vortanex %.3f s (exit %d, peak %ld KiB), "
        "vortanex over an empty log %.3f s\n",
        round, grep.back(), inProcess.back(), whole.back(), run.status, run.peakKiB,
        fixed.empty() ? -1.0 : fixed.back());
    // A run that leaves an upload out of the files list ends with status 1.
    const int expectedStatus = firstRejected ? 1 : 0;
    if (run.status != expectedStatus || run.entries != NewUploads ||
        run.dupeListed == firstRejected) {
      std::printf(
          "  round %d: WRONG RESULT: exit %d, %d of %d entries, UPL001.ZIP %s by vortanex, "
          "%s in-process (see %s/run.err)\n",
          round, run.status, run.entries, NewUploads, run.dupeListed ? "listed" : "rejected",
          firstRejected ? "rejected" : "accepted", board);
      faults = true;
    }
  }
  const double anchor = Median(grep);
  auto ratio = [anchor](double value) { return anchor > 0 ? value / anchor : 0.0; };
  std::printf("%s, %ld MiB, medians of %d rounds (%s DUPE lines):\n", label, FileSize(log) >> 20,
              rounds, count.c_str());
  std::printf("  grep -c -F DUPE      %7.3f s   (the anchor)\n", anchor);
  std::printf("  in-process search    %7.3f s   %5.2f x grep\n", Median(inProcess),
              ratio(Median(inProcess)));
  std::printf("  vortanex run         %7.3f s   %5.2f x grep   (target at most %.1f x)\n",
              Median(whole), ratio(Median(whole)), runTarget);
  std::printf("  vortanex, empty log  %7.3f s                (the uploads, screens and start)\n",
              Median(fixed));
  std::printf("  vortanex, the search %7.3f s   %5.2f x grep   (the run less the empty-log run)\n",
              Median(whole) - Median(fixed), ratio(Median(whole) - Median(fixed)));
  std::printf("  vortanex peak RSS    %7.2f MiB               (target under 8 MiB)\n",
              static_cast<double>(peakKiB) / 1024.0);
  return faults ? 1 : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0)
    return Generate(argv[2], std::atol(argv[3]), false);
  if (argc == 4 && std::strcmp(argv[1], "generate-typical") == 0)
    return Generate(argv[2], std::atol(argv[3]), true);
  if (argc == 3 && std::strcmp(argv[1], "search") == 0) return Search(argv[2]);
  if (argc == 7 && std::strcmp(argv[1], "compare") == 0)
    return Compare(argv[2], argv[3], std::max(1, std::atoi(argv[4])), argv[5], std::atof(argv[6]));
  std::fprintf(
      stderr,
      "usage: %s generate FILE MIB | generate-typical FILE MIB | search DRIVE_C_DIRECTORY\n"
      "       | compare BOARD VORTANEX ROUNDS LABEL TARGET\n",
      argv[0]);
  return 2;
}
