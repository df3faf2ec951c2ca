// archive/extract_commands_test.cpp - each row's archive kind and extraction command.
#include "archive/extract_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_kind.h"
#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "testhost/recording_host.h"

namespace {

// BuildExtractCommands works purely on globals: it reads the settings, the upload directory and
// the file names, and writes kind and command back into the table. The fixture fills all of these,
// so a test needs only to add rows and make the call.
class ExtractCommandsTest : public ::testing::Test {
 protected:
  ExtractCommandsTest() {
    IniSettings = IniSettingsRecord{};
    ResetFileTable();
    // Despite their names, the four program settings hold what is to be run, file name included.
    // JoinCommand copies them in unchanged.
    CopyField(IniSettings.PKUNZIPDirectory, "C:\\BIN\\PKUNZIP.EXE");
    CopyField(IniSettings.ARJDirectory, "C:\\BIN\\ARJ.EXE");
    CopyField(IniSettings.RARDirectory, "C:\\BIN\\RAR.EXE");
    CopyField(IniSettings.LHADirectory, "C:\\BIN\\LHA.EXE");
    CopyField(IniSettings.WorkDirectory, "C:\\WORK\\");
    CopyField(UploadDirectory, "C:\\UP\\");
  }

  static void AddRow(const std::string& name, std::int16_t status = StatusAccepted) {
    ++FileCount;
    CopyField(FileTable.FileName[FileCount], name.c_str());
    FileTable.Status[FileCount] = status;
  }

  RecordingHost host;
};

// The forms differ in more than the program: Zip puts the work directory last and ends without a
// space, while the other three put it before the two description names and end with one. Rar alone
// has no *N.
TEST_F(ExtractCommandsTest, FourCommandForms_ByteForByte) {
  struct Case {
    const char* name;
    std::int16_t kind;
    const char* command;
  } cases[] = {
      {"GAMES.ZIP", Zip,
       "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\GAMES.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\"},
      {"GAMES.ARJ", Arj,
       "*Q *Z *N C:\\BIN\\ARJ.EXE X C:\\UP\\GAMES.ARJ C:\\WORK\\ FILE_ID.DIZ DESC.SDI "},
      {"GAMES.RAR", Rar,
       "*Q *Z C:\\BIN\\RAR.EXE X -c- -ems- -std -dh -y -bw C:\\UP\\GAMES.RAR C:\\WORK\\ "
       "FILE_ID.DIZ DESC.SDI "},
      {"GAMES.LZH", Lzh,
       "*Q *Z *N C:\\BIN\\LHA.EXE E C:\\UP\\GAMES.LZH C:\\WORK\\ FILE_ID.DIZ DESC.SDI "},
      {"README.TXT", None, ""},
      {"GAMES.LHA", None, ""},
      {"games.zip", None, ""},
  };
  for (const Case& c : cases) AddRow(c.name);
  BuildExtractCommands();
  for (int row = 1; row <= FileCount; ++row) {
    // Rows start at 1 and the array at 0; the rows were added in array order, so row 1 belongs to
    // cases[0].
    const Case& c = cases[row - 1];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileTable.ArchiveKind[row], c.kind);
    EXPECT_STREQ(FileTable.ExtractCommand[row], c.command);
  }
  EXPECT_TRUE(host.Calls().empty());  // prints nothing, logs nothing, touches no file
}

TEST_F(ExtractCommandsTest, SettingsArePlacedAsTheyAre) {
  CopyField(IniSettings.PKUNZIPDirectory, "PKUNZIP");  // a bare program name: nothing appended
  CopyField(IniSettings.WorkDirectory, "D:\\TMP\\W\\");
  CopyField(UploadDirectory, "E:\\FILES\\NEW\\");
  AddRow("A.ZIP");
  BuildExtractCommands();
  EXPECT_STREQ(FileTable.ExtractCommand[1],
               "*Q *Z *N PKUNZIP E:\\FILES\\NEW\\A.ZIP FILE_ID.DIZ DESC.SDI D:\\TMP\\W\\");
}

TEST_F(ExtractCommandsTest, EveryRowIsResetFirst_AndRejectedRowsGetCommandsToo) {
  AddRow("GAMES.ZIP", StatusRejected);
  AddRow("NOTES.TXT");
  for (int row = 1; row <= 2; ++row) {
    FileTable.ArchiveKind[row] = Rar;
    // Stale text of 199 characters, with the field's last byte left as it was. Row 2 has no
    // archive kind and is skipped early, so only the reset at the top of the loop can clear its
    // old kind and command.
    std::memset(FileTable.ExtractCommand[row], 'J', sizeof FileTable.ExtractCommand[row] - 1);
  }
  BuildExtractCommands();
  // Copied out of the table, because the second pass below rewrites the field it is compared with.
  const std::string first = FileTable.ExtractCommand[1];
  EXPECT_EQ(FileTable.ArchiveKind[1], Zip);
  EXPECT_EQ(first,
            "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\GAMES.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\");
  EXPECT_EQ(FileTable.ArchiveKind[2], None);
  EXPECT_STREQ(FileTable.ExtractCommand[2], "");
  BuildExtractCommands();  // a second pass gives the same
  EXPECT_EQ(FileTable.ExtractCommand[1], first);
  EXPECT_EQ(FileTable.ArchiveKind[2], None);
}

// FileCount is 0, so row 1 lies beyond the rows in use. Its Arj mark must survive although
// LEFT.ZIP would give Zip if the row were visited.
TEST_F(ExtractCommandsTest, EmptyTable_BuildsNothing) {
  FileTable.ArchiveKind[1] = Arj;
  CopyField(FileTable.FileName[1], "LEFT.ZIP");
  BuildExtractCommands();
  EXPECT_EQ(FileTable.ArchiveKind[1], Arj);
  EXPECT_STREQ(FileTable.ExtractCommand[1], "");
}

// The field has 200 bytes, so 199 characters and the terminator are the most it takes. The cases
// lie on both sides of that limit.
TEST_F(ExtractCommandsTest, CommandBeyond199Characters_IsRefusedNotCut) {
  // The Zip command for C:\UP\X.ZIP with a program setting of 84 characters and a work
  // directory of 9 + k: 9 + 84 + 1 + 6 + 5 + 22 + 9 + k = 136 + k characters.
  struct Case {
    const char* name;
    std::size_t length;
  } cases[] = {
      {"198 characters", 198},
      {"199 characters: the most the field holds", 199},
      {"200 characters", 200},
      {"211 characters", 211},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    ResetFileTable();
    CopyField(UploadDirectory, "C:\\UP\\");
    ASSERT_TRUE(CopyField(IniSettings.PKUNZIPDirectory, ("C:\\" + std::string(81, 'P')).c_str()));
    // Gives 8 + k + 1 characters. For a length of 199, k is 63 and the work directory has 72
    // characters, making 136 + 63 = 199 for the command.
    ASSERT_TRUE(CopyField(IniSettings.WorkDirectory,
                          ("C:\\WORK\\" + std::string(c.length - 136, 'W') + "\\").c_str()));
    AddRow("X.ZIP");
    // Even with the longest work directory, 84 characters, this row's command has 9 + 14 + 3 + 6 +
    // 5 + 1 + 84 + 22 = 144 characters and fits.
    AddRow("Y.ARJ");  // a shorter command beside it is built as usual
    // Here the whole field is filled, terminator included, so a correct length or an empty string
    // afterwards must come from the build itself.
    std::memset(FileTable.ExtractCommand[1], 'J', sizeof FileTable.ExtractCommand[1]);
    BuildExtractCommands();
    if (c.length <= 199) {
      EXPECT_EQ(FileTable.ArchiveKind[1], Zip);
      EXPECT_EQ(std::strlen(FileTable.ExtractCommand[1]), c.length);
      EXPECT_TRUE(own.LogLines().empty());
    } else {
      // The kind is stored only after the command was joined, so a refused row keeps the None from
      // its reset and never has a kind without a command.
      EXPECT_EQ(FileTable.ArchiveKind[1], None);
      EXPECT_STREQ(FileTable.ExtractCommand[1], "");
      EXPECT_EQ(own.LogLines(),
                std::vector<std::string>{"Command for X.ZIP too long, no description search."});
    }
    // A refusal moves on to the next row instead of ending the loop, so row 2 is built in each
    // case.
    EXPECT_EQ(FileTable.ArchiveKind[2], Arj);
    EXPECT_NE(FileTable.ExtractCommand[2][0], '\0');
  }
}

}  // namespace
