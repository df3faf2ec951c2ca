// archive/archive_kind_test.cpp - archive kinds from names, and converted names followed.
#include "archive/archive_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "testhost/recording_host.h"

namespace {

// Runs each name through the chain of strstr tests in DetectArchiveKind. No host is set up,
// because the kind comes from the characters of the name alone and no file is opened.
TEST(DetectArchiveKind, NameRules) {
  struct Case {
    const char* name;
    std::int16_t kind;
  } cases[] = {
      {"DEMO.ZIP", Zip},
      {"DEMO.ARJ", Arj},
      {"DEMO.RAR", Rar},
      {"DEMO.LZH", Lzh},
      {"DEMO.zip", None},  // letter case counts
      {"DEMO.Zip", None},
      {"DEMO.LHA", None},  // LHA archives are known by .LZH only
      {"DEMO.TXT", None},
      {"DEMO", None},
      {"ZIP", None},  // no dot
      {"DEMOZIP", None},
      {"", None},
      {"DEMO.ZIPPED", Zip},  // not anchored at the end
      {"DEMO.ZIP.BAK", Zip},
      {"A.LZH.RAR.ARJ.ZIP", Zip},  // the order ZIP, ARJ, RAR, LZH decides, not the position
      {"A.LZH.RAR.ARJ", Arj},
      {"A.LZH.RAR", Rar},
      {".ZIP", Zip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectArchiveKind(c.name), c.kind);
  }
  // Null is answered before the first strstr, for which a null pointer would be undefined
  // behaviour.
  EXPECT_EQ(DetectArchiveKind(nullptr), None);
}

// The settings, the file table and the upload directory are globals that outlive a test, so the
// constructor puts them back to a known state. Tests that loop over cases repeat that reset for
// each case, since the constructor runs once per test and not once per loop turn.
class FollowConvertedNamesTest : public ::testing::Test {
 protected:
  FollowConvertedNamesTest() {
    IniSettings = IniSettingsRecord{};
    ResetFileTable();
    host.SetWorkingIni();
    // The trailing backslash matters: FollowRow joins directory and name with nothing between
    // them, and counts the directory's length into the stem.
    CopyField(UploadDirectory, "C:\\UP\\");
  }

  // Rows count from 1, so FileCount is raised before it is used as the index. After ResetFileTable
  // the first row added is row 1.
  static void AddRow(const std::string& name, std::int16_t status = StatusAccepted) {
    ++FileCount;
    CopyField(FileTable.FileName[FileCount], name.c_str());
    FileTable.FileSize[FileCount] = 1234;
    FileTable.Status[FileCount] = status;
  }

  RecordingHost host;
};

// For GAMES.OLD the stem is 6 characters of directory plus 5 up to the dot plus the dot itself, 12
// in all: C:\UP\GAMES. and the extension goes straight behind it. Value 0 appends an empty
// extension, so the bare stem is what gets probed.
TEST_F(FollowConvertedNamesTest, EveryConversionValue_IsProbedWithItsExtension) {
  struct Case {
    std::int16_t conversion;
    // The recorded trace doubles each backslash of a path, and the C++ literal doubles it once
    // more, hence four here for one in the real path.
    const char* probe;    // the probe path's trace form
    const char* newName;  // what the row holds once the converted file is there
  } cases[] = {
      {0, "C:\\\\UP\\\\GAMES.", "GAMES."},  // no conversion: the stem itself, ending in the dot
      {1, "C:\\\\UP\\\\GAMES.ZIP", "GAMES.ZIP"}, {2, "C:\\\\UP\\\\GAMES.ARJ", "GAMES.ARJ"},
      {3, "C:\\\\UP\\\\GAMES.RAR", "GAMES.RAR"}, {4, "C:\\\\UP\\\\GAMES.LZH", "GAMES.LZH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conversion);
    // A fresh host for each case keeps the recorded calls and the files of earlier conversions out
    // of this one's expectations.
    RecordingHost own;
    own.SetWorkingIni();
    IniSettings.ArchiveConversion = c.conversion;
    ResetFileTable();
    CopyField(UploadDirectory, "C:\\UP\\");
    AddRow("GAMES.OLD");
    // First with no converted file: the row keeps its name, after the two probes.
    FollowConvertedNames();
    EXPECT_STREQ(FileTable.FileName[1], "GAMES.OLD");
    // The upload is probed before the converted name, and the order is part of the expectation. A
    // result of -1 means the file is missing; FollowRow takes 0 as present.
    EXPECT_EQ(own.CallsNamed("HostFileExists"),
              (std::vector<std::string>{"HostFileExists\tC:\\\\UP\\\\GAMES.OLD\t0\t=-1",
                                        std::string("HostFileExists\t") + c.probe + "\t0\t=-1"}));
    // Then with the converted file beside the vanished upload.
    own.WriteFile(std::string("C:\\UP\\") + c.newName, "converted");
    FollowConvertedNames();
    EXPECT_STREQ(FileTable.FileName[1], c.newName);
    // Only the name is replaced. The converted file written above has 9 bytes, yet the row keeps
    // the 1234 that AddRow gave it, as its size is not read again.
    EXPECT_EQ(FileTable.FileSize[1], 1234);
    EXPECT_EQ(FileTable.Status[1], StatusAccepted);
  }
}

// The probe count shows where FollowRow stopped: 1 when the upload was found or its name has no
// dot, 2 when the converted path was looked for as well. In the last case both probes ask for the
// same path, GAMES.ZIP.
TEST_F(FollowConvertedNamesTest, RowsAreLeftAloneUnlessTheUploadIsGoneAndItsConversionThere) {
  struct Case {
    const char* name;
    const char* upload;              // the row's name
    std::vector<const char*> files;  // files in C:\UP\ .
    const char* after;               // the row's name afterwards
    std::size_t probes;              // existence tests made
  } cases[] = {
      {"upload still there, converted one too",
       "GAMES.ARJ",
       {"GAMES.ARJ", "GAMES.ZIP"},
       "GAMES.ARJ",
       1},
      {"upload gone, no converted one", "GAMES.ARJ", {}, "GAMES.ARJ", 2},
      {"upload gone, converted one there", "GAMES.ARJ", {"GAMES.ZIP"}, "GAMES.ZIP", 2},
      {"no dot: never probed", "README", {"README.ZIP"}, "README", 1},
      {"several dots: the last one makes the stem", "A.B.ARJ", {"A.B.ZIP", "A.ZIP"}, "A.B.ZIP", 2},
      {"a dot at the end", "GAMES.", {"GAMES.ZIP"}, "GAMES.ZIP", 2},
      {"already the target extension, gone", "GAMES.ZIP", {}, "GAMES.ZIP", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    own.SetWorkingIni();
    for (const char* file : c.files) own.WriteFile(std::string("C:\\UP\\") + file, "x");
    IniSettings.ArchiveConversion = 1;
    ResetFileTable();
    CopyField(UploadDirectory, "C:\\UP\\");
    AddRow(c.upload);
    FollowConvertedNames();
    EXPECT_STREQ(FileTable.FileName[1], c.after);
    EXPECT_EQ(own.CallsNamed("HostFileExists").size(), c.probes);
    // A missing converted file is an ordinary outcome and stays silent; FollowRow logs only when a
    // path or name does not fit.
    EXPECT_TRUE(own.LogLines().empty());
    EXPECT_TRUE(own.Terminal().empty());
  }
}

// Row 1 is rejected and still followed, because the walk does not look at Status. Row 2 has no
// converted file, which must not end the walk before row 3.
TEST_F(FollowConvertedNamesTest, EveryRowIsWalkedWhateverItsStatus) {
  IniSettings.ArchiveConversion = 1;
  AddRow("ONE.ARJ", StatusRejected);
  AddRow("TWO.RAR");
  AddRow("THREE.LZH");
  host.WriteFile("C:\\UP\\ONE.ZIP", "x");
  host.WriteFile("C:\\UP\\THREE.ZIP", "x");
  FollowConvertedNames();
  EXPECT_STREQ(FileTable.FileName[1], "ONE.ZIP");
  EXPECT_STREQ(FileTable.FileName[2], "TWO.RAR");
  EXPECT_STREQ(FileTable.FileName[3], "THREE.ZIP");
}

TEST_F(FollowConvertedNamesTest, EmptyTable_IsLeftUntouched) {
  IniSettings.ArchiveConversion = 1;
  FollowConvertedNames();
  // With no rows the loop from 1 to UploadRowCount() has no turn, so the host is not called at
  // all.
  EXPECT_TRUE(host.Calls().empty());
}

// The value is used as an index into the five extensions, so the range check must come first. -1
// and 5 lie just outside the valid 0..4.
TEST_F(FollowConvertedNamesTest, ConversionOutsideItsRange_ProbesNothing) {
  for (std::int16_t conversion : {-1, 5, 99}) {
    SCOPED_TRACE(conversion);
    IniSettings.ArchiveConversion = conversion;
    ResetFileTable();
    CopyField(UploadDirectory, "C:\\UP\\");
    AddRow("GAMES.ARJ");
    // This is the file that value 0 would find. If an outside value were treated like 0, the row
    // would be renamed to GAMES. and the test would fail.
    host.WriteFile("C:\\UP\\GAMES.", "x");
    FollowConvertedNames();
    EXPECT_STREQ(FileTable.FileName[1], "GAMES.ARJ");
  }
  EXPECT_TRUE(host.CallsNamed("HostFileExists").empty());
}

TEST_F(FollowConvertedNamesTest, PathsBeyondTheirFields_AreRefusedNotCut) {
  const std::string LongDirectory = "C:\\" + std::string(20, 'U') + "\\";  // 24 characters
  struct Case {
    const char* name;
    std::string directory;
    std::string upload;
    std::string converted;  // the converted file, made beside it
    // Tells the stage of the refusal: 0 before any probe, 1 after the upload's probe, 2 after the
    // converted file was found but its name did not fit.
    std::size_t probes;
    const char* logged;
  } cases[] = {
      // 24 + 76 = 100 characters: the full path does not fit its 100 bytes.
      {"full path of 100 characters", LongDirectory, std::string(72, 'N') + ".ARJ",
       std::string(72, 'N') + ".ZIP", 0, "Path of %s too long, no converted name looked for."},
      // 24 + 75 = 99 fits; the probe of 24 + 73 + 1 + 3 = 101 does not.
      {"probe of 101 characters", LongDirectory, std::string(73, 'N') + ".A",
       std::string(73, 'N') + ".ZIP", 1, "Path of %s too long, no converted name looked for."},
      // the probe fits, but the new name of 81 characters does not fit FileName.
      {"converted name of 81 characters", "C:\\U\\", std::string(77, 'N') + ".A",
       std::string(77, 'N') + ".ZIP", 2,
       "Converted name of %s too long, the upload keeps its name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    own.SetWorkingIni();
    IniSettings.ArchiveConversion = 1;
    ResetFileTable();
    // The lengths worked out above hold only if directory and upload are stored whole, so both are
    // asserted before the call.
    ASSERT_TRUE(CopyField(UploadDirectory, c.directory.c_str()));
    AddRow(c.upload);
    ASSERT_STREQ(FileTable.FileName[1], c.upload.c_str());
    // The converted file does exist, so an unchanged name can come only from the length checks,
    // not from a failed search.
    own.WriteFile(c.directory + c.converted, "x");
    FollowConvertedNames();
    EXPECT_STREQ(FileTable.FileName[1], c.upload.c_str());
    EXPECT_EQ(own.CallsNamed("HostFileExists").size(), c.probes);
    std::string expected = c.logged;
    // The host logs the finished text, so the placeholder is filled with the upload's name.
    // Comparing the whole list also proves that one refusal gives exactly one log line.
    expected.replace(expected.find("%s"), 2, c.upload);
    EXPECT_EQ(own.LogLines(), std::vector<std::string>{expected});
  }
}

}  // namespace
