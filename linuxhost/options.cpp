// linuxhost/options.cpp - parses and checks the command line of vortanex.
#include "linuxhost/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "linuxhost/board/dropfile.h"
#include "linuxhost/board/synchronet.h"

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The absolute, resolved form of a directory; nullopt when it is no directory.
std::optional<std::string> AbsoluteDirectory(const std::string& path) {
  if (path.empty() || !IsDirectory(path)) return std::nullopt;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// Decimal digits only, from 0 to maximum.
std::optional<std::int64_t> ParseCount(const std::string& text, std::int64_t minimum,
                                       std::int64_t maximum) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < minimum || value > maximum) return std::nullopt;
  return value;
}

// What the options set themselves, so that the drop file fills only the rest.
struct Explicit {
  bool user = false;
  bool sbbsData = false;
  bool speed = false;
  bool timeLeft = false;
};

std::string ParseDrive(const std::string& value, HostOptions& options) {
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos)
    return "--drive needs LETTER=DIRECTORY, e.g. C=/srv/bbs (got '" + value + "')";
  const std::string letter = value.substr(0, equals);
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])) ||
      static_cast<unsigned char>(letter[0]) >= 0x80) {
    return "--drive: '" + letter + "' is not a drive letter A to Z";
  }
  const std::string directory = value.substr(equals + 1);
  std::optional<std::string> absolute = AbsoluteDirectory(directory);
  if (!absolute) return "--drive " + letter + ": '" + directory + "' is not an existing directory";
  options.drives.emplace_back(
      static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0]))), *absolute);
  return {};
}

std::string ParseNumber(const std::string& name, const std::string& value, std::int64_t minimum,
                        std::int64_t maximum, std::int64_t& out) {
  std::optional<std::int64_t> number = ParseCount(value, minimum, maximum);
  if (!number) {
    return name + ": '" + value + "' is not a whole number from " + std::to_string(minimum) +
           " to " + std::to_string(maximum);
  }
  out = *number;
  return {};
}

// One option with its value. The reason when it cannot be used.
std::string ApplyOption(const std::string& name, const std::string& value, HostOptions& options,
                        Explicit& set) {
  std::int64_t number = 0;
  std::string error;
  if (name == "--drive") return ParseDrive(value, options);
  if (name == "--pex") {
    if (value.empty()) return "--pex needs the plug-in's DOS path";
    options.pex = value;
  } else if (name == "--log") {
    if (value.empty()) return "--log needs a file";
    options.logPath = value;
  } else if (name == "--user") {
    const std::string problem = CheckCallerName(value);
    if (!problem.empty()) return "--user: the caller's name " + problem;
    options.userName = value;
    set.user = true;
  } else if (name == "--speed") {
    if (!(error = ParseNumber(name, value, 0, INT32_MAX, number)).empty()) return error;
    options.speed = static_cast<std::int32_t>(number);
    set.speed = true;
  } else if (name == "--time-left") {
    if (!(error = ParseNumber(name, value, 0, INT16_MAX, number)).empty()) return error;
    options.timeLeft = static_cast<std::int16_t>(number);
    set.timeLeft = true;
  } else if (name == "--time-online") {
    if (!(error = ParseNumber(name, value, 0, INT16_MAX, number)).empty()) return error;
    options.timeOnline = static_cast<std::int16_t>(number);
  } else if (name == "--dropfile") {
    if (value.empty()) return "--dropfile needs a file";
    options.dropFile = value;
  } else if (name == "--charset") {
    if (value == "cp437") {
      options.charset = Charset::Cp437;
    } else if (value == "utf8") {
      options.charset = Charset::Utf8;
    } else {
      return "--charset: '" + value + "' is neither cp437 nor utf8";
    }
  } else if (name == "--multitasker") {
    std::optional<Multitasker> kind = ParseMultitasker(value);
    if (!kind) return "--multitasker: '" + value + "' is none of dos, desqview, os2, windows";
    options.multitasker = *kind;
  } else if (name == "--program-timeout") {
    if (!(error = ParseNumber(name, value, 1, 86400, number)).empty()) return error;
    options.programTimeout = static_cast<int>(number);
  } else if (name == "--trace") {
    if (value.empty()) return "--trace needs a file";
    options.tracePath = value;
  } else if (name == "--report") {
    if (value.empty()) return "--report needs a file";
    options.reportPath = value;
  } else if (name == "--uploader-name") {
    if (value != "real" && value != "alias")
      return "--uploader-name: '" + value + "' is neither real nor alias";
    options.aliasName = value == "alias";
  } else if (name == "--sbbs-user") {
    const std::optional<long> user = ParseSbbsUserNumber(value);
    if (!user) return "--sbbs-user: '" + value + "' is not a user number from 1 to 99999999";
    options.sbbsUser = *user;
  } else if (name == "--sbbs-data" || name == "--sbbs-node") {
    if (!IsDirectory(value)) return name + ": '" + value + "' is not an existing directory";
    (name == "--sbbs-data" ? options.sbbsData : options.sbbsNode) = value;
    set.sbbsData = set.sbbsData || name == "--sbbs-data";
  } else if (name == "--tools") {
    std::optional<std::string> absolute = AbsoluteDirectory(value);
    if (!absolute) return "--tools: '" + value + "' is not an existing directory";
    options.toolsDirectory = *absolute;
  }
  return {};
}

bool TakesValue(const std::string& name) {
  static const char* const names[] = {
      "--drive",           "--pex",         "--log",      "--user",    "--speed",
      "--time-left",       "--time-online", "--dropfile", "--charset", "--multitasker",
      "--program-timeout", "--trace",       "--tools",    "--report",  "--uploader-name",
      "--sbbs-user",       "--sbbs-data",   "--sbbs-node"};
  for (const char* known : names) {
    if (name == known) return true;
  }
  return false;
}

bool SetFlag(const std::string& name, HostOptions& options) {
  if (name == "--help" || name == "-h") return options.help = true;
  if (name == "--version") return options.version = true;
  if (name == "--check") return options.check = true;
  if (name == "--recover") return options.recover = true;
  if (name == "--offline") return options.offline = true;
  return false;
}

std::string ApplyDropFile(HostOptions& options, const Explicit& set) {
  DropFileResult read =
      ReadDropFile(options.dropFile, options.aliasName ? DropFileName::Alias : DropFileName::Real);
  if (!read.caller) return "--dropfile: " + read.error;
  if (!set.user) options.userName = read.caller->name;
  if (!set.speed) options.speed = read.caller->speed;
  if (!set.timeLeft) options.timeLeft = read.caller->minutesLeft;
  return {};
}

// The caller from Synchronet's user record, the typed description from its node directory.
std::string ApplySynchronet(HostOptions& options, const Explicit& set, const char* sbbsData) {
  if (options.sbbsUser != 0) {
    if (!options.dropFile.empty()) return "--sbbs-user and --dropfile both name the caller";
    if (!set.sbbsData && sbbsData != nullptr) options.sbbsData = sbbsData;
    if (options.sbbsData.empty())
      return "--sbbs-user needs Synchronet's data directory: --sbbs-data DIR, or SBBSDATA";
    const SbbsUserResult read =
        ReadSbbsUser(options.sbbsData, options.sbbsUser,
                     options.aliasName ? DropFileName::Alias : DropFileName::Real);
    if (!read.name) return "--sbbs-user: " + read.error;
    if (!set.user) options.userName = *read.name;
  }
  if (options.sbbsNode.empty()) return {};
  if (options.uploads.size() != 1)
    return "--sbbs-node takes exactly one upload, the file Synchronet tests (got " +
           std::to_string(options.uploads.size()) + ")";
  options.offline = true;  // a testable-file command never has the caller's terminal
  std::string error;
  const std::optional<std::string> typed = ReadSbbsTypedDescription(options.sbbsNode, error);
  if (!typed) return "--sbbs-node: " + error;
  options.typedDescription = *typed;
  return {};
}

}  // namespace

OptionsResult ParseOptions(const std::vector<std::string>& arguments, const char* sbbsData) {
  OptionsResult result;
  Explicit set;
  bool uploadsOnly = false;  // after "--" every argument is an upload
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    if (uploadsOnly || name.empty() || name[0] != '-' || name == "-") {
      result.options.uploads.push_back(name);
      continue;
    }
    if (name == "--") {
      uploadsOnly = true;
      continue;
    }
    std::optional<std::string> value;
    if (const std::size_t equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (!value && SetFlag(name, result.options)) continue;
    if (!TakesValue(name)) {
      if (value && (name == "--help" || name == "--version" || name == "--check" ||
                    name == "--recover" || name == "--offline")) {
        result.error = name + " takes no value";
      } else {
        result.error = "unknown option '" + arguments[i] + "'";
      }
      return result;
    }
    if (!value) {
      if (i + 1 == arguments.size()) {
        result.error = name + " needs a value";
        return result;
      }
      value = arguments[++i];
    }
    result.error = ApplyOption(name, *value, result.options, set);
    if (!result.error.empty()) return result;
  }
  if (result.options.check && !result.options.uploads.empty()) {
    result.error = "--check takes no uploads (got '" + result.options.uploads[0] + "')";
    return result;
  }
  for (const std::string& upload : result.options.uploads) {
    if (upload.empty()) {
      result.error = "an upload needs a path (an empty argument was given)";
      return result;
    }
  }
  if (result.options.help || result.options.version) return result;
  if (!result.options.dropFile.empty() && result.options.sbbsUser == 0)
    result.error = ApplyDropFile(result.options, set);
  if (result.error.empty()) result.error = ApplySynchronet(result.options, set, sbbsData);
  if (result.error.empty() && (result.options.offline || !result.options.sbbsNode.empty()) &&
      (result.options.check || result.options.recover))
    result.error =
        "--offline and --sbbs-node are for a run over uploads, not for --check or "
        "--recover";
  return result;
}

std::string HelpText() {
  return "Usage: vortanex [OPTION]... [--] [UPLOAD]...\n"
         "Runs the VORTANEX upload processor over a caller's uploads, hosting it the way the\n"
         "bulletin-board host does: the caller's terminal on stdin/stdout, DOS drives mapped to\n"
         "directories, external programs started directly. UPLOADs (native paths of regular\n"
         "files, all in one directory) are written as the board's upload list; without them\n"
         "the list the board left in SystemDirectory is processed.\n"
         "\n"
         "  --drive X=DIR          map DOS drive X: to directory DIR; may be repeated\n"
         "                         (default, when no --drive is given: C= the current\n"
         "                         directory); uploads on no drive get U: (else the first\n"
         "                         free letter from D:)\n"
         "  --pex DOSPATH          the plug-in's own file, argument 0; its INI is <name>.INI\n"
         "                         beside it (default: C:\\PB\\PEX\\VORTANEX.PEX)\n"
         "  --log FILE             the host's log; every log line is appended to it\n"
         "                         (default: PROBOARD.LOG in SystemDirectory, the one the\n"
         "                         duplicate search reads; else in the current directory)\n"
         "  --report FILE          write one JSON line per upload: name, path, size, outcome,\n"
         "                         description, listed_as\n"
         "  --user NAME            the caller's name, at most 35 characters (default: Sysop)\n"
         "  --speed BPS            the connection speed in bit/s; 0 is a local caller (default: "
         "0)\n"
         "  --time-left MIN        the caller's minutes left (default: 60)\n"
         "  --time-online MIN      the caller's minutes online in this call (default: 0)\n"
         "  --dropfile FILE        take the caller's name, speed and minutes left from a\n"
         "                         DOOR.SYS or DOOR32.SYS; options given explicitly win\n"
         "  --uploader-name real|alias\n"
         "                         which name of the drop file or user record the caller goes\n"
         "                         by: the real name (DOOR.SYS line 10, DOOR32.SYS line 6) or\n"
         "                         the alias (DOOR.SYS line 36, DOOR32.SYS line 7) (default: "
         "real)\n"
         "  --offline              a run without a caller: nothing on the terminal, no key\n"
         "                         read, every question answered with Enter\n"
         "  --sbbs-user N          take the caller's name from Synchronet's user record N\n"
         "                         (%1) in <data>/user/user.tab\n"
         "  --sbbs-data DIR        Synchronet's data directory (%j; default: $SBBSDATA)\n"
         "  --sbbs-node DIR        Synchronet's node directory (%n), for a testable-file run:\n"
         "                         --offline, one upload, its typed description from\n"
         "                         sbbsfile.des; the listed description's first line goes back\n"
         "                         to sbbsfile.des and a converted name to sbbsfile.nam\n"
         "  --charset cp437|utf8   bytes sent to the terminal: raw CP437 or UTF-8 (default: utf8\n"
         "                         when stdout is a terminal with a UTF-8 locale, else cp437)\n"
         "  --multitasker dos|desqview|os2|windows\n"
         "                         what the simulated DOS interrupts answer (default: dos)\n"
         "  --program-timeout SEC  stop an external program still running after SEC seconds,\n"
         "                         1 to 86400 (default: 300)\n"
         "  --trace FILE           write one line per service call to FILE\n"
         "  --tools DIR            the adapters directory, drive T: unless --drive maps T:\n"
         "                         (default: <exe dir>/adapters, else\n"
         "                         <exe dir>/../lib/vortanex/adapters)\n"
         "  --check                check the INI settings, directories, programs, the scanner\n"
         "                         and the log of the board without running it\n"
         "  --recover              finish the batches of runs that were cut short (killed,\n"
         "                         power cut) offline, as their callers, and exit\n"
         "  --help                 show this help and exit\n"
         "  --version              show the version and exit\n"
         "\n"
         "Exit status: 0 every upload was listed (or there was nothing to do; a good --check),\n"
         "1 at least one upload was not listed (a duplicate, a failed scan, an entry that\n"
         "could not be written; --check found a problem), 2 unusable options or uploads,\n"
         "3 the board could not run (a missing INI setting, an unusable upload list) or a\n"
         "scan could not run (the upload is failed closed and reported not-scanned),\n"
         "128+N the run was ended by signal N.\n"
         "See vortanex(1).\n";
}

std::string VersionText() {
  return "vortanex 1.0\n";
}

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string executable(path, static_cast<std::size_t>(length));
  const std::size_t slash = executable.rfind('/');
  return slash == std::string::npos ? std::string() : executable.substr(0, slash == 0 ? 1 : slash);
}

std::string DefaultToolsDirectory(const std::string& executableDirectory) {
  if (executableDirectory.empty()) return {};
  for (const char* place : {"/adapters", "/../lib/vortanex/adapters"}) {
    if (std::optional<std::string> found = AbsoluteDirectory(executableDirectory + place))
      return *found;
  }
  return {};
}

DriveMap BuildDriveMap(const HostOptions& options, const std::string& currentDirectory,
                       const std::string& tools) {
  DriveMap drives;
  bool toolsDrive = false;
  if (options.drives.empty()) drives.Map('C', currentDirectory);
  for (const auto& [letter, directory] : options.drives) {
    drives.Map(letter, directory);
    toolsDrive = toolsDrive || letter == 'T';
  }
  if (!toolsDrive && !tools.empty()) drives.Map('T', tools);
  return drives;
}
