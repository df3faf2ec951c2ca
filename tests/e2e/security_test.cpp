// tests/e2e/security_test.cpp - outside input that must never change what a command or a path does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// ---------------------------------------------------------------- security

// A name full of shell syntax reaches the archiver as one literal argument; nothing runs.
TEST_F(E2e, Security_ShellMetacharactersInNameStayOneLiteralArgument) {
  const std::string name = "G;touch${IFS}PWN1|$(touch${IFS}PWN2)&`touch${IFS}PWN3`>PWN4<x'\"*?.ZIP";
  board.WriteIni(Board::GoodIni());
  board.AddUpload(name, "PK");
  board.SetDiz(name, "Tricky\r\n");
  board.WriteUploadList({{name, "100"}});
  std::string cwd = board.Container() + "/cwd";
  MakeDirs(cwd);
  RunSpec spec;
  spec.args = board.Options();
  spec.cwd = cwd;

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  std::vector<std::vector<std::string>> expected = {
      {board.Path("FILES/UPLOADS/" + name), "FILE_ID.DIZ", "DESC.SDI", board.Path("WORK/")}};
  EXPECT_EQ(SharedWork(board.ArchiverStarts()), expected);
  EXPECT_EQ(ReadFile(board.FilesListPath()), Entry(name, {"Tricky"}, kUploaderLine));
  EXPECT_EQ(TreeListing(cwd), "") << "nothing ran in the working directory";
  // A shell would have made files named PWN1 to PWN4 (touch, the > redirection).
  const std::string listing = "\n" + TreeListing(board.Container());
  for (const char* made : {"PWN1 ", "PWN2 ", "PWN3 ", "PWN4 "}) {
    EXPECT_EQ(listing.find(std::string("\n") + made), std::string::npos) << listing;
    EXPECT_EQ(listing.find(std::string("/") + made), std::string::npos) << listing;
  }
  EXPECT_FALSE(PathExists("/tmp/PWN1") || PathExists("/tmp/PWN2") || PathExists("/tmp/PWN3"));
}

// An archiver that leaves a link pointing off the drive in the work directory: the host
// reads nothing through it, so the caller is asked for the description, and the link, a
// description file in the work directory, is removed without touching its target.
TEST_F(E2e, Security_LinkOffTheDriveIsNotReadAndIsRemoved) {
  const std::string secret = board.Container() + "/secret.txt";
  WriteFile(secret, "SECRET BESIDE THE DRIVE\r\n");
  board.WriteIni(Board::GoodIni());
  board.AddUpload("EVIL.ZIP", "PK");
  board.SetAction("EVIL.ZIP", "ln -s '" + secret + "' \"${out}FILE_ID.DIZ\"; ln -s '" + secret +
                                  "' \"${out}DESC.SDI\"");
  board.WriteUploadList({{"EVIL.ZIP", "5"}});

  RunResult r = Run({}, "Typed instead\r\n\r\n\r");

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(board.FilesListPath()), Entry("EVIL.ZIP", {"Typed instead"}, kUploaderLine));
  EXPECT_EQ(ReadFile(secret), "SECRET BESIDE THE DRIVE\r\n");
  EXPECT_EQ(TreeListing(board.Path("WORK")), "") << "the description files are deleted";
}

// Paths that climb with ".." stay on the drive: canaries beside the drive are untouched.
TEST_F(E2e, Security_DotDotNeverLeavesTheDrive) {
  struct Row {
    const char* name;
    IniKeys ini;
    std::string listDirectory;  // DOS directory written in the upload list
    std::string uploadNative;   // where the upload lies on the drive
    std::string filesList;      // where the files list is written on the drive
    std::string workNative;     // the work directory the archiver is given
  };
  const Row rows[] = {
      {"WorkDirectory above the root",
       Board::With(Board::GoodIni(), "WorkDirectory", "C:\\..\\..\\"), "C:\\FILES\\UPLOADS\\",
       "FILES/UPLOADS/GAMES.ZIP", "FILES/UPLOADS/FILES.BBS", ""},
      {"SystemDirectory climbing back in",
       Board::With(Board::GoodIni(), "SystemDirectory", "C:\\..\\..\\..\\PB\\"),
       "C:\\FILES\\UPLOADS\\", "FILES/UPLOADS/GAMES.ZIP", "FILES/UPLOADS/FILES.BBS", "WORK/"},
      {"FilesBBSName climbing", Board::With(Board::GoodIni(), "FilesBBSName", "..\\..\\..\\F.B"),
       "C:\\FILES\\UPLOADS\\", "FILES/UPLOADS/GAMES.ZIP", "F.B", "WORK/"},
      {"upload directory climbing", Board::GoodIni(), "C:\\..\\..\\..\\OUT\\", "OUT/GAMES.ZIP",
       "OUT/FILES.BBS", "WORK/"},
      {"forward slashes climbing", Board::GoodIni(), "C:\\FILES\\../../../OUT\\", "OUT/GAMES.ZIP",
       "OUT/FILES.BBS", "WORK/"},
      {"archiver path climbing",
       Board::With(Board::GoodIni(), "PKUNZIPDirectory", "C:\\..\\..\\BIN\\PKUNZIP.EXE"),
       "C:\\FILES\\UPLOADS\\", "FILES/UPLOADS/GAMES.ZIP", "FILES/UPLOADS/FILES.BBS", "WORK/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(row.ini);
    b.Write("PB/PROBOARD.LOG", "");
    b.Write(row.uploadNative, "PK");
    b.SetDiz("GAMES.ZIP", "Stays on the drive\r\n");
    b.Write("PB/VORTANEX.LOG", "1 Sysop " + row.listDirectory + "GAMES.ZIP 100\r\n");
    // Beside the drive: files a climbing path would reach.
    const std::string c = b.Container();
    WriteFile(c + "/FILE_ID.DIZ", "outside diz\r\n");
    WriteFile(c + "/DESC.SDI", "outside sdi\r\n");
    WriteFile(c + "/F.B", "outside list\r\n");
    WriteFile(c + "/PB/VORTANEX.LOG", "1 Sysop C:\\OUT\\EVIL.ZIP 1\r\n");
    WriteFile(c + "/OUT/GAMES.ZIP", "outside upload");
    WriteFile(c + "/OUT/FILES.BBS", "outside list\r\n");
    WriteFile(c + "/BIN/PKUNZIP.EXE", "#!/bin/sh\ntouch \"" + c + "/OUTSIDE-RAN\"\n", 0755);
    std::string outsideBefore;
    for (const char* p : {"/FILE_ID.DIZ", "/DESC.SDI", "/F.B", "/PB", "/OUT", "/BIN"}) {
      outsideBefore += TreeListing(c + p) + ReadFile(c + p) + "|";
    }

    RunSpec spec;
    spec.args = b.Options();
    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    std::string outsideAfter;
    for (const char* p : {"/FILE_ID.DIZ", "/DESC.SDI", "/F.B", "/PB", "/OUT", "/BIN"}) {
      outsideAfter += TreeListing(c + p) + ReadFile(c + p) + "|";
    }
    EXPECT_EQ(outsideAfter, outsideBefore);
    EXPECT_FALSE(PathExists(c + "/OUTSIDE-RAN"));
    EXPECT_EQ(ReadFile(b.Path(row.filesList)),
              Entry("GAMES.ZIP", {"Stays on the drive"}, kUploaderLine));
    auto starts = SharedWork(b.ArchiverStarts());
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(starts[0].size(), 4u);
    EXPECT_EQ(starts[0][0], b.Path(row.uploadNative));
    EXPECT_EQ(starts[0][3], b.Root() + "/" + row.workNative);
    for (const auto& [dir, file] :
         {std::pair{"", "FILE_ID.DIZ"}, std::pair{"WORK/", "FILE_ID.DIZ"}}) {
      EXPECT_FALSE(b.Exists(std::string(dir) + file)) << "extracted files are deleted";
    }
  }
}

}  // namespace
}  // namespace e2e
