// hostcore/ini_file_test.cpp - tests of the INI lookup rules.
#include "hostcore/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/scratch.h"

namespace {

using testsupport::ScratchDirectory;

TEST(IniLookup, Rules) {
  struct Case {
    const char* name;
    std::string file;
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"plain", "WorkDirectory=C:\\WORK\\\r\n", "WorkDirectory", "C:\\WORK\\"},
      {"blanks around key and value", "  WorkDirectory \t=  C:\\WORK\\ \t\r\n", "WorkDirectory",
       "C:\\WORK\\"},
      {"blanks inside the value kept", "FilesBBSName= FILES  BBS \n", "FilesBBSName", "FILES  BBS"},
      {"key case-blind", "workdirectory=x\n", "WORKDIRECTORY", "x"},
      {"first occurrence wins", "Scan=1\nscan=0\n", "Scan", "1"},
      {"semicolon comment", ";Scan=1\nScan=2\n", "Scan", "2"},
      {"hash comment", "#Scan=1\nScan=3\n", "Scan", "3"},
      {"indented comment", "   ;Scan=1\n", "Scan", std::nullopt},
      {"section lines ignored, keys still found", "[VORTANEX]\nScan=1\n[Other]\n", "Scan", "1"},
      {"a section line is not a key", "[Scan=1]\n", "Scan", std::nullopt},
      {"a line without '=' is ignored", "Scan\nScan=4\n", "Scan", "4"},
      {"the value keeps later '='", "Command=a=b\n", "Command", "a=b"},
      {"empty value is present", "Scan=\n", "Scan", ""},
      {"missing key", "Scan=1\n", "UseTHDPRO", std::nullopt},
      {"longer key is another key", "ScanX=1\n", "Scan", std::nullopt},
      {"shorter key is another key", "Sca=1\n", "Scan", std::nullopt},
      {"LF-only lines", "A=1\nScan=5\nB=2", "Scan", "5"},
      {"last line without line end", "A=1\r\nScan=6", "Scan", "6"},
      {"lone CR inside a line is part of it", "Scan=7\rX\n", "Scan", "7\rX"},
      {"Ctrl-Z ends the file", "A=1\r\n\x1AScan=8\r\n", "Scan", std::nullopt},
      {"CP437 bytes kept", "Bullet=\xFE\xF9\n", "Bullet", "\xFE\xF9"},
      {"key given with blanks", "Scan=9\n", " Scan ", "9"},
      {"empty key asked", "=1\n", "", std::nullopt},
      {"empty file", "", "Scan", std::nullopt},
  };
  ScratchDirectory scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.Write("VORTANEX.INI", c.file);
    EXPECT_EQ(IniLookup(scratch / "VORTANEX.INI", c.key), c.expected);
  }
}

TEST(IniLookup, MissingFileOrDirectoryGivesNothing) {
  ScratchDirectory scratch;
  EXPECT_EQ(IniLookup(scratch / "NONE.INI", "Scan"), std::nullopt);
  scratch.MakeDirectory("DIR.INI");
  EXPECT_EQ(IniLookup(scratch / "DIR.INI", "Scan"), std::nullopt);
}

}  // namespace
