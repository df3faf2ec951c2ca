// hostcore/dos_path_test.cpp - tests of the drive map: drives, separators, '..', case, links.
#include "hostcore/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testsupport/scratch.h"

namespace {

using testsupport::ScratchDirectory;

// A board on C: with WORK/Files.Bbs, UP/ and a file in two spellings.
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Write("C/WORK/Files.Bbs", "x");
    scratch_.MakeDirectory("C/UP");
    scratch_.Write("C/TWIN/a.txt", "lower");
    scratch_.Write("C/TWIN/A.TXT", "upper");
    scratch_.Write("OUTSIDE/secret", "s");
    ASSERT_TRUE(drives_.Map('C', scratch_ / "C"));
    root_ = std::filesystem::canonical(scratch_ / "C").string();
  }

  ScratchDirectory scratch_;
  DriveMap drives_;
  std::string root_;
};

TEST_F(DosPathTest, Resolve_FindsComponentsCaseBlindAndKeepsNewSpellings) {
  struct Case {
    const char* name;
    const char* dos;
    const char* expected;  // relative to C:'s directory
  } cases[] = {
      {"exact spelling", "C:\\WORK\\Files.Bbs", "/WORK/Files.Bbs"},
      {"other case, existing file", "C:\\work\\FILES.BBS", "/WORK/Files.Bbs"},
      {"lower-case drive and slashes", "c:/work/files.bbs", "/WORK/Files.Bbs"},
      {"new file keeps its spelling", "C:\\work\\New.Txt", "/WORK/New.Txt"},
      {"missing directory keeps the rest's spelling", "C:\\NoDir\\Sub\\f.TXT", "/NoDir/Sub/f.TXT"},
      {"as written wins over another case", "C:\\TWIN\\a.txt", "/TWIN/a.txt"},
      {"several case matches: lowest byte order", "C:\\TWIN\\A.txt", "/TWIN/A.TXT"},
      {"trailing backslash of a directory", "C:\\WORK\\", "/WORK"},
      {"drive alone", "C:", ""},
      {"drive root", "C:\\", ""},
      {"drive-relative starts at the root", "C:work\\files.bbs", "/WORK/Files.Bbs"},
      {"doubled separators", "C:\\\\WORK//Files.Bbs", "/WORK/Files.Bbs"},
      {"dot components", "C:\\.\\WORK\\.\\Files.Bbs", "/WORK/Files.Bbs"},
      {"dot-dot inside the drive", "C:\\UP\\..\\WORK\\Files.Bbs", "/WORK/Files.Bbs"},
      {"dot-dot through a missing directory", "C:\\NONE\\..\\UP", "/UP"},
      {"mixed separators with dot-dot", "C:\\WORK/..\\UP/", "/UP"},
      {"dot-dot back to the root", "C:/UP/..", ""},
      {"high bytes kept", "C:\\UP\\\x8E\xFE.TXT", "/UP/\x8E\xFE.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drives_.Resolve(c.dos), root_ + c.expected);
  }
}

TEST_F(DosPathTest, Resolve_DotDotStopsAtTheDrivesDirectory) {
  struct Case {
    const char* name;
    const char* dos;
    const char* expected;  // relative to C:'s directory
  } cases[] = {
      {"straight up from the root", "C:\\..\\..\\etc\\passwd", "/etc/passwd"},
      {"no drive letter", "..\\x", "/x"},
      {"one level too many", "C:/A/../../B", "/B"},
      {"out and back to a name beside the drive", "C:\\WORK\\..\\..\\OUTSIDE\\secret",
       "/OUTSIDE/secret"},
      {"drive-relative", "C:..", ""},
      {"root's parent", "C:\\..", ""},
      {"mixed separators", "\\../OUTSIDE", "/OUTSIDE"},
      {"mixed separators, deeper", "C:\\UP/..\\../OUTSIDE/secret", "/OUTSIDE/secret"},
      {"dot then dot-dot", "C:\\.\\..", ""},
      {"many levels", "C:\\..\\..\\..\\..\\..\\..\\..\\..\\WORK\\files.bbs", "/WORK/Files.Bbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = drives_.Resolve(c.dos);
    EXPECT_EQ(got, root_ + c.expected);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->compare(0, root_.size(), root_), 0);  // never above the drive
  }
}

TEST_F(DosPathTest, Resolve_RefusesEmptyNulAndUnmappedDrives) {
  EXPECT_EQ(drives_.Resolve(""), std::nullopt);
  EXPECT_EQ(drives_.Resolve(std::string_view("C:\\WORK\0\\x", 10)), std::nullopt);
  EXPECT_EQ(drives_.Resolve("D:\\WORK\\Files.Bbs"), std::nullopt);
  EXPECT_EQ(drives_.Resolve("z:x"), std::nullopt);
  DriveMap none;
  EXPECT_EQ(none.Resolve("\\WORK"), std::nullopt);  // no drive to take it on
  EXPECT_EQ(none.FirstDrive(), 0);
}

TEST_F(DosPathTest, Resolve_PathWithoutDriveTakesTheFirstMappedDrive) {
  scratch_.Write("D/ONLY.TXT", "d");
  DriveMap map;
  ASSERT_TRUE(map.Map('d', scratch_ / "D"));
  ASSERT_TRUE(map.Map('C', scratch_ / "C"));
  EXPECT_EQ(map.FirstDrive(), 'D');
  const std::string d = std::filesystem::canonical(scratch_ / "D").string();
  EXPECT_EQ(map.Resolve("\\only.txt"), d + "/ONLY.TXT");
  EXPECT_EQ(map.Resolve("only.txt"), d + "/ONLY.TXT");
  EXPECT_EQ(map.Resolve("C:\\WORK"), root_ + "/WORK");
}

TEST_F(DosPathTest, Map_TakesLettersInEitherCaseAndLaterMappingReplaces) {
  DriveMap map;
  EXPECT_FALSE(map.Map('1', "/tmp"));
  EXPECT_FALSE(map.Map(':', "/tmp"));
  EXPECT_FALSE(map.Map('D', "")) << "an unknown directory would make the drive the root";
  EXPECT_EQ(map.Root('D'), std::nullopt);
  EXPECT_EQ(map.Resolve("D:\\ETC"), std::nullopt);
  EXPECT_EQ(map.FirstDrive(), 0) << "a refused drive is not mapped";
  EXPECT_TRUE(map.Map('c', "/first/"));
  EXPECT_TRUE(map.Map('T', "/tools"));
  EXPECT_EQ(map.Root('C'), "/first");  // a trailing slash is dropped
  EXPECT_TRUE(map.Map('C', "/second"));
  EXPECT_EQ(map.Root('c'), "/second");
  EXPECT_EQ(map.FirstDrive(), 'C');  // the replaced drive keeps its place
  EXPECT_EQ(map.Root('X'), std::nullopt);
}

TEST_F(DosPathTest, Resolve_LinksLeadingOutOfTheDriveAreRefused) {
  ASSERT_EQ(symlink((scratch_ / "OUTSIDE").c_str(), (scratch_ / "C/OUTDIR").c_str()), 0);
  ASSERT_EQ(symlink((scratch_ / "OUTSIDE/secret").c_str(), (scratch_ / "C/OUTFILE").c_str()), 0);
  ASSERT_EQ(symlink("../OUTSIDE", (scratch_ / "C/RELOUT").c_str()), 0);
  ASSERT_EQ(symlink((scratch_ / "OUTSIDE/not-yet").c_str(), (scratch_ / "C/DANGLING").c_str()), 0);
  ASSERT_EQ(symlink("/", (scratch_ / "C/SLASH").c_str()), 0);
  ASSERT_EQ(symlink((scratch_ / "C/WORK").c_str(), (scratch_ / "C/INWORK").c_str()), 0);
  ASSERT_EQ(symlink("WORK/Files.Bbs", (scratch_ / "C/INFILE").c_str()), 0);
  struct Case {
    const char* name;
    const char* dos;
    std::optional<std::string> expected;
  } cases[] = {
      {"directory link out", "C:\\OUTDIR\\secret", std::nullopt},
      {"directory link out, other case", "C:\\outdir\\SECRET", std::nullopt},
      {"file link out", "C:\\OUTFILE", std::nullopt},
      {"relative link out", "C:\\RELOUT\\secret", std::nullopt},
      {"dangling link out (would create outside)", "C:\\DANGLING", std::nullopt},
      {"link to /", "C:\\SLASH\\etc\\passwd", std::nullopt},
      {"directory link inside", "C:\\INWORK\\files.bbs", root_ + "/WORK/Files.Bbs"},
      {"file link inside", "C:\\infile", root_ + "/WORK/Files.Bbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drives_.Resolve(c.dos), c.expected);
  }
}

TEST_F(DosPathTest, Resolve_DriveDirectoryReachedThroughALinkStillWorks) {
  ASSERT_EQ(symlink((scratch_ / "C").c_str(), (scratch_ / "CLINK").c_str()), 0);
  DriveMap map;
  map.Map('C', scratch_ / "CLINK");
  EXPECT_EQ(map.Resolve("C:\\work\\files.bbs"), root_ + "/WORK/Files.Bbs");
  EXPECT_EQ(map.ToDos(scratch_ / "CLINK/WORK/Files.Bbs"), "C:\\WORK\\Files.Bbs");
  EXPECT_EQ(map.ToDos(root_ + "/WORK/Files.Bbs"), "C:\\WORK\\Files.Bbs");
}

TEST_F(DosPathTest, ToDos_GivesDosPathsOnlyInsideADrive) {
  struct Case {
    const char* name;
    std::string native;
    std::optional<std::string> expected;
  } cases[] = {
      {"file inside", scratch_ / "C/WORK/Files.Bbs", "C:\\WORK\\Files.Bbs"},
      {"the drive's directory", scratch_ / "C", "C:\\"},
      {"directory with trailing slash", scratch_ / "C/UP/", "C:\\UP"},
      {"outside", scratch_ / "OUTSIDE/secret", std::nullopt},
      {"a sibling sharing the prefix", scratch_ / "CX/file", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drives_.ToDos(c.native), c.expected);
  }
}

}  // namespace
