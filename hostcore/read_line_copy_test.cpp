// hostcore/read_line_copy_test.cpp - a line read writes its characters and the zero, nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcore/file_service.h"
#include "testsupport/scratch.h"

namespace {

using testsupport::ScratchDirectory;

// Lines of every length from 0 to 120 (around each 16-byte block the reader copies), ended by
// CR LF, LF or a lone CR, read with limits below, at and above their length: every read
// gives the line's bytes and the zero, and the caller's buffer past the zero keeps what it
// held, whatever came before it in the file.
TEST(ReadLineCopy, NothingIsWrittenPastTheTerminatingZero) {
  ScratchDirectory scratch;
  scratch.MakeDirectory("C");
  DriveMap drives;
  ASSERT_TRUE(drives.Map('C', scratch / "C"));
  std::string bytes;
  for (std::size_t n = 0; n <= 120; ++n) {
    bytes += std::string(n, static_cast<char>('a' + n % 26));
    bytes += n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\n" : "\rx\n";
  }
  scratch.Write("C/LINES.TXT", bytes);
  for (std::int16_t limit : {2, 15, 16, 17, 33, 90, 200}) {
    SCOPED_TRACE(limit);
    HostFile* file = dosfile::Open(drives, "C:\\LINES.TXT", "r");
    ASSERT_NE(file, nullptr);
    std::vector<char> line(static_cast<std::size_t>(limit) + 16);
    int reads = 0;
    for (;;) {
      std::fill(line.begin(), line.end(), '#');
      const char* got = dosfile::ReadLine(line.data(), limit, file);
      if (got == nullptr) break;
      ++reads;
      const std::size_t length = std::string(got).size();
      ASSERT_LT(length, static_cast<std::size_t>(limit));
      for (std::size_t i = length + 1; i < line.size(); ++i) {
        ASSERT_EQ(line[i], '#') << "read " << reads << ", byte " << i << " of a piece of "
                                << length;
      }
    }
    EXPECT_GT(reads, 120);
    dosfile::Close(file);
  }
}

}  // namespace
