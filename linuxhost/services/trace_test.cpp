// linuxhost/services/trace_test.cpp - the trace file's lines and the ProgramOutput lines.
#include "linuxhost/services/trace.h"

#include <gtest/gtest.h>

#include "testsupport/scratch.h"

namespace {

// Checks the trace by reading the file back from a scratch directory and comparing its bytes. The
// first test drives TraceFile directly, while the others feed chunks through ProgramOutputLines.
// Each closes the trace before it reads.
TEST(TraceFile, LinesAndFields) {
  testsupport::ScratchDirectory scratch;
  testsupport::WriteFile(scratch.Path("t.txt"), "old content\n");
  TraceFile trace;
  EXPECT_FALSE(trace.Active());
  trace.Line({"Nothing"});  // inactive: nothing happens
  ASSERT_TRUE(trace.Open(scratch.Path("t.txt")));
  EXPECT_TRUE(trace.Active());
  // The backslash comes out doubled, and the bytes 0c, 7f and fe as \x with two hex digits.
  trace.Line({"HostPrint", TraceText("C:\\X\x0c\x7f\xfe")});
  trace.Line({"HostTimeQueryA", TraceResult(TraceNumber(-5))});
  trace.Line({"HostBeginWork"});
  trace.Close();
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("t.txt")),
            "HostPrint\tC:\\\\X\\x0c\\x7f\\xfe\nHostTimeQueryA\t=-5\nHostBeginWork\n");
  // Fails because the directory no/dir does not exist.
  EXPECT_FALSE(trace.Open(scratch.Path("no/dir/t.txt")));
}

TEST(ProgramOutputLines, SplitAtLineFeedsAsTheyArrive) {
  struct Row {
    const char* name;
    std::vector<std::string> chunks;
    std::string expected;
  };
  // clang-format off
  const Row rows[] = {
      {"whole lines", {"one\ntwo\n"}, "ProgramOutput\tone\nProgramOutput\ttwo\n"},
      {"a line in pieces", {"o", "ne\nt", "wo\n"}, "ProgramOutput\tone\nProgramOutput\ttwo\n"},
      {"last line without LF", {"one\nlast"}, "ProgramOutput\tone\nProgramOutput\tlast\n"},
      {"CR and tabs escaped", {"a\tb\r\n"}, "ProgramOutput\ta\\x09b\\x0d\n"},
      {"empty lines kept", {"\n\n"}, "ProgramOutput\t\nProgramOutput\t\n"},
      {"nothing", {}, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::ScratchDirectory scratch;
    TraceFile trace;
    ASSERT_TRUE(trace.Open(scratch.Path("t.txt")));
    ProgramOutputLines lines(trace);
    for (const std::string& chunk : row.chunks) lines.Add(chunk);
    // Has to come before Close: an inactive trace ignores lines, so the tail "last" would be lost.
    lines.Finish();
    trace.Close();
    EXPECT_EQ(testsupport::ReadFile(scratch.Path("t.txt")), row.expected);
  }
}

TEST(ProgramOutputLines, KeepsAtMostOneMebibyte) {
  testsupport::ScratchDirectory scratch;
  TraceFile trace;
  ASSERT_TRUE(trace.Open(scratch.Path("t.txt")));
  ProgramOutputLines lines(trace);
  // With its LF each line is 1024 bytes, so 1024 of them fill the limit exactly and no line is cut
  // in two.
  const std::string line(1023, 'x');
  for (int i = 0; i < 1100; ++i) lines.Add(line + "\n");
  lines.Finish();
  trace.Close();
  const std::string text = testsupport::ReadFile(scratch.Path("t.txt"));
  EXPECT_EQ(text.find("ProgramOutput\t" + line + "\n"), 0u);
  // 1126400 - 1048576 = 77824 bytes, the last 76 lines.
  const std::size_t dropped = 1100 * 1024 - ProgramOutputLines::MaxKept;
  EXPECT_NE(text.find("\nProgramOutputCut\t" + std::to_string(dropped) + "\n"), std::string::npos);
  // The 14 bytes of name and TAB on 1024 lines add 14336, and the cut note 23 more, well under
  // 65536.
  EXPECT_LT(text.size(), ProgramOutputLines::MaxKept + 64 * 1024);
}

}  // namespace
