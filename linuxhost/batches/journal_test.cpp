// linuxhost/batches/journal_test.cpp - reading a journal back, and a journal made whole or not at
// all.
#include "linuxhost/files/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sysio/calls.h"
#include "testsupport/scratch.h"

namespace {

std::string Record(char type, long id, const std::string& payload) {
  return JournalRecordBytes(static_cast<JournalRecord>(type), id, payload);
}

const std::string kHeader = "VORTANEX journal 2\n";

TEST(ParseJournal, RecordsUpToTheFirstOneThatDoesNotCheck) {
  const std::string whole =
      kHeader + Record('C', 0, "Jane Caller\n28800") + Record('M', 0, "C /srv\nU* /tmp/up") +
      Record('L', 0, "1 Sysop C:\\UP\\A.ZIP 5\r\n") + Record('B', 1, "C:\\UP\\FILES.BBS") +
      Record('W', 1, "A.ZIP Desc\r\n") + Record('W', 1, "+Uploaded by: Jane\r\n") +
      Record('S', 1, "120 32") + Record('D', 1, "") + Record('B', 2, "C:\\UP\\FILES.BBS") +
      Record('W', 2, "B.ZIP x\r\n") + Record('S', 2, "152 9") + Record('K', 2, "3\nmoved bytes");
  std::string flipped = whole;
  flipped[whole.find("Desc")] = 'd';  // one byte of a record in the middle
  std::string unterminated = whole;
  unterminated[whole.find("Desc\r\n") + 6] = 'x';  // the terminator of a record in the middle
  struct Row {
    const char* name;
    std::string bytes;
    bool readable;
    std::size_t entries;
    bool secondStarted;
    bool lostTail;  // the end did not check: the records before it are the journal
    bool damaged;   // a record in the middle does not check
  };
  const Row rows[] = {
      {"whole", whole, true, 2, true, false, false},
      {"the last record cut in its bytes", whole.substr(0, whole.size() - 4), true, 2, true, true,
       false},
      {"cut inside a record's head", whole + "D 2 ", true, 2, true, true, false},
      {"a record whose length runs past the end", whole + "D 2 99 00000000\n\n", true, 2, true,
       true, false},
      {"NULs where the tail never reached the disk", whole + std::string(300, '\0'), true, 2, true,
       true, false},
      {"a last record of NULs in its bytes",
       whole + "D 2 5 " + Record('D', 2, "").substr(6, 8) + "\n" + std::string(6, '\0'), true, 2,
       true, true, false},
      {"cut before the second entry's start", whole.substr(0, whole.find("S 2 ")), true, 2, false,
       false, false},
      {"a byte changed in the middle", flipped, true, 1, false, false, true},
      {"a record in the middle that ends in another byte than its line end", unterminated, true, 1,
       false, false, true},
      {"the old form", "VORTANEX journal 1\nC 0 4\nJane\n", false, 0, false, false, false},
      {"no header", whole.substr(kHeader.size()), false, 0, false, false, false},
      {"empty", "", false, 0, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const JournalContents c = ParseJournal(row.bytes);
    EXPECT_EQ(c.readable, row.readable);
    EXPECT_EQ(!c.lostTail.empty(), row.lostTail) << c.lostTail;
    EXPECT_EQ(!c.damage.empty(), row.damaged) << c.damage;
    if (!row.readable) continue;
    EXPECT_EQ(c.callerName, "Jane Caller");
    EXPECT_EQ(c.callerSpeed, 28800);
    ASSERT_TRUE(c.drives.has_value());
    ASSERT_EQ(c.drives->size(), 2u);
    EXPECT_EQ((*c.drives)[0].letter, 'C');
    EXPECT_FALSE((*c.drives)[0].uploads);
    EXPECT_EQ((*c.drives)[1].native, "/tmp/up");
    EXPECT_TRUE((*c.drives)[1].uploads);
    ASSERT_TRUE(c.list.has_value());
    EXPECT_EQ(*c.list, "1 Sysop C:\\UP\\A.ZIP 5\r\n");
    if (row.damaged) {
      EXPECT_EQ(c.entries.at(1).bytes, "") << "nothing after the damage is read";
      continue;
    }
    EXPECT_EQ(c.entries.size(), row.entries);
    const JournalEntry& first = c.entries.at(1);
    EXPECT_EQ(first.target, "C:\\UP\\FILES.BBS");
    EXPECT_EQ(first.bytes, "A.ZIP Desc\r\n+Uploaded by: Jane\r\n");
    EXPECT_EQ(first.start, off_t{120});
    EXPECT_EQ(first.startLength, 32);
    EXPECT_TRUE(first.done);
    const JournalEntry& second = c.entries.at(2);
    EXPECT_FALSE(second.done);
    EXPECT_EQ(second.start.has_value(), row.secondStarted);
    EXPECT_EQ(c.lastId, 2);
    if (row.secondStarted && row.bytes.size() >= whole.size()) {
      EXPECT_EQ(second.moved, std::string("moved bytes"));
      EXPECT_EQ(second.movedAfter, 3u);
    }
  }
}

// Every record names its own check: a journal of valid records that a hand could write
// with another check still does not read.
TEST(ParseJournal, ARecordWithAnotherCheckDoesNotRead) {
  std::string record = Record('C', 0, "Jane\n0");
  const std::size_t crcAt = record.find('\n') - 8;
  record[crcAt] = record[crcAt] == '0' ? '1' : '0';
  const JournalContents c = ParseJournal(kHeader + record + Record('M', 0, "C /srv"));
  EXPECT_FALSE(c.hasCaller);
  EXPECT_NE(c.damage, "");
}

// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(directory))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each system call of a journal's creation (with a claimed list) failed in turn: Create says
// so with the errno, and nothing is left in the directory; one call past the last of its
// kind fails nothing. An interruption at any of them is made again and the journal is whole.
TEST(JournalCreate, EachCallFailingLeavesNothing) {
  const struct {
    const char* call;
    int calls;  // how many calls of this name a creation makes
  } kinds[] = {
      {"sys-open", 3},    // the journal, the claimed list, the directory to sync
      {"sys-flock", 1},   // the journal's lock
      {"sys-write", 5},   // the header, three records, the claimed list
      {"sys-fsync", 3},   // the journal, the claimed list, the directory
      {"sys-rename", 1},  // the journal takes its name: the claim
  };
  const std::string list = "1 Sysop C:\\UP\\A.ZIP 100\r\n";
  for (const auto& kind : kinds) {
    for (const char* code : {"ENOSPC", "EIO", "EINTR"}) {
      for (int n = 1; n <= kind.calls + 1; ++n) {
        const std::string rule = std::string(kind.call) + "=" + code + "@" + std::to_string(n);
        SCOPED_TRACE(rule);
        testsupport::ScratchDirectory dir("journal-create");
        const bool fails = n <= kind.calls && std::string(code) != "EINTR";
        std::string error;
        bool created;
        int why;
        {
          Journal journal;
          SysFaultsSetForTest(rule.c_str());
          created = journal.Create(dir.Path(), "run", "Sysop", 9600, "C /srv", &list, error);
          why = errno;
          EXPECT_EQ(SysRetriesForTest(), std::string(code) == "EINTR" && n <= kind.calls ? 1 : 0);
          SysFaultsSetForTest(nullptr);
        }
        EXPECT_EQ(created, !fails) << error;
        if (fails) {
          EXPECT_EQ(why, std::string(code) == "EIO" ? EIO : ENOSPC);
          EXPECT_TRUE(error.ends_with(std::strerror(why))) << error;
          EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{});
          continue;
        }
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"run.jnl", "run.list"}));
        EXPECT_EQ(testsupport::ReadFile(dir / "run.list"), list);
        const JournalContents c = ParseJournal(testsupport::ReadFile(dir / "run.jnl"));
        EXPECT_TRUE(c.readable);
        EXPECT_EQ(c.damage, "");
        EXPECT_EQ(c.lostTail, "");
        EXPECT_EQ(c.callerName, "Sysop");
        EXPECT_EQ(c.list, list);
      }
    }
  }
}

}  // namespace
