// archive/archive_kind.cpp - archive kinds from file names, and converted names followed.
#include "archive/archive_kind.h"

#include <cstddef>
#include <cstring>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/host.h"

namespace {

// The extension a conversion to each ArchiveConversion value gives; 0 appends nothing.
const char* const ConversionExtension[] = {"", "ZIP", "ARJ", "RAR", "LZH"};
constexpr int ConversionCount = sizeof ConversionExtension / sizeof ConversionExtension[0];

// Points one row at its converted file when the upload is gone and the converted one is
// there. The row is left as it was when any path or the new name does not fit its field.
void FollowRow(int row, const char* extension) {
  const char* fileName = FileTable.FileName[row];
  char fullPath[100];
  char probePath[100];
  if (!JoinField(fullPath, {UploadDirectory, fileName})) {
    HostLog(0, "Path of %s too long, no converted name looked for.", fileName);
    return;
  }
  if (HostFileExists(fullPath, 0) == 0) return;
  const char* dot = std::strrchr(fileName, '.');
  if (dot == nullptr) return;
  // The stem: the full path up to and including the file name's last dot.
  const std::size_t stemLength =
      std::strlen(UploadDirectory) + static_cast<std::size_t>(dot - fileName) + 1;
  fullPath[stemLength] = '\0';
  if (!JoinField(probePath, {fullPath, extension})) {
    HostLog(0, "Path of %s too long, no converted name looked for.", fileName);
    return;
  }
  if (HostFileExists(probePath, 0) != 0) return;
  const char* namePart = std::strrchr(probePath, '\\');
  namePart = namePart != nullptr ? namePart + 1 : probePath;
  char newName[sizeof FileTable.FileName[0]];
  if (!CopyField(newName, namePart)) {
    HostLog(0, "Converted name of %s too long, the upload keeps its name.", fileName);
    return;
  }
  CopyField(FileTable.FileName[row], newName);
}

}  // namespace

// The first of ".ZIP", ".ARJ", ".RAR", ".LZH" that the name contains (letter case counts,
// anywhere in the name), else None. Reads no file.
std::int16_t DetectArchiveKind(const char* fileName) {
  if (fileName == nullptr) return None;
  if (std::strstr(fileName, ".ZIP") != nullptr) return Zip;
  if (std::strstr(fileName, ".ARJ") != nullptr) return Arj;
  if (std::strstr(fileName, ".RAR") != nullptr) return Rar;
  if (std::strstr(fileName, ".LZH") != nullptr) return Lzh;
  return None;
}

// For every row whose upload no longer exists, takes the converted file beside it (stem +
// the ArchiveConversion extension) when that exists. Rows are otherwise left unchanged;
// an ArchiveConversion outside 0..4 names no conversion, so nothing is probed.
void FollowConvertedNames() {
  const int conversion = IniSettings.ArchiveConversion;
  if (conversion < 0 || conversion >= ConversionCount) return;
  for (int row = 1; row <= UploadRowCount(); ++row) FollowRow(row, ConversionExtension[conversion]);
}
