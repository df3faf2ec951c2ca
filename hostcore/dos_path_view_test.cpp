// hostcore/dos_path_view_test.cpp - a DOS directory served from another native directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "hostcore/dos_path.h"
#include "testsupport/scratch.h"

namespace {

using testsupport::ScratchDirectory;

// C: is the board with its shared WORK; C:\WORK\ is served from C/WORK/.run (a private view).
class DosPathViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Write("C/WORK/FILE_ID.DIZ", "shared");
    scratch_.Write("C/WORK/.run/Own.Diz", "own");
    scratch_.Write("C/WORKS/X", "x");
    scratch_.Write("C/PB/X", "x");
    scratch_.Write("D/WORK/X", "x");
    ASSERT_TRUE(drives_.Map('C', scratch_ / "C"));
    ASSERT_TRUE(drives_.Map('D', scratch_ / "D"));
    root_ = std::filesystem::canonical(scratch_ / "C").string();
    view_ = root_ + "/WORK/.run";
    ASSERT_TRUE(drives_.MapView("C:\\WORK\\", view_));
  }

  ScratchDirectory scratch_;
  DriveMap drives_;
  std::string root_;
  std::string view_;
};

TEST_F(DosPathViewTest, PathsInTheViewResolveBelowItsDirectory) {
  const std::string d = std::filesystem::canonical(scratch_ / "D").string();
  struct Case {
    const char* name;
    const char* dos;
    std::optional<std::string> expected;
    bool inView;
  } cases[] = {
      {"a file of the view", "C:\\WORK\\FILE_ID.DIZ", view_ + "/FILE_ID.DIZ", true},
      {"case-blind, in the view's own spelling", "c:/work/OWN.DIZ", view_ + "/Own.Diz", true},
      {"the view's directory itself", "C:\\WORK", view_, true},
      {"with a trailing backslash", "C:\\WORK\\", view_, true},
      {"no drive letter: the first drive", "\\WORK\\NEW.TXT", view_ + "/NEW.TXT", true},
      {"'..' inside the view", "C:\\WORK\\SUB\\..\\A.TXT", view_ + "/A.TXT", true},
      {"'..' out of the view", "C:\\WORK\\..\\PB\\X", root_ + "/PB/X", false},
      {"a longer name is another directory", "C:\\WORKS\\X", root_ + "/WORKS/X", false},
      {"another drive", "D:\\WORK\\X", d + "/WORK/X", false},
      {"the drive's root", "C:\\", root_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drives_.Resolve(c.dos), c.expected);
    EXPECT_EQ(drives_.InView(c.dos), c.inView);
  }
}

// A link in the view that leads out of it (to the shared work directory) is refused.
TEST_F(DosPathViewTest, LinksMustStayInsideTheView) {
  ASSERT_EQ(symlink((root_ + "/WORK/FILE_ID.DIZ").c_str(), (view_ + "/LINK.DIZ").c_str()), 0);
  ASSERT_EQ(symlink((view_ + "/Own.Diz").c_str(), (view_ + "/INNER.DIZ").c_str()), 0);
  EXPECT_EQ(drives_.Resolve("C:\\WORK\\LINK.DIZ"), std::nullopt);
  EXPECT_EQ(drives_.Resolve("C:\\WORK\\INNER.DIZ"), view_ + "/Own.Diz");
}

TEST_F(DosPathViewTest, ToDosGivesViewPathsBackUnderTheDosDirectory) {
  EXPECT_EQ(drives_.ToDos(view_ + "/FILE_ID.DIZ"), "C:\\WORK\\FILE_ID.DIZ");
  EXPECT_EQ(drives_.ToDos(view_), "C:\\WORK");
  EXPECT_EQ(drives_.ToDos(root_ + "/PB/X"), "C:\\PB\\X");
}

TEST_F(DosPathViewTest, NoViewOfARootOrAnUnmappedDriveAndClearViewEndsIt) {
  DriveMap other = drives_;
  EXPECT_FALSE(other.MapView("C:\\", view_));
  EXPECT_FALSE(other.MapView("C:\\..", view_));
  EXPECT_FALSE(other.MapView("Z:\\WORK\\", view_));
  EXPECT_FALSE(other.MapView("C:\\WORK\\", ""));
  EXPECT_EQ(other.Resolve("C:\\WORK\\FILE_ID.DIZ"), view_ + "/FILE_ID.DIZ") << "kept as it was";
  other.ClearView();
  EXPECT_EQ(other.Resolve("C:\\WORK\\FILE_ID.DIZ"), root_ + "/WORK/FILE_ID.DIZ");
  EXPECT_FALSE(other.InView("C:\\WORK\\FILE_ID.DIZ"));
}

}  // namespace
