// linuxhost/board/check_test.cpp - vortanex --check on good and broken boards.
#include "linuxhost/board/check.h"

#include <gtest/gtest.h>

#include "linuxhost/board/check_fixture.h"
#include "testsupport/scratch.h"

namespace {

// Starts from the keys of a board that works, breaks or changes a few settings, and looks for the
// expected words in the report. GoodIni gives the keys, With returns a changed copy, and WriteIni
// puts them on the board before Check runs over it. The good keys include an ArchiveConversion out
// of range and an empty MaxDescription, so the passing board also shows which value is then in
// force. Report lines are compared with their column padding, so a change of layout fails here.
CheckIniKeys GoodIni() {
  return {{"WorkDirectory", "C:\\WORK\\"},
          {"SystemDirectory", "C:\\PB\\"},
          {"THDDirectory", "T:\\"},
          {"UseTHDPRO", "1"},
          {"SkullchkDirectory", "T:\\"},
          {"UseSKULLCHK", "0"},
          {"ArchiveConversion", "7"},
          {"ARJDirectory", "T:\\ARJ.EXE"},
          {"PKUNZIPDirectory", "T:\\PKUNZIP.EXE"},
          {"RARDirectory", "C:\\BIN\\RAR.EXE"},
          {"LHADirectory", "LHA"},
          {"Uploader", "Uploaded by:"},
          {"Scan", "1"},
          {"UploadMultiplier", "2"},
          {"FilesBBSName", "FILES.BBS"},
          {"MaxDescription", ""},
          {"ShowResult", "1"},
          {"UpdateFilebase", "0"}};
}

// Takes the keys by value, so the caller's list stays as it was and calls can be nested to change
// several settings. A key that is not in the list changes nothing.
CheckIniKeys With(CheckIniKeys keys, const std::string& key, const std::string& value) {
  for (auto& [name, text] : keys) {
    if (name == key) text = value;
  }
  return keys;
}

class CheckTest : public CheckBoard {
 protected:
  void WriteIni(const CheckIniKeys& keys) { WriteIniKeys(keys); }
};

TEST_F(CheckTest, GoodBoardPassesAndShowsEverySetting) {
  WriteIni(GoodIni());
  std::string report;
  EXPECT_EQ(Check(report), 0) << report;
  // Each text runs up to its line feed, so anything added at the end of a report line breaks the
  // match. "(required)" stands only beside settings this INI needs: THDDirectory has it because
  // UseTHDPRO is 1, SkullchkDirectory lacks it because UseSKULLCHK is 0.
  const std::string lines[] = {
      "  WorkDirectory      \"C:\\WORK\\\"  (required)  -> " + scratch.Path("C/WORK/") + "\n",
      "  ArchiveConversion  \"7\"  = 0\n",   // out of range: 0 in force
      "  MaxDescription     \"\"  = 100\n",  // empty: the default
      "  THDDirectory       \"T:\\\"  (required)  -> " + scratch.Path("tools/") + "\n",
      "  SkullchkDirectory  \"T:\\\"  -> " + scratch.Path("tools/") +
          "\n",  // not required: not in use
      "  Uploader           \"Uploaded by:\"\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(report.find(line), std::string::npos) << report;
  }
  // T:\PKUNZIP.EXE is found as the file pkunzip, in lower case and without the extension. RAR.EXE
  // is found under its own name, and the bare LHA comes from the tools directory, since the search
  // path leads nowhere.
  EXPECT_NE(report.find("starts " + scratch.Path("tools/pkunzip")), std::string::npos) << report;
  EXPECT_NE(report.find("starts " + scratch.Path("C/BIN/RAR.EXE")), std::string::npos) << report;
  EXPECT_NE(report.find("starts " + scratch.Path("tools/lha")), std::string::npos)
      << "bare name in the tools";
  EXPECT_NE(report.find("starts " + scratch.Path("tools/thdpro")), std::string::npos) << report;
  EXPECT_NE(report.find("INI file: C:\\PB\\PEX\\VORTANEX.INI -> " +
                        scratch.Path("C/PB/PEX/VORTANEX.INI")),
            std::string::npos);
  EXPECT_EQ(report.find("problem:"), std::string::npos) << report;
  EXPECT_NE(report.find("the board would work"), std::string::npos);
}

TEST_F(CheckTest, BrokenBoardsFail) {
  struct Row {
    const char* name;
    CheckIniKeys ini;
    const char* mentions;
  };
  // clang-format off
  const Row rows[] = {
      {"missing required setting", With(GoodIni(), "ARJDirectory", ""), "missing required setting: ARJDirectory"},
      {"THD required when used", With(GoodIni(), "THDDirectory", ""), "missing required setting: THDDirectory"},
      {"work directory missing", With(GoodIni(), "WorkDirectory", "C:\\NOWORK\\"), "WorkDirectory: the directory"},
      {"system directory off the drives", With(GoodIni(), "SystemDirectory", "Q:\\PB\\"), "SystemDirectory:"},
      {"archiver missing", With(GoodIni(), "PKUNZIPDirectory", "C:\\BIN\\PKUNZIP.EXE"),
       "PKUNZIPDirectory: the program"},
      {"bare archiver nowhere", With(GoodIni(), "LHADirectory", "NOSUCHLHA"), "LHADirectory: the program NOSUCHLHA"},
      {"scanner directory missing", With(GoodIni(), "THDDirectory", "C:\\THD\\"), "THDDirectory: the directory"},
      {"scanner program missing", With(GoodIni(), "THDDirectory", "C:\\WORK\\"), "THDDirectory: the program"},
      {"skullcheck directory missing",
       With(With(GoodIni(), "UseSKULLCHK", "1"), "SkullchkDirectory", "C:\\SKULL\\"), "SkullchkDirectory:"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteIni(row.ini);
    std::string report;
    EXPECT_EQ(Check(report), 1) << report;
    // The row's text must follow "problem: " directly, so a warning with the same words does not
    // count. This also tells a missing scanner directory (C:\THD\) from an existing one without
    // the scanner in it (C:\WORK\).
    EXPECT_NE(report.find("problem: " + std::string(row.mentions)), std::string::npos) << report;
    EXPECT_NE(report.find("would not work"), std::string::npos);
  }
}

TEST_F(CheckTest, NoIniFile) {
  // No INI is written here, so no setting has a value; WorkDirectory is the required one reported.
  std::string report;
  EXPECT_EQ(Check(report), 1);
  EXPECT_NE(report.find("-> not found"), std::string::npos) << report;
  EXPECT_NE(report.find("missing required setting: WorkDirectory"), std::string::npos) << report;
}

TEST_F(CheckTest, ScannersNotRunAreNotRequiredToStart) {
  // With Scan 0 no scanner ever starts; SKULLCHECK does not run beside THD ProScan.
  WriteIni(
      With(With(With(GoodIni(), "Scan", "0"), "THDDirectory", "C:\\WORK\\"), "UseSKULLCHK", "1"));
  std::string report;
  EXPECT_EQ(Check(report), 0) << report;
  EXPECT_NE(report.find("warning: UseTHDPRO and UseSKULLCHK are both 1"), std::string::npos)
      << report;
  EXPECT_NE(report.find("warning: a scanner is set up but Scan is not 1"), std::string::npos)
      << report;
}

}  // namespace
