// batch/duplicates_test.cpp - uploads rejected on the host log's "DUPE" lines.
#include "batch/duplicates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "testhost/recording_host.h"

using namespace std::string_literals;

namespace {

constexpr const char LogPath[] = "C:\\SYSTEM\\PROBOARD.LOG";

struct Upload {
  const char* name;
  std::int32_t size;
};

class DuplicatesTest : public ::testing::Test {
 protected:
  DuplicatesTest() {
    IniSettings = IniSettingsRecord{};
    host.SetWorkingIni();
    CopyField(IniSettings.SystemDirectory, "C:\\SYSTEM\\");
    ResetFileTable();
  }

  // Fills the table as the load does: every row accepted, TotalBytes the (wrapping) sum.
  static void SetRows(const std::vector<Upload>& uploads) {
    ResetFileTable();
    for (const Upload& upload : uploads) {
      ++FileCount;
      CopyField(FileTable.FileName[FileCount], upload.name);
      FileTable.FileSize[FileCount] = upload.size;
      FileTable.Status[FileCount] = StatusAccepted;
      TotalBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(TotalBytes) +
                                             static_cast<std::uint32_t>(upload.size));
    }
  }

  static std::vector<std::int16_t> Statuses() {
    std::vector<std::int16_t> statuses;
    for (int row = 1; row <= FileCount; ++row) statuses.push_back(FileTable.Status[row]);
    return statuses;
  }

  RecordingHost host;
};

constexpr std::int16_t A = StatusAccepted;
constexpr std::int16_t R = StatusRejected;

TEST_F(DuplicatesTest, MatchingRules) {
  const std::vector<Upload> twoUploads = {{"GAMES.ZIP", 1000}, {"TOOLS.ARJ", 200}};
  struct Case {
    const char* name;
    std::vector<Upload> uploads;
    std::string log;
    std::vector<std::int16_t> statuses;
    std::int32_t totalBytes;
  } cases[] = {
      {"no DUPE line",
       twoUploads,
       "01-Jan-26 10:00:00 Sysop uploaded GAMES.ZIP\r\n01-Jan-26 10:01:00 TOOLS.ARJ received\r\n",
       {A, A},
       1200},
      {"DUPE and the name", twoUploads, "> 10:00:00 DUPE file GAMES.ZIP\r\n", {R, A}, 200},
      {"name before DUPE", twoUploads, "> 10:00:00 GAMES.ZIP is a DUPE\r\n", {R, A}, 200},
      {"marker in small letters", twoUploads, "> dupe GAMES.ZIP\r\n", {A, A}, 1200},
      {"marker in mixed letters", twoUploads, "> Dupe GAMES.ZIP\r\n", {A, A}, 1200},
      {"name in another letter case", twoUploads, "> DUPE games.zip\r\n", {A, A}, 1200},
      {"name inside a longer word", twoUploads, "> DUPE:XGAMES.ZIPX\r\n", {R, A}, 200},
      {"DUPE inside a longer word", twoUploads, "> DUPES GAMES.ZIP\r\n", {R, A}, 200},
      {"A.ZIP inside DATA.ZIP",
       {{"A.ZIP", 5}, {"DATA.ZIP", 7}, {"B.ZIP", 11}},
       "> DUPE DATA.ZIP\r\n",
       {R, R, A},
       11},
      {"marker and name on different lines", twoUploads, "> DUPE\r\n> GAMES.ZIP\r\n", {A, A}, 1200},
      {"one line names both", twoUploads, "> DUPE GAMES.ZIP TOOLS.ARJ\r\n", {R, R}, 0},
      {"the same upload twice: subtracted once",
       twoUploads,
       "> DUPE GAMES.ZIP\r\n> DUPE GAMES.ZIP\r\n",
       {R, A},
       200},
      {"every DUPE line counts",
       twoUploads,
       "> DUPE GAMES.ZIP\r\n> fine\r\n> DUPE TOOLS.ARJ\r\n",
       {R, R},
       0},
      {"a NUL ends the text of its piece", twoUploads, "> GAMES.ZIP\0DUPE\r\n"s, {A, A}, 1200},
      {"a NUL after both still rejects", twoUploads, "> DUPE GAMES.ZIP\0x\r\n"s, {R, A}, 200},
      {"the last line without a line end", twoUploads, "> DUPE TOOLS.ARJ", {A, R}, 1000},
      {"Ctrl-Z ends the log", twoUploads, "> ok\r\n\x1A> DUPE GAMES.ZIP\r\n", {A, A}, 1200},
      {"empty log", twoUploads, "", {A, A}, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRows(c.uploads);
    host.WriteFile(LogPath, c.log);
    FindDuplicates();
    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(TotalBytes, c.totalBytes);
  }
  EXPECT_TRUE(host.LogLines().empty());
  EXPECT_TRUE(host.Terminal().empty());
}

TEST_F(DuplicatesTest, MarkerIsFoundWhereverItStands) {
  struct Case {
    const char* name;
    const char* log;
    std::int16_t status;
  } cases[] = {
      {"at the start of the line", "DUPE GAMES.ZIP\r\n", R},
      {"at the end of the line", "GAMES.ZIP DUPE\r\n", R},
      {"at the end of the file, no line end", "GAMES.ZIP DUPE", R},
      {"after other capitals", "UUUU DDUPE GAMES.ZIP\r\n", R},
      {"twice", "DUPEDUPE GAMES.ZIP\r\n", R},
      {"three letters only", "DUP GAMES.ZIP\r\n", A},
      {"a letter between", "DUPPE GAMES.ZIP\r\n", A},
      {"a letter doubled", "DUUPE GAMES.ZIP\r\n", A},
      {"without its D", "UPE GAMES.ZIP\r\n", A},
      {"at the start, without its D", "UPE GAMES.ZIP DUP\r\n", A},
      {"cut by the line end", "DUP\r\nE GAMES.ZIP\r\n", A},
      {"a blank inside", "DU PE GAMES.ZIP\r\n", A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRows({{"GAMES.ZIP", 1000}});
    host.WriteFile(LogPath, c.log);
    FindDuplicates();
    EXPECT_EQ(Statuses(), std::vector<std::int16_t>{c.status});
  }
}

// A log line of the given length, line end counted, holding DUPE at its start and the
// name ending at character nameEnd.
std::string LineWithNameEndingAt(std::size_t length, std::size_t nameEnd, const std::string& name) {
  std::string line = "DUPE" + std::string(length - 1 - 4, '.') + "\n";
  line.replace(nameEnd - name.size(), name.size(), name);
  return line;
}

TEST_F(DuplicatesTest, PiecesOf89Characters_AreTestedOnTheirOwn) {
  struct Case {
    const char* name;
    std::string log;
    std::int16_t status;
  } cases[] = {
      {"a line of 89 with the line end, name at its end", LineWithNameEndingAt(89, 88, "GAMES.ZIP"),
       R},
      {"a longer line, name ending at character 89", LineWithNameEndingAt(120, 89, "GAMES.ZIP"), R},
      {"a longer line, name ending at character 90", LineWithNameEndingAt(120, 90, "GAMES.ZIP"), A},
      {"a longer line, name after the 89th character", LineWithNameEndingAt(120, 110, "GAMES.ZIP"),
       A},
      {"DUPE and the name both in the second piece", std::string(89, '-') + "DUPE GAMES.ZIP\r\n",
       R},
      {"name in the first piece, DUPE in the second",
       "GAMES.ZIP" + std::string(80, '-') + "DUPE\r\n", A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRows({{"GAMES.ZIP", 1000}});
    host.WriteFile(LogPath, c.log);
    FindDuplicates();
    EXPECT_EQ(Statuses(), std::vector<std::int16_t>{c.status});
    EXPECT_EQ(TotalBytes, c.status == R ? 0 : 1000);
  }
  for (const std::string& call : host.CallsNamed("HostFileReadLine")) {
    EXPECT_EQ(call.rfind("HostFileReadLine\t90\t", 0), 0u) << call;
  }
}

TEST_F(DuplicatesTest, RejectedRow_IsNotSubtractedAgain) {
  SetRows({{"GAMES.ZIP", 1000}, {"TOOLS.ARJ", 200}});
  FileTable.Status[1] = StatusRejected;  // rejected before: its bytes are already off
  TotalBytes = 200;
  host.WriteFile(LogPath, "> DUPE GAMES.ZIP\r\n");
  FindDuplicates();
  EXPECT_EQ(Statuses(), (std::vector<std::int16_t>{R, A}));
  EXPECT_EQ(TotalBytes, 200);
}

TEST_F(DuplicatesTest, EmptyName_IsNeverMatched) {
  SetRows({{"", 5}, {"GAMES.ZIP", 1000}});
  host.WriteFile(LogPath, "> DUPE something else\r\n");
  FindDuplicates();
  EXPECT_EQ(Statuses(), (std::vector<std::int16_t>{A, A}));
}

TEST_F(DuplicatesTest, Subtraction_WrapsAndUndoesTheLoadsAddition) {
  struct Case {
    const char* name;
    std::vector<Upload> uploads;
    std::int32_t totalBytes;  // after rejecting ONE.ZIP
  } cases[] = {
      {"the sum had wrapped", {{"ONE.ZIP", 1}, {"TWO.ZIP", INT32_MAX}}, INT32_MAX},
      {"a negative size taken off", {{"ONE.ZIP", -5}, {"TWO.ZIP", INT32_MIN}}, INT32_MIN},
      {"the smallest size taken off the largest total",
       {{"ONE.ZIP", INT32_MIN}, {"TWO.ZIP", -1}},
       -1},
  };
  host.WriteFile(LogPath, "> DUPE ONE.ZIP\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRows(c.uploads);
    FindDuplicates();
    EXPECT_EQ(TotalBytes, c.totalBytes);
  }
}

TEST_F(DuplicatesTest, EmptyTable_ReadsTheLogAndChangesNothing) {
  host.WriteFile(LogPath, "> DUPE GAMES.ZIP\r\n");
  FindDuplicates();
  EXPECT_EQ(FileCount, 0);
  EXPECT_EQ(TotalBytes, 0);
  EXPECT_EQ(host.CallsNamed("HostFileOpen").size(), 1u);
  EXPECT_EQ(host.CallsNamed("HostFileClose").size(), 1u);
}

// Every piece is tested, wherever it stands: the first, the last, and every place between,
// in logs of one line and more.
TEST_F(DuplicatesTest, DupeLine_IsFoundAtEveryPlaceInTheLog) {
  for (std::size_t lines = 1; lines <= 9; ++lines) {
    for (std::size_t place = 0; place < lines; ++place) {
      SCOPED_TRACE(std::to_string(place + 1) + " of " + std::to_string(lines));
      std::string log;
      for (std::size_t line = 0; line < lines; ++line)
        log += line == place ? "> DUPE GAMES.ZIP\r\n" : "> a caller read GAMES.ZIP\r\n";
      SetRows({{"GAMES.ZIP", 1000}, {"OTHER.ZIP", 10}});
      host.WriteFile(LogPath, log);
      FindDuplicates();
      EXPECT_EQ(Statuses(), (std::vector<std::int16_t>{R, A}));
      EXPECT_EQ(TotalBytes, 10);
    }
  }
}

// A short piece read into a buffer that held a longer DUPE piece before: what stands past
// the short piece's end is not part of it.
TEST_F(DuplicatesTest, ShortPieceAfterALongerOne_IsJudgedOnItsOwnText) {
  const std::string dupeLine = std::string(60, '-') + "DUPE GAMES.ZIP\r\n";
  std::string log = dupeLine;
  for (int line = 0; line < 12; ++line) log += "OTHER.ZIP\r\n";
  log += dupeLine;
  for (int line = 0; line < 12; ++line) log += "OTHER.ZIP\r\n";
  SetRows({{"GAMES.ZIP", 1000}, {"OTHER.ZIP", 10}});
  host.WriteFile(LogPath, log);
  FindDuplicates();
  EXPECT_EQ(Statuses(), (std::vector<std::int16_t>{R, A}));
  EXPECT_EQ(TotalBytes, 10);
}

TEST_F(DuplicatesTest, LogIsReadFromItsBeginningToItsEnd) {
  SetRows({{"GAMES.ZIP", 1000}});
  host.WriteFile(LogPath, "> DUPE GAMES.ZIP\r\n> two\r\n> three\r\n");
  FindDuplicates();
  EXPECT_EQ(host.CallsNamed("HostFileOpen"),
            std::vector<std::string>{"HostFileOpen\tC:\\\\SYSTEM\\\\PROBOARD.LOG\tr\t=0"});
  EXPECT_EQ(host.CallsNamed("HostFileReadLine").size(), 4u);  // three lines and the end
  EXPECT_TRUE(host.ReadFile(LogPath).has_value());            // never written
  EXPECT_EQ(*host.ReadFile(LogPath), "> DUPE GAMES.ZIP\r\n> two\r\n> three\r\n");
}

// Whether the log lines hold the text inside one of them (the error block frames it).
bool Logged(const RecordingHost& host, const std::string& text) {
  for (const std::string& line : host.LogLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST_F(DuplicatesTest, MissingOrUnreadableLog_WritesTwoErrorBlocksAndChangesNothing) {
  struct Case {
    const char* name;
    bool exists;
    const char* first;  // the text of the first error block
  } cases[] = {
      {"missing", false, "PROBOARD.LOG has not been found ! Duplicate serach aborted."},
      {"there but not readable", true, "PROBOARD.LOG cannot be opened ! Duplicate search aborted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    own.SetWorkingIni();
    if (c.exists) {
      own.WriteFile(LogPath, "> DUPE GAMES.ZIP\r\n");
      own.FailOpen(LogPath);
    }
    SetRows({{"GAMES.ZIP", 1000}});
    FindDuplicates();
    EXPECT_EQ(Statuses(), std::vector<std::int16_t>{A});
    EXPECT_EQ(TotalBytes, 1000);
    EXPECT_TRUE(Logged(own, c.first));
    EXPECT_TRUE(Logged(own, "Continuing without duplicate file search."));
    EXPECT_EQ(own.LogLines().size(), 8u);  // two blocks of four lines
    EXPECT_TRUE(own.Terminal().empty());
  }
}

}  // namespace
