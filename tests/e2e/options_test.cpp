// tests/e2e/options_test.cpp - the command line of vortanex: unusable options, --check, --help,
// --charset, --multitasker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// ---------------------------------------------------------------- options

TEST_F(E2e, Options_UnusableOptionExitsTwoWithMessage) {
  board.WriteIni(Board::GoodIni());
  board.WriteUploadList({{"GAMES.ZIP", "100"}});
  const std::string listBefore = board.Read("PB/VORTANEX.LOG");
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {"unknown option", {"--bogus"}},
      {"unknown short option", {"-z"}},
      {"--drive without '='", {"--drive", "D"}},
      {"--drive to a missing directory", {"--drive", "D=" + board.Container() + "/no/such/dir"}},
      {"--drive to a file", {"--drive", "D=" + board.LogPath()}},
      {"--drive with no letter", {"--drive", "=" + board.Root()}},
      {"--speed not a number", {"--speed", "fast"}},
      {"--speed with trailing junk", {"--speed", "2400bps"}},
      {"--time-left not a number", {"--time-left", "soon"}},
      {"--time-online not a number", {"--time-online", "x"}},
      {"--program-timeout not a number", {"--program-timeout", "long"}},
      {"--dropfile missing", {"--dropfile", board.Container() + "/DOOR.SYS"}},
      {"--dropfile a directory", {"--dropfile", board.Container()}},
      {"--charset unknown", {"--charset", "latin1"}},
      {"--multitasker unknown", {"--multitasker", "amiga"}},
      {"option value missing at the end", {"--speed"}},
      {"--speed beyond 32 bits", {"--speed", "99999999999"}},
      {"--speed negative", {"--speed", "-1"}},
      {"--time-left beyond 16 bits", {"--time-left", "70000"}},
      {"--program-timeout 0", {"--program-timeout", "0"}},
      {"--drive with two letters", {"--drive", "CD=" + board.Root()}},
      {"--log is a directory", {"--log", board.Container()}},
      {"--trace is a directory", {"--trace", board.Container()}},
      {"an argument that is no option", {"stray"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(board.TracePath().c_str());

    RunResult r = Run(row.args);

    EXPECT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_FALSE(r.err.empty()) << "a message on stderr";
    EXPECT_EQ(r.out, "") << "nothing on the caller's terminal";
    EXPECT_EQ(LogWritten(), std::vector<std::string>{}) << "the plug-in did not run";
    EXPECT_EQ(board.Read("PB/VORTANEX.LOG"), listBefore);
  }
}

// --check looks at the board without running it: nothing on the board changes.
TEST_F(E2e, Check_ReportsWithoutRunningThePlugin) {
  struct Row {
    const char* name;
    IniKeys ini;
    int exitCode;
  };
  const Row rows[] = {
      {"a working board", Board::GoodIni(), 0},
      {"WorkDirectory missing", Board::Without(Board::GoodIni(), "WorkDirectory"), 1},
      {"PKUNZIP missing", Board::With(Board::GoodIni(), "PKUNZIPDirectory", "C:\\BIN\\NOPE.EXE"),
       1},
      {"work directory missing", Board::With(Board::GoodIni(), "WorkDirectory", "C:\\NOWORK\\"), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(row.ini);
    b.Write("PB/PROBOARD.LOG", "");
    b.AddUpload("GAMES.ZIP", "PK");
    b.WriteUploadList({{"GAMES.ZIP", "5"}});
    const std::string before = TreeListing(b.Root());
    RunSpec spec;
    spec.args = b.Options("John Doe", false);
    spec.args.push_back("--check");

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
    EXPECT_FALSE(r.out.empty()) << "a report";
    EXPECT_EQ(TreeListing(b.Root()), before) << "nothing read, deleted or written";
    EXPECT_TRUE(b.ArchiverStarts().empty()) << "no program is started";
  }
}

TEST_F(E2e, Options_HelpListsEveryOptionAndVersionNamesIt) {
  RunSpec help;
  help.args = {"--help"};
  RunResult h = RunVortanex(help);
  ASSERT_TRUE(h.exited) << Describe(h);
  EXPECT_EQ(h.exitCode, 0);
  for (const char* option : {"--drive", "--pex", "--log", "--user", "--speed", "--time-left",
                             "--time-online", "--dropfile", "--charset", "--multitasker",
                             "--program-timeout", "--trace", "--help", "--version"}) {
    EXPECT_NE(h.out.find(option), std::string::npos) << option;
  }
  RunSpec version;
  version.args = {"--version"};
  RunResult v = RunVortanex(version);
  ASSERT_TRUE(v.exited) << Describe(v);
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_NE(v.out.find("1.0"), std::string::npos) << v.out;
}

// "\xFE" of the status header: raw with cp437 (also the default on a pipe), three UTF-8
// bytes with utf8.
TEST_F(E2e, Charset_ChoosesTheBytesSentToTheTerminal) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
    bool rawHighBytesAllowed;
  };
  const Row rows[] = {
      {"cp437", {"--charset", "cp437"}, "\xFE CODED BY KAV \xFE", true},
      {"utf8", {"--charset", "utf8"}, "\xE2\x96\xA0 CODED BY KAV \xE2\x96\xA0", false},
      {"default on a pipe", {}, "\xFE CODED BY KAV \xFE", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;  // no INI: the INI error screen
    RunSpec spec;
    spec.args = {"--drive", "C=" + b.Root(), "--log", b.LogPath()};
    spec.args.insert(spec.args.end(), row.args.begin(), row.args.end());
    RunResult r = RunVortanex(spec);
    ASSERT_TRUE(r.exited && r.exitCode == 3) << Describe(r);  // no INI: the board cannot run
    EXPECT_NE(r.out.find(row.expected), std::string::npos);
    if (!row.rawHighBytesAllowed) {
      EXPECT_EQ(r.out.find('\xFE'), std::string::npos) << "no raw CP437 byte in UTF-8 output";
    }
  }
}

TEST_F(E2e, Multitasker_DetectedNameBlinksOnTheStatusLine) {
  struct Row {
    const char* option;
    const char* blinking;
  };
  const Row rows[] = {
      {"dos", "<MS-DOS>"}, {"desqview", "<Desqview>"}, {"os2", "<OS/2>"}, {"windows", "<Windows>"}};
  const char* names[] = {"<MS-DOS>", "<Desqview>", "<OS/2>", "<Windows>"};
  const char* columns[] = {"15", "25", "37", "45"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    Board b;
    RunSpec spec;
    spec.args = b.Options();
    spec.args.insert(spec.args.end(), {"--multitasker", row.option});
    RunResult r = RunVortanex(spec);
    ASSERT_TRUE(r.exited && r.exitCode == 3) << Describe(r);  // no INI: the board cannot run
    std::vector<std::string> trace = TraceLines(ReadFile(b.TracePath()));
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(names[i]);
      bool lit = std::string(names[i]) == row.blinking;
      // PrintAt: the screen colour, the position, the text, one call after the other.
      auto at = std::find(trace.begin(), trace.end(), TraceLine({"HostPrint", names[i]}));
      ASSERT_TRUE(at != trace.end() && at - trace.begin() >= 2);
      EXPECT_EQ(*(at - 1), TraceLine({"HostGotoXY", columns[i], "3"}));
      EXPECT_EQ(*(at - 2), TraceLine({"HostSetScreenColor", lit ? "135" : "8"}));
      std::size_t pos = r.out.find(names[i]);
      ASSERT_NE(pos, std::string::npos);
      EXPECT_EQ(SetsBlink(EscapesBefore(r.out, pos)), lit)
          << TraceEscape(EscapesBefore(r.out, pos));
    }
    EXPECT_GE(CountLinesStartingWith(trace, "HostInterrupt\t"), 1);
  }
}

}  // namespace
}  // namespace e2e
