// batch/file_table.h - the table of uploads every step of the run works on.
#pragma once

#include <cstdint>

constexpr int FileTableRows = 100;  // rows 0..99; row 0 is never used
constexpr int MaxUploads = 99;

// Status values: the only two there are.
constexpr std::int16_t StatusAccepted = -1;
constexpr std::int16_t StatusRejected = 0;

// UploadEntry fields, one parallel array per field, indexed by row number.
struct FileTableRecord {
  char FileName[FileTableRows][80];         // name without directory, at most 79 chars
  std::int32_t FileSize[FileTableRows];     // bytes, as the list gives it
  std::int16_t Status[FileTableRows];       // -1 accepted so far, 0 rejected
  std::int16_t ArchiveKind[FileTableRows];  // 0..4, see archive/archive_kind.h
  char ExtractCommand[FileTableRows][200];  // command text, at most 199 chars; empty for None
};

extern FileTableRecord FileTable;
extern std::int16_t FileCount;    // rows in use, 0..99
extern std::int32_t TotalBytes;   // bytes that earn upload time
extern char UploadDirectory[85];  // ends with '\', at most 84 chars

// Zeroes the table and its header values (the state every run starts from).
void ResetFileTable();

// The rows a pass walks, 1 to this: FileCount held to 0..MaxUploads, so that no pass can
// index outside the table whatever FileCount was set to.
inline int UploadRowCount() {
  return FileCount < 0 ? 0 : (FileCount > MaxUploads ? MaxUploads : FileCount);
}
