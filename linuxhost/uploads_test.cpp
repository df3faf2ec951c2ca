// linuxhost/uploads_test.cpp - uploads of the command line: refusals, the drive, the list.
#include "linuxhost/uploads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/scratch.h"

namespace {

using testsupport::ScratchDirectory;
using testsupport::WriteFile;

class Uploads : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(scratch.Path("C/UP"));
    testsupport::MakeDirs(scratch.Path("C/PB"));
    testsupport::MakeDirs(scratch.Path("outside"));
    WriteFile(scratch.Path("C/UP/GAMES.ZIP"), std::string(1234, 'g'));
    WriteFile(scratch.Path("C/UP/NOTE.TXT"), "note");
    WriteFile(scratch.Path("outside/A.ZIP"), "a");
    WriteFile(scratch.Path("outside/B ZIP"), "b");
    drives.Map('C', scratch.Path("C"));
  }
  ScratchDirectory scratch;
  DriveMap drives;
};

TEST_F(Uploads, OnADriveTheyKeepItsPath) {
  const UploadsPlan plan = PlanUploads(
      {scratch.Path("C/UP/GAMES.ZIP"), scratch.Path("C/UP/../UP/NOTE.TXT")}, drives, "C");
  ASSERT_EQ(plan.error, "");
  EXPECT_EQ(plan.newDrive, 0);
  EXPECT_EQ(plan.dosDirectory, "C:\\UP\\");
  EXPECT_EQ(UploadListText(plan), "U 1 C:\\UP\\GAMES.ZIP 1234\r\nU 2 C:\\UP\\NOTE.TXT 4\r\n");
}

// Outside every drive the directory gets a drive of its own: U:, else the first free letter
// from D: that no drive maps and no setting names.
TEST_F(Uploads, OutsideEveryDriveTheyGetAFreeLetter) {
  struct Row {
    const char* name;
    std::vector<char> mapped;
    std::string named;
    char letter;
  };
  const Row rows[] = {
      {"U: is free", {}, "CT", 'U'},
      {"U: mapped", {'U'}, "CT", 'D'},
      {"U: named by a setting, D: mapped", {'D'}, "CU", 'E'},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DriveMap map = drives;
    for (char letter : row.mapped) map.Map(letter, scratch.Path("C/PB"));
    const UploadsPlan plan = PlanUploads({scratch.Path("outside/A.ZIP")}, map, row.named);
    ASSERT_EQ(plan.error, "");
    EXPECT_EQ(plan.newDrive, row.letter);
    EXPECT_EQ(plan.directory, scratch.Path("outside"));
    EXPECT_EQ(plan.dosDirectory, std::string(1, row.letter) + ":\\");
    EXPECT_EQ(UploadListText(plan), std::string("U 1 ") + row.letter + ":\\A.ZIP 1\r\n");
  }
  // A directory on a drive whose DOS path would hold a blank gets a letter of its own too.
  testsupport::MakeDirs(scratch.Path("C/MY UP"));
  WriteFile(scratch.Path("C/MY UP/X.ZIP"), "x");
  const UploadsPlan blank = PlanUploads({scratch.Path("C/MY UP/X.ZIP")}, drives, "");
  ASSERT_EQ(blank.error, "");
  EXPECT_EQ(blank.dosDirectory, "U:\\");
}

TEST_F(Uploads, RefusedWithAReason) {
  symlink(scratch.Path("C/UP/GAMES.ZIP").c_str(), scratch.Path("C/UP/LINK.ZIP").c_str());
  WriteFile(scratch.Path("C/UP/" + std::string(80, 'N')), "long");
  WriteFile(scratch.Path("C/UP/" + std::string(79, 'N')), "fits");
  WriteFile(scratch.Path("C/UP/BELL\x07.ZIP"), "ctl");
  WriteFile(scratch.Path("C/UP/A\\B.ZIP"), "bs");
  std::vector<std::string> hundred(100, scratch.Path("C/UP/GAMES.ZIP"));
  struct Row {
    const char* name;
    std::vector<std::string> paths;
    const char* mentions;
  };
  const Row rows[] = {
      {"missing file", {scratch.Path("C/UP/GONE.ZIP")}, "GONE.ZIP"},
      {"a directory", {scratch.Path("C/UP")}, "not a regular file"},
      {"a device", {"/dev/null"}, "not a regular file"},
      {"a symbolic link", {scratch.Path("C/UP/LINK.ZIP")}, "symbolic link"},
      {"two directories",
       {scratch.Path("C/UP/GAMES.ZIP"), scratch.Path("outside/A.ZIP")},
       "different directories"},
      {"the same upload twice",
       {scratch.Path("C/UP/GAMES.ZIP"), scratch.Path("C/UP/./GAMES.ZIP")},
       "twice"},
      {"a name of 80 characters", {scratch.Path("C/UP/" + std::string(80, 'N'))}, "79"},
      {"a blank in the name", {scratch.Path("outside/B ZIP")}, "blank"},
      {"a control byte in the name", {scratch.Path("C/UP/BELL\x07.ZIP")}, "control"},
      {"a backslash in the name", {scratch.Path("C/UP/A\\B.ZIP")}, "backslash"},
      {"more than 99", hundred, "99"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UploadsPlan plan = PlanUploads(row.paths, drives, "");
    EXPECT_NE(plan.error.find(row.mentions), std::string::npos) << plan.error;
  }
  EXPECT_EQ(PlanUploads({scratch.Path("C/UP/" + std::string(79, 'N'))}, drives, "").error, "")
      << "79 characters fit";
}

TEST_F(Uploads, TheListIsWrittenOnceAndNeverOverAWaitingOne) {
  std::string error;
  EXPECT_EQ(WriteUploadList("C:\\PB\\VORTANEX.LOG", drives, "U 1 C:\\UP\\A 1\r\n", error), 0)
      << error;
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("C/PB/VORTANEX.LOG")), "U 1 C:\\UP\\A 1\r\n");
  EXPECT_EQ(WriteUploadList("C:\\PB\\VORTANEX.LOG", drives, "other", error), 2);
  EXPECT_NE(error.find("already waiting"), std::string::npos) << error;
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("C/PB/VORTANEX.LOG")), "U 1 C:\\UP\\A 1\r\n");
  // A list of another spelling is the same list to the board.
  unlink(scratch.Path("C/PB/VORTANEX.LOG").c_str());
  WriteFile(scratch.Path("C/PB/vortanex.log"), "theirs");
  EXPECT_EQ(WriteUploadList("C:\\PB\\VORTANEX.LOG", drives, "mine", error), 2);
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("C/PB/vortanex.log")), "theirs");
  EXPECT_EQ(WriteUploadList("X:\\PB\\VORTANEX.LOG", drives, "mine", error), 3);
  EXPECT_EQ(WriteUploadList("C:\\NOPE\\VORTANEX.LOG", drives, "mine", error), 3);
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("C/PB/vortanex.log")), "theirs");
  EXPECT_FALSE(testsupport::PathExists(scratch.Path("C/PB/VORTANEX.LOG"))) << "no second list";
}

}  // namespace
