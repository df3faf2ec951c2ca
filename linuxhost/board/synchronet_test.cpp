// linuxhost/board/synchronet_test.cpp - Synchronet's user record (good, short, damaged, hostile)
// and the node files a testable-file run reads and writes.
#include "linuxhost/board/synchronet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/scratch.h"

namespace {

// One record as Synchronet keeps it: the fields joined by TABs, padded with TABs to 999
// bytes, an LF.
std::string Record(const std::vector<std::string>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) record += (i == 0 ? "" : "\t") + fields[i];
  // The padding always brings the text to 999 bytes, so Record({}) is 999 TABs and the LF, a base
  // from which rows can cut a tail of known length.
  record.resize(SbbsUserRecordLength - 1, '\t');
  return record + "\n";
}

// Leading zeros are accepted within the eight characters. The refused texts cover an empty
// argument, zero, signs, a letter, a blank and numbers of nine digits or more.
TEST(SbbsUserNumber, DigitsFromOne) {
  EXPECT_EQ(ParseSbbsUserNumber("1"), 1);
  EXPECT_EQ(ParseSbbsUserNumber("0042"), 42);
  EXPECT_EQ(ParseSbbsUserNumber("99999999"), 99999999);
  for (const char* bad : {"", "0", "-1", "+1", "1a", " 1", "100000000", "999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseSbbsUserNumber(bad).has_value());
  }
}

TEST(SbbsUserRecord, NameByTheChosenField) {
  struct Row {
    const char* name;
    std::string record;
    DropFileName which;
    const char* caller;  // nullptr: refused
    const char* why;     // part of the reason when refused
  };
  // The damaged rows keep the length of 1000 where the length is not the point: "7\tCa\nsh" is 7
  // bytes and Record({}).substr(7) adds 993 with the LF, so only the byte inside can be the cause.
  // The row without an LF swaps the last byte for a TAB.
  const Row rows[] = {
      {"the alias", Record({"7", "Cash", "Jane Roe", "x"}), DropFileName::Alias, "Cash", ""},
      {"the real name", Record({"7", "Cash", "Jane Roe"}), DropFileName::Real, "Jane Roe", ""},
      {"no real name: the alias", Record({"7", "Cash", ""}), DropFileName::Real, "Cash", ""},
      {"no alias: the real name", Record({"7", "", "Jane Roe"}), DropFileName::Alias, "Jane Roe",
       ""},
      {"blanks around are not the name", Record({"7", "  Cash  ", ""}), DropFileName::Alias, "Cash",
       ""},
      {"an empty number field", Record({"", "Cash"}), DropFileName::Alias, "Cash", ""},
      {"shell text stays text", Record({"7", "Cash $(touch x) \"q\" `id`;|<>", ""}),
       DropFileName::Alias, "Cash $(touch x) \"q\" `id`;|<>", ""},
      {"neither name", Record({"7", "", ""}), DropFileName::Alias, nullptr, "no alias"},
      {"another user's record", Record({"8", "Cash"}), DropFileName::Alias, nullptr,
       "that of user '8'"},
      {"no LF at its end", Record({"7", "Cash"}).substr(0, 999) + "\t", DropFileName::Alias,
       nullptr, "LF"},
      {"cut short", Record({"7", "Cash"}).substr(0, 500), DropFileName::Alias, nullptr, "LF"},
      {"an LF inside", "7\tCa\nsh" + Record({}).substr(7), DropFileName::Alias, nullptr,
       "line end"},
      {"a NUL inside", std::string("7\tCa\0sh", 7) + Record({}).substr(7), DropFileName::Alias,
       nullptr, "NUL"},
      {"a control byte in the name", Record({"7", "Ca\x1bsh"}), DropFileName::Alias, nullptr,
       "control"},
      {"longer than 35", Record({"7", std::string(36, 'A')}), DropFileName::Alias, nullptr, "35"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row is read as user 7, which makes the record with "8" in its first field another
    // user's.
    const SbbsUserResult r = ParseSbbsUserRecord(row.record, 7, row.which);
    if (row.caller != nullptr) {
      // ASSERT leaves the test when there is no name, so the line below never dereferences an
      // empty optional.
      ASSERT_TRUE(r.name.has_value()) << r.error;
      EXPECT_EQ(*r.name, row.caller);
    } else {
      // The streamed *r.name is evaluated only when the expectation fails, that is, when a name is
      // there.
      EXPECT_FALSE(r.name.has_value()) << *r.name;
      EXPECT_NE(r.error.find(row.why), std::string::npos) << r.error;
    }
  }
}

// Gives each test its own scratch directory with an empty node directory. The data directory is
// only named here; tests that need user.tab put it there themselves.
class SbbsFiles : public ::testing::Test {
 protected:
  std::string Data() { return scratch.Path("data"); }
  std::string Node() { return scratch.Path("node1"); }
  void SetUp() override { testsupport::MakeDirs(Node()); }
  testsupport::ScratchDirectory scratch{"sbbs"};
};

// User number N is record N from 1: user 1 at the file's start.
TEST_F(SbbsFiles, RecordNumberFromOne) {
  // Three records of 1000 bytes, starting at 0, 1000 and 2000. Only the second has a real name, so
  // reading it as Real shows that the field and the offset are both right.
  testsupport::WriteFile(
      Data() + "/user/user.tab",
      Record({"1", "First"}) + Record({"2", "Second", "Real Two"}) + Record({"3", "Third"}));
  EXPECT_EQ(ReadSbbsUser(Data(), 1, DropFileName::Alias).name, "First");
  // The slash at the end must not matter: Joined adds one only where it is missing.
  EXPECT_EQ(ReadSbbsUser(Data() + "/", 2, DropFileName::Real).name, "Real Two");
  EXPECT_EQ(ReadSbbsUser(Data(), 3, DropFileName::Alias).name, "Third");
  // User 4 would start at byte 3000, just the file's size, so the read gives nothing and the
  // message counts 3000 / 1000 = 3 records.
  const SbbsUserResult beyond = ReadSbbsUser(Data(), 4, DropFileName::Alias);
  EXPECT_FALSE(beyond.name.has_value());
  EXPECT_NE(beyond.error.find("user 4 is not in"), std::string::npos) << beyond.error;
  EXPECT_NE(beyond.error.find("holds 3 records"), std::string::npos) << beyond.error;
}

TEST_F(SbbsFiles, UnusableUserFiles) {
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;  // given the user.tab path
    const char* why;
  };
  // Each row puts something else in user.tab's place. The FIFO has no writer, so an open that
  // waited for one would hang the test instead of failing it.
  const Row rows[] = {
      {"missing", [](const std::string&) {}, "No such file"},
      {"cut in the record", [](const std::string& p) { testsupport::WriteFile(p, "1\tA\t"); },
       "cut short"},
      {"a directory", [](const std::string& p) { testsupport::MakeDirs(p); }, "no regular file"},
      {"a FIFO never holds the run", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
       "no regular file"},
      {"a link is not followed",
       [this](const std::string& p) {
         // The target holds a good record of user 1, so only the link can be the cause of the
         // refusal.
         testsupport::WriteFile(scratch.Path("elsewhere"), Record({"1", "A"}));
         symlink(scratch.Path("elsewhere").c_str(), p.c_str());
       },
       "cannot read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, because the one before may have left a file, a directory, a FIFO or a
    // link under the same name.
    testsupport::RemoveTree(Data());
    testsupport::MakeDirs(Data() + "/user");
    row.make(Data() + "/user/user.tab");
    const SbbsUserResult r = ReadSbbsUser(Data(), 1, DropFileName::Alias);
    EXPECT_FALSE(r.name.has_value());
    EXPECT_NE(r.error.find(row.why), std::string::npos) << r.error;
  }
}

TEST_F(SbbsFiles, TypedDescriptionFirstLine) {
  struct Row {
    const char* name;
    const char* bytes;  // nullptr: no file
    const char* typed;
  };
  // The literal with \x1b is split in two because a hex escape goes on as long as hex digits
  // follow, and the C would be taken into it. Its TAB and ESC become blanks and the blank at its
  // end is trimmed.
  const Row rows[] = {
      {"no file: nothing typed", nullptr, ""},
      {"empty (a blind upload)", "", ""},
      {"as typed", "A fine game", "A fine game"},
      {"the first line only", "First line\r\nSecond\r\n", "First line"},
      {"control bytes are blanks",
       "A\tB\x1b"
       "C ",
       "A B C"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink((Node() + "/sbbsfile.des").c_str());
    // A null pointer leaves the file out and "" creates an empty one; both must read as nothing
    // typed.
    if (row.bytes != nullptr) testsupport::WriteFile(Node() + "/sbbsfile.des", row.bytes);
    std::string error;
    // An optional without a value differs from "", so a failed read cannot pass for an empty
    // description.
    EXPECT_EQ(ReadSbbsTypedDescription(Node(), error), row.typed) << error;
  }
  ::unlink((Node() + "/sbbsfile.des").c_str());
  // The FIFO exists, so the answer for a missing file does not apply: it has to be refused with a
  // reason, and without waiting for a writer.
  ASSERT_EQ(mkfifo((Node() + "/sbbsfile.des").c_str(), 0644), 0);
  std::string error;
  EXPECT_FALSE(ReadSbbsTypedDescription(Node(), error).has_value());
  EXPECT_NE(error.find("no regular file"), std::string::npos) << error;
}

TEST_F(SbbsFiles, WrittenBackOnlyForAListedUpload) {
  // Only "MEGA GAME 1.0" may reach sbbsfile.des: the name before it and the "+" lines after it
  // must stay out.
  const std::string entry = "GAME.ZIP MEGA GAME 1.0\r\n+for DOS\r\n+Uploaded by: Cash\r\n";
  struct Row {
    const char* name;
    UploadOutcome outcome;
    const char* listedAs;
    const char* source;  // of the description
    const char* des;     // sbbsfile.des afterwards
    const char* nam;     // sbbsfile.nam afterwards
  };
  // The upload is GAME.ARJ in every row, so only the row listed as GAME.ZIP changes sbbsfile.nam.
  // The source "typed" leaves sbbsfile.des alone even though the upload is listed.
  const Row rows[] = {
      {"listed", UploadOutcome::Listed, "GAME.ARJ", "FILE_ID.DIZ", "MEGA GAME 1.0", "GAME.ARJ"},
      {"converted", UploadOutcome::Listed, "GAME.ZIP", "DESC.SDI", "MEGA GAME 1.0", "GAME.ZIP"},
      {"typed: as Synchronet wrote it", UploadOutcome::Listed, "GAME.ARJ", "typed", "typed",
       "GAME.ARJ"},
      {"a duplicate", UploadOutcome::Duplicate, "", "", "typed", "GAME.ARJ"},
      {"a failed scan", UploadOutcome::FailedScan, "", "", "typed", "GAME.ARJ"},
      {"not listed", UploadOutcome::NotListed, "", "", "typed", "GAME.ARJ"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both files are reset for each row, so "typed" or "GAME.ARJ" afterwards means that this row
    // left the file as it was.
    testsupport::WriteFile(Node() + "/sbbsfile.des", "typed");
    testsupport::WriteFile(Node() + "/sbbsfile.nam", "GAME.ARJ");
    UploadRecord upload;
    upload.name = "GAME.ARJ";
    upload.outcome = row.outcome;
    upload.listedAs = row.listedAs;
    upload.description = row.source;
    EXPECT_EQ(WriteSbbsNodeFiles(Node() + "/", upload, entry), "");
    EXPECT_EQ(testsupport::ReadFile(Node() + "/sbbsfile.des"), row.des);
    EXPECT_EQ(testsupport::ReadFile(Node() + "/sbbsfile.nam"), row.nam);
  }
  // A link in place of a node file is never written through.
  testsupport::WriteFile(scratch.Path("target"), "kept");
  ::unlink((Node() + "/sbbsfile.des").c_str());
  ASSERT_EQ(symlink(scratch.Path("target").c_str(), (Node() + "/sbbsfile.des").c_str()), 0);
  // The two names are equal and the description is not "typed", so sbbsfile.des is the only file
  // to be written and the error must come from its link.
  UploadRecord upload;
  upload.name = "GAME.ZIP";
  upload.listedAs = "GAME.ZIP";
  upload.outcome = UploadOutcome::Listed;
  upload.description = "FILE_ID.DIZ";
  EXPECT_NE(WriteSbbsNodeFiles(Node(), upload, entry), "");
  // This would also catch an open that followed the link and then wrote nothing, since O_TRUNC
  // would have emptied the target.
  EXPECT_EQ(testsupport::ReadFile(scratch.Path("target")), "kept");
}

TEST(EntryFirstDescriptionLine, AfterTheName) {
  EXPECT_EQ(EntryFirstDescriptionLine("A.ZIP Text here\r\n+more\r\n"), "Text here");
  EXPECT_EQ(EntryFirstDescriptionLine("A.ZIP Text here\n+more\n"), "Text here");
  // A blank with nothing after it and no blank at all take different ways through the function,
  // and both give "".
  EXPECT_EQ(EntryFirstDescriptionLine("A.ZIP \r\n"), "");
  EXPECT_EQ(EntryFirstDescriptionLine("A.ZIP"), "");
  EXPECT_EQ(EntryFirstDescriptionLine(""), "");
}

}  // namespace
