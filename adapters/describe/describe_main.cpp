// adapters/describe/describe_main.cpp - the extractor's start: which archiver it stands in for, its
// command line and settings, then the one pass over the archive.
//
//   pkunzip ARCHIVE FILE_ID.DIZ DESC.SDI TARGET/
//   arj X ARCHIVE TARGET/ FILE_ID.DIZ DESC.SDI
//   rar X -c- -ems- -std -dh -y -bw ARCHIVE TARGET/ FILE_ID.DIZ DESC.SDI
//   lha E ARCHIVE TARGET/ FILE_ID.DIZ DESC.SDI
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/describe/describe.h"
#include "sysio/calls.h"

namespace describe {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view UsageText(Format format) {
  switch (format) {
    case Format::Zip:
      return "pkunzip ARCHIVE FILE_ID.DIZ DESC.SDI TARGET/";
    case Format::Arj:
      return "arj X ARCHIVE TARGET/ FILE_ID.DIZ DESC.SDI";
    case Format::Rar:
      return "rar X -c- -ems- -std -dh -y -bw ARCHIVE TARGET/ FILE_ID.DIZ DESC.SDI";
    case Format::Lzh:
      return "lha E ARCHIVE TARGET/ FILE_ID.DIZ DESC.SDI";
  }
  return "";
}

[[noreturn]] void Usage(const Job& job, std::string_view text) {
  Warn(std::string(text) + " (usage: " + std::string(UsageText(job.format)) + ")");
  std::exit(kStatusUsage);
}

// The archiver NAME stands for (its base name, case-blind, without .EXE, .COM or .BAT).
bool FormatOfName(std::string_view name, Format& format, std::string& program) {
  std::string base = Lower(BaseName(name));
  for (std::string_view suffix : {".exe", ".com", ".bat"}) {
    if (base.size() > suffix.size() && base.ends_with(suffix))
      base.resize(base.size() - suffix.size());
  }
  struct Known {
    std::string_view name;
    Format format;
  };
  static constexpr Known kKnown[] = {
      {"pkunzip", Format::Zip}, {"arj", Format::Arj}, {"rar", Format::Rar}, {"lha", Format::Lzh}};
  for (const Known& known : kKnown) {
    if (base == known.name) {
      format = known.format;
      program = std::string(known.name);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- settings

// The directory of the real program file (adapters.conf lies beside it).
std::string OwnDirectory() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string_view self(path, static_cast<std::size_t>(length));
  const std::size_t slash = self.find_last_of('/');
  return slash == std::string_view::npos ? "." : std::string(self.substr(0, slash));
}

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A setting: the environment first, then NAME=VALUE lines of adapters.conf (read as data).
std::string Setting(std::string_view name) {
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str()); value != nullptr && *value != '\0')
    return value;
  const char* conf_env = std::getenv("VORTANEX_ADAPTERS_CONF");
  const std::string conf = conf_env != nullptr && *conf_env != '\0'
                               ? std::string(conf_env)
                               : OwnDirectory() + "/adapters.conf";
  struct stat info {};
  if (stat(conf.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  std::ifstream in(conf, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || !IsNameStart(line[i])) continue;
    const std::size_t start = i;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    if (std::string_view(line).substr(start, i - start) != name) continue;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::size_t end = line.size();
    while (end > i && IsBlank(line[end - 1])) --end;
    return line.substr(i, end - i);
  }
  return "";
}

// A setting that must be a whole positive number of at most 15 digits; else DEFAULT.
std::uint64_t NumberSetting(std::string_view name, std::uint64_t fallback) {
  const std::string value = Setting(name);
  if (value.empty()) return fallback;
  bool digits = value.size() <= 15;
  std::uint64_t number = 0;
  for (char c : value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) digits = false;
    if (digits) number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (digits && number > 0) return number;
  Warn("ignoring " + std::string(name) + "=" + value + ": not a positive whole number");
  return fallback;
}

// ---------------------------------------------------------------- the command line

// The archive, then the target directory (the operand that ends with '/') and the names
// wanted, in any order.
void TakeOperands(Job& job, const std::vector<std::string_view>& operands) {
  if (operands.empty()) Usage(job, "no archive named");
  job.archive = std::string(operands[0]);
  bool any = false;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    const std::string_view operand = operands[i];
    if (operand.ends_with('/')) {
      if (!job.target.empty()) {
        Usage(job, "two target directories: " + job.target + " and " + std::string(operand));
      }
      job.target = std::string(operand);
      continue;
    }
    const int index = WantedIndex(operand);
    if (index < 0) {
      Usage(job, "only FILE_ID.DIZ and DESC.SDI are extracted, not " + std::string(operand));
    }
    job.wanted[index] = true;
    any = true;
  }
  if (job.target.empty()) Usage(job, "no target directory (a directory ends with /)");
  if (!any) Usage(job, "no file named to extract");
}

// The command word of arj, rar and lha: X or E, either case.
void TakeCommand(Job& job, std::vector<std::string_view>& words) {
  if (words.empty()) Usage(job, "no command");
  const std::string command = Lower(words[0]);
  if (command != "x" && command != "e") Usage(job, "unknown command " + std::string(words[0]));
  words.erase(words.begin());
}

// RAR's switches as the plug-in gives them: accepted, and they change nothing here.
void TakeRarSwitches(Job& job, std::vector<std::string_view>& words) {
  static constexpr std::string_view kAccepted[] = {"-c-", "-ems-", "-std", "-dh", "-y", "-bw"};
  while (!words.empty() && words[0].starts_with('-')) {
    const std::string word = Lower(words[0]);
    if (word == "--") {
      words.erase(words.begin());
      return;
    }
    bool known = false;
    for (std::string_view accepted : kAccepted) known = known || word == accepted;
    if (!known) Usage(job, "unknown switch " + std::string(words[0]));
    words.erase(words.begin());
  }
}

// The archive and the target must be a readable file and an existing, writable directory.
int OpenArchive(const Job& job) {
  if (const int status = OpenTarget(job.target)) std::exit(status);
  struct stat info {};
  if (stat(job.archive.c_str(), &info) != 0) {
    Warn("archive " + job.archive + " does not exist");
    Finish(kStatusDamaged);
  }
  // O_NONBLOCK: a FIFO under the archive's name must not hang the open.
  const int fd = SysOpen(job.archive.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // The archive is there (stat saw it): an open that fails for another reason than its going
  // meanwhile is the host's (no permission, no descriptors, no memory, an I/O error).
  if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
    Warn("archive " + job.archive + " cannot be opened: " + std::strerror(errno));
    Finish(kStatusHostFault);
  }
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    Warn("archive " + job.archive + " is not a readable file");
    Finish(kStatusDamaged);
  }
  return fd;
}

// ZIP, RAR and LZH: libarchive first; what it cannot read or decode, the format's own tool.
void ReadArchive(const Job& job, int archive_fd) {
  Picks picks;
  std::string message;
  if (!job.tool_for_test && ReadWithLibarchive(job, archive_fd, picks, message)) {
    SettlePicks(picks);
    return;
  }
  Picks by_tool;
  std::string tool_message;
  bool damaged = false;
  if (ReadWithFormatTool(job, archive_fd, by_tool, tool_message, damaged)) {
    for (int i = 0; i < kWantedCount; ++i) {
      // An archive cut short: the tool's reading may end before a member libarchive read whole
      // (a ZIP without its central directory); that member stays the description.
      if (damaged && !by_tool[i].chosen && picks[i].verdict == Pick::Verdict::kStaged) {
        by_tool[i] = picks[i];
        picks[i] = Pick{};
      }
      DropPick(picks[i]);
    }
    SettlePicks(by_tool);
    if (damaged) {
      Warn(tool_message);
      NoteFailure();
    }
    return;
  }
  // No tool to ask: what libarchive made of it stands.
  SettlePicks(picks);
  if (!message.empty()) Warn(message);
  Warn(tool_message);
  NoteFailure();
}

}  // namespace
}  // namespace describe

int main(int argc, char** argv) {
  using namespace describe;
  SysFaultsInit();  // the fault switch of a test build (sysio/faults.h), read once
  // A reader that went away or the file-size limit is a failed write here, never the end of
  // the program with its private files left behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  Job job;
  if (!FormatOfName(argc > 0 ? argv[0] : "", job.format, ProgramName)) {
    // Started under its own name: the archiver's name comes first.
    if (words.empty() || !FormatOfName(words[0], job.format, ProgramName)) {
      ProgramName = "vortanex-describe";
      Warn(
          "start it as pkunzip, arj, rar or lha (usage: vortanex-describe pkunzip|arj|rar|lha "
          "ARGUMENTS...)");
      return kStatusUsage;
    }
    words.erase(words.begin());
  }
  if (job.format != Format::Zip) TakeCommand(job, words);
  if (job.format == Format::Rar) TakeRarSwitches(job, words);
  TakeOperands(job, words);
  job.limit = NumberSetting("VORTANEX_DESCRIPTION_LIMIT", 1048576);
  job.timeout = static_cast<unsigned>(
      std::min<std::uint64_t>(NumberSetting("VORTANEX_TOOL_TIMEOUT", 120), 86400u * 365));
  const char* stop = std::getenv("VORTANEX_DESCRIBE_STOP_FOR_TEST");
  job.stop_for_test = stop != nullptr && std::string_view(stop) == "1";
  const char* tool = std::getenv("VORTANEX_DESCRIBE_TOOL_FOR_TEST");
  job.tool_for_test = tool != nullptr && std::string_view(tool) == "1";

  InstallStopHandlers();
  const int archive_fd = OpenArchive(job);
  if (job.format == Format::Arj) {
    ReadArj(job, archive_fd);
    SysClose(archive_fd);
  } else {
    // In-process reading, and the format's tool after it, are bound by the tool's time limit.
    ArmTimeLimit(job.timeout);
    ReadArchive(job, archive_fd);
    DisarmTimeLimit();
    SysClose(archive_fd);
  }
  CheckStop();
  if (job.stop_for_test) raise(SIGSTOP);
  CheckStop();
  PlaceStaged();
  Finish(Outcome());
}
