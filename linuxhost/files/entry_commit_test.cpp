// linuxhost/files/entry_commit_test.cpp - entries gathered per handle and committed whole at the
// close.
#include "linuxhost/files/entry_commit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "sysio/calls.h"
#include "testsupport/scratch.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

class EntryCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(scratch.Path("C/UP"));
    drives.Map('C', scratch.Path("C"));
  }
  void TearDown() override { SysFaultsSetForTest(nullptr); }
  std::string List() const { return ReadFile(scratch.Path("C/UP/FILES.BBS")); }

  testsupport::ScratchDirectory scratch;
  DriveMap drives;
};

// Two entries written at the same time through two handles (as two nodes would): each
// reaches the list whole, in the order of the closes, after what was there.
TEST_F(EntryCommitTest, InterleavedHandles_EachEntryWholeInCloseOrder) {
  struct Row {
    const char* name;
    const char* modeA;
    const char* modeB;
  };
  const Row rows[] = {
      {"both append", "a", "a"},
      {"both told the list is missing: create or append, never truncate", "w", "w"},
      {"one of each, text mode letters", "at", "wb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(scratch.Path("C/UP/FILES.BBS"), "OLD.ZIP old\r\n");
    HostFile* a = EntryOpen(drives, "C:\\UP\\FILES.BBS", row.modeA);
    HostFile* b = EntryOpen(drives, "c:/up/files.bbs", row.modeB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(IsEntry(a) && IsEntry(b));
    EXPECT_TRUE(EntryWrite(a, "A.ZIP first line\n"));
    EXPECT_TRUE(EntryWrite(b, "B.ZIP other\n"));
    EXPECT_EQ(List(), "OLD.ZIP old\r\n") << "nothing reaches the list before the close";
    EXPECT_TRUE(EntryWrite(a, "+second line\n"));
    EXPECT_TRUE(EntryWrite(b, "+by B\n"));
    EXPECT_EQ(EntryClose(b), "");
    EXPECT_EQ(EntryClose(a), "");
    EXPECT_FALSE(IsEntry(a));
    EXPECT_EQ(List(),
              "OLD.ZIP old\r\nB.ZIP other\r\n+by B\r\nA.ZIP first line\r\n+second line\r\n");
  }
}

// A files list that a sysop's tool replaced (a new file renamed over it) while an entry was
// being written: the entry goes to the list the path names at the close, after what the new
// list holds, never into the old file that is gone.
TEST_F(EntryCommitTest, ListReplacedSinceTheOpen_EntryGoesToTheNewList) {
  WriteFile(scratch.Path("C/UP/FILES.BBS"), "OLD.ZIP old\r\n");
  HostFile* entry = EntryOpen(drives, "C:\\UP\\FILES.BBS", "a");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(EntryWrite(entry, "A.ZIP first line\n"));
  WriteFile(scratch.Path("C/UP/FILES.NEW"), "OLD.ZIP old\r\nNEW.ZIP sorted in\r\n");
  ASSERT_EQ(
      std::rename(scratch.Path("C/UP/FILES.NEW").c_str(), scratch.Path("C/UP/FILES.BBS").c_str()),
      0);
  EXPECT_TRUE(EntryWrite(entry, "+second line\n"));
  EXPECT_EQ(EntryClose(entry), "");
  EXPECT_EQ(List(), "OLD.ZIP old\r\nNEW.ZIP sorted in\r\nA.ZIP first line\r\n+second line\r\n");
}

TEST_F(EntryCommitTest, WhatIsNoEntry_RefusedOrLeftAlone) {
  testsupport::MakeDirs(scratch.Path("C/UP/DIR.BBS"));
  EXPECT_EQ(EntryOpen(drives, "C:\\UP\\DIR.BBS", "a"), nullptr) << "a directory";
  EXPECT_EQ(EntryOpen(drives, "C:\\UP\\FILES.BBS", "r"), nullptr) << "not a write mode";
  EXPECT_EQ(EntryOpen(drives, "C:\\UP\\FILES.BBS", "a+"), nullptr);
  EXPECT_EQ(EntryOpen(drives, "Q:\\FILES.BBS", "a"), nullptr) << "an unmapped drive";
  EXPECT_EQ(EntryOpen(drives, "C:\\NOWHERE\\FILES.BBS", "w"), nullptr) << "a missing directory";
  EXPECT_FALSE(testsupport::PathExists(scratch.Path("C/NOWHERE")));
  WriteFile(scratch.Path("C/UP/FILES.BBS"), "kept\r\n");
  HostFile* empty = EntryOpen(drives, "C:\\UP\\FILES.BBS", "w");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(EntryClose(empty), "");
  EXPECT_EQ(List(), "kept\r\n") << "an entry with nothing in it changes nothing";
}

// Beyond the file-size limit a write is refused (the plug-in sees -1), every later one too,
// and the close writes nothing: the list stays as it was.
TEST_F(EntryCommitTest, FileSizeLimit_WriteRefusedListUnchanged) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const std::string old(1000, 'o');
  WriteFile(scratch.Path("C/UP/FILES.BBS"), old);
  rlimit small = saved;
  small.rlim_cur = 1040;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  HostFile* entry = EntryOpen(drives, "C:\\UP\\FILES.BBS", "a");
  ASSERT_NE(entry, nullptr);
  const bool first = EntryWrite(entry, "GAMES.ZIP fits\n");
  const bool second = EntryWrite(entry, "+this line goes past the limit of the file size\n");
  const bool third = EntryWrite(entry, "+x\n");
  const std::string problem = EntryClose(entry);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(third) << "a refused write refuses the rest of the entry";
  EXPECT_NE(problem.find("GAMES.ZIP"), std::string::npos) << problem;
  EXPECT_EQ(List(), old);
}

// Each call of the commit made to fail (or to be interrupted) through the fault switch: the
// entry is whole in the list, or the list is exactly as it was and the close says why.
TEST_F(EntryCommitTest, EachCallOfTheCommitFailing_EntryWholeOrListAsItWas) {
  const std::string old = "OLD.ZIP old\r\n";
  const std::string whole = old + "A.ZIP first\r\n+second\r\n";
  const std::string kept = ", the list is left as it was";
  const std::string notCut = ", and the list could not be cut back";
  struct Row {
    const char* faults;  // the switch
    bool opened;         // EntryOpen gives a handle
    bool written;        // both writes taken
    std::string why;     // how the close's message ends; "" for no message
    std::string list;    // the list afterwards
    long retries;        // interruptions made again
  };
  const Row rows[] = {
      {"", true, true, "", whole, 0},
      {"sys-open=EIO@1", false, false, "", old, 0},
      // The step ahead refused, the piece's own room given: the entry goes on.
      {"sys-reserve=ENOSPC@1", true, true, "", whole, 0},
      {"sys-reserve=ENOSPC", true, false, "No space left on device while it was written" + kept,
       old, 0},
      {"reserve=EFBIG", true, false, "File too large while it was written" + kept, old, 0},
      {"sys-flock=EIO@1", true, true, "cannot lock it: Input/output error", old, 0},
      {"sys-write=ENOSPC@1", true, true, "No space left on device" + kept, old, 0},
      {"write=EIO@1", true, true, "Input/output error" + kept, old, 0},
      {"sys-write=SHORT", true, true, "", whole, 0},  // a byte per write: all of it
      {"sys-write=ZERO@1", true, true, "Input/output error" + kept, old, 0},
      // The room past the entry cannot be given back: the entry is cut off again.
      {"sys-truncate=EIO@1", true, true, "Input/output error" + kept, old, 0},
      {"sys-truncate=EIO", true, true, "Input/output error" + notCut, whole, 0},
      {"sys-fsync=EIO@1", true, true, "Input/output error" + kept, old, 0},
      {"fsync=EIO@1", true, true, "Input/output error" + kept, old, 0},
      {"sys-fsync=EIO", true, true, "Input/output error" + notCut, old, 0},
      {"sys-open=EINTR@1,sys-reserve=EINTR@1,sys-flock=EINTR@1,sys-write=EINTR@1,"
       "sys-truncate=EINTR@1,sys-fsync=EINTR@1",
       true, true, "", whole, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.faults);
    WriteFile(scratch.Path("C/UP/FILES.BBS"), old);
    SysFaultsSetForTest(row.faults);
    HostFile* entry = EntryOpen(drives, "C:\\UP\\FILES.BBS", "a");
    EXPECT_EQ(entry != nullptr, row.opened);
    std::string problem;
    if (entry != nullptr) {
      const bool first = EntryWrite(entry, "A.ZIP first\n");
      const bool second = EntryWrite(entry, "+second\n");
      EXPECT_EQ(first && second, row.written);
      problem = EntryClose(entry);
    }
    EXPECT_EQ(SysRetriesForTest(), row.retries);
    SysFaultsSetForTest(nullptr);
    if (row.why.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_TRUE(problem.ends_with(row.why)) << problem;
      EXPECT_NE(problem.find("A.ZIP"), std::string::npos) << problem;
    }
    EXPECT_EQ(List(), row.list);
  }
}

}  // namespace
