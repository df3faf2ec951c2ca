// linuxhost/journal_test.cpp - reading a journal back.
#include "linuxhost/journal.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
