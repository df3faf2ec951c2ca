// linuxhost/state/work_view_test.cpp - each run's own work directory: made, served, removed.
#include "linuxhost/state/work_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/scratch.h"

// Exercises the private work view on a scratch tree mapped as drive C, with real directories,
// links, processes and locks. The fixture builds the tree and the map; each test calls
// MakeWorkView and then compares what the map resolves with what lies on disk. The view is state
// of the whole process, and MakeWorkView makes no second one while one stands, so it must be
// removed between tests. A file outside the work directory serves as the witness that links are
// never followed.
extern char** environ;

namespace {

using testsupport::PathExists;
using testsupport::ReadFile;
using testsupport::ScratchDirectory;
using testsupport::WriteFile;

// The entries of a directory, sorted.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A pid no process has now: one that has run and been reaped.
pid_t DeadPid() {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return 0;
  // Reaping is what frees the pid: an unreaped child still answers kill(pid, 0), and ProcessGone
  // would take it for a live run.
  waitpid(pid, nullptr, 0);
  return pid;
}

class WorkViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(scratch_.Path("C/WORK"));
    testsupport::MakeDirs(scratch_.Path("C/PB"));
    WriteFile(scratch_.Path("OUTSIDE/secret"), "s");
    ASSERT_TRUE(drives_.Map('C', scratch_.Path("C")));
  }
  // Also runs after a failed ASSERT, so a view left standing cannot make the next test's
  // MakeWorkView return early with made false.
  void TearDown() override { RemoveWorkView(); }

  ScratchDirectory scratch_;
  DriveMap drives_;
};

TEST_F(WorkViewTest, TheRunGetsItsOwnDirectoryAndLeavesNothing) {
  // The same name is used later inside the view, so a path resolved to the shared directory would
  // show up as changed content here.
  WriteFile(scratch_.Path("C/WORK/FILE_ID.DIZ"), "another run's");
  const WorkViewOutcome view = MakeWorkView(drives_, "C:\\WORK\\", {"C:\\PB\\"});
  ASSERT_TRUE(view.made) << view.note;
  const std::string name = std::filesystem::path(view.native).filename().string();
  EXPECT_EQ(name.rfind(".vortanex-run-" + std::to_string(getpid()) + "-", 0), 0u) << name;
  // The random part is printed with %016llx, so it has 16 digits even when the number is small.
  EXPECT_EQ(name.size(),
            std::string(".vortanex-run-" + std::to_string(getpid()) + "-").size() + 16);
  struct stat info {};
  ASSERT_EQ(stat(view.native.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(drives_.Resolve("C:\\WORK\\FILE_ID.DIZ"), view.native + "/FILE_ID.DIZ");
  // Only paths below the work directory move; the rest of the drive resolves as before.
  EXPECT_EQ(drives_.Resolve("C:\\PB\\X"), scratch_.Path("C/PB/X"));

  // What the programs leave there: files, a directory, a link that leads out.
  WriteFile(view.native + "/FILE_ID.DIZ", "own");
  WriteFile(view.native + "/SUB/DEEP/X", "x");
  ASSERT_EQ(symlink(scratch_.Path("OUTSIDE").c_str(), (view.native + "/OUT").c_str()), 0);
  RemoveWorkView();
  EXPECT_FALSE(PathExists(view.native));
  EXPECT_EQ(Entries(scratch_.Path("C/WORK")), std::vector<std::string>{"FILE_ID.DIZ"});
  EXPECT_EQ(ReadFile(scratch_.Path("C/WORK/FILE_ID.DIZ")), "another run's");
  EXPECT_EQ(ReadFile(scratch_.Path("OUTSIDE/secret")), "s") << "a link is removed, not followed";
  RemoveWorkView();  // once is enough; again does nothing
}

// Dead runs' directories go; a live run's (its lock held, or its process there) stays, and so
// does everything that is not such a directory.
TEST_F(WorkViewTest, LeftoversOfDeadRunsAreRemovedOnlyThose) {
  const std::string work = scratch_.Path("C/WORK");
  // The endings aa to dd keep the four names apart even if a pid were given out twice.
  const std::string dead = ".vortanex-run-" + std::to_string(DeadPid()) + "-00000000000000aa";
  const std::string locked = ".vortanex-run-" + std::to_string(DeadPid()) + "-00000000000000bb";
  // The parent process is running, so this directory stays although nobody holds its lock.
  const std::string alive = ".vortanex-run-" + std::to_string(getppid()) + "-00000000000000cc";
  const std::string linkName = ".vortanex-run-" + std::to_string(DeadPid()) + "-00000000000000dd";
  WriteFile(work + "/" + dead + "/FILE_ID.DIZ", "stale");
  WriteFile(work + "/" + dead + "/SUB/DESC.SDI", "stale");
  WriteFile(work + "/" + locked + "/FILE_ID.DIZ", "busy");
  WriteFile(work + "/" + alive + "/FILE_ID.DIZ", "busy");
  WriteFile(work + "/.vortanex-other/KEEP", "k");
  WriteFile(work + "/KEEP.TXT", "k");
  ASSERT_EQ(symlink(scratch_.Path("OUTSIDE").c_str(), (work + "/" + linkName).c_str()), 0);
  // flock belongs to the open file description, so this lock shuts out the descriptor
  // RemoveStaleWorkViews opens, even within one process.
  const int holder = open((work + "/" + locked).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  const WorkViewOutcome view = MakeWorkView(drives_, "C:\\WORK\\", {});
  ASSERT_TRUE(view.made) << view.note;
  // Only the dead directory passes both tests; the link is not even opened, because of O_NOFOLLOW.
  EXPECT_EQ(view.staleRemoved, 1);
  std::vector<std::string> expected = {
      ".vortanex-other", alive,      locked,
      linkName,          "KEEP.TXT", std::filesystem::path(view.native).filename().string()};
  // The pids decide the order of the names, so it is not known beforehand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(work), expected);
  EXPECT_EQ(ReadFile(scratch_.Path("OUTSIDE/secret")), "s");
  close(holder);
}

TEST_F(WorkViewTest, NoViewWhereItCannotBeOrMustNotBe) {
  // Creates PEX below WORK, the one entry that may be there at the end.
  WriteFile(scratch_.Path("C/WORK/PEX/VORTANEX.INI"), "");
  struct Row {
    const char* name;
    const char* work;
    std::vector<std::string> kept;
    const char* note;  // a part of the note; "" when there is nothing to say
  } rows[] = {
      {"no setting", "", {}, ""},
      {"the drive's root", "C:\\", {}, ""},
      {"an unmapped drive", "Z:\\WORK\\", {}, ""},
      {"a directory that does not exist", "C:\\NONE\\", {}, ""},
      {"the system directory inside it", "C:\\WORK\\", {"C:\\WORK\\PB\\"}, "holds C:\\WORK\\PB\\"},
      {"the root, which holds the INI too", "C:\\", {"c:\\work\\pex\\vortanex.ini"}, ""},
      {"the INI inside it, in other letters",
       "c:\\Work",
       {"C:\\WORK\\PEX\\VORTANEX.INI"},
       "stays shared"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy for each row, as MakeWorkView changes the map it is given when it succeeds.
    DriveMap drives = drives_;
    const WorkViewOutcome view = MakeWorkView(drives, row.work, row.kept);
    EXPECT_FALSE(view.made);
    EXPECT_NE(view.note.find(row.note), std::string::npos) << view.note;
    // Needed beside the search above, since an empty text is found in every note: rows that expect
    // silence are really checked here.
    EXPECT_EQ(std::string(row.note).empty(), view.note.empty()) << view.note;
    EXPECT_EQ(drives.Resolve("C:\\WORK\\X"), scratch_.Path("C/WORK/X"));
  }
  // Each refusal comes before mkdirat, so no private directory may appear.
  EXPECT_EQ(Entries(scratch_.Path("C/WORK")), std::vector<std::string>{"PEX"});
}

}  // namespace
