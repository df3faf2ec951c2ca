// linuxhost/board/dropfile_test.cpp - DOOR.SYS and DOOR32.SYS: good files, truncated files, bad
// values.
#include "linuxhost/board/dropfile.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/drop_files.h"
#include "testsupport/scratch.h"

namespace {

// Builds drop files as lists of lines, alters them, joins them into bytes and checks either the
// caller's data or the words of the refusal. DoorSys and Door32Sys give complete files, Changed
// replaces one line, and Cut shortens the list; since each works on a copy, the calls nest freely.
// The tables go through ParseDropFile without touching the disk, and one test repeats the
// essentials through ReadDropFile with real files. The name rule is tested on its own at the end,
// as it is also used apart from drop files.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  return testsupport::JoinLines(lines, end);
}

// A complete 52-line DOOR.SYS: line 1 port, 2 baud, 10 name, 19 minutes left.
std::vector<std::string> DoorSys() {
  // The tables count on these lines holding Jane Roe, 2400 baud, 30 minutes and a port other than
  // COM0.
  return testsupport::DoorSysLines();
}

// DOOR32.SYS: 1 comm type, 2 handle, 3 baud, 4 BBS, 5 record, 6 real name, 7 alias, 8 level,
// 9 minutes left, 10 emulation, 11 node.
std::vector<std::string> Door32Sys() {
  return {"2", "5", "33600", "ProBoard 2.17", "1", "Jane Roe", "JR", "100", "45", "1", "1"};
}

std::vector<std::string> Changed(std::vector<std::string> lines, std::size_t number,
                                 const std::string& value) {
  // The number counts from 1, as in the messages. at() throws for a line the list does not have,
  // so a line can be changed but not added; change it before cutting the list.
  lines.at(number - 1) = value;
  return lines;
}

std::vector<std::string> Cut(std::vector<std::string> lines, std::size_t count) {
  lines.resize(count);
  return lines;
}

// The alias: DOOR32.SYS line 7, DOOR.SYS line 36 (the 52-line form). An empty or missing
// alias line gives the real name, an empty real-name line the alias.
TEST(DropFile, NameChoice_RealOrAlias) {
  struct Row {
    const char* name;
    std::string bytes;
    DropFileName which;
    const char* caller;
  };
  // clang-format off
  const Row rows[] = {
      {"DOOR32.SYS real", Lines(Door32Sys()), DropFileName::Real, "Jane Roe"},
      {"DOOR32.SYS alias", Lines(Door32Sys()), DropFileName::Alias, "JR"},
      {"DOOR32.SYS alias empty: the real name", Lines(Changed(Door32Sys(), 7, " ")), DropFileName::Alias, "Jane Roe"},
      {"DOOR32.SYS real empty: the alias", Lines(Changed(Door32Sys(), 6, "")), DropFileName::Real, "JR"},
      {"DOOR.SYS real", Lines(Changed(DoorSys(), 36, "Stud")), DropFileName::Real, "Jane Roe"},
      {"DOOR.SYS alias on line 36", Lines(Changed(DoorSys(), 36, " Stud ")), DropFileName::Alias, "Stud"},
      {"DOOR.SYS alias line empty: the real name", Lines(Changed(DoorSys(), 36, "")), DropFileName::Alias, "Jane Roe"},
      {"DOOR.SYS of 31 lines has no alias", Lines(Cut(Changed(DoorSys(), 31, "x"), 31)), DropFileName::Alias, "Jane Roe"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DropFileResult result = ParseDropFile(row.bytes, row.which);
    // Must be an ASSERT: the next line reads through the optional. A failure ends the whole test,
    // so the rows after it do not run.
    ASSERT_TRUE(result.caller.has_value()) << result.error;
    EXPECT_EQ(result.caller->name, row.caller);
  }
  // An alias the uploader line cannot carry is refused with its line, not cut.
  const DropFileResult tooLong =
      ParseDropFile(Lines(Changed(DoorSys(), 36, std::string(36, 'a'))), DropFileName::Alias);
  ASSERT_FALSE(tooLong.caller.has_value());
  EXPECT_NE(tooLong.error.find("line 36"), std::string::npos) << tooLong.error;
}

TEST(DropFile, GoodFiles) {
  struct Row {
    const char* name;
    std::string bytes;
    DropFileKind kind;
    const char* caller;
    std::int32_t speed;
    std::int16_t minutes;
  };
  // clang-format off
  const Row rows[] = {
      {"DOOR.SYS CR LF", Lines(DoorSys()), DropFileKind::DoorSys, "Jane Roe", 2400, 30},
      {"DOOR.SYS LF only", Lines(DoorSys(), "\n"), DropFileKind::DoorSys, "Jane Roe", 2400, 30},
      {"DOOR.SYS with Ctrl-Z at the end", Lines(DoorSys()) + "\x1A", DropFileKind::DoorSys, "Jane Roe", 2400, 30},
      {"DOOR.SYS of 19 lines, last without line end",
       Lines(Cut(DoorSys(), 18)) + "30", DropFileKind::DoorSys, "Jane Roe", 2400, 30},
      {"DOOR.SYS local caller COM0:", Lines(Changed(DoorSys(), 1, "COM0:")), DropFileKind::DoorSys, "Jane Roe", 0, 30},
      {"DOOR.SYS lower-case port, blanks", Lines(Changed(Changed(DoorSys(), 1, "com2"), 10, "  Jane Roe ")),
       DropFileKind::DoorSys, "Jane Roe", 2400, 30},
      {"DOOR.SYS CP437 name", Lines(Changed(DoorSys(), 10, "J\x81rgen M\x94ller")), DropFileKind::DoorSys,
       "J\x81rgen M\x94ller", 2400, 30},
      {"DOOR32.SYS CR LF", Lines(Door32Sys()), DropFileKind::Door32Sys, "Jane Roe", 33600, 45},
      {"DOOR32.SYS LF only", Lines(Door32Sys(), "\n"), DropFileKind::Door32Sys, "Jane Roe", 33600, 45},
      {"DOOR32.SYS local", Lines(Changed(Door32Sys(), 1, "0")), DropFileKind::Door32Sys, "Jane Roe", 0, 45},
      {"DOOR32.SYS alias when no real name", Lines(Changed(Door32Sys(), 6, "")), DropFileKind::Door32Sys, "JR",
       33600, 45},
      {"DOOR32.SYS of 9 lines", Lines(Cut(Door32Sys(), 9)), DropFileKind::Door32Sys, "Jane Roe", 33600, 45},
  };
  // clang-format on
  for (const Row& row : rows) {
    // Both local rows keep their baud line, yet expect speed 0, which shows that the first line
    // overrides it. The 19-line file ends in "30" without a line end, so the last line must count
    // even when no LF closes it. The CP437 row expects its bytes back unchanged.
    SCOPED_TRACE(row.name);
    const DropFileResult result = ParseDropFile(row.bytes);
    ASSERT_TRUE(result.caller.has_value()) << result.error;
    EXPECT_EQ(result.caller->kind, row.kind);
    EXPECT_EQ(result.caller->name, row.caller);
    EXPECT_EQ(result.caller->speed, row.speed);
    EXPECT_EQ(result.caller->minutesLeft, row.minutes);
  }
}

TEST(DropFile, TruncatedFilesNameTheMissingLine) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* mentions;
  };
  // clang-format off
  const Row rows[] = {
      {"DOOR.SYS of one line", Lines(Cut(DoorSys(), 1)), "line 2 (baud rate)"},
      {"DOOR.SYS without the name", Lines(Cut(DoorSys(), 9)), "line 10"},
      {"DOOR.SYS without the minutes", Lines(Cut(DoorSys(), 18)), "line 19 (minutes remaining)"},
      {"DOOR.SYS cut by a Ctrl-Z", Lines(Cut(DoorSys(), 12)) + "\x1A" + Lines(DoorSys()), "line 19"},
      {"DOOR32.SYS of two lines", Lines(Cut(Door32Sys(), 2)), "line 3 (baud rate)"},
      {"DOOR32.SYS without the name", Lines(Cut(Door32Sys(), 5)), "line 6"},
      {"DOOR32.SYS without the minutes", Lines(Cut(Door32Sys(), 8)), "line 9 (time left in minutes)"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DropFileResult result = ParseDropFile(row.bytes);
    EXPECT_FALSE(result.caller.has_value());
    EXPECT_NE(result.error.find("truncated"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(row.mentions), std::string::npos) << result.error;
  }
}

TEST(DropFile, ValuesThatCannotBeUsed) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* mentions;
  };
  // clang-format off
  const Row rows[] = {
      {"empty file", "", "empty"},
      {"neither format", Lines({"hello", "world"}), "DOOR.SYS"},
      {"DOOR.SYS baud not a number", Lines(Changed(DoorSys(), 2, "fast")), "line 2"},
      {"DOOR.SYS baud with junk", Lines(Changed(DoorSys(), 2, "2400bps")), "line 2"},
      {"DOOR.SYS minutes not a number", Lines(Changed(DoorSys(), 19, "soon")), "line 19"},
      {"DOOR.SYS negative minutes", Lines(Changed(DoorSys(), 19, "-5")), "line 19"},
      {"DOOR.SYS too many minutes", Lines(Changed(DoorSys(), 19, "40000")), "line 19"},
      {"DOOR.SYS empty name", Lines(Changed(DoorSys(), 10, "  ")), "line 10"},
      {"DOOR.SYS name of 36 characters", Lines(Changed(DoorSys(), 10, std::string(36, 'n'))), "35"},
      {"DOOR.SYS name with a control byte", Lines(Changed(DoorSys(), 10, "Jane\x1b[2JRoe")), "control"},
      {"DOOR.SYS port without a number", Lines(Changed(DoorSys(), 1, "COMx:")), "DOOR.SYS"},
      {"DOOR32.SYS baud not a number", Lines(Changed(Door32Sys(), 3, "x")), "line 3"},
      {"DOOR32.SYS no name at all", Lines(Changed(Changed(Door32Sys(), 6, ""), 7, "")), "line 7"},
      {"DOOR32.SYS minutes not a number", Lines(Changed(Door32Sys(), 9, "")), "line 9"},
      {"DOOR32.SYS unknown comm type", Lines(Changed(Door32Sys(), 1, "3")), "comm type"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const DropFileResult result = ParseDropFile(row.bytes);
    EXPECT_FALSE(result.caller.has_value());
    EXPECT_NE(result.error.find(row.mentions), std::string::npos) << result.error;
  }
}

TEST(DropFile, ReadFromDisk) {
  testsupport::ScratchDirectory scratch;
  testsupport::WriteFile(scratch.Path("DOOR.SYS"), Lines(DoorSys()));
  DropFileResult good = ReadDropFile(scratch.Path("DOOR.SYS"));
  ASSERT_TRUE(good.caller.has_value()) << good.error;
  EXPECT_EQ(good.caller->name, "Jane Roe");

  // The second path is the scratch directory itself: it can be opened for reading, and only the
  // read fails. Both ways of failing must name the path.
  for (const std::string& path : {scratch.Path("missing.sys"), scratch.Path()}) {
    SCOPED_TRACE(path);
    DropFileResult bad = ReadDropFile(path);
    EXPECT_FALSE(bad.caller.has_value());
    EXPECT_NE(bad.error.find(path), std::string::npos) << bad.error;
  }
  // 100000 bytes are above the limit of 65536. With full chunks of 4096 the sixteenth reaches the
  // limit exactly and the seventeenth goes over it, so the rest is not read.
  testsupport::WriteFile(scratch.Path("big.sys"), std::string(100000, 'x'));
  EXPECT_FALSE(ReadDropFile(scratch.Path("big.sys")).caller.has_value());
  testsupport::WriteFile(scratch.Path("cut.sys"), Lines(Cut(DoorSys(), 12)));
  // The message of the parser has to come through with its line number behind the path put before
  // it.
  DropFileResult cut = ReadDropFile(scratch.Path("cut.sys"));
  EXPECT_NE(cut.error.find("line 19"), std::string::npos) << cut.error;
}

TEST(CallerName, Rules) {
  struct Row {
    std::string name;
    bool usable;
  };
  // The lengths 35 and 36 lie on either side of the limit. 0x7F is refused although it is above
  // the other control bytes, while 0x81 passes as a CP437 letter. The rule itself does not trim,
  // so a tab is refused here.
  const Row rows[] = {{"Sysop", true},
                      {std::string(35, 'a'), true},
                      {std::string(36, 'a'), false},
                      {"", false},
                      {"A\nB", false},
                      {"A\x7F", false},
                      {"J\x81rgen", true},
                      {"Tab\tName", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty text means the name can be used, hence the comparison with usable.
    EXPECT_EQ(CheckCallerName(row.name).empty(), row.usable);
  }
}

}  // namespace
