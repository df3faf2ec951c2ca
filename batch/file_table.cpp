// batch/file_table.cpp - the table of uploads and its header values.
#include "batch/file_table.h"

#include <cstring>

static_assert(sizeof(FileTableRecord::FileName[0]) == 80, "a file name holds 79 characters");
static_assert(sizeof(FileTableRecord::ExtractCommand[0]) == 200, "a command holds 199 characters");
static_assert(sizeof(UploadDirectory) == 85, "the upload directory holds 84 characters");

FileTableRecord FileTable;
std::int16_t FileCount;
std::int32_t TotalBytes;
char UploadDirectory[85];

// Zeroes every field of every row and the three header values: empty texts, zero numbers.
void ResetFileTable() {
  std::memset(&FileTable, 0, sizeof FileTable);
  FileCount = 0;
  TotalBytes = 0;
  std::memset(UploadDirectory, 0, sizeof UploadDirectory);
}
