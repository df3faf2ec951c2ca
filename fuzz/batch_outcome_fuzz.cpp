// fuzz/batch_outcome_fuzz.cpp - the host's view of a batch against the plug-in's own load.
//
// Input: section 1 the bytes of VORTANEX.LOG, section 2 log lines (one per line) as the
// plug-in could write them. LoadUploadList runs on the list through the recording host; the
// host's batch outcome is fed the same pieces (each read the way the file layer reads them,
// a skip line of the load right after the piece that starts its line) and then the log lines.
// Checks: the rows the host took are the plug-in's rows, name for name and size for size
// (not when a NUL byte hid a skipped line after the tenth, which the load does not log); every
// upload has one outcome, a listed one its entry's name and description source, any other a
// reason; the exit status is 0, 1 or 3, and 1 or 3 when lines were lost or the list unusable;
// the report is one JSON line per upload.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "batch/upload_list.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "fuzz/fuzz_support.h"
#include "linuxhost/batches/batch_outcome.h"
#include "linuxhost/batches/report.h"
#include "testhost/recording_host.h"

namespace {

const int ListHandle = 1;

// The lines the load said it skipped, by number.
std::set<long> SkippedLines(const std::vector<std::string>& log) {
  std::set<long> lines;
  for (const std::string& line : log) {
    static const char prefix[] = "Upload list line ";
    if (line.rfind(prefix, 0) == 0)
      lines.insert(std::strtol(line.c_str() + sizeof prefix - 1, nullptr, 10));
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = fuzz::Sections(fuzz::AsText(data, size), 2);
  const std::string_view raw = sections.empty() ? std::string_view() : sections[0];
  RecordingHost host;
  ResetFileTable();
  IniSettings = IniSettingsRecord{};
  CopyField(IniSettings.SystemDirectory, "C:\\PB\\");
  host.WriteFile("C:\\PB\\VORTANEX.LOG", raw);
  LoadUploadList();
  const std::vector<std::string> loadLog = host.LogLines();
  const std::set<long> skipped = SkippedLines(loadLog);

  // The host's reading: the first piece, then all of them with the load's skip lines.
  BatchOutcomeReset();
  const std::vector<std::string> pieces = fuzz::FgetsPieces(fuzz::DosTextDecode(raw), 200);
  BatchOutcomeFileOpened(&ListHandle, "C:\\PB\\VORTANEX.LOG", "r");
  if (!pieces.empty()) BatchOutcomeLineRead(&ListHandle, fuzz::CString(pieces[0]).c_str());
  BatchOutcomeFileOpened(&ListHandle, "C:\\PB\\VORTANEX.LOG", "r");
  long lineNumber = 0;
  bool startsLine = true;
  for (const std::string& piece : pieces) {
    if (startsLine) ++lineNumber;
    BatchOutcomeLineRead(&ListHandle, fuzz::CString(piece).c_str());
    if (startsLine && skipped.count(lineNumber) != 0) {
      BatchOutcomeLogLine("Upload list line " + std::to_string(lineNumber) + " skipped: x.");
    }
    startsLine = !piece.empty() && piece.back() == '\n';
  }
  BatchOutcomeLineRead(&ListHandle, nullptr);
  for (const std::string& line : loadLog) {
    if (line.rfind("Upload list line ", 0) != 0) BatchOutcomeLogLine(line);
  }
  if (sections.size() > 1) {
    for (std::string_view line : fuzz::Lines(sections[1])) BatchOutcomeLogLine(line);
  }

  DriveMap drives;
  drives.Map('C', "/srv/bbs");
  const BatchSummary summary = BatchOutcomeSummary(drives);
  const bool hiddenSkips = skipped.size() >= 10 && raw.find('\0') != std::string_view::npos;
  if (!hiddenSkips && summary.listProblem.empty()) {
    FUZZ_CHECK(summary.uploads.size() == static_cast<std::size_t>(FileCount),
               "rows " + std::to_string(summary.uploads.size()) + ", the load has " +
                   std::to_string(FileCount));
    for (std::size_t i = 0; i < summary.uploads.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      FUZZ_CHECK(summary.uploads[i].name == FileTable.FileName[row],
                 "row " + std::to_string(row) + ": " + fuzz::Show(summary.uploads[i].name) +
                     ", the load has " + fuzz::Show(FileTable.FileName[row]));
      FUZZ_CHECK(summary.uploads[i].size == FileTable.FileSize[row],
                 "row " + std::to_string(row) + ": size");
    }
  }
  FUZZ_CHECK(summary.uploads.size() <= 99, "more than 99 uploads");
  for (const UploadRecord& upload : summary.uploads) {
    if (upload.outcome == UploadOutcome::Listed) {
      FUZZ_CHECK(!upload.listedAs.empty(), "listed without an entry name");
      FUZZ_CHECK(upload.description == "FILE_ID.DIZ" || upload.description == "DESC.SDI" ||
                     upload.description == "typed",
                 "listed with description " + fuzz::Show(upload.description));
      FUZZ_CHECK(upload.reason.empty(), "a listed upload has a reason");
    } else {
      FUZZ_CHECK(upload.listedAs.empty(), "not listed but named in the files list");
      FUZZ_CHECK(!upload.reason.empty(), "not listed without a reason");
    }
  }
  const int status = BatchExitStatus(summary);
  FUZZ_CHECK(status == 0 || status == 1 || status == 3, "exit status " + std::to_string(status));
  if (!summary.lost.empty() || !summary.listProblem.empty())
    FUZZ_CHECK(status != 0, "lines lost or an unusable list, yet exit status 0");
  const std::string report = FormatReport(summary);
  std::size_t lines = 0;
  for (char c : report) lines += c == '\n';
  FUZZ_CHECK(lines == summary.uploads.size(), "report lines " + std::to_string(lines));
  return 0;
}
