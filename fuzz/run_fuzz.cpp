// fuzz/run_fuzz.cpp - fuzzes whole runs through the entry routine, the way the host starts one.
//
// Input: the upload list's bytes, a line "--", PROBOARD.LOG's bytes, a line "--", the
// FILE_ID.DIZ every archiver "extracts", a line "--", the lines the uploader types. Without
// a "--" line the later parts are missing: no PROBOARD.LOG, no FILE_ID.DIZ (so every upload
// is typed), no typed lines (the host then gives empty ones). The board is the recording
// host's working INI on C: (scan off, MaxDescription 3, multiplier 2) with a files list in
// C:\UP\ and other files beside it.
// Checks, against the rules worked out from the input alone (list_model.h):
// - no file is created, changed or removed anywhere on the drive except that the upload
//   list is deleted, the files list in the list's upload directory is appended to, and
//   nothing is left in the work directory;
// - the files list only grows, every appended line ends in CR LF, and it holds one entry
//   per upload neither a duplicate nor cut off, in table order, each beginning with the
//   upload's name and a blank (when the files list can be written at all);
// - the caller is credited once, with the minutes the rules give for the bytes left after
//   the duplicate search.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/list_model.h"
#include "testhost/recording_host.h"

namespace {

namespace fs = std::filesystem;

using Snapshot = std::map<std::string, std::string>;  // path below the temp dir -> bytes

Snapshot Take(const std::string& root) {
  Snapshot files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

constexpr const char* OldList = "OLD.ZIP An old entry\r\n+Uploaded by Someone\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = fuzz::Sections(fuzz::AsText(data, size), 4);
  const std::string list(sections[0]);
  const bool haveLog = sections.size() > 1, haveDiz = sections.size() > 2;
  const std::string log = haveLog ? std::string(sections[1]) : "";
  const std::string diz = haveDiz ? std::string(sections[2]) : "";

  RecordingHost host;
  host.SetWorkingIni();
  host.SetIni("Uploader", "Uploaded by");
  host.SetIni("UploadMultiplier", "2");
  host.SetIni("MaxDescription", "3");
  host.SetIni("Scan", "0");
  host.SetTimeFigures(60, 0);
  host.SetUser("Fuzzy Caller");
  host.WriteFile("C:\\SYSTEM\\VORTANEX.LOG", list);
  if (haveLog) host.WriteFile("C:\\SYSTEM\\PROBOARD.LOG", log);
  host.WriteFile("C:\\UP\\FILES.BBS", OldList);
  host.WriteFile("C:\\UP\\GAMES.ZIP", "PK\x03\x04 not really");
  host.WriteFile("C:\\KEEP\\SECRET.TXT", "keep me\r\n");
  host.WriteFile("C:\\PB\\PEX\\BADNAME.PBS", "Nobody Listed\r\n");
  if (sections.size() > 3) {
    for (std::string_view typed : fuzz::Lines(sections[3])) host.QueueLine(typed);
  }
  host.SetProgramHandler([&](RecordingHost& h, const std::string& command) -> std::int16_t {
    if (haveDiz && command.rfind("*Q *Z *N C:\\BIN\\", 0) == 0)
      h.WriteFile("C:\\WORK\\FILE_ID.DIZ", diz);
    return 0;
  });
  const std::string root = host.TempDirectory();
  Snapshot before = Take(root);

  host.Run();

  // What the rules give.
  fuzz::ListModel model = fuzz::ModelUploadList(list);
  if (haveLog) fuzz::ModelDuplicates(log, model);
  std::vector<std::string> described;
  for (const fuzz::ListRow& row : model.rows) {
    if (row.accepted) described.push_back(row.name);
  }
  std::string listRelative;  // the files list the run may append to, below the temp dir
  bool listWritable = false;
  const std::string listDos = model.directory + "FILES.BBS";
  if (!model.directory.empty() && listDos.size() <= 79) {
    const std::string native = host.NativePath(listDos);
    if (!native.empty() && fs::is_directory(fs::path(native).parent_path())) {
      listRelative = fs::path(native).lexically_relative(root).string();
      listWritable = !fs::exists(native) || fs::is_regular_file(native);
    }
  }

  Snapshot after = Take(root);
  FUZZ_CHECK(!after.count("C/SYSTEM/VORTANEX.LOG"), "the upload list was not deleted");
  before.erase("C/SYSTEM/VORTANEX.LOG");
  for (const auto& [path, bytes] : after) {
    FUZZ_CHECK(path.rfind("C/WORK/", 0) != 0, "left in the work directory: " + path);
    if (path == listRelative) continue;
    const auto was = before.find(path);
    FUZZ_CHECK(was != before.end(), "a file was made: " + path);
    FUZZ_CHECK(was->second == bytes, "a file was changed: " + path);
  }
  for (const auto& [path, bytes] : before) {
    FUZZ_CHECK(after.count(path), "a file was removed: " + path);
  }

  // The files list: the old bytes, then one entry per described upload.
  std::string earlier;
  if (const auto was = before.find(listRelative); was != before.end()) earlier = was->second;
  const auto now = after.find(listRelative);
  const std::string appended =
      now == after.end() ? std::string()
                         : now->second.substr(std::min(earlier.size(), now->second.size()));
  if (now != after.end()) {
    FUZZ_CHECK(now->second.compare(0, earlier.size(), earlier) == 0,
               "the files list was not only appended to");
  }
  for (std::size_t at = appended.find('\n'); at != std::string::npos;
       at = appended.find('\n', at + 1)) {
    FUZZ_CHECK(at > 0 && appended[at - 1] == '\r',
               "a files-list line ends in LF alone: " + fuzz::Show(appended));
  }
  FUZZ_CHECK(appended.empty() ||
                 (appended.size() >= 2 && appended.compare(appended.size() - 2, 2, "\r\n") == 0),
             "the files list ends inside a line: " + fuzz::Show(appended));
  const bool plusNames =
      std::any_of(described.begin(), described.end(),
                  [](const std::string& name) { return !name.empty() && name[0] == '+'; });
  if (listWritable && !plusNames) {
    std::vector<std::string> firstLines;
    for (std::string_view line : fuzz::Lines(appended)) {
      if (line.empty() || line[0] != '+') firstLines.emplace_back(line);
    }
    FUZZ_CHECK(firstLines.size() == described.size(),
               std::to_string(firstLines.size()) + " entries, expected " +
                   std::to_string(described.size()) + ": " + fuzz::Show(appended));
    for (std::size_t i = 0; i < described.size(); ++i) {
      FUZZ_CHECK(firstLines[i].rfind(described[i] + " ", 0) == 0,
                 "entry " + std::to_string(i + 1) + " " + fuzz::Show(firstLines[i]) +
                     " is not for " + fuzz::Show(described[i]));
    }
  }

  // The credit: local caller, 14400 bit/s, multiplier 2, 60 minutes left.
  {
    const std::vector<std::int16_t> adjusted = host.AdjustedTimes();
    const std::int64_t minutes = (model.total / 1440) / 60;
    const std::int64_t want =
        std::max<std::int64_t>(0, std::min<std::int64_t>(60, minutes * 2 + 1));
    FUZZ_CHECK(adjusted.size() == 1 && adjusted[0] == want,
               "credited " +
                   (adjusted.empty() ? std::string("nothing") : std::to_string(adjusted[0])) +
                   ", expected " + std::to_string(want) + " for " + std::to_string(model.total) +
                   " bytes");
  }
  return 0;
}
