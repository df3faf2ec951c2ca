// linuxhost/journal_test.cpp - reading a journal back, and the upload list left after a cut run.
#include "linuxhost/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linuxhost/batch_claim.h"

namespace {

std::string Record(char type, long id, const std::string& payload) {
  return std::string(1, type) + " " + std::to_string(id) + " " + std::to_string(payload.size()) +
         "\n" + payload + "\n";
}

const std::string kHeader = "VORTANEX journal 1\n";

TEST(ParseJournal, RecordsUpToTheFirstOneCutShort) {
  const std::string whole =
      kHeader + Record('C', 0, "Jane Caller\n28800") +
      Record('L', 0, "1 Sysop C:\\UP\\A.ZIP 5\r\n") + Record('B', 1, "/srv/FILES.BBS") +
      Record('W', 1, "A.ZIP Desc\r\n") + Record('W', 1, "+Uploaded by: Jane\r\n") +
      Record('S', 1, "120 32") + Record('D', 1, "") + Record('B', 2, "/srv/FILES.BBS") +
      Record('W', 2, "B.ZIP x\r\n") + Record('S', 2, "152 9") + Record('K', 2, "moved bytes");
  struct Row {
    const char* name;
    std::string bytes;
    bool readable;
    std::size_t entries;
    bool secondStarted;
  };
  const Row rows[] = {
      {"whole", whole, true, 2, true},
      {"the last record cut in its bytes", whole.substr(0, whole.size() - 4), true, 2, true},
      {"cut inside a record's head", whole + "D 2 ", true, 2, true},
      {"a record whose length runs past the end", whole + "D 2 99\n\n", true, 2, true},
      {"cut before the second entry's start", whole.substr(0, whole.find("S 2 ")), true, 2, false},
      {"no header", whole.substr(kHeader.size()), false, 0, false},
      {"empty", "", false, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const JournalContents c = ParseJournal(row.bytes);
    EXPECT_EQ(c.readable, row.readable);
    EXPECT_EQ(c.entries.size(), row.entries);
    if (!row.readable) continue;
    EXPECT_EQ(c.callerName, "Jane Caller");
    EXPECT_EQ(c.callerSpeed, 28800);
    ASSERT_TRUE(c.list.has_value());
    EXPECT_EQ(*c.list, "1 Sysop C:\\UP\\A.ZIP 5\r\n");
    const JournalEntry& first = c.entries.at(1);
    EXPECT_EQ(first.target, "/srv/FILES.BBS");
    EXPECT_EQ(first.bytes, "A.ZIP Desc\r\n+Uploaded by: Jane\r\n");
    EXPECT_EQ(first.start, off_t{120});
    EXPECT_TRUE(first.done);
    const JournalEntry& second = c.entries.at(2);
    EXPECT_FALSE(second.done);
    EXPECT_EQ(second.start.has_value(), row.secondStarted);
    EXPECT_EQ(c.lastId, 2);
  }
}

TEST(RemainingUploadList, DoneUploadsLeaveTheListTheRestKeepsItsDirectory) {
  const std::string list =
      "1 Sysop C:\\FILES\\UP\\A.ZIP 100\r\n"
      "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"
      "C:\\FILES\\UP\\C.ARJ 30\r\n"
      "no upload on this line\r\n"
      "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n";
  struct Row {
    const char* name;
    std::vector<std::string> done;
    std::string remaining;
  };
  const Row rows[] = {
      {"nothing done: every upload line, the junk line left out",
       {},
       "1 Sysop C:\\FILES\\UP\\A.ZIP 100\r\n1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"
       "C:\\FILES\\UP\\C.ARJ 30\r\n1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"},
      {"the first done: the next line takes its fields and directory",
       {"A.ZIP"},
       "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\nC:\\FILES\\UP\\C.ARJ 30\r\n"
       "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"},
      {"a line without fields becomes the first",
       {"A.ZIP", "B.TXT", "B.TXT"},
       "1 Sysop C:\\FILES\\UP\\C.ARJ 30\r\n"},
      {"one entry takes one line of a name listed twice",
       {"b.txt"},
       "1 Sysop C:\\FILES\\UP\\A.ZIP 100\r\nC:\\FILES\\UP\\C.ARJ 30\r\n"
       "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"},
      {"a converted upload: the same stem, another archive extension",
       {"C.ZIP", "A.LZH"},
       "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"},
      {"another extension that is no archive's is another upload",
       {"A.TXT", "B.ZIP"},
       "1 Sysop C:\\FILES\\UP\\A.ZIP 100\r\n1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"
       "C:\\FILES\\UP\\C.ARJ 30\r\n1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"},
      {"everything done", {"A.ZIP", "B.TXT", "C.ARJ", "B.TXT"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RemainingUploadList(list, row.done), row.remaining);
  }
  EXPECT_EQ(RemainingUploadList("C:\\FILES\\UP\\A.ZIP 100\r\n", {}), "")
      << "a first line without its two fields gave no uploads, and gives none now";
  EXPECT_EQ(RemainingUploadList("", {}), "");
}

}  // namespace
