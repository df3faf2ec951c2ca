// linuxhost/batches/batch_recovery_test.cpp - the upload list left to do after a cut run.
#include "linuxhost/batches/batch_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RemainingUploadList, DoneUploadsLeaveTheListTheRestKeepsItsDirectory) {
  // The third line is bare on purpose: the two leading fields may be missing anywhere but on the
  // first line. B.TXT stands twice so that the rows can tell one finished copy from two.
  const std::string list =
      "1 Sysop C:\\FILES\\UP\\A.ZIP 100\r\n"
      "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n"
      "C:\\FILES\\UP\\C.ARJ 30\r\n"
      "no upload on this line\r\n"
      "1 Sysop C:\\FILES\\UP\\B.TXT 20\r\n";
  struct Row {
    const char* name;
    // Case and order don't matter here, but repeats do: each name takes out at most one line, so
    // both B.TXT lines go only when the name is given twice.
    std::vector<std::string> done;
    std::string remaining;
  };
  // An archive match needs an archive extension on both sides: A.LZH takes out A.ZIP, while A.TXT
  // leaves A.ZIP and B.ZIP leaves B.TXT.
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
    // EXPECT_EQ carries on after a failure, so the trace tells which row a mismatch belongs to.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RemainingUploadList(list, row.done), row.remaining);
  }
  // The same bare form is kept as a later line above; only its place at the head empties the
  // result.
  EXPECT_EQ(RemainingUploadList("C:\\FILES\\UP\\A.ZIP 100\r\n", {}), "")
      << "a first line without its two fields gave no uploads, and gives none now";
  EXPECT_EQ(RemainingUploadList("", {}), "");
}

}  // namespace
