// batch/upload_list_test.cpp - the upload list read into the file table.
#include "batch/upload_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "testhost/recording_host.h"

using namespace std::string_literals;

namespace {

constexpr const char ListPath[] = "C:\\SYSTEM\\VORTANEX.LOG";

class UploadListTest : public ::testing::Test {
 protected:
  UploadListTest() {
    ResetFileTable();
    IniSettings = IniSettingsRecord{};
    host.SetWorkingIni();
    CopyField(IniSettings.SystemDirectory, "C:\\SYSTEM\\");
  }

  // Writes the list and loads it.
  void Load(std::string_view bytes) {
    host.WriteFile(ListPath, bytes);
    LoadUploadList();
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int row = 1; row <= FileCount; ++row) names.emplace_back(FileTable.FileName[row]);
    return names;
  }

  RecordingHost host;
};

// A good first line: the directory C:\UP\ and row 1 FIRST.ZIP of 10 bytes.
constexpr const char FirstLine[] = "U 1 C:\\UP\\FIRST.ZIP 10\r\n";

TEST_F(UploadListTest, OneLine_GivesDirectoryAndRowOne) {
  Load("Sysop 3 C:\\FILES\\UP\\GAMES.ZIP 1234\r\n");
  EXPECT_STREQ(UploadDirectory, "C:\\FILES\\UP\\");
  ASSERT_EQ(FileCount, 1);
  EXPECT_STREQ(FileTable.FileName[1], "GAMES.ZIP");
  EXPECT_EQ(FileTable.FileSize[1], 1234);
  EXPECT_EQ(FileTable.Status[1], StatusAccepted);
  EXPECT_EQ(TotalBytes, 1234);
  EXPECT_FALSE(host.Exists(ListPath));
  EXPECT_TRUE(host.LogLines().empty());
  EXPECT_TRUE(host.Terminal().empty());
}

TEST_F(UploadListTest, ManyLines_KeepOrderAndTakeTheFirstLinesDirectory) {
  Load(
      "A B C:\\UP\\ONE.ZIP 100\r\n"
      "A B D:\\ELSEWHERE\\TWO.ARJ 20\n"  // LF alone ends a line too
      "x y C:\\UP\\SUB\\THREE.RAR 3\r\n");
  EXPECT_STREQ(UploadDirectory, "C:\\UP\\");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ONE.ZIP", "TWO.ARJ", "THREE.RAR"}));
  EXPECT_EQ(TotalBytes, 123);
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(FileTable.Status[row], StatusAccepted);
  // Row 0 is never used.
  EXPECT_EQ(FileTable.Status[0], 0);
  EXPECT_STREQ(FileTable.FileName[0], "");
}

TEST_F(UploadListTest, SizeField_FollowsTheNumberRule) {
  struct Case {
    const char* name;
    const char* sizeText;  // what follows the space after the name
    std::int32_t size;
  } cases[] = {
      {"plain", "1234", 1234},
      {"several blanks before it", "    42", 42},
      {"a tab before it", "\t9", 9},
      {"text after it", "42 bytes uploaded", 42},
      {"letters right after the digits", "42abc", 42},
      {"leading zeros", "0042", 42},
      {"no digits", "abc", 0},
      {"nothing but the line end", "", 0},
      {"negative", "-150", -150},
      {"plus sign", "+7", 7},
      {"sign then blank", "- 5", 0},
      {"two signs", "+-5", 0},
      {"largest 32-bit", "2147483647", 2147483647},
      {"smallest 32-bit", "-2147483648", INT32_MIN},
      {"one beyond the largest: held", "2147483648", 2147483647},
      {"eleven digits: held", "99999999999", 2147483647},
      {"eleven digits negative: held", "-99999999999", INT32_MIN},
      {"forty digits: held", "9999999999999999999999999999999999999999", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFileTable();
    Load(std::string("A B C:\\UP\\F.ZIP ") + c.sizeText + "\r\n");
    ASSERT_EQ(FileCount, 1);
    EXPECT_EQ(FileTable.FileSize[1], c.size);
    EXPECT_EQ(TotalBytes, c.size);
  }
}

TEST_F(UploadListTest, NegativeSize_LowersTotalBytes) {
  Load("A B C:\\UP\\ONE.ZIP 1000\r\nC:\\UP\\TWO.ZIP -300\r\n");
  EXPECT_EQ(TotalBytes, 700);
}

TEST_F(UploadListTest, TotalBytes_WrapsAsThirtyTwoBitAddition) {
  Load("A B C:\\UP\\ONE.ZIP 2147483647\r\nC:\\UP\\TWO.ZIP 2147483647\r\nC:\\UP\\THREE.ZIP 3\r\n");
  EXPECT_EQ(TotalBytes, 1);  // (2^31-1) * 2 + 3 taken modulo 2^32
}

TEST_F(UploadListTest, LinesOfAnotherForm_AreSkippedAndLogged) {
  struct Case {
    const char* name;
    std::string line;     // the list's second line
    const char* rowName;  // nullptr: no row taken
    const char* logged;   // the log line, or nullptr for none
  } cases[] = {
      {"no backslash", "GAMES.ZIP 100\r\n", nullptr,
       "Upload list line 2 skipped: no file name followed by a space."},
      {"no space after the name", "C:\\UP\\GAMES.ZIP\r\n", nullptr,
       "Upload list line 2 skipped: no file name followed by a space."},
      {"name at the end of the file", "C:\\UP\\GAMES.ZIP", nullptr,
       "Upload list line 2 skipped: no file name followed by a space."},
      {"tab is no separator", "C:\\UP\\GAMES.ZIP\t100\r\n", nullptr,
       "Upload list line 2 skipped: no file name followed by a space."},
      {"empty name", "C:\\UP\\ 100\r\n", nullptr,
       "Upload list line 2 skipped: no file name followed by a space."},
      {"name of 79 characters", "C:\\UP\\" + std::string(75, 'N') + ".ZIP 5\r\n", "79", nullptr},
      {"name of 80 characters", "C:\\UP\\" + std::string(76, 'N') + ".ZIP 5\r\n", nullptr,
       "Upload list line 2 skipped: file name longer than 79 characters."},
      {"slash in the name", "C:\\UP\\../../ETC/PASSWD 5\r\n", nullptr,
       "Upload list line 2 skipped: not a plain file name."},
      {"colon in the name", "C:\\UP\\D:GAMES.ZIP 5\r\n", nullptr,
       "Upload list line 2 skipped: not a plain file name."},
      {"dot dot", "C:\\UP\\.. 5\r\n", nullptr,
       "Upload list line 2 skipped: not a plain file name."},
      {"dot", "C:\\UP\\. 5\r\n", nullptr, "Upload list line 2 skipped: not a plain file name."},
      {"control byte in the name", "C:\\UP\\GA\x01MES.ZIP 5\r\n", nullptr,
       "Upload list line 2 skipped: not a plain file name."},
      {"NUL inside the name's line", "C:\\UP\\A \0\\B.ZIP 100\r\n"s, nullptr,
       "Upload list line 2 skipped: it holds a NUL byte."},
      {"NUL after the size", "C:\\UP\\B.ZIP 1\0 00\r\n"s, nullptr,
       "Upload list line 2 skipped: it holds a NUL byte."},
      {"blank line", "\r\n", nullptr, nullptr},
      {"blanks only", "   \t \r\n", nullptr, nullptr},
      {"a plain name with blanks before the number", "C:\\UP\\OK.ZIP    77\r\n", "OK.ZIP", nullptr},
      {"high code page bytes are a name", "C:\\UP\\\x8E\x99.ZIP 1\r\n", "\x8E\x99.ZIP", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFileTable();
    const std::size_t logBefore = host.LogLines().size();
    Load(FirstLine + c.line);
    EXPECT_STREQ(UploadDirectory, "C:\\UP\\");
    EXPECT_FALSE(host.Exists(ListPath));
    if (c.rowName == nullptr) {
      EXPECT_EQ(FileCount, 1);
    } else {
      ASSERT_EQ(FileCount, 2);
      if (std::string(c.rowName) == "79") {
        EXPECT_EQ(std::strlen(FileTable.FileName[2]), 79u);
      } else {
        EXPECT_STREQ(FileTable.FileName[2], c.rowName);
      }
    }
    const std::vector<std::string> logged(host.LogLines().begin() + logBefore,
                                          host.LogLines().end());
    if (c.logged == nullptr) {
      EXPECT_TRUE(logged.empty());
    } else {
      EXPECT_EQ(logged, std::vector<std::string>{c.logged});
    }
  }
}

TEST_F(UploadListTest, FirstLine_DirectoryRules) {
  struct Case {
    const char* name;
    std::string line;
    const char* directory;  // "" when none can be taken: no rows at all
    const char* reason;     // in the log line, when none can be taken
  } cases[] = {
      {"two fields", "Sysop 3 C:\\UP\\A.ZIP 1\r\n", "C:\\UP\\", nullptr},
      {"empty second field", "Sysop  C:\\UP\\A.ZIP 1\r\n", "C:\\UP\\", nullptr},
      {"both fields empty", "  C:\\UP\\A.ZIP 1\r\n", "C:\\UP\\", nullptr},
      {"a deeper directory", "a b C:\\BBS\\FILES\\NEW\\A.ZIP 1\r\n", "C:\\BBS\\FILES\\NEW\\",
       nullptr},
      {"directory of 84 characters", "a b C:\\" + std::string(80, 'D') + "\\A.ZIP 1\r\n",
       nullptr /* checked by length */, nullptr},
      {"no space at all", "C:\\UP\\A.ZIP\r\n", "", "fewer than two fields before the path"},
      {"one space", "C:\\UP\\A.ZIP 1\r\n", "", "fewer than two fields before the path"},
      {"one field before the path", "Sysop C:\\UP\\A.ZIP 1\r\n", "", "no directory in the path"},
      {"no backslash", "a b A.ZIP 1\r\n", "", "no directory in the path"},
      {"directory of 85 characters", "a b C:\\" + std::string(81, 'D') + "\\A.ZIP 1\r\n", "",
       "directory longer than 84 characters"},
      {"NUL inside", "a b C:\\UP\\SUB\0\\X\\A.ZIP 1\r\n"s, "", "it holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFileTable();
    const std::size_t logBefore = host.LogLines().size();
    Load(c.line + "a b C:\\UP\\SECOND.ZIP 2\r\n");
    EXPECT_FALSE(host.Exists(ListPath));
    const std::vector<std::string> logged(host.LogLines().begin() + logBefore,
                                          host.LogLines().end());
    if (c.reason != nullptr) {
      EXPECT_STREQ(UploadDirectory, "");
      EXPECT_EQ(FileCount, 0);
      EXPECT_EQ(TotalBytes, 0);
      EXPECT_EQ(logged, std::vector<std::string>{
                            std::string("Upload list has no upload directory on its first line (") +
                            c.reason + "), no uploads processed."});
      continue;
    }
    if (c.directory != nullptr) {
      EXPECT_STREQ(UploadDirectory, c.directory);
    } else {
      EXPECT_EQ(std::strlen(UploadDirectory), 84u);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.ZIP", "SECOND.ZIP"}));
    EXPECT_TRUE(logged.empty());
  }
}

TEST_F(UploadListTest, LineOf10000Characters_IsOneSkippedLine) {
  Load(std::string(FirstLine) + "C:\\UP\\" + std::string(10000, 'A') +
       ".ZIP 5\r\nBAD\r\nC:\\UP\\LAST.ZIP 1\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"FIRST.ZIP", "LAST.ZIP"}));
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                 "Upload list line 2 skipped: no file name followed by a space.",
                                 "Upload list line 3 skipped: no file name followed by a space."}));
}

TEST_F(UploadListTest, SkippedLines_AreLoggedAtMostTenTimes) {
  for (int bad : {1, 10, 11, 40}) {
    SCOPED_TRACE(bad);
    ResetFileTable();
    const std::size_t logBefore = host.LogLines().size();
    std::string list = FirstLine;
    for (int i = 0; i < bad; ++i) list += "BAD\r\n";
    Load(list + "C:\\UP\\LAST.ZIP 1\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"FIRST.ZIP", "LAST.ZIP"}));
    std::vector<std::string> expected;
    for (int line = 2; line <= std::min(bad, 10) + 1; ++line) {
      expected.push_back("Upload list line " + std::to_string(line) +
                         " skipped: no file name followed by a space.");
    }
    if (bad > 10) {
      expected.push_back("Upload list: " + std::to_string(bad) +
                         " lines skipped in all, the first 10 of them logged.");
    }
    EXPECT_EQ(std::vector<std::string>(host.LogLines().begin() + logBefore, host.LogLines().end()),
              expected);
  }
}

// Lines padded in their (unused) directory part to an exact length, line end counted.
std::string LineOfLength(std::size_t length, const std::string& tail) {
  const std::string head = "X:\\";
  return head + std::string(length - head.size() - tail.size(), 'D') + tail;
}

TEST_F(UploadListTest, PiecesOf199Characters_AreLinesOfTheirOwn) {
  struct Case {
    const char* name;
    std::string line;  // the list's second line
    std::vector<std::string> names;
    std::vector<std::int32_t> sizes;
  } cases[] = {
      {"199 with the line end: one piece",
       LineOfLength(199, "\\LONG.ZIP 123\n"),
       {"FIRST.ZIP", "LONG.ZIP", "NEXT.ZIP"},
       {10, 123, 4}},
      {"200 with the line end: the line end is a blank piece",
       LineOfLength(200, "\\LONG.ZIP 123\n"),
       {"FIRST.ZIP", "LONG.ZIP", "NEXT.ZIP"},
       {10, 123, 4}},
      {"the cut falls in the size",
       LineOfLength(202, "\\LONG.ZIP 12345\n"),
       {"FIRST.ZIP", "LONG.ZIP", "NEXT.ZIP"},
       {10, 123, 4}},
      {"the cut falls in the name: no row from a cut name",
       LineOfLength(205, "\\LONG.ZIP 1\n"),
       {"FIRST.ZIP", "NEXT.ZIP"},
       {10, 4}},
      {"the rest is an upload line of its own",
       "X:\\D\\CUT.ZIP 1 " + std::string(199 - 15, 'p') + "C:\\UP\\REST.ZIP 2\n",
       {"FIRST.ZIP", "CUT.ZIP", "REST.ZIP", "NEXT.ZIP"},
       {10, 1, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFileTable();
    Load(FirstLine + c.line + "C:\\UP\\NEXT.ZIP 4\r\n");
    EXPECT_EQ(Names(), c.names);
    std::vector<std::int32_t> sizes;
    for (int row = 1; row <= FileCount; ++row) sizes.push_back(FileTable.FileSize[row]);
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST_F(UploadListTest, FirstLineLongerThan199_TakesTheDirectoryFromItsFirstPiece) {
  Load("a b C:\\UP\\" + std::string(195, 'N') + ".ZIP 1\r\nC:\\UP\\TWO.ZIP 2\r\n");
  EXPECT_STREQ(UploadDirectory, "C:\\UP\\");
  EXPECT_EQ(Names(), std::vector<std::string>{"TWO.ZIP"});
}

std::string ListOf(int lines) {
  std::string list;
  for (int i = 1; i <= lines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "a b C:\\UP\\F%03d.ZIP %d\r\n", i, i);
    list += line;
  }
  return list;
}

TEST_F(UploadListTest, NinetyNineRows_AreTheLimit) {
  struct Case {
    const char* name;
    std::string list;
    bool logged;
  } cases[] = {
      {"exactly 99", ListOf(99), false},
      {"99 and blank lines after them", ListOf(99) + "\r\n\r\n", false},
      {"101 lines", ListOf(101), true},
      {"the 99th line longer than 199 characters, nothing after it",
       ListOf(98) + "a b C:\\UP\\F099.ZIP 99 " + std::string(300, '-') + "\r\n", false},
      {"99 rows among skipped lines, then one more",
       "a b C:\\UP\\F001.ZIP 1\r\nBAD\r\n" + ListOf(100).substr(22), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFileTable();
    const std::size_t logBefore = host.LogLines().size();
    Load(c.list);
    ASSERT_EQ(FileCount, 99);
    EXPECT_STREQ(FileTable.FileName[99], "F099.ZIP");
    EXPECT_EQ(TotalBytes, 99 * 100 / 2);
    EXPECT_FALSE(host.Exists(ListPath));
    const std::vector<std::string> logged(host.LogLines().begin() + logBefore,
                                          host.LogLines().end());
    const bool saysMore =
        !logged.empty() &&
        logged.back() == "Upload list holds more than 99 uploads, the rest are not processed.";
    EXPECT_EQ(saysMore, c.logged);
  }
}

TEST_F(UploadListTest, EmptyFile_GivesAnEmptyTableAndIsDeleted) {
  Load("");
  EXPECT_STREQ(UploadDirectory, "");
  EXPECT_EQ(FileCount, 0);
  EXPECT_EQ(TotalBytes, 0);
  EXPECT_FALSE(host.Exists(ListPath));
  EXPECT_TRUE(host.LogLines().empty());
}

TEST_F(UploadListTest, CtrlZ_EndsTheList) {
  Load(
      "a b C:\\UP\\ONE.ZIP 1\r\n\x1A"
      "C:\\UP\\TWO.ZIP 2\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"ONE.ZIP"});
}

TEST_F(UploadListTest, FileServices_AreUsedInTheirOrder) {
  Load("a b C:\\UP\\ONE.ZIP 1\r\n");
  std::vector<std::string> names;
  for (const std::string& call : host.Calls()) names.push_back(call.substr(0, call.find('\t')));
  EXPECT_EQ(names,
            (std::vector<std::string>{"HostFileExists", "HostFileOpen", "HostFileReadLine",
                                      "HostFileClose", "HostFileOpen", "HostFileReadLine",
                                      "HostFileReadLine", "HostFileClose", "HostFileDelete"}));
  EXPECT_EQ(host.CallsNamed("HostFileReadLine").front(),
            "HostFileReadLine\t200\t=a b C:\\\\UP\\\\ONE.ZIP 1\\x0a");
}

// ---- through whole runs: the two cases that end the run

TEST(UploadListRun, MissingList_EndsTheRunQuietly) {
  RecordingHost host;
  host.SetWorkingIni();
  host.WriteFile("C:\\SYSTEM\\PROBOARD.LOG", "");
  EXPECT_EQ(host.Run(), 0);
  EXPECT_TRUE(host.CallsNamed("HostFileOpen").empty());
  EXPECT_EQ(host.EndWorkCount(), 0);
  EXPECT_EQ(host.LogLines().size(), 2u);  // the run's two opening lines only
  EXPECT_TRUE(host.Terminal().empty());
}

TEST(UploadListRun, UnopenableList_IsKeptAndEndsTheRun) {
  RecordingHost host;
  host.SetWorkingIni();
  host.WriteFile(ListPath, "a b C:\\UP\\ONE.ZIP 1\r\n");
  host.FailOpen(ListPath);
  EXPECT_EQ(host.Run(), 0);
  EXPECT_TRUE(host.Exists(ListPath));
  EXPECT_TRUE(host.CallsNamed("HostFileDelete").empty());
  EXPECT_EQ(host.EndWorkCount(), 0);
  ASSERT_FALSE(host.LogLines().empty());
  EXPECT_EQ(host.LogLines().back(),
            "Upload list C:\\SYSTEM\\VORTANEX.LOG cannot be opened, no uploads processed.");
}

}  // namespace
