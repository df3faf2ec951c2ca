// batch/time_credit_test.cpp - the upload time credit and the BADNAME.PBS list.
#include "batch/time_credit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/run.h"
#include "testhost/recording_host.h"

namespace {

constexpr const char BadNamePath[] = "C:\\PB\\PEX\\BADNAME.PBS";

std::string Message(long minutes) {
  return "\n\x07\xFE You have been credited " + std::to_string(minutes) + " minutes.\n";
}

class TimeCreditTest : public ::testing::Test {
 protected:
  TimeCreditTest() {
    IniSettings = IniSettingsRecord{};
    ResetFileTable();
    host.SetWorkingIni();
    CopyField(PexDirectory, "C:\\PB\\PEX\\");
    host.SetUser("John Doe");
  }
  ~TimeCreditTest() override { std::memset(PexDirectory, 0, sizeof PexDirectory); }

  RecordingHost host;
};

TEST_F(TimeCreditTest, Arithmetic) {
  struct Case {
    const char* name;
    std::int32_t speed;
    std::int32_t totalBytes;
    std::int16_t multiplier;
    std::int16_t timeA, timeB;
    long credit;
  } cases[] = {
      // rate 1440, 104 s, 1 whole minute, 1 x 3 + 1 (multiplying 1.7 minutes first gives 6)
      {"local caller, 150000 bytes", 0, 150000, 3, 60, 0, 4},
      {"14400 given as the speed", 14400, 150000, 3, 60, 0, 4},
      {"no bytes: the one minute", 0, 0, 3, 60, 0, 1},
      {"2400 bit/s: 625 s, 10 minutes", 2400, 150000, 3, 60, 0, 31},
      {"exactly one minute: the one minute still added", 14400, 86400, 2, 60, 0, 3},
      {"a byte short of a minute", 14400, 86399, 2, 60, 0, 1},
      {"seconds dropped before the minutes", 2400, 14399, 1, 60, 0, 1},
      {"multiplier 99", 2400, 150000, 99, 2000, 0, 991},
      {"first limit: time left below the credit", 2400, 150000, 3, 7, 0, 7},
      {"time left equal to the credit", 2400, 150000, 3, 31, 0, 31},
      {"second limit: time left below time online", 2400, 150000, 3, 60, 61, 0},
      {"time left equal to time online", 2400, 150000, 3, 60, 60, 31},
      {"negative bytes: negative credit held at 0", 0, -150000, 3, 60, 0, 0},
      {"negative time left: held at 0", 0, 150000, 3, -5, -10, 0},
      {"speed 9: rate 0, only the one minute", 9, 150000, 3, 60, 0, 1},
      {"speed 1: rate 0, only the one minute", 1, 150000, 3, 60, 0, 1},
      {"speed 10: rate 1", 10, 600, 3, 60, 0, 31},
      // a negative speed divides as it is: negative seconds, a negative credit held at 0
      {"negative speed, positive bytes", -2400, 150000, 3, 60, 0, 0},
      {"negative speed, negative bytes: 625 s", -2400, -150000, 3, 60, 0, 31},
      // rate -1 and the smallest total: the one quotient beyond 32 bits wraps to INT32_MIN,
      // -35791394 minutes, times 3 plus 1 is negative: 0
      {"rate -1, smallest bytes", -15, INT32_MIN, 3, 60, 0, 0},
      // UploadMultiplier widened with its sign: 10 x -3 + 1 is negative (not 10 x 65533)
      {"negative multiplier widened with its sign", 2400, 150000, -3, 60, 0, 0},
      // 35791394 minutes x 99 wraps in 32 bits to -751619290; plus 1, negative: 0
      {"largest bytes at rate 1: the product wraps negative", 10, INT32_MAX, 99, 60, 0, 0},
      {"largest bytes, largest time left: still the wrapped product", 10, INT32_MAX, 99, INT16_MAX,
       INT16_MIN, 0},
      // -35791394 x 99 wraps to 751619290; plus 1, held by the time left
      {"smallest bytes at rate 1: the product wraps positive", 10, INT32_MIN, 99, 60, 0, 60},
      {"largest speed: 10 s, no whole minute", INT32_MAX, INT32_MAX, 99, 60, 0, 1},
      {"smallest speed", INT32_MIN, INT32_MAX, 99, 60, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    own.SetWorkingIni();
    own.SetConnectSpeed(c.speed);
    own.SetTimeFigures(c.timeA, c.timeB);
    TotalBytes = c.totalBytes;
    IniSettings.UploadMultiplier = c.multiplier;
    CreditUploadTime();
    EXPECT_EQ(own.Terminal(), Message(c.credit));
    EXPECT_EQ(own.AdjustedTimes(), std::vector<std::int16_t>{static_cast<std::int16_t>(c.credit)});
    EXPECT_TRUE(own.LogLines().empty());
  }
}

TEST_F(TimeCreditTest, Message_IsPrintedThenTheTimeAdjusted) {
  host.SetTimeFigures(60, 0);
  TotalBytes = 150000;
  IniSettings.UploadMultiplier = 3;
  CreditUploadTime();
  const std::vector<std::string>& calls = host.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2],
            "HostPrint\t\\x0a\\x07\\xfe You have been credited 4 minutes.\\x0a");
  EXPECT_EQ(calls.back(), "HostAdjustTime\t4");
}

TEST_F(TimeCreditTest, BadNameList) {
  struct Case {
    const char* name;
    std::optional<std::string> badNames;  // nullopt: no BADNAME.PBS
    std::string user;
    bool listed;
  } cases[] = {
      {"no list", std::nullopt, "John Doe", false},
      {"the name alone", "John Doe\r\n", "John Doe", true},
      {"the name among others", "Jane Roe\r\nJohn Doe\r\nMax Power\r\n", "John Doe", true},
      {"the last line without a line end", "Jane Roe\r\nJohn Doe", "John Doe", true},
      {"a longer name beginning with the caller's", "John Doemann\r\n", "John Doe", true},
      {"the name followed by a remark", "John Doe   (no credit)\r\n", "John Doe", true},
      {"letter case ignored", "JOHN DOE\r\n", "John Doe", true},
      {"only a part of the caller's name", "John\r\n", "John Doe", false},
      {"a blank before the name", " John Doe\r\n", "John Doe", false},
      {"the name later in the line", "x John Doe\r\n", "John Doe", false},
      {"a shorter line", "John Do\r\n", "John Doe", false},
      {"the name after the 89th character starts a piece", std::string(89, '-') + "John Doe\r\n",
       "John Doe", true},
      {"the name cut by the 89th character",
       std::string(85, '-') + "\r\n" + std::string(84, '-') + "John Doe\r\n", "John Doe", false},
      {"an empty file", "", "John Doe", false},
      {"an empty name and one line", "x\r\n", "", true},
      {"an empty name and a blank line", "\r\n", "", true},
      {"an empty name and an empty file", "", "", false},
      {"a 35-character name", std::string(35, 'N') + "\r\n", std::string(35, 'N'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    own.SetWorkingIni();
    own.SetUser(c.user);
    own.SetTimeFigures(60, 0);
    if (c.badNames) own.WriteFile(BadNamePath, *c.badNames);
    TotalBytes = 150000;
    IniSettings.UploadMultiplier = 3;
    CreditUploadTime();
    EXPECT_EQ(own.Terminal(), c.listed ? "" : Message(4));
    EXPECT_EQ(own.AdjustedTimes().size(), c.listed ? 0u : 1u);
    EXPECT_TRUE(own.LogLines().empty());
  }
}

TEST_F(TimeCreditTest, BadNameList_IsReadToItsEndAfterAMatch) {
  host.WriteFile(BadNamePath, "John Doe\r\nJane Roe\r\nMax Power\r\n");
  CreditUploadTime();
  const std::vector<std::string> reads = host.CallsNamed("HostFileReadLine");
  EXPECT_EQ(reads.size(), 4u);  // three lines and the end
  EXPECT_EQ(reads.front(), "HostFileReadLine\t90\t=John Doe\\x0a");
  EXPECT_EQ(host.CallsNamed("HostFileClose").size(), 1u);
}

TEST_F(TimeCreditTest, UnreadableBadNameList_GivesNoCredit) {
  struct Case {
    const char* name;
    std::string pexDirectory;
    bool failOpen;
  } cases[] = {
      {"there but not readable", "C:\\PB\\PEX\\", true},
      {"its path longer than 99 characters", "C:\\" + std::string(86, 'P') + "\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    own.SetWorkingIni();
    own.WriteFile(BadNamePath, "Someone Else\r\n");
    if (c.failOpen) own.FailOpen(BadNamePath);
    CopyField(PexDirectory, c.pexDirectory.c_str());
    TotalBytes = 150000;
    IniSettings.UploadMultiplier = 3;
    CreditUploadTime();
    EXPECT_EQ(own.Terminal(), "");
    EXPECT_TRUE(own.AdjustedTimes().empty());
    EXPECT_EQ(own.LogLines(),
              std::vector<std::string>{"BADNAME.PBS cannot be read, no upload time credited."});
  }
}

}  // namespace
