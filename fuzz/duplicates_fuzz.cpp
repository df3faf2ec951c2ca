// fuzz/duplicates_fuzz.cpp - fuzzes the duplicate search over PROBOARD.LOG.
//
// Input: the rows, one a line "NAME SIZE" (split at the line's last space; a line starting
// with '!' is a row already rejected), then a line "--" and the bytes of PROBOARD.LOG.
// Without the "--" line there is no PROBOARD.LOG at all.
// Worked out here (list_model.h): the log is DOS text read in pieces of at most 89 bytes,
// each piece a C string (up to its first NUL); a piece holding "DUPE" rejects every
// accepted row whose name occurs in it, once, taking its size off TotalBytes (wrapping
// 32-bit); a row with an empty name is never matched, as the search's own comment chooses.
// Checks: Status only -1 or 0, every row's Status as modelled (and a rejected row never
// accepted again), TotalBytes as modelled, names and sizes untouched, the log unchanged,
// and with no log every row left as it was.
#include <cstring>
#include <string>
#include <vector>

#include "batch/duplicates.h"
#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/list_model.h"
#include "testhost/recording_host.h"

namespace {

std::vector<fuzz::ListRow> ParseRows(std::string_view text) {
  std::vector<fuzz::ListRow> rows;
  for (std::string_view line : fuzz::Lines(text)) {
    if (rows.size() == 99) break;
    fuzz::ListRow row;
    if (!line.empty() && line[0] == '!') {
      row.accepted = false;
      line.remove_prefix(1);
    }
    const std::size_t space = line.rfind(' ');
    std::string_view name = space == std::string_view::npos ? line : line.substr(0, space);
    if (space != std::string_view::npos)
      row.size = static_cast<std::int32_t>(fuzz::LeadingNumber(line.substr(space + 1), 0));
    row.name = fuzz::CString(name.substr(0, 79));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = fuzz::Sections(fuzz::AsText(data, size), 2);
  fuzz::ListModel model;
  model.rows = ParseRows(sections[0]);
  const std::vector<fuzz::ListRow>& rows = model.rows;
  const bool haveLog = sections.size() > 1;

  RecordingHost host;
  IniSettings = IniSettingsRecord{};
  CopyField(IniSettings.SystemDirectory, "C:\\PB\\");
  ResetFileTable();
  std::int32_t total = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    CopyField(FileTable.FileName[r], rows[i].name.c_str());
    FileTable.FileSize[r] = rows[i].size;
    FileTable.Status[r] = rows[i].accepted ? -1 : 0;
    total = fuzz::Add32(total, rows[i].size);
  }
  model.total = total;
  FileCount = static_cast<std::int16_t>(rows.size());
  TotalBytes = total;
  std::string log;
  if (haveLog) {
    log = std::string(sections[1]);
    host.WriteFile("C:\\PB\\PROBOARD.LOG", log);
  }

  FindDuplicates();

  if (haveLog) {
    fuzz::ModelDuplicates(log, model);
    FUZZ_CHECK(host.ReadFile("C:\\PB\\PROBOARD.LOG") == log, "PROBOARD.LOG changed");
  }

  FUZZ_CHECK(FileCount == static_cast<std::int16_t>(rows.size()), "FileCount changed");
  for (int r = 0; r < FileTableRows; ++r) {
    const std::string where = "row " + std::to_string(r) + ": ";
    const std::int16_t status = FileTable.Status[r];
    FUZZ_CHECK(status == -1 || status == 0, where + "Status " + std::to_string(status));
    if (r < 1 || r > FileCount) {
      FUZZ_CHECK(status == 0 && FileTable.FileName[r][0] == '\0',
                 where + "outside the table, changed");
      continue;
    }
    const fuzz::ListRow& want = rows[static_cast<std::size_t>(r - 1)];
    const std::int16_t wantStatus = want.accepted ? -1 : 0;
    FUZZ_CHECK(FileTable.FileName[r] == want.name && FileTable.FileSize[r] == want.size,
               where + "name or size changed");
    FUZZ_CHECK(status == wantStatus, where + fuzz::Show(want.name) + " Status " +
                                         std::to_string(status) + ", expected " +
                                         std::to_string(wantStatus));
  }
  FUZZ_CHECK(TotalBytes == model.total, "TotalBytes " + std::to_string(TotalBytes) + ", expected " +
                                            std::to_string(model.total));
  return 0;
}
