// batch/file_table.cpp - (being built)
#include "batch/file_table.h"
FileTableRecord FileTable;
std::int16_t FileCount;
std::int32_t TotalBytes;
char UploadDirectory[85];
void ResetFileTable() {}
