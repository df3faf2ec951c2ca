// batch/file_table_test.cpp - the file table's reset.
#include "batch/file_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(FileTable, Reset_ZeroesEveryRowAndTheHeaderValues) {
  std::memset(&FileTable, 0x5A, sizeof FileTable);
  FileCount = 12;
  TotalBytes = -7;
  std::memset(UploadDirectory, 'D', sizeof UploadDirectory);
  ResetFileTable();
  const auto* bytes = reinterpret_cast<const unsigned char*>(&FileTable);
  std::size_t nonZero = 0;
  for (std::size_t i = 0; i < sizeof FileTable; ++i) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(FileCount, 0);
  EXPECT_EQ(TotalBytes, 0);
  for (char c : UploadDirectory) EXPECT_EQ(c, '\0');
}

}  // namespace
