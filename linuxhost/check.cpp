// linuxhost/check.cpp - the configuration check: settings, directories and programs of a board.
#include "linuxhost/check.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/ini_settings.h"
#include "linuxhost/programs.h"
#include "linuxhost/services.h"

namespace {

// An INI text as the terminal shows it; control bytes as '?'.
std::string Shown(const std::string& text, Charset charset) {
  std::string out;
  for (char c : text) {
    // Where char is signed, a byte from 0x80 up would compare as negative and so below 0x20;
    // without the cast every such letter would print as '?'.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('?');
    } else if (charset == Charset::Utf8) {
      // One CP437 byte can become several UTF-8 bytes, so a string is appended rather than a
      // character.
      out.append(Cp437ToUtf8(byte));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Problems decide the result of the check; warnings are printed but leave it at 0. Both are
// collected first, so they appear together after the settings and programs.
struct Findings {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

// A directory setting: it must resolve on the mapped drives to an existing directory.
void CheckDirectory(const char* key, const char* value, Charset charset, Findings& found) {
  if (value[0] == '\0') return;  // a missing required text is reported as such
  std::optional<std::string> native = LinuxHostDrives().Resolve(value);
  struct stat info {};
  if (!native) {
    found.problems.push_back(std::string(key) + ": " + Shown(value, charset) +
                             " lies on no mapped drive");
  } else if (stat(native->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    // The optional holds a value here, since the branch above took the unmapped case. stat follows
    // symbolic links, so a link to a directory passes.
    found.problems.push_back(std::string(key) + ": the directory " + Shown(value, charset) + " (" +
                             *native + ") does not exist");
  }
}

// A program as the runner would start it: the first word of the text, host flags dropped.
std::string CheckProgram(const char* key, const std::string& text, Charset charset,
                         std::vector<std::string>& into) {
  const std::vector<std::string> words = CommandWords(text);
  // Blank text adds no finding; callers take the empty result as nothing to print.
  if (words.empty()) return {};
  // Only the first word is looked up, so switches after the program name play no part in the
  // result.
  ProgramCommand found = FindProgram(words[0], LinuxHostDrives(), LinuxHostLookup());
  if (found.arguments.empty()) {
    // The caller's list sets the severity: archivers and scanners pass the problems, PBUTIL the
    // warnings.
    into.push_back(std::string(key) + ": the program " + Shown(words[0], charset) +
                   " cannot be started: " + found.error);
    return {};
  }
  return found.arguments[0];
}

// Exact, case-sensitive match. The archiver keys also end in "Directory" but hold a program
// command, so they are left out and get no mapped path in the settings list.
bool IsDirectoryKey(const char* key) {
  for (const char* directory :
       {"WorkDirectory", "SystemDirectory", "THDDirectory", "SkullchkDirectory"}) {
    if (std::strcmp(key, directory) == 0) return true;
  }
  return false;
}

void PrintSettings(std::FILE* out, const IniKeyReport (&report)[IniKeyCount], Charset charset) {
  for (const IniKeyReport& key : report) {
    std::fprintf(out, "  %-18s \"%s\"", key.Key, Shown(key.Text, charset).c_str());
    if (key.IsNumber) {
      // Text and value can differ: "7" for ArchiveConversion is out of range, so the line shows
      // "7" followed by = 0.
      std::fprintf(out, "  = %d", key.Value);
    } else {
      std::fprintf(out, "%s", key.Required ? "  (required)" : "");
    }
    if (IsDirectoryKey(key.Key) && key.Text[0] != '\0') {
      // Where the directory lies on this machine (a trailing '\' as a trailing '/').
      std::optional<std::string> native = MapDosArgument(key.Text, LinuxHostDrives());
      std::fprintf(out, "  -> %s", native ? native->c_str() : "(on no mapped drive)");
    }
    std::fprintf(out, "\n");
  }
}

void CheckPrograms(Charset charset, Findings& found, std::FILE* out) {
  // The record is global, so CheckIniSettings must have run before this reads it.
  const IniSettingsRecord& s = IniSettings;
  const std::pair<const char*, const char*> archivers[] = {{"ARJDirectory", s.ARJDirectory},
                                                           {"PKUNZIPDirectory", s.PKUNZIPDirectory},
                                                           {"RARDirectory", s.RARDirectory},
                                                           {"LHADirectory", s.LHADirectory}};
  for (const auto& [key, text] : archivers) {
    const std::string native = CheckProgram(key, text, charset, found.problems);
    if (!native.empty()) std::fprintf(out, "  %-18s starts %s\n", key, native.c_str());
  }
  // The scanners run only in the scan step, and SKULLCHECK not when THD ProScan is on too.
  if (s.Scan == 1 && s.UseTHDPRO == 1) {
    // Joined with no separator, so the setting has to end in a backslash: "T:\" gives
    // "T:\THDPRO.EXE".
    const std::string native = CheckProgram(
        "THDDirectory", std::string(s.THDDirectory) + "THDPRO.EXE", charset, found.problems);
    if (!native.empty()) std::fprintf(out, "  %-18s starts %s\n", "THDPRO.EXE", native.c_str());
  }
  if (s.Scan == 1 && s.UseSKULLCHK == 1 && s.UseTHDPRO != 1) {
    const std::string native =
        CheckProgram("SkullchkDirectory", std::string(s.SkullchkDirectory) + "SKULLCHK.EXE",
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
    // PBUTIL is looked up by its bare name, and failing to find it is a warning: the board still
    // passes.
    const std::string native = CheckProgram("UpdateFilebase", "PBUTIL", charset, found.warnings);
    if (!native.empty()) std::fprintf(out, "  %-18s starts %s\n", "PBUTIL", native.c_str());
  }
}

}  // namespace

int RunConfigurationCheck(std::FILE* out, Charset charset) {
  const std::string iniDos = LinuxHostIniDosPath("VORTANEX");
  std::optional<std::string> iniNative = LinuxHostIniPath("VORTANEX");
  std::fprintf(out, "VORTANEX configuration check\n");
  std::fprintf(out, "INI file: %s -> %s\n", Shown(iniDos, charset).c_str(),
               iniNative ? iniNative->c_str() : "not found");

  IniKeyReport report[IniKeyCount]{};
  // Index into report of the first missing required setting, negative when none is missing; it
  // must be tested before it is used as an index.
  const int missing = CheckIniSettings("VORTANEX", report);
  std::fprintf(out, "Settings (key, text read, value in force):\n");
  PrintSettings(out, report, charset);

  Findings found;
  // A missing file does not end the check: the later steps still run on the settings in force, so
  // the report also names the first missing setting.
  if (!iniNative)
    found.problems.push_back("the INI file " + Shown(iniDos, charset) + " does not exist");
  if (missing >= 0)
    found.problems.push_back(std::string("missing required setting: ") + report[missing].Key);
  const IniSettingsRecord& s = IniSettings;
  CheckDirectory("WorkDirectory", s.WorkDirectory, charset, found);
  CheckDirectory("SystemDirectory", s.SystemDirectory, charset, found);
  // The scanner directories depend on their Use switch alone, not on Scan: with Scan 0 and
  // UseTHDPRO 1 the directory must exist although its program is not looked up.
  if (s.UseTHDPRO == 1) CheckDirectory("THDDirectory", s.THDDirectory, charset, found);
  if (s.UseSKULLCHK == 1) CheckDirectory("SkullchkDirectory", s.SkullchkDirectory, charset, found);
  std::fprintf(out, "Programs:\n");
  CheckPrograms(charset, found, out);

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
