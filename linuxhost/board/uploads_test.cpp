// linuxhost/board/uploads_test.cpp - uploads of the command line: refusals, the drive, the list.
#include "linuxhost/board/uploads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "linuxhost/batches/batch_claim.h"
#include "linuxhost/files/journal.h"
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

// The plug-in's paths hold the upload directory too: the files list's (directory and
// FilesBBSName) in 79 characters, an upload's (directory and name) in 99. A directory on a
// drive whose paths would not fit is mapped to a drive of its own.
TEST_F(Uploads, ADirectoryWhosePathsWouldNotFitGetsADriveOfItsOwn) {
  struct Row {
    std::size_t directoryCharacters;  // "C:\" and the rest, the closing '\' included
    std::size_t nameCharacters;
    bool ownDrive;
  };
  const Row rows[] = {
      {70, 8, false},  // 70 + FILES.BBS = 79
      {71, 8, true},  {78, 8, true}, {84, 8, true},
      {85, 8, true},  {86, 8, true}, {20, 79, false},  // 20 + 79 = 99
      {21, 79, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("directory of " + std::to_string(row.directoryCharacters) + ", name of " +
                 std::to_string(row.nameCharacters));
    // "C:\" + one component of the rest without its '\'.
    const std::string component(row.directoryCharacters - 4, 'D');
    const std::string name = std::string(row.nameCharacters - 4, 'N') + ".ZIP";
    testsupport::MakeDirs(scratch.Path("C/" + component));
    WriteFile(scratch.Path("C/" + component + "/" + name), "z");
    const UploadsPlan plan =
        PlanUploads({scratch.Path("C/" + component + "/" + name)}, drives, "", "FILES.BBS");
    ASSERT_EQ(plan.error, "");
    if (row.ownDrive) {
      EXPECT_EQ(plan.newDrive, 'U');
      EXPECT_EQ(plan.dosDirectory, "U:\\");
    } else {
      EXPECT_EQ(plan.newDrive, 0);
      EXPECT_EQ(plan.dosDirectory, "C:\\" + component + "\\");
      EXPECT_EQ(plan.dosDirectory.size(), row.directoryCharacters);
    }
  }
}

// The list of the command line goes straight into a journal of the run's own: the rename of
// the journal into place is the claim. A list the board left in SystemDirectory is not
// touched, and nothing of the run is left once the batch is dropped.
TEST_F(Uploads, TheListGoesIntoTheRunsOwnJournalAWaitingListUntouched) {
  WriteFile(scratch.Path("C/PB/VORTANEX.LOG"), "1 x C:\\UP\\THEIRS.ZIP 5\r\n");
  const std::string journals = scratch.Path("C/PB/.vortanex-journal");
  const std::string list = "U 1 C:\\UP\\GAMES.ZIP 1234\r\n";
  std::string error;
  ASSERT_EQ(ClaimCommandLineBatch(drives, "C:\\PB\\", list, "Jane Caller", 2400, 0, error), 0)
      << error;
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("C/PB/VORTANEX.LOG")),
            "1 x C:\\UP\\THEIRS.ZIP 5\r\n");
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(journals))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  const std::string run = names[0].substr(0, names[0].find('.'));
  EXPECT_EQ(names[0], run + ".jnl");
  EXPECT_EQ(names[1], run + ".list");
  EXPECT_EQ(testsupport::ReadFile(journals + "/" + run + ".list"), list);
  for (const char* suffix : {".jnl", ".list"}) {
    struct stat info {};
    ASSERT_EQ(::stat((journals + "/" + run + suffix).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << suffix;
  }
  const JournalContents contents =
      ParseJournal(testsupport::ReadFile(journals + "/" + run + ".jnl"));
  EXPECT_TRUE(contents.readable);
  EXPECT_EQ(contents.damage + contents.lostTail, "");
  EXPECT_EQ(contents.callerName, "Jane Caller");
  EXPECT_EQ(contents.callerSpeed, 2400);
  ASSERT_TRUE(contents.list && contents.drives);
  EXPECT_EQ(*contents.list, list);
  ASSERT_EQ(contents.drives->size(), 1u);
  EXPECT_EQ(contents.drives->front().native, scratch.Path("C"));

  DropCommandLineBatch();
  EXPECT_FALSE(testsupport::PathExists(journals));
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("C/PB/VORTANEX.LOG")),
            "1 x C:\\UP\\THEIRS.ZIP 5\r\n");
  EXPECT_EQ(ClaimCommandLineBatch(drives, "X:\\PB\\", list, "Jane", 0, 0, error), 3);
  EXPECT_NE(error.find("no mapped drive"), std::string::npos) << error;
}

// The list of the command line is the host's own: whatever way the run ends before the
// plug-in read it, nothing of it is left for a later run to take for a cut batch (which it
// would run again as this caller). A list the board left in SystemDirectory stays as it was.
TEST_F(Uploads, ACommandLineListThePlugInNeverReadIsTakenBack) {
  struct Row {
    const char* name;
    bool started;   // StartBatch ran (the host started the plug-in's run)
    bool finished;  // FinishBatch ran (the plug-in's run ended)
    bool dropped;   // DropCommandLineBatch ran (the run's own end)
  };
  const Row rows[] = {
      {"the host never started", false, false, true},
      {"the plug-in's run ended before it read the list", true, true, false},
      {"the run ended after the plug-in's start", true, false, true},
      {"both ends", true, true, true},
  };
  const std::string journals = scratch.Path("C/PB/.vortanex-journal");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(scratch.Path("C/PB/VORTANEX.LOG"), "1 x C:\\UP\\THEIRS.ZIP 5\r\n");
    std::string error;
    ASSERT_EQ(ClaimCommandLineBatch(drives, "C:\\PB\\", "U 1 C:\\UP\\GAMES.ZIP 1234\r\n",
                                    "Jane Caller", 2400, 0, error),
              0)
        << error;
    ASSERT_TRUE(testsupport::PathExists(journals));
    if (row.started) StartBatch();
    if (row.finished) FinishBatch();
    if (row.dropped) DropCommandLineBatch();
    EXPECT_FALSE(testsupport::PathExists(journals)) << "a journal, or its list, is left";
    EXPECT_EQ(testsupport::ReadFile(scratch.Path("C/PB/VORTANEX.LOG")),
              "1 x C:\\UP\\THEIRS.ZIP 5\r\n");
  }
}

}  // namespace
