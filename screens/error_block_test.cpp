// screens/error_block_test.cpp - the four-line error block in the host's log.
#include "screens/error_block.h"

#include <gtest/gtest.h>

#include <string>

#include "testhost/recording_host.h"

namespace {

// 16 bullets, the title, 14 bullets, built here independently of the plug-in.
std::string FrameLine() {
  return std::string(16, '\xF9') + "VORTANEX V1.0 ERROR" + std::string(14, '\xF9');
}

TEST(WriteErrorBlock_Text, WritesFourLinesFramedAndTheTextAsAValue) {
  struct Case {
    const char* name;
    const char* text;
    const char* third;  // the expected third line
  };
  const Case cases[] = {
      {"memory check", "Out of memory!", "ERROR: Out of memory! "},
      {"empty text ends in two spaces", "", "ERROR:  "},
      {"percent sign unchanged", "100% done", "ERROR: 100% done "},
      {"conversions are not formats", "%s%d%n%%", "ERROR: %s%d%n%% "},
      {"code page 437 bytes kept",
       "\xFE"
       " bad",
       "ERROR: \xFE bad "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    WriteErrorBlock(c.text);
    ASSERT_EQ(host.LogLines().size(), 4u);
    EXPECT_EQ(host.LogLines()[0], FrameLine());
    EXPECT_EQ(host.LogLines()[0].size(), 49u);
    EXPECT_EQ(host.LogLines()[1], "There has occured an error during work !");
    EXPECT_EQ(host.LogLines()[2], c.third);
    EXPECT_EQ(host.LogLines()[3], host.LogLines()[0]);
    // Level 0 for every line, nothing on the terminal.
    for (const std::string& call : host.CallsNamed("HostLog")) {
      EXPECT_EQ(call.rfind("HostLog\t0\t", 0), 0u) << call;
    }
    EXPECT_EQ(host.CallsNamed("HostLog").size(), 4u);
    EXPECT_EQ(host.Terminal(), "");
    EXPECT_EQ(host.Calls().size(), 4u);
  }
}

TEST(WriteErrorBlock_TwoTexts, GiveTwoCompleteBlocksInOrder) {
  RecordingHost host;
  WriteErrorBlock("PROBOARD.LOG has not been found ! Duplicate serach aborted.");
  WriteErrorBlock("Continuing without duplicate file search.");
  ASSERT_EQ(host.LogLines().size(), 8u);
  EXPECT_EQ(host.LogLines()[2],
            "ERROR: PROBOARD.LOG has not been found ! Duplicate serach aborted. ");
  EXPECT_EQ(host.LogLines()[6], "ERROR: Continuing without duplicate file search. ");
  for (int line : {0, 3, 4, 7}) EXPECT_EQ(host.LogLines()[line], FrameLine()) << line;
}

}  // namespace
