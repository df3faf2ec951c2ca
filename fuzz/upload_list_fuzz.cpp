// fuzz/upload_list_fuzz.cpp - fuzzes the upload list reader through the recording host.
//
// Input: the bytes of VORTANEX.LOG. LoadUploadList runs on them; the file table must then
// hold exactly what the list's rules give, worked out from the bytes alone (list_model.h).
// Checks: FileCount 0..99; rows 1..FileCount as modelled with Status -1; every other row
// empty with Status 0; each FileName terminated within 80 bytes, UploadDirectory within 85;
// TotalBytes the wrapping 32-bit sum of the sizes; the list file deleted.
#include <cstring>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "batch/upload_list.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/list_model.h"
#include "testhost/recording_host.h"

namespace {

bool Terminated(const char* field, std::size_t size) {
  return std::memchr(field, '\0', size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::AsText(data, size);
  RecordingHost host;
  ResetFileTable();
  IniSettings = IniSettingsRecord{};
  CopyField(IniSettings.SystemDirectory, "C:\\PB\\");
  host.WriteFile("C:\\PB\\VORTANEX.LOG", raw);
  LoadUploadList();  // the list exists: the run does not end here

  const fuzz::ListModel expected = fuzz::ModelUploadList(raw);
  FUZZ_CHECK(!host.Exists("C:\\PB\\VORTANEX.LOG"), "the list file was not deleted");
  FUZZ_CHECK(Terminated(UploadDirectory, sizeof UploadDirectory), "UploadDirectory not terminated");
  FUZZ_CHECK(UploadDirectory == expected.directory,
             "UploadDirectory " + fuzz::Show(UploadDirectory) + ", expected " +
                 fuzz::Show(expected.directory));
  FUZZ_CHECK(FileCount >= 0 && FileCount <= 99, "FileCount " + std::to_string(FileCount));
  FUZZ_CHECK(static_cast<std::size_t>(FileCount) == expected.rows.size(),
             "FileCount " + std::to_string(FileCount) + ", expected " +
                 std::to_string(expected.rows.size()));
  for (int row = 0; row < FileTableRows; ++row) {
    const std::string where = "row " + std::to_string(row) + ": ";
    FUZZ_CHECK(Terminated(FileTable.FileName[row], 80), where + "FileName not terminated");
    const std::int16_t status = FileTable.Status[row];
    if (row >= 1 && row <= FileCount) {
      const fuzz::ListRow& want = expected.rows[static_cast<std::size_t>(row - 1)];
      FUZZ_CHECK(status == -1, where + "Status " + std::to_string(status));
      FUZZ_CHECK(FileTable.FileName[row] == want.name, where + fuzz::Show(FileTable.FileName[row]) +
                                                           ", expected " + fuzz::Show(want.name));
      FUZZ_CHECK(FileTable.FileSize[row] == want.size,
                 where + "size " + std::to_string(FileTable.FileSize[row]) + ", expected " +
                     std::to_string(want.size));
    } else {
      FUZZ_CHECK(status == 0 && FileTable.FileName[row][0] == '\0' && FileTable.FileSize[row] == 0,
                 where + "outside the table but not empty");
    }
  }
  FUZZ_CHECK(TotalBytes == expected.total, "TotalBytes " + std::to_string(TotalBytes) +
                                               ", expected " + std::to_string(expected.total));
  return 0;
}
