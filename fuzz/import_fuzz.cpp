// fuzz/import_fuzz.cpp - fuzzes the description import into the files list.
//
// Input: a header, then "--" lines between FILE_ID.DIZ's bytes, DESC.SDI's bytes and the
// files list's bytes before the import. Header lines: flags (D: the archiver writes
// FILE_ID.DIZ, S: it writes DESC.SDI, L: the files list exists, P: description files are
// left in the work directory from before), the Uploader setting, the caller's name, the
// upload's file name (a name the list reader would take; else GAMES.ZIP).
// Worked out here: the file used is FILE_ID.DIZ, else DESC.SDI; it is DOS text read in
// pieces of at most 89 bytes, each a C string; the entry is the name, a blank and the
// first piece, then "+" and each further piece, each piece given a line end when it has
// none, then "+Uploader caller" when Uploader is set; an empty file gives the name and a
// blank only (the import's choice); the entry is written as DOS text (LF as CR LF).
// Checks: the result (1 with a description file, -1 without); the files list only appended
// to, its earlier bytes a prefix of the new ones, and untouched (not even made) without a
// description; the appended bytes exactly the entry, every line ending in CR LF; both
// description files gone from the work directory afterwards.
#include <string>
#include <vector>

#include "archive/archive_kind.h"
#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "describe/import.h"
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

std::string Entry(const std::string& fileName, const std::string& description,
                  const std::string& uploader, const std::string& caller) {
  const std::vector<std::string> pieces = fuzz::FgetsPieces(fuzz::DosTextDecode(description), 90);
  std::string entry;
  for (std::size_t i = 0; i < pieces.size() || i == 0; ++i) {
    const std::string text = i < pieces.size() ? fuzz::CString(pieces[i]) : "";
    entry += (i == 0 ? fileName + " " : std::string("+")) + text;
    if (text.empty() || text.back() != '\n') entry += '\n';
  }
  if (!uploader.empty()) entry += "+" + uploader + " " + caller + "\n";
  return fuzz::DosTextEncode(entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = fuzz::Sections(fuzz::AsText(data, size), 4);
  const std::vector<std::string_view> header = fuzz::Lines(sections[0]);
  auto line = [&](std::size_t i) { return i < header.size() ? header[i] : std::string_view(); };
  const std::string_view flags = line(0);
  const bool diz = flags.find('D') != std::string_view::npos;
  const bool sdi = flags.find('S') != std::string_view::npos;
  const bool listExists = flags.find('L') != std::string_view::npos;
  const bool leftOver = flags.find('P') != std::string_view::npos;
  const std::string uploader = fuzz::CString(line(1).substr(0, 84));
  const std::string caller = fuzz::CString(line(2).substr(0, 35));
  const std::string fileName = ListTakes(line(3)) ? std::string(line(3)) : "GAMES.ZIP";
  auto section = [&](std::size_t i) {
    return i < sections.size() ? std::string(sections[i]) : std::string();
  };
  const std::string dizBytes = section(1), sdiBytes = section(2), listBefore = section(3);

  RecordingHost host;
  host.MakeDirectory("C:\\UP");
  host.MakeDirectory("C:\\WORK");
  host.SetUser(caller);
  IniSettings = IniSettingsRecord{};
  CopyField(IniSettings.WorkDirectory, "C:\\WORK\\");
  CopyField(IniSettings.FilesBBSName, "FILES.BBS");
  CopyField(IniSettings.Uploader, uploader.c_str());
  ResetFileTable();
  CopyField(UploadDirectory, "C:\\UP\\");
  FileCount = 1;
  CopyField(FileTable.FileName[1], fileName.c_str());
  FileTable.Status[1] = -1;
  FileTable.ArchiveKind[1] = Zip;
  JoinField(FileTable.ExtractCommand[1], {"*Q *Z *N T:\\PKUNZIP.EXE C:\\UP\\", fileName.c_str(),
                                          " FILE_ID.DIZ DESC.SDI C:\\WORK\\"});
  if (listExists) host.WriteFile("C:\\UP\\FILES.BBS", listBefore);
  if (leftOver) {
    host.WriteFile("C:\\WORK\\FILE_ID.DIZ", "stale description\r\n");
    host.WriteFile("C:\\WORK\\DESC.SDI", "stale description\r\n");
  }
  host.SetProgramHandler([&](RecordingHost& h, const std::string&) -> std::int16_t {
    if (diz) h.WriteFile("C:\\WORK\\FILE_ID.DIZ", dizBytes);
    if (sdi) h.WriteFile("C:\\WORK\\DESC.SDI", sdiBytes);
    return 0;
  });

  const std::int16_t result = ImportDescription(1);

  FUZZ_CHECK(!host.Exists("C:\\WORK\\FILE_ID.DIZ") && !host.Exists("C:\\WORK\\DESC.SDI"),
             "a description file is left in the work directory");
  const std::optional<std::string> after = host.ReadFile("C:\\UP\\FILES.BBS");
  if (!diz && !sdi) {
    FUZZ_CHECK(result == -1, "result " + std::to_string(result) + " without a description file");
    FUZZ_CHECK(listExists ? after == listBefore : !after.has_value(),
               "files list changed without a description");
    return 0;
  }
  FUZZ_CHECK(result == 1, "result " + std::to_string(result) + " with a description file");
  FUZZ_CHECK(after.has_value(), "no files list after the import");
  const std::string before = listExists ? listBefore : "";
  FUZZ_CHECK(after->size() >= before.size() && after->compare(0, before.size(), before) == 0,
             "the files list was not only appended to: " + fuzz::Show(*after));
  const std::string appended = after->substr(before.size());
  FUZZ_CHECK(appended.size() >= 2 && appended.compare(appended.size() - 2, 2, "\r\n") == 0,
             "the entry does not end in CR LF: " + fuzz::Show(appended));
  for (std::size_t at = appended.find('\n'); at != std::string::npos;
       at = appended.find('\n', at + 1)) {
    FUZZ_CHECK(at > 0 && appended[at - 1] == '\r',
               "a line of the entry ends in LF alone: " + fuzz::Show(appended));
  }
  const std::string expected = Entry(fileName, diz ? dizBytes : sdiBytes, uploader, caller);
  FUZZ_CHECK(appended == expected,
             "entry " + fuzz::Show(appended) + ", expected " + fuzz::Show(expected));
  return 0;
}
