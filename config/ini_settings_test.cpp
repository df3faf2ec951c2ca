// config/ini_settings_test.cpp - the number rule, the 18 keys, the INI error screens, the check.
#include "config/ini_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "screens/screen.h"
#include "testhost/recording_host.h"

namespace {

// ---- the number rule

TEST(IniNumber_Text, ConvertsEveryInputToADefinedNumber) {
  struct Case {
    const char* name;
    const char* text;
    std::int32_t want;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"one blank", " ", 0},
      {"blanks then plus sign", "  +5", 5},
      {"minus sign", "-3", -3},
      {"digits then letters", "7x", 7},
      {"letter first", "x7", 0},
      {"a word", "yes", 0},
      {"sign alone", "+", 0},
      {"minus alone", "-", 0},
      {"blank after the sign", "- 5", 0},
      {"two signs", "+-5", 0},
      {"tab counts as a blank", "\t12", 12},
      {"stops at an inner blank", "1 2", 1},
      {"leading zeros", "007", 7},
      {"trailing blanks", "42  ", 42},
      {"largest 32-bit", "2147483647", 2147483647},
      {"one beyond saturates", "2147483648", INT32_MAX},
      {"eleven nines saturate", "99999999999", INT32_MAX},
      {"very long saturates", "123456789012345678901234567890", INT32_MAX},
      {"most negative", "-2147483648", INT32_MIN},
      {"below most negative saturates", "-99999999999", INT32_MIN},
      {"code page 437 byte",
       "\xFE"
       "5",
       0},
      {"no text at all", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IniNumber(c.text), c.want);
  }
}

// ---- reading the keys

struct KeyRead {
  const char* key;
  int size;
};
// The keys in reading order with the sizes handed to HostReadIni.
constexpr KeyRead ReadingOrder[IniKeyCount] = {
    {"WorkDirectory", 84},
    {"SystemDirectory", 84},
    {"THDDirectory", 85},
    {"UseTHDPRO", 3},
    {"SkullchkDirectory", 85},
    {"UseSKULLCHK", 3},
    {"ArchiveConversion", 3},
    {"ARJDirectory", 85},
    {"PKUNZIPDirectory", 85},
    {"RARDirectory", 85},
    {"LHADirectory", 85},
    {"Uploader", 85},
    {"Scan", 3},
    {"UploadMultiplier", 3},
    {"FilesBBSName", 13},
    {"MaxDescription", 5},
    {"ShowResult", 3},
    {"UpdateFilebase", 3},
};

std::string ReadIniCall(int index) {
  return std::string("HostReadIni\tVORTANEX\t") + ReadingOrder[index].key + "\t" +
         std::to_string(ReadingOrder[index].size) + "\t=";
}

TEST(ReadIniSettings_WorkingIni, ReadsTheEighteenKeysInOrderWithTheirSizes) {
  RecordingHost host;
  host.SetWorkingIni();
  ReadIniSettings("VORTANEX");
  const std::vector<std::string> reads = host.CallsNamed("HostReadIni");
  ASSERT_EQ(reads.size(), static_cast<std::size_t>(IniKeyCount));
  for (int i = 0; i < IniKeyCount; ++i) {
    SCOPED_TRACE(ReadingOrder[i].key);
    EXPECT_EQ(reads[i].rfind(ReadIniCall(i), 0), 0u) << reads[i];
  }
  EXPECT_STREQ(IniSettings.WorkDirectory, "C:\\WORK\\");
  EXPECT_STREQ(IniSettings.SystemDirectory, "C:\\SYSTEM\\");
  EXPECT_STREQ(IniSettings.ARJDirectory, "C:\\BIN\\ARJ.EXE");
  EXPECT_STREQ(IniSettings.FilesBBSName, "FILES.BBS");
  EXPECT_EQ(IniSettings.MaxDescription, 100);
  EXPECT_EQ(IniSettings.ShowResult, 1);
  EXPECT_EQ(IniSettings.UpdateFilebase, 1);
  EXPECT_EQ(host.Terminal(), "");
  EXPECT_TRUE(host.LogLines().empty());
}

// The value a number key takes for a text (nullopt: the key is absent).
struct NumberCase {
  const char* name;
  const char* key;
  std::optional<std::string> text;
  std::int16_t want;
};

std::int16_t SettingOf(const char* key) {
  const std::string k = key;
  if (k == "UseTHDPRO") return IniSettings.UseTHDPRO;
  if (k == "UseSKULLCHK") return IniSettings.UseSKULLCHK;
  if (k == "ArchiveConversion") return IniSettings.ArchiveConversion;
  if (k == "Scan") return IniSettings.Scan;
  if (k == "UploadMultiplier") return IniSettings.UploadMultiplier;
  if (k == "MaxDescription") return IniSettings.MaxDescription;
  if (k == "ShowResult") return IniSettings.ShowResult;
  if (k == "UpdateFilebase") return IniSettings.UpdateFilebase;
  ADD_FAILURE() << "no such number key " << key;
  return -1;
}

TEST(ReadIniSettings_Numbers, AreBoundedIntoTheirRangesAndEmptyTextGivesTheDefault) {
  const NumberCase cases[] = {
      {"MaxDescription 0", "MaxDescription", "0", 100},
      {"MaxDescription 101", "MaxDescription", "101", 100},
      {"MaxDescription absent", "MaxDescription", std::nullopt, 100},
      {"MaxDescription empty", "MaxDescription", "", 100},
      {"MaxDescription 1", "MaxDescription", "1", 1},
      {"MaxDescription 100", "MaxDescription", "100", 100},
      {"MaxDescription blanks and sign", "MaxDescription", "  +5", 5},
      {"MaxDescription negative", "MaxDescription", "-3", 100},
      {"MaxDescription cut to 4 characters", "MaxDescription", "99999999999", 100},
      {"MaxDescription 00505 cut to 0050", "MaxDescription", "00505", 50},
      {"ShowResult absent", "ShowResult", std::nullopt, 1},
      {"ShowResult 0", "ShowResult", "0", 0},
      {"ShowResult 7", "ShowResult", "7", 1},
      {"ShowResult word without digits", "ShowResult", "no", 0},
      {"ShowResult one blank is not empty", "ShowResult", " ", 0},
      {"ShowResult 7x", "ShowResult", "7x", 1},
      {"ShowResult x7", "ShowResult", "x7", 0},
      {"UpdateFilebase absent", "UpdateFilebase", std::nullopt, 1},
      {"UpdateFilebase 0", "UpdateFilebase", "0", 0},
      {"UpdateFilebase 7", "UpdateFilebase", "7", 1},
      {"UpdateFilebase word", "UpdateFilebase", "off", 0},
      {"UploadMultiplier negative", "UploadMultiplier", "-3", 0},
      {"UploadMultiplier absent", "UploadMultiplier", std::nullopt, 0},
      {"UploadMultiplier 99", "UploadMultiplier", "99", 99},
      {"UploadMultiplier cut to 2 characters", "UploadMultiplier", "99999999999", 99},
      {"UploadMultiplier 7x", "UploadMultiplier", "7x", 7},
      {"ArchiveConversion 5", "ArchiveConversion", "5", 0},
      {"ArchiveConversion 4", "ArchiveConversion", "4", 4},
      {"ArchiveConversion -1", "ArchiveConversion", "-1", 0},
      {"Scan 1", "Scan", "1", 1},
      {"Scan 2", "Scan", "2", 0},
      {"Scan absent", "Scan", std::nullopt, 0},
      {"UseTHDPRO 2 with no THDDirectory", "UseTHDPRO", "2", 0},
      {"UseSKULLCHK 9 with no SkullchkDirectory", "UseSKULLCHK", "9", 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.SetWorkingIni();
    if (c.text) {
      host.SetIni(c.key, *c.text);
    } else {
      host.ClearIni(c.key);
    }
    IniSettings = IniSettingsRecord{};
    ReadIniSettings("VORTANEX");  // returns: no required text is missing
    EXPECT_EQ(SettingOf(c.key), c.want);
    EXPECT_EQ(host.CallsNamed("HostReadIni").size(), static_cast<std::size_t>(IniKeyCount));
    EXPECT_EQ(host.Terminal(), "");
  }
}

TEST(ReadIniSettings_Texts, AreStoredAsReadAndCutToTheirReadSize) {
  RecordingHost host;
  host.SetWorkingIni();
  const std::string longWork = "C:\\" + std::string(100, 'W') + "\\";
  host.SetIni("WorkDirectory", longWork);
  host.SetIni("FilesBBSName", "VERYLONGNAME.BBS");
  host.SetIni("Uploader", " Uploaded by: ");
  host.SetIni("ARJDirectory", "c:\\bin\\arj.exe");
  ReadIniSettings("VORTANEX");
  EXPECT_EQ(std::string(IniSettings.WorkDirectory), longWork.substr(0, 83));
  EXPECT_STREQ(IniSettings.FilesBBSName, "VERYLONGNAME");
  EXPECT_STREQ(IniSettings.Uploader, " Uploaded by: ") << "nothing is trimmed";
  EXPECT_STREQ(IniSettings.ARJDirectory, "c:\\bin\\arj.exe") << "no separator added, case kept";
}

// A host that writes its full size without a terminating zero still leaves terminated
// texts within their read sizes.
void OverfillingReadIni(const char*, const char*, char* destination, std::int16_t size) {
  std::memset(destination, '7', static_cast<std::size_t>(size));
}

TEST(ReadIniSettings_OverfillingHost, KeepsEveryTextTerminatedWithinItsReadSize) {
  HostServices services{};
  services.ReadIni = OverfillingReadIni;
  InstallHostServices(&services);
  IniSettings = IniSettingsRecord{};
  ReadIniSettings("VORTANEX");
  InstallHostServices(nullptr);
  EXPECT_EQ(std::strlen(IniSettings.WorkDirectory), 83u);
  EXPECT_EQ(std::strlen(IniSettings.THDDirectory), 84u);
  EXPECT_EQ(std::strlen(IniSettings.FilesBBSName), 12u);
  EXPECT_EQ(IniSettings.UseTHDPRO, 0) << "\"77\" is out of range";
  EXPECT_EQ(IniSettings.UploadMultiplier, 77);
  EXPECT_EQ(IniSettings.MaxDescription, 100) << "\"7777\" is out of range";
  IniSettings = IniSettingsRecord{};
}

// ---- the INI error screens

struct ScreenCase {
  const char* name;
  const char* missing;                                     // the key cleared from the working INI
  std::vector<std::pair<const char*, const char*>> extra;  // further settings
  const char* row14;                                       // nullptr: rows 14 and 15 stay blank
  const char* row15;
  const char* lastRead;  // the last key read before the screen
  bool noIniAtAll;
};

std::string Padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

void ExpectAttribute(const RecordingHost& host, int column, int row, int length, int attribute) {
  for (int i = 0; i < length; ++i) {
    EXPECT_EQ(host.ScreenAttribute(column + i, row), attribute)
        << "column " << column + i << " row " << row;
  }
}

TEST(ShowIniError_Key, DrawsItsScreenAtTheRowsAndColumnsThenWaitsAndEnds) {
  const char* in = "in your INI-file !";
  const ScreenCase cases[] = {
      {"no INI file at all",
       "WorkDirectory",
       {},
       "No work-directory specified ! You missed to setup 'WorkDirectory' in",
       "your INI-file !",
       "WorkDirectory",
       true},
      {"WorkDirectory",
       "WorkDirectory",
       {},
       "No work-directory specified ! You missed to setup 'WorkDirectory' in",
       "your INI-file !",
       "WorkDirectory",
       false},
      {"SystemDirectory",
       "SystemDirectory",
       {},
       "No system-directory specified ! You missed to setup 'SystemDirectory'",
       in,
       "SystemDirectory",
       false},
      {"THDDirectory with UseTHDPRO 1 and Scan 0",
       "THDDirectory",
       {{"UseTHDPRO", "1"}, {"Scan", "0"}},
       "No directory for THD specified ! You missed to setup 'THDDirectory'",
       in,
       "UseTHDPRO",
       false},
      {"SkullchkDirectory with UseSKULLCHK 1",
       "SkullchkDirectory",
       {{"UseSKULLCHK", "1"}},
       "No directory for SKULLCHECK specified ! You missed to setup",
       "'SkullchkDirectory'in your INI-file !",
       "UseSKULLCHK",
       false},
      {"ARJDirectory",
       "ARJDirectory",
       {},
       "No directory for ARJ specified ! You missed to setup 'ARJDirectory'",
       in,
       "ARJDirectory",
       false},
      {"PKUNZIPDirectory",
       "PKUNZIPDirectory",
       {},
       "No directory for PKUNZIP specified ! You missed to setup 'PKUNZIPDirectory'",
       in,
       "PKUNZIPDirectory",
       false},
      {"RARDirectory",
       "RARDirectory",
       {},
       "No directory for RAR specified ! You missed to setup 'RARDirectory'",
       in,
       "RARDirectory",
       false},
      {"LHADirectory",
       "LHADirectory",
       {},
       "No directory for LHA specified ! You missed to setup 'LHADirectory'",
       in,
       "LHADirectory",
       false},
      {"FilesBBSName: no pair of lines",
       "FilesBBSName",
       {},
       nullptr,
       nullptr,
       "FilesBBSName",
       false},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    if (!c.noIniAtAll) {
      host.SetWorkingIni();
      host.ClearIni(c.missing);
      for (const auto& [key, value] : c.extra) host.SetIni(key, value);
    }
    EXPECT_EQ(host.Run(), 0);

    // The status header: rows 1 and 3.
    EXPECT_EQ(host.ScreenText(1, 1, 13), "VORTANEX V1.0");
    EXPECT_EQ(host.ScreenText(64, 1, 16),
              "\xFE"
              " CODED BY KAV "
              "\xFE");
    EXPECT_EQ(host.ScreenText(1, 3, 22), "Running under <MS-DOS>");
    EXPECT_EQ(host.ScreenAttribute(15, 3), 0x87);
    // The common lines, light grey.
    EXPECT_EQ(host.ScreenRow(8), Padded("ERROR IN PEX  'VORTANEX' ! "));
    EXPECT_EQ(host.ScreenRow(10), Padded("Error in INI-file !"));
    EXPECT_EQ(host.ScreenRow(11), Padded("Just be sure that you have copied the INI-file through"));
    EXPECT_EQ(host.ScreenRow(12), Padded("your ProBoard-Pex-Directory !"));
    ExpectAttribute(host, 1, 8, 27, 7);
    ExpectAttribute(host, 1, 10, 19, 7);
    ExpectAttribute(host, 1, 11, 54, 7);
    ExpectAttribute(host, 1, 12, 29, 7);
    // The key's pair.
    if (c.row14 != nullptr) {
      EXPECT_EQ(host.ScreenRow(14), Padded(c.row14));
      EXPECT_EQ(host.ScreenRow(15), Padded(c.row15));
      ExpectAttribute(host, 1, 14, static_cast<int>(std::strlen(c.row14)), 7);
      ExpectAttribute(host, 1, 15, static_cast<int>(std::strlen(c.row15)), 7);
    } else {
      EXPECT_EQ(host.ScreenRow(14), std::string(80, ' '));
      EXPECT_EQ(host.ScreenRow(15), std::string(80, ' '));
    }
    // The advertising line: from column 9, dark grey, within the 80 columns.
    const std::string row24 = host.ScreenRow(24);
    EXPECT_EQ(row24.substr(0, 8), std::string(8, ' '));
    EXPECT_NE(row24[8], ' ');
    const std::size_t end = row24.find_last_not_of(' ');
    ExpectAttribute(host, 9, 24, static_cast<int>(end) - 7, 8);
    EXPECT_NE(row24.find("555-01"), std::string::npos) << row24;
    EXPECT_EQ(host.ScreenRow(25), std::string(80, ' '));
    EXPECT_EQ(host.CursorRow(), 24) << "nothing wrapped onto row 25";
    // Untouched rows.
    for (int row : {2, 4, 5, 6, 7, 9, 13, 16, 17, 18, 19, 20, 21, 22, 23}) {
      EXPECT_EQ(host.ScreenRow(row), std::string(80, ' ')) << row;
    }
    // One wait for a key, the last thing of the run; no key after the failing one read.
    EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 1u);
    EXPECT_EQ(host.Calls().back().rfind("HostWaitKey\t", 0), 0u);
    const std::vector<std::string> reads = host.CallsNamed("HostReadIni");
    ASSERT_FALSE(reads.empty());
    EXPECT_NE(reads.back().find(std::string("\t") + c.lastRead + "\t"), std::string::npos)
        << reads.back();
    EXPECT_EQ(host.LogLines().size(), 2u);
    EXPECT_EQ(host.EndWorkCount(), 0);
  }
}

TEST(ShowIniError_Screen, IsDrawnOverWhatTheTerminalShows) {
  RecordingHost host;
  host.SetWorkingIni();
  host.ClearIni("LHADirectory");
  PrintAt(1, 20, "stays", 7);  // before the run: the screen is not cleared
  EXPECT_EQ(host.Run(), 0);
  EXPECT_EQ(host.ScreenText(1, 20, 5), "stays");
  EXPECT_EQ(host.CallsNamed("HostPrint").front(), "HostPrint\tstays");
  for (const std::string& print : host.CallsNamed("HostPrint")) {
    EXPECT_EQ(print.find("\\x0c"), std::string::npos) << print;
  }
}

TEST(ReadIniSettings_Required, ReportsOnlyTheFirstMissingKeyInReadingOrder) {
  struct Case {
    const char* name;
    std::vector<const char*> cleared;
    std::vector<std::pair<const char*, const char*>> extra;
    const char* row14Start;  // nullptr: no screen
  };
  const Case cases[] = {
      {"work before ARJ", {"WorkDirectory", "ARJDirectory"}, {}, "No work-directory"},
      {"ARJ before RAR", {"RARDirectory", "ARJDirectory"}, {}, "No directory for ARJ"},
      {"THD before ARJ",
       {"THDDirectory", "ARJDirectory"},
       {{"UseTHDPRO", "1"}},
       "No directory for THD"},
      {"THD not needed without UseTHDPRO", {"THDDirectory"}, {{"UseTHDPRO", "0"}}, nullptr},
      {"UseTHDPRO 2 is 0: THD not needed", {"THDDirectory"}, {{"UseTHDPRO", "2"}}, nullptr},
      {"Skullchk not needed without UseSKULLCHK", {"SkullchkDirectory"}, {}, nullptr},
      {"Uploader is not required", {"Uploader"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.SetWorkingIni();
    for (const char* key : c.cleared) host.ClearIni(key);
    for (const auto& [key, value] : c.extra) host.SetIni(key, value);
    EXPECT_EQ(host.Run(), 0);
    if (c.row14Start != nullptr) {
      EXPECT_EQ(host.ScreenRow(14).rfind(c.row14Start, 0), 0u) << host.ScreenRow(14);
      EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 1u);
    } else {
      EXPECT_EQ(host.ScreenText(1, 8, 5), "     ") << "no INI error screen";
      EXPECT_EQ(host.CallsNamed("HostReadIni").size(), static_cast<std::size_t>(IniKeyCount));
    }
  }
}

// ---- the configuration check

TEST(CheckIniSettings_Keys, ReadsAllKeysDrawsNothingAndNamesTheFirstMissing) {
  struct Case {
    const char* name;
    std::vector<const char*> cleared;
    std::vector<std::pair<const char*, const char*>> extra;
    int firstMissing;
  };
  const Case cases[] = {
      {"working INI", {}, {}, -1},
      {"ARJ and RAR missing", {"ARJDirectory", "RARDirectory"}, {}, 7},
      {"no INI at all",
       {"WorkDirectory", "SystemDirectory", "ARJDirectory", "PKUNZIPDirectory", "RARDirectory",
        "LHADirectory", "FilesBBSName"},
       {},
       0},
      {"THD switched on, missing", {"THDDirectory"}, {{"UseTHDPRO", "1"}}, 2},
      {"FilesBBSName missing", {"FilesBBSName"}, {}, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.SetWorkingIni();
    for (const char* key : c.cleared) host.ClearIni(key);
    for (const auto& [key, value] : c.extra) host.SetIni(key, value);
    host.SetIni("MaxDescription", "0");
    IniKeyReport report[IniKeyCount];
    EXPECT_EQ(CheckIniSettings("VORTANEX", report), c.firstMissing);
    EXPECT_EQ(host.CallsNamed("HostReadIni").size(), static_cast<std::size_t>(IniKeyCount));
    EXPECT_EQ(host.Terminal(), "");
    EXPECT_TRUE(host.LogLines().empty());
    EXPECT_TRUE(host.CallsNamed("HostWaitKey").empty());
    for (int i = 0; i < IniKeyCount; ++i) {
      EXPECT_STREQ(report[i].Key, ReadingOrder[i].key);
    }
    EXPECT_TRUE(report[15].IsNumber);
    EXPECT_STREQ(report[15].Text, "0");
    EXPECT_EQ(report[15].Value, 100) << "the value in force";
    EXPECT_EQ(IniSettings.MaxDescription, 100);
    EXPECT_FALSE(report[0].IsNumber);
    EXPECT_TRUE(report[0].Required);
    EXPECT_FALSE(report[11].Required) << "Uploader";
    EXPECT_FALSE(report[3].Required) << "a number is never a required text";
    EXPECT_EQ(report[2].Required, IniSettings.UseTHDPRO == 1);
    if (c.firstMissing >= 0) {
      EXPECT_TRUE(report[c.firstMissing].Required);
      EXPECT_STREQ(report[c.firstMissing].Text, "");
    }
  }
}

TEST(CheckIniSettings_Record, FillsTheSameSettingsAsTheRun) {
  RecordingHost host;
  host.SetWorkingIni();
  host.SetIni("UseTHDPRO", "1");
  host.SetIni("THDDirectory", "C:\\THD\\");
  host.SetIni("UploadMultiplier", "-4");
  host.SetIni("ShowResult", "x");
  host.SetIni("Uploader", "Uploader:");
  ReadIniSettings("VORTANEX");
  const IniSettingsRecord read = IniSettings;
  IniSettings = IniSettingsRecord{};
  IniKeyReport report[IniKeyCount];
  EXPECT_EQ(CheckIniSettings("VORTANEX", report), -1);
  for (int i = 0; i < IniKeyCount; ++i) {
    SCOPED_TRACE(report[i].Key);
    EXPECT_EQ(host.CallsNamed("HostReadIni")[i], host.CallsNamed("HostReadIni")[i + IniKeyCount]);
  }
  EXPECT_EQ(std::memcmp(read.THDDirectory, IniSettings.THDDirectory, 85), 0);
  EXPECT_EQ(std::memcmp(read.Uploader, IniSettings.Uploader, 85), 0);
  EXPECT_EQ(read.UseTHDPRO, IniSettings.UseTHDPRO);
  EXPECT_EQ(read.UploadMultiplier, IniSettings.UploadMultiplier);
  EXPECT_EQ(IniSettings.UploadMultiplier, 0);
  EXPECT_EQ(read.ShowResult, IniSettings.ShowResult);
  EXPECT_EQ(IniSettings.ShowResult, 0);
  EXPECT_EQ(read.MaxDescription, IniSettings.MaxDescription);
  EXPECT_TRUE(report[2].Required);
  EXPECT_EQ(report[13].Value, 0);
  EXPECT_STREQ(report[13].Text, "-4");
}

}  // namespace
