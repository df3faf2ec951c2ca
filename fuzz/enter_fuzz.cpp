// fuzz/enter_fuzz.cpp - fuzzes the typed description: lines typed by the uploader.
//
// Input: a header, a line "--", the typed lines (one a line, handed to HostInputLine in
// turn; when they run out the host gives empty lines), a line "--" and the files list's
// bytes before. Header lines: MaxDescription (taken 1..100, as the settings guarantee), the
// Uploader setting, the caller's name, the upload's file name (a name the list reader
// would take; else GAMES.ZIP), flags (L: the files list exists).
// Worked out here: the host gives at most 40 bytes of a line, as a C string; every byte
// below 0x20 becomes a blank (the entry's own choice, so no typed byte forges a line);
// lines are read until MaxDescription lines are read or an empty one is, which then does
// not count; the entry is the name, a blank and line 1, "+" and each further line, then
// "+Uploader caller" when Uploader is set, as DOS text.
// Checks: exactly the expected number of lines read; the files list only appended to, its
// earlier bytes a prefix; the appended bytes exactly the entry, with exactly the expected
// number of lines, each ending in CR LF.
#include <algorithm>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "describe/enter.h"
#include "frame/fixed_text.h"
#include "fuzz/fuzz_support.h"
#include "testhost/recording_host.h"

namespace {

bool ListTakes(std::string_view name) {
  if (name.empty() || name.size() > 79 || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == ':' || c == '\\' || c == ' ') return false;
  }
  return true;
}

// A typed line as the entry holds it.
std::string Typed(std::string_view queued) {
  std::string line = fuzz::CString(queued.substr(0, 40));
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = fuzz::Sections(fuzz::AsText(data, size), 3);
  const std::vector<std::string_view> header = fuzz::Lines(sections[0]);
  auto line = [&](std::size_t i) { return i < header.size() ? header[i] : std::string_view(); };
  const int maxDescription =
      static_cast<int>(1 + (fuzz::LeadingNumber(line(0), 0) % 100 + 100) % 100);
  const std::string uploader = fuzz::CString(line(1).substr(0, 84));
  const std::string caller = fuzz::CString(line(2).substr(0, 35));
  const std::string fileName = ListTakes(line(3)) ? std::string(line(3)) : "GAMES.ZIP";
  const bool listExists = line(4).find('L') != std::string_view::npos;
  const std::vector<std::string_view> queued =
      sections.size() > 1 ? fuzz::Lines(sections[1]) : std::vector<std::string_view>();
  const std::string listBefore = sections.size() > 2 ? std::string(sections[2]) : "";

  RecordingHost host;
  host.MakeDirectory("C:\\UP");
  host.SetUser(caller);
  IniSettings = IniSettingsRecord{};
  CopyField(IniSettings.FilesBBSName, "FILES.BBS");
  CopyField(IniSettings.Uploader, uploader.c_str());
  IniSettings.MaxDescription = static_cast<std::int16_t>(maxDescription);
  ResetFileTable();
  CopyField(UploadDirectory, "C:\\UP\\");
  FileCount = 1;
  CopyField(FileTable.FileName[1], fileName.c_str());
  FileTable.Status[1] = -1;
  for (std::string_view typed : queued) host.QueueLine(typed);
  if (listExists) host.WriteFile("C:\\UP\\FILES.BBS", listBefore);

  EnterDescription(1);

  // The model: the lines read, the lines kept.
  std::vector<std::string> kept;
  int reads = 0;
  for (;;) {
    ++reads;
    const std::string typed =
        Typed(static_cast<std::size_t>(reads) <= queued.size() ? queued[reads - 1] : "");
    kept.push_back(typed);
    if (reads >= maxDescription) break;
    if (typed.empty()) {
      kept.pop_back();
      break;
    }
  }
  std::string entry = fileName + " " + (kept.empty() ? std::string() : kept[0]) + "\n";
  for (std::size_t i = 1; i < kept.size(); ++i) entry += "+" + kept[i] + "\n";
  if (!uploader.empty()) entry += "+" + uploader + " " + caller + "\n";
  const std::size_t lines = std::max<std::size_t>(kept.size(), 1) + (uploader.empty() ? 0 : 1);

  const std::size_t asked = host.CallsNamed("HostInputLine").size();
  FUZZ_CHECK(asked == static_cast<std::size_t>(reads),
             std::to_string(asked) + " lines read, expected " + std::to_string(reads));
  const std::optional<std::string> after = host.ReadFile("C:\\UP\\FILES.BBS");
  FUZZ_CHECK(after.has_value(), "no files list after the entry");
  const std::string before = listExists ? listBefore : "";
  FUZZ_CHECK(after->size() >= before.size() && after->compare(0, before.size(), before) == 0,
             "the files list was not only appended to: " + fuzz::Show(*after));
  const std::string appended = after->substr(before.size());
  FUZZ_CHECK(static_cast<std::size_t>(std::count(appended.begin(), appended.end(), '\n')) == lines,
             "entry of " + std::to_string(std::count(appended.begin(), appended.end(), '\n')) +
                 " lines, expected " + std::to_string(lines) + ": " + fuzz::Show(appended));
  for (std::size_t at = appended.find('\n'); at != std::string::npos;
       at = appended.find('\n', at + 1)) {
    FUZZ_CHECK(at > 0 && appended[at - 1] == '\r',
               "a line of the entry ends in LF alone: " + fuzz::Show(appended));
  }
  const std::string expected = fuzz::DosTextEncode(entry);
  FUZZ_CHECK(appended == expected,
             "entry " + fuzz::Show(appended) + ", expected " + fuzz::Show(expected));
  return 0;
}
