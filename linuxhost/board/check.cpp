// linuxhost/board/check.cpp - the configuration check: settings, directories and programs of a
// board.
#include "linuxhost/board/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/ini_settings.h"
#include "frame/shared_texts.h"
#include "linuxhost/batches/batch_recovery.h"
#include "linuxhost/exit/signals.h"
#include "linuxhost/files/tree_removal.h"
#include "linuxhost/processes/programs.h"
#include "linuxhost/state/run_state.h"

namespace {

// An INI text as the terminal shows it; control bytes as '?'.
std::string Shown(const std::string& text, Charset charset) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // CP437 has glyphs for these bytes too, but in a raw charset an ESC (0x1B) would steer the
    // terminal instead of being shown.
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('?');
    } else if (charset == Charset::Utf8) {
      out.append(Cp437ToUtf8(byte));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// What the checks gather. Only problems decide the exit status; warnings are printed and leave the
// result alone.
struct Findings {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

// A directory setting: it must resolve on the mapped drives to an existing directory and
// end with its separator, since the plug-in appends file names to it directly.
void CheckDirectory(const char* key, const char* value, Charset charset, Findings& found) {
  if (value[0] == '\0') return;  // a missing required text is reported as such
  // The return above for an empty value also keeps this index from wrapping below zero.
  const char last = value[std::strlen(value) - 1];
  // Without the separator C:\PB would yield C:\PBFILE_ID.DIZ. A forward slash is accepted as well.
  // The check goes on after this finding, so one setting can be reported both for its ending and
  // for its directory.
  if (last != '\\' && last != '/') {
    found.problems.push_back(std::string(key) + ": " + Shown(value, charset) +
                             " does not end with a backslash: file names are appended to it "
                             "directly (" +
                             Shown(value, charset) + "FILE_ID.DIZ)");
  }
  std::optional<std::string> native = LinuxHostBoardDrives().Resolve(value);
  struct stat info {};
  if (!native) {
    found.problems.push_back(std::string(key) + ": " + Shown(value, charset) +
                             " lies on no mapped drive");
  } else if (stat(native->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    found.problems.push_back(std::string(key) + ": the directory " + Shown(value, charset) + " (" +
                             *native + ") does not exist");
  }
}

// A program as the runner would start it: the first word of the text, host flags dropped.
std::string CheckProgram(const char* key, const std::string& text, Charset charset,
                         std::vector<std::string>& into) {
  const std::vector<std::string> words = CommandWords(text);
  // An empty text gives "" without a finding. The caller picks the list a failure goes to, which
  // makes it either a problem or a mere warning.
  if (words.empty()) return {};
  ProgramCommand found = FindProgram(words[0], LinuxHostBoardDrives(), LinuxHostLookup());
  if (found.arguments.empty()) {
    into.push_back(std::string(key) + ": the program " + Shown(words[0], charset) +
                   " cannot be started: " + found.error);
    return {};
  }
  // The resolved program, which the callers print. "" is returned in its place when nothing can be
  // started, so callers test for empty before printing.
  return found.arguments[0];
}

// Compares the characters, not the pointers, so a key matches whichever array its name comes from.
bool IsDirectoryKey(const char* key) {
  for (const char* directory : {KeyWorkDirectory, KeySystemDirectory}) {
    if (std::strcmp(key, directory) == 0) return true;
  }
  for (const char* directory : ScannerDirectoryKeys) {
    if (std::strcmp(key, directory) == 0) return true;
  }
  return false;
}

// Taking the array by reference keeps its length in the type, which the loop over it needs.
void PrintSettings(std::FILE* out, const IniKeyReport (&report)[IniKeyCount], Charset charset) {
  for (const IniKeyReport& key : report) {
    std::fprintf(out, "  %-18s \"%s\"", key.Key, Shown(key.Text, charset).c_str());
    if (key.IsNumber) {
      std::fprintf(out, "  = %d", key.Value);
    } else {
      std::fprintf(out, "%s", key.Required ? "  (required)" : "");
    }
    if (IsDirectoryKey(key.Key) && key.Text[0] != '\0') {
      // Where the directory lies on this machine (a trailing '\' as a trailing '/').
      std::optional<std::string> native = MapDosArgument(key.Text, LinuxHostBoardDrives());
      std::fprintf(out, "  -> %s", native ? native->c_str() : "(on no mapped drive)");
    }
    std::fprintf(out, "\n");
  }
}

void CheckPrograms(Charset charset, Findings& found, std::FILE* out) {
  const IniSettingsRecord& s = IniSettings;
  // Paired with ArchiverKeys by index. The assertion below compares only the counts, so a change
  // in the order of either list must be made in both, or a finding would name the wrong key.
  const char* const texts[] = {s.ARJDirectory, s.PKUNZIPDirectory, s.RARDirectory, s.LHADirectory};
  static_assert(std::size(texts) == std::size(ArchiverKeys));
  for (std::size_t i = 0; i < std::size(ArchiverKeys); ++i) {
    const char* key = ArchiverKeys[i];
    const char* text = texts[i];
    const std::string native = CheckProgram(key, text, charset, found.problems);
    if (!native.empty()) std::fprintf(out, "  %-18s starts %s\n", key, native.c_str());
  }
  // The scanners run only in the scan step, and SKULLCHECK not when THD ProScan is on too.
  if (s.Scan == 1 && s.UseTHDPRO == 1) {
    // Directory and program name are joined with nothing between them, as the directory setting
    // has to bring its own separator.
    const std::string native = CheckProgram(
        KeyTHDDirectory, std::string(s.THDDirectory) + "THDPRO.EXE", charset, found.problems);
    if (!native.empty()) std::fprintf(out, "  %-18s starts %s\n", "THDPRO.EXE", native.c_str());
  }
  // The last condition mirrors the choice in CheckScanner: with both scanners on, THDPRO.EXE is
  // the one tried, so a missing SKULLCHK.EXE is no problem then.
  if (s.Scan == 1 && s.UseSKULLCHK == 1 && s.UseTHDPRO != 1) {
    const std::string native =
        CheckProgram(KeySkullchkDirectory, std::string(s.SkullchkDirectory) + "SKULLCHK.EXE",
                     charset, found.problems);
    if (!native.empty()) std::fprintf(out, "  %-18s starts %s\n", "SKULLCHK.EXE", native.c_str());
  }
  if (s.UseTHDPRO == 1 && s.UseSKULLCHK == 1) {
    found.warnings.push_back("UseTHDPRO and UseSKULLCHK are both 1: only THD ProScan will scan");
  }
  if (s.UseTHDPRO == 1 || s.UseSKULLCHK == 1) {
    if (s.Scan != 1)
      found.warnings.push_back("a scanner is set up but Scan is not 1: no upload is scanned");
  }
  if (s.UpdateFilebase == 1) {
    // Failures go to the warnings here, so a PBUTIL that cannot be started does not make the check
    // fail.
    const std::string native = CheckProgram("UpdateFilebase", "PBUTIL", charset, found.warnings);
    if (!native.empty()) std::fprintf(out, "  %-18s starts %s\n", "PBUTIL", native.c_str());
  }
}

// The last line a program wrote that is not blank, for the report of its failure.
std::string LastLine(const std::string& output) {
  std::string last;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // The final line may lack its line feed; it then ends with the text.
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Blank lines leave the earlier one in place: "Scanning\r\nno database\r\n\r\n" gives "no
    // database".
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return last;
}

// The scanner test's private directory, for the exit path: removed by a fatal signal too. The
// path is whole before it is armed.
char ScannerTestDirectory[4096] = {};
// The type is one that a signal handler may read and write. The flag says whether the path above
// names a directory that still has to be removed.
volatile std::sig_atomic_t ScannerTestDirectoryArmed = 0;

void RemoveScannerTestDirectory(bool /*fatal*/) {
  if (!ScannerTestDirectoryArmed) return;
  // Cleared before the removal, so a second call on the way out returns at once.
  ScannerTestDirectoryArmed = 0;
  // std::filesystem may allocate memory, which a signal handler must not do, hence the separate
  // removal routine.
  RemoveTreeSignalSafe(ScannerTestDirectory);
}

// Has the scanner in use scan a harmless text file in a private directory: with Scan 1 a
// scanner that cannot scan (no clamscan, no database) would fail every upload.
void CheckScanner(Charset charset, int timeoutSeconds, Findings& found, std::FILE* out) {
  const IniSettingsRecord& s = IniSettings;
  if (s.Scan != 1 || (s.UseTHDPRO != 1 && s.UseSKULLCHK != 1)) return;
  // THD ProScan wins when both scanners are on, the same order of preference as in CheckPrograms.
  const bool thd = s.UseTHDPRO == 1;
  const char* program = thd ? "THDPRO.EXE" : "SKULLCHK.EXE";
  const std::string word = std::string(thd ? s.THDDirectory : s.SkullchkDirectory) + program;
  ProgramCommand command = FindProgram(word, LinuxHostBoardDrives(), LinuxHostLookup());
  if (command.arguments.empty()) return;  // reported with the programs
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vortanex-check-XXXXXX";
  // mkdtemp replaces the six X characters in place, so from here on pattern holds the path of the
  // directory made. It is created with access for its owner alone.
  if (mkdtemp(pattern.data()) == nullptr) {
    found.problems.push_back(std::string("the scanner test cannot make its directory under ") +
                             (base != nullptr && *base != '\0' ? base : "/tmp") + ": " +
                             std::strerror(errno));
    return;
  }
  // The comparison leaves room for the closing NUL. A longer path is not armed, and then only the
  // ordinary removal after the run takes the directory away.
  if (pattern.size() < sizeof ScannerTestDirectory) {
    std::memcpy(ScannerTestDirectory, pattern.c_str(), pattern.size() + 1);
    // Registered and with its path copied before the flag is set: an exit in between finds the
    // flag at 0 and removes nothing.
    RegisterExitCleanup(ExitCleanupSlot::CheckDirectory, RemoveScannerTestDirectory,
                        ExitCleanupWhen::FatalSignalAndExit);
    ScannerTestDirectoryArmed = 1;
  }
  const std::string file = pattern + "/HARMLESS.TXT";
  // The stream is a temporary that closes at the end of this statement, so the text is in the file
  // before the scanner starts.
  std::ofstream(file, std::ios::binary) << "A harmless text file for the VORTANEX check.\r\n";
  // Goes after whatever arguments FindProgram put together, as the last one the scanner gets.
  command.arguments.push_back(file);
  std::string output;
  ProgramRun how;
  how.timeoutSeconds = timeoutSeconds;
  how.output = [&output](std::string_view bytes) {
    // Bounds the memory a talkative scanner can take. A piece arriving below the limit is kept
    // whole, so 65000 bytes held and 4096 more make 69096, and later pieces are dropped.
    if (output.size() < 65536) output.append(bytes);
  };
  const ProgramOutcome outcome = RunProgram(command.arguments, how);
  std::error_code ignored;
  ScannerTestDirectoryArmed = 0;
  // With the error_code overload a failed removal does not throw, and it has no effect on the
  // findings.
  std::filesystem::remove_all(pattern, ignored);
  // Both conditions are needed: a scanner stopped at the time limit has not passed, whatever its
  // exit status.
  if (outcome.exitCode == 0 && !outcome.timedOut) {
    std::fprintf(out, "  %-18s scans: a harmless file passed\n", program);
    return;
  }
  // Handled ahead of the exit status, so that the finding names the time limit and its option and
  // not a status that would explain nothing.
  if (outcome.timedOut) {
    found.problems.push_back(std::string("Scan is 1, but ") + Shown(word, charset) +
                             " still ran after " + std::to_string(timeoutSeconds) +
                             " seconds (--program-timeout) on a harmless file and was stopped; "
                             "every upload would fail the scan");
    return;
  }
  const std::string said = LastLine(output);
  found.problems.push_back(
      std::string("Scan is 1, but ") + Shown(word, charset) +
      " cannot scan: a harmless file failed (exit status " + std::to_string(outcome.exitCode) +
      ")" + (said.empty() ? std::string() : ": " + said) + "; every upload would fail the scan");
}

// A native path made absolute, its directory resolved when it exists.
std::string Absolute(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char here[PATH_MAX];
    // A relative path is taken from the current directory: PROBOARD.LOG in /srv/pb becomes
    // /srv/pb/PROBOARD.LOG.
    if (getcwd(here, sizeof here) != nullptr) absolute = std::string(here) + "/" + absolute;
  }
  const std::size_t slash = absolute.rfind('/');
  char resolved[PATH_MAX];
  // For /X.LOG the part before the slash is empty, which realpath would refuse, so the root is
  // named outright.
  const std::string directory = slash == 0 ? "/" : absolute.substr(0, slash);
  // Only the directory is resolved, since the log itself may not exist yet. Links and ".." in the
  // directory disappear, while a link in the last place is left as it is. A directory that cannot
  // be resolved leaves the path merely absolute.
  if (realpath(directory.c_str(), resolved) == nullptr) return absolute;
  const std::string name = absolute.substr(slash + 1);
  // When the directory is the root its own slash serves, so the result is /X.LOG and not //X.LOG.
  return std::string(resolved) + (std::strcmp(resolved, "/") == 0 ? "" : "/") + name;
}

// The log a run writes against the one the duplicate search reads.
void CheckLog(const std::string& logPath, bool logGiven, Charset charset, Findings& found,
              std::FILE* out) {
  const std::string written = Absolute(logPath);
  std::fprintf(out, "Log: %s%s\n", written.c_str(), logGiven ? " (--log)" : " (the default)");
  const IniSettingsRecord& s = IniSettings;
  // Without SystemDirectory there is no search path to compare with, so only the log line above is
  // printed.
  if (s.SystemDirectory[0] == '\0') return;
  const std::string searchDos = std::string(s.SystemDirectory) + BoardLogName;
  std::optional<std::string> search = LinuxHostBoardDrives().Resolve(searchDos);
  std::fprintf(out, "Duplicate search reads: %s -> %s\n", Shown(searchDos, charset).c_str(),
               search ? Absolute(*search).c_str() : "(on no mapped drive)");
  // Both sides have gone through Absolute, so two spellings of one directory, say one through a
  // link, count as equal. A difference is only a warning: uploads still work, but duplicates can
  // be missed.
  if (!search || Absolute(*search) != written) {
    found.warnings.push_back("the log is written to " + written +
                             ", but the duplicate search reads " + Shown(searchDos, charset) +
                             (search ? " (" + Absolute(*search) + ")" : std::string()) +
                             ": duplicates announced in the log written are not found");
  }
}

}  // namespace

// Prints the report section by section, gathers findings on the way and lists them at the end.
// Returns 0 when there is no problem, even with warnings, and 1 otherwise.
int RunConfigurationCheck(std::FILE* out, Charset charset, const std::string& logPath,
                          bool logGiven, int programTimeoutSeconds) {
  const std::string iniDos = LinuxHostIniDosPath(PlugInName);
  std::optional<std::string> iniNative = LinuxHostIniPath(PlugInName);
  std::fprintf(out, "VORTANEX configuration check\n");
  std::fprintf(out, "INI file: %s -> %s\n", Shown(iniDos, charset).c_str(),
               iniNative ? iniNative->c_str() : "not found");

  IniKeyReport report[IniKeyCount]{};
  // Has to come before the other checks: they read the settings this call leaves in IniSettings.
  // The result is the index in report of a missing required key, or negative when there is none.
  const int missing = CheckIniSettings(PlugInName, report);
  std::fprintf(out, "Settings (key, text read, value in force):\n");
  PrintSettings(out, report, charset);

  Findings found;
  if (!iniNative)
    found.problems.push_back("the INI file " + Shown(iniDos, charset) + " does not exist");
  if (missing >= 0)
    found.problems.push_back(std::string("missing required setting: ") + report[missing].Key);
  const IniSettingsRecord& s = IniSettings;
  CheckDirectory(KeyWorkDirectory, s.WorkDirectory, charset, found);
  CheckDirectory(KeySystemDirectory, s.SystemDirectory, charset, found);
  // A scanner's directory matters only when that scanner is switched on. Scan is not asked here,
  // so a wrong directory is a problem even while scanning is off.
  if (s.UseTHDPRO == 1) CheckDirectory(KeyTHDDirectory, s.THDDirectory, charset, found);
  if (s.UseSKULLCHK == 1) CheckDirectory(KeySkullchkDirectory, s.SkullchkDirectory, charset, found);
  std::fprintf(out, "Programs:\n");
  CheckPrograms(charset, found, out);
  // Runs after CheckPrograms, which has by then reported a scanner that cannot be found; this call
  // passes over that case in silence.
  CheckScanner(charset, programTimeoutSeconds, found, out);
  CheckLog(logPath, logGiven, charset, found, out);
  // Each text returned counts as a problem of its own, so a single one is enough to make the
  // result 1.
  for (const std::string& journal : JournalProblems()) found.problems.push_back(journal);

  for (const std::string& warning : found.warnings)
    std::fprintf(out, "warning: %s\n", warning.c_str());
  for (const std::string& problem : found.problems)
    std::fprintf(out, "problem: %s\n", problem.c_str());
  if (found.problems.empty()) {
    std::fprintf(out, "Result: the board would work.\n");
    return 0;
  }
  std::fprintf(out, "Result: the board would not work (%zu problem%s).\n", found.problems.size(),
               found.problems.size() == 1 ? "" : "s");
  return 1;
}
