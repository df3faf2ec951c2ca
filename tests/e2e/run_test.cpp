// tests/e2e/run_test.cpp - whole runs of the built vortanex binary, its early ends and the example
// board.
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

// ---------------------------------------------------------------- whole runs

TEST_F(E2e, WholeRun_ImportsFileIdDizAndAsksForTheRest) {
  board.WriteIni(Board::GoodIni());
  const std::string before = "OLD.ZIP An entry from before\r\n+Uploaded by: Sysop\r\n";
  board.Write("FILES/UPLOADS/FILES.BBS", before);
  board.AddUpload("GAMES.ZIP", "PK games");
  board.AddUpload("TOOLS.ZIP", "PK tools");
  board.AddUpload("README.TXT", "plain text");
  board.SetDiz("GAMES.ZIP", "Best games of 1995\r\nall shareware\r\n(c) somebody\r\n");
  board.WriteUploadList({{"GAMES.ZIP", "12345"}, {"TOOLS.ZIP", "2222"}, {"README.TXT", "10"}});

  RunResult r = Run({},
                    "Handy tools\r\nfor DOS\r\n\r\n"
                    "Read me first\n\n"
                    "\r");

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(board.FilesListPath()),
            before +
                Entry("GAMES.ZIP", {"Best games of 1995", "all shareware", "(c) somebody"},
                      kUploaderLine) +
                Entry("TOOLS.ZIP", {"Handy tools", "for DOS"}, kUploaderLine) +
                Entry("README.TXT", {"Read me first"}, kUploaderLine));
  EXPECT_EQ(LogWritten(), Concat({OpeningLines(),
                                  {"Importing FILE_ID.DIZ for GAMES.ZIP ",
                                   "User enters description for TOOLS.ZIP ",
                                   "User enters description for README.TXT "},
                                  ClosingLines()}));
  EXPECT_FALSE(board.Exists("PB/VORTANEX.LOG")) << "the upload list is deleted";
  EXPECT_EQ(board.Read("FILES/UPLOADS/GAMES.ZIP"), "PK games");
  EXPECT_EQ(board.Read("FILES/UPLOADS/TOOLS.ZIP"), "PK tools");
  EXPECT_EQ(board.Read("FILES/UPLOADS/README.TXT"), "plain text");
  EXPECT_EQ(TreeListing(board.Path("WORK")), "") << "description files are deleted";

  // The archiver is started directly with the DOS paths mapped; README.TXT is no archive.
  auto starts = SharedWork(board.ArchiverStarts());
  std::vector<std::vector<std::string>> expectedStarts = {
      {board.Path("FILES/UPLOADS/GAMES.ZIP"), "FILE_ID.DIZ", "DESC.SDI", board.Path("WORK/")},
      {board.Path("FILES/UPLOADS/TOOLS.ZIP"), "FILE_ID.DIZ", "DESC.SDI", board.Path("WORK/")}};
  EXPECT_EQ(starts, expectedStarts);

  std::vector<std::string> trace = Trace();
  std::string missing = FirstMissingInOrder(
      trace, {
                 TraceLine({"HostLog", "0", Esc(OpeningBanner())}),
                 TraceLine({"HostLog", "0", "VORTANEX is beginning its work..."}),
                 TraceLine({"HostBeginWork"}),
                 TraceLine({"HostReadIni", "VORTANEX", "WorkDirectory", "84", "=C:\\\\WORK\\\\"}),
                 TraceLine({"HostReadIni", "VORTANEX", "SystemDirectory", "84", "=C:\\\\PB\\\\"}),
                 TraceLine({"HostReadIni", "VORTANEX", "FilesBBSName", "13", "=FILES.BBS"}),
                 TraceLine({"HostReadIni", "VORTANEX", "UpdateFilebase", "3", "=0"}),
                 TraceLine({"HostFileExists", "C:\\\\PB\\\\VORTANEX.LOG", "0", "=0"}),
                 TraceLine({"HostFileOpen", "C:\\\\PB\\\\VORTANEX.LOG", "r", "=0"}),
                 TraceLine({"HostFileDelete", "C:\\\\PB\\\\VORTANEX.LOG", "=0"}),
                 TraceLine({"HostPrint", "\\x0c"}),
                 TraceLine({"HostSetScreenColor", "7"}),
                 TraceLine({"HostGotoXY", "27", "1"}),
                 TraceLine({"HostPrint", "]ProBoard-Upload-Interface["}),
                 TraceLine({"HostRunMenuFunction", "7",
                            Esc("*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\FILES\\UPLOADS\\GAMES.ZIP "
                                "FILE_ID.DIZ DESC.SDI C:\\WORK\\")}),
                 TraceLine({"HostLog", "0", "Importing FILE_ID.DIZ for GAMES.ZIP "}),
                 TraceLine({"HostFileOpen", "C:\\\\FILES\\\\UPLOADS\\\\FILES.BBS", "a", "=0"}),
                 TraceLine({"HostFileWrite", "GAMES.ZIP Best games of 1995\\x0a", "=29"}),
                 TraceLine({"HostPrint", "\\x0c"}),
                 TraceLine({"HostRunMenuFunction", "7",
                            Esc("*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\FILES\\UPLOADS\\TOOLS.ZIP "
                                "FILE_ID.DIZ DESC.SDI C:\\WORK\\")}),
                 TraceLine({"HostLog", "0", "User enters description for TOOLS.ZIP "}),
                 TraceLine({"HostInputLine", "40", "0", "=Handy tools"}),
                 TraceLine({"HostInputLine", "40", "0", "=for DOS"}),
                 TraceLine({"HostInputLine", "40", "0", "="}),
                 TraceLine({"HostPrint", "\\x0c"}),
                 TraceLine({"HostLog", "0", "User enters description for README.TXT "}),
                 TraceLine({"HostInputLine", "40", "0", "=Read me first"}),
                 TraceLine({"HostInputLine", "40", "0", "="}),
                 TraceLine({"HostPrint", "\\x07\\x0aPress [\\x03Enter\\x07] to Continue."}),
                 TraceLine({"HostWaitKeyFrom", "\\x0d", "=\\x0d"}),
                 TraceLine({"HostEndWork"}),
                 TraceLine({"HostLog", "0", "VORTANEX has finnished its work !"}),
                 TraceLine({"HostLog", "0", Esc(OpeningBanner())}),
             });
  EXPECT_EQ(missing, "") << "first trace line not found in order";
  EXPECT_EQ(CountLines(trace, TraceLine({"HostPrint", "\\x0c"})), 3) << "one title per upload";
  EXPECT_EQ(CountLinesStartingWith(trace, "HostRunMenuFunction\t"), 2);
  EXPECT_EQ(CountLinesStartingWith(trace, "HostLastExitCode"), 0) << "no scan, no exit code";

  EXPECT_NE(r.out.find("]ProBoard-Upload-Interface["), std::string::npos);
  EXPECT_NE(r.out.find("Searching in GAMES.ZIP for description..."), std::string::npos);
  EXPECT_NE(r.out.find("Importing FILE_ID.DIZ."), std::string::npos);
  EXPECT_NE(r.out.find("Please enter a description for "), std::string::npos);
}

// Each archiver gets its own command form; each archive here yields DESC.SDI only.
TEST_F(E2e, ArchiverCommands_EachKindReachesItsArchiverMapped) {
  struct Row {
    const char* name;
    const char* command;            // the DOS command text of the plug-in
    std::vector<std::string> args;  // what the program receives ("@U/" upload dir, "@W/" work)
  };
  const Row rows[] = {
      {"DEMO.ZIP",
       "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\FILES\\UPLOADS\\DEMO.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\",
       {"@U/DEMO.ZIP", "FILE_ID.DIZ", "DESC.SDI", "@W/"}},
      {"DEMO.ARJ",
       "*Q *Z *N C:\\BIN\\ARJ.EXE X C:\\FILES\\UPLOADS\\DEMO.ARJ C:\\WORK\\ FILE_ID.DIZ DESC.SDI ",
       {"X", "@U/DEMO.ARJ", "@W/", "FILE_ID.DIZ", "DESC.SDI"}},
      {"DEMO.RAR",
       "*Q *Z C:\\BIN\\RAR.EXE X -c- -ems- -std -dh -y -bw C:\\FILES\\UPLOADS\\DEMO.RAR C:\\WORK\\ "
       "FILE_ID.DIZ DESC.SDI ",
       {"X", "-c-", "-ems-", "-std", "-dh", "-y", "-bw", "@U/DEMO.RAR", "@W/", "FILE_ID.DIZ",
        "DESC.SDI"}},
      {"DEMO.LZH",
       "*Q *Z *N C:\\BIN\\LHA.EXE E C:\\FILES\\UPLOADS\\DEMO.LZH C:\\WORK\\ FILE_ID.DIZ DESC.SDI ",
       {"E", "@U/DEMO.LZH", "@W/", "FILE_ID.DIZ", "DESC.SDI"}},
  };
  board.WriteIni(Board::GoodIni());
  std::vector<std::pair<std::string, std::string>> list;
  std::string expectedList;
  for (const Row& row : rows) {
    board.AddUpload(row.name, "archive");
    board.SetSdi(row.name, std::string("Description of ") + row.name + "\r\n");
    list.emplace_back(row.name, "100");
    expectedList += Entry(row.name, {std::string("Description of ") + row.name}, kUploaderLine);
  }
  board.WriteUploadList(list);

  RunResult r = Run();

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(board.FilesListPath()), expectedList);
  auto starts = SharedWork(board.ArchiverStarts());
  ASSERT_EQ(starts.size(), std::size(rows));
  std::vector<std::string> trace = Trace();
  std::vector<std::string> log = LogWritten();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    std::vector<std::string> args;
    for (std::string a : rows[i].args) {
      if (a.rfind("@U/", 0) == 0) a = board.Path("FILES/UPLOADS/") + a.substr(3);
      if (a == "@W/") a = board.Path("WORK/");
      args.push_back(a);
    }
    EXPECT_EQ(starts[i], args);
    EXPECT_EQ(CountLines(trace, TraceLine({"HostRunMenuFunction", "7", Esc(rows[i].command)})), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         std::string("Importing DESC.SDI for ") + rows[i].name + " "),
              1);
  }
  EXPECT_NE(r.out.find("Importing DESC.SDI."), std::string::npos);
  EXPECT_EQ(TreeListing(board.Path("WORK")), "");
}

TEST_F(E2e, Duplicate_DupeLineRejectsUploadAndItsBytes) {
  board.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
  WriteProboardLog(
      "> 01-Jan-95 12:00:00 John Doe logged in\r\n"
      "! 01-Jan-95 12:03:10 DUPE upload GAMES.ZIP already online\r\n"
      "! 01-Jan-95 12:03:11 dupe upload TOOLS.ZIP (not the marker: small letters)\r\n");
  board.AddUpload("GAMES.ZIP", "PK games");
  board.AddUpload("TOOLS.ZIP", "PK tools");
  board.SetDiz("TOOLS.ZIP", "Tools\r\n");
  // 288000 bytes at the local 1440 cps: 200 s, 3 minutes, credit 3 * 2 + 1 = 7. With the
  // duplicate's 10 MB counted the credit would be the 60 minutes left.
  board.WriteUploadList({{"GAMES.ZIP", "10000000"}, {"TOOLS.ZIP", "288000"}});

  RunResult r = Run();

  // A duplicate is an upload not listed: exit status 1, and stderr names it.
  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);
  EXPECT_NE(r.err.find("GAMES.ZIP was not listed (duplicate)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("TOOLS.ZIP"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(board.FilesListPath()), Entry("TOOLS.ZIP", {"Tools"}, kUploaderLine));
  EXPECT_EQ(LogWritten(),
            Concat({OpeningLines(), {"Importing FILE_ID.DIZ for TOOLS.ZIP "}, ClosingLines()}));
  ASSERT_EQ(board.ArchiverStarts().size(), 1u);
  EXPECT_EQ(board.ArchiverStarts()[0][0], board.Path("FILES/UPLOADS/TOOLS.ZIP"));
  EXPECT_EQ(board.Read("FILES/UPLOADS/GAMES.ZIP"), "PK games") << "a duplicate stays where it is";
  std::vector<std::string> trace = Trace();
  EXPECT_EQ(CountLines(trace, TraceLine({"HostPrint", "\\x0c"})), 1);
  EXPECT_EQ(CountLines(trace, TraceLine({"HostAdjustTime", "7"})), 1);
  EXPECT_NE(r.out.find("You have been credited 7 minutes."), std::string::npos);
}

// Keys from a pipe: backspace edits, control bytes are dropped, at most 40 characters are
// taken, CR, LF and CR LF are each one Enter, a slash is kept.
TEST_F(E2e, TypedDescription_PipedKeysFollowTheLineRules) {
  struct Row {
    const char* name;
    std::string keys;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"A.TXT", "abc\bd\n\n", {"abd"}},                                      // backspace
      {"B.TXT", std::string(45, 'x') + "\r\n\r\n", {std::string(40, 'x')}},  // cut at 40
      {"C.TXT", "tab\there\x01!\r\r", {"tabhere!"}},  // controls dropped, CR alone
      {"D.TXT", "/private note\r\nsecond\n\n", {"/private note", "second"}},  // slash kept
      {"E.TXT", "\r\n", {}},                                                  // empty description
      {"F.TXT", "1\n2\n3\n4\n5\n", {"1", "2", "3", "4", "5"}},                // MaxDescription 5
  };
  board.WriteIni(Board::GoodIni());
  std::vector<std::pair<std::string, std::string>> list;
  std::string keys, expected;
  for (const Row& row : rows) {
    board.AddUpload(row.name, "text");
    list.emplace_back(row.name, "1");
    keys += row.keys;
    expected += Entry(row.name, row.lines, kUploaderLine);
  }
  board.WriteUploadList(list);

  RunResult r = Run({}, keys + "\r");

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(board.FilesListPath()), expected);
  EXPECT_EQ(board.ArchiverStarts().size(), 0u) << "text files are no archives";
}

TEST_F(E2e, UpdateFilebase_RunsPbutilFromPath) {
  board.WriteIni(Board::With(Board::GoodIni(), "UpdateFilebase", "1"));
  board.AddUpload("TOOLS.ZIP", "PK");
  board.SetDiz("TOOLS.ZIP", "Tools\r\n");
  board.WriteUploadList({{"TOOLS.ZIP", "100"}});
  std::string bin = board.Container() + "/pathbin";
  WriteFile(bin + "/pbutil",
            "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"" + board.Container() + "/pbutil.args\"\n", 0755);
  RunSpec spec;
  spec.args = board.Options();
  spec.extraEnv = {"PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin"};

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(board.Container() + "/pbutil.args"), "FI\n");
  EXPECT_EQ(
      LogWritten(),
      Concat({OpeningLines(),
              {"Importing FILE_ID.DIZ for TOOLS.ZIP ", "PBUTIL FI has run. FileBase updated."},
              ClosingLines()}));
  EXPECT_EQ(
      FirstMissingInOrder(Trace(), {TraceLine({"HostEndWork"}),
                                    TraceLine({"HostRunMenuFunction", "7", "*Q *Z *N PBUTIL FI"})}),
      "");
}

TEST_F(E2e, Scan_FailedUploadIsEnteredAsFailureAndNotDescribed) {
  IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
  ini = Board::With(ini, "UseTHDPRO", "1");
  board.WriteIni(ini);
  board.AddUpload("BAD.ZIP", "PK infected");
  board.AddUpload("GOOD.ZIP", "PK clean");
  board.Write("BIN/exit/BAD.ZIP", "1\n");  // a virus found
  board.SetDiz("GOOD.ZIP", "Clean\r\n");
  board.WriteUploadList({{"BAD.ZIP", "100"}, {"GOOD.ZIP", "100"}});

  RunResult r = Run({}, "x");  // the key after the scan results

  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // BAD.ZIP was not listed
  EXPECT_NE(r.err.find("BAD.ZIP was not listed (failed-scan)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(board.FilesListPath()),
            "BAD.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n" +
                Entry("GOOD.ZIP", {"Clean"}, kUploaderLine));
  EXPECT_EQ(LogWritten(),
            Concat({OpeningLines(),
                    {"\xFE BAD.ZIP Failed Virus/Integrity Check !", "Uploaded by: John Doe",
                     "\xFE GOOD.ZIP Passed Virus/Integrity Check !",
                     "Importing FILE_ID.DIZ for GOOD.ZIP "},
                    ClosingLines()}));
  std::vector<std::string> trace = Trace();
  EXPECT_EQ(
      FirstMissingInOrder(
          trace, {TraceLine({"HostRunMenuFunction", "7",
                             Esc("*Q *X *N C:\\BIN\\THDPRO.EXE C:\\FILES\\UPLOADS\\BAD.ZIP *P")}),
                  TraceLine({"HostLastExitCode", "=1"}),
                  TraceLine({"HostRunMenuFunction", "7",
                             Esc("*Q *X *N C:\\BIN\\THDPRO.EXE C:\\FILES\\UPLOADS\\GOOD.ZIP *P")}),
                  TraceLine({"HostLastExitCode", "=0"}), TraceLine({"HostWaitKey", "=x"})}),
      "");
  auto starts = board.ArchiverStarts();
  ASSERT_EQ(starts.size(), 3u) << "two scans, one extraction";
  EXPECT_EQ(starts[0], std::vector<std::string>{board.Path("FILES/UPLOADS/BAD.ZIP")})
      << "the *P flag is the host's and is dropped";
  EXPECT_EQ(CountLines(trace, TraceLine({"HostPrint", "\\x0c"})), 1) << "no title for BAD.ZIP";
}

// DOS names are case-blind: settings and lists written in small letters find the board's
// files, and the existing files list is appended to rather than a second one made.
TEST_F(E2e, DosPaths_CaseBlindNamesFindTheBoardsFiles) {
  IniKeys ini = Board::With(Board::GoodIni(), "WorkDirectory", "c:\\work\\");
  ini = Board::With(ini, "SystemDirectory", "c:\\pb\\");
  ini = Board::With(ini, "PKUNZIPDirectory", "c:\\bin\\pkunzip.exe");
  ini = Board::With(ini, "FilesBBSName", "files.bbs");
  board.WriteIni(ini);
  WriteProboardLog("! DUPE OLD.ZIP\r\n");
  const std::string before = "OLD.ZIP From before\r\n";
  board.Write("FILES/UPLOADS/FILES.BBS", before);
  board.AddUpload("GAMES.ZIP", "PK");
  board.AddUpload("OLD.ZIP", "PK");
  board.SetDiz("GAMES.ZIP", "Games\r\n");
  board.Write("PB/VORTANEX.LOG",
              "1 x c:\\files\\uploads\\GAMES.ZIP 5\r\n1 x c:\\files\\uploads\\OLD.ZIP 5\r\n");
  RunSpec spec;
  spec.args = board.Options();
  spec.args.insert(spec.args.end(), {"--pex", "c:\\pb\\pex\\vortanex.pex"});

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // OLD.ZIP is a duplicate
  EXPECT_NE(r.err.find("OLD.ZIP was not listed (duplicate)"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(board.FilesListPath()), before + Entry("GAMES.ZIP", {"Games"}, kUploaderLine));
  EXPECT_FALSE(board.Exists("FILES/UPLOADS/files.bbs"));
  EXPECT_FALSE(board.Exists("PB/VORTANEX.LOG"));
  EXPECT_EQ(TreeListing(board.Path("WORK")), "");
  ASSERT_EQ(board.ArchiverStarts().size(), 1u) << "OLD.ZIP is a duplicate";
  EXPECT_EQ(SharedWork(board.ArchiverStarts())[0],
            (std::vector<std::string>{board.Path("FILES/UPLOADS/GAMES.ZIP"), "FILE_ID.DIZ",
                                      "DESC.SDI", board.Path("WORK/")}));
}

// A files list that does not exist yet is made with the spelling the setting gives.
TEST_F(E2e, DosPaths_NewFilesListKeepsItsSpelling) {
  board.WriteIni(Board::With(Board::GoodIni(), "FilesBBSName", "Files.Bbs"));
  board.AddUpload("NOTE.TXT", "text");
  board.WriteUploadList({{"NOTE.TXT", "5"}});

  RunResult r = Run({}, "A note\r\n\r\n\r");

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(board.Read("FILES/UPLOADS/Files.Bbs"), Entry("NOTE.TXT", {"A note"}, kUploaderLine));
  EXPECT_FALSE(board.Exists("FILES/UPLOADS/FILES.BBS"));
}

// Without options: drive C: is the current directory, the plug-in is C:\PB\PEX\VORTANEX.PEX,
// the log is the PROBOARD.LOG the duplicate search reads (SystemDirectory's), the caller is
// Sysop, local, with 60 minutes left and none online.
TEST_F(E2e, Defaults_RunFromTheBoardDirectory) {
  board.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "1"));
  board.AddUpload("NOTE.TXT", "text");
  board.WriteUploadList({{"NOTE.TXT", "5"}});
  RunSpec spec;
  spec.args = {"--trace", board.TracePath()};
  spec.cwd = board.Root();
  spec.input = "Defaults\r\n\r\n\r";

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(board.FilesListPath()),
            Entry("NOTE.TXT", {"Defaults"}, "+Uploaded by: Sysop"));
  EXPECT_EQ(LogWritten(),
            Concat({OpeningLines(), {"User enters description for NOTE.TXT "}, ClosingLines()}));
  EXPECT_FALSE(board.Exists("PROBOARD.LOG")) << "no second log in the current directory";
  EXPECT_EQ(FirstMissingInOrder(
                Trace(), {TraceLine({"HostTimeQueryA", "=60"}), TraceLine({"HostTimeQueryB", "=0"}),
                          TraceLine({"HostAdjustTime", "1"})}),
            "");
  EXPECT_NE(r.out.find("\xFE You have been credited 1 minutes."), std::string::npos)
      << "CP437 on a pipe by default";
}

// The credit from the caller's speed and the host's two time figures, given as options.
TEST_F(E2e, TimeCredit_FollowsSpeedAndTimeOptions) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    int credit;  // -1: any value from 0 to the minutes left
  };
  // 288000 bytes with UploadMultiplier 2.
  const Row rows[] = {
      {"2400 bit/s: 20 minutes, 41", {"--speed", "2400"}, 41},
      {"local: 3 minutes, 7", {}, 7},
      {"held to the minutes left", {"--time-left", "3"}, 3},
      {"less left than online: nothing", {"--time-left", "5", "--time-online", "10"}, 0},
      {"9 bit/s: a rate of 0 characters per second", {"--speed", "9"}, -1},
      {"1 bit/s", {"--speed", "1"}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
    b.Write("PB/PROBOARD.LOG", "");
    b.WriteUploadList({{"NOTE.TXT", "288000"}});
    RunSpec spec;
    spec.args = b.Options();
    spec.args.insert(spec.args.end(), row.options.begin(), row.options.end());

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    const std::string told = "You have been credited ";
    std::size_t at = r.out.find(told);
    ASSERT_NE(at, std::string::npos);
    int shown = std::atoi(r.out.c_str() + at + told.size());
    if (row.credit >= 0) {
      EXPECT_EQ(shown, row.credit);
    } else {
      EXPECT_GE(shown, 0);
      EXPECT_LE(shown, 60);
    }
    EXPECT_EQ(CountLines(TraceLines(ReadFile(b.TracePath())),
                         TraceLine({"HostAdjustTime", std::to_string(shown)})),
              1);
  }
}

// A program gets /dev/null for stdin (the caller's keys stay for the caller), its output
// stays off the caller's terminal and goes to the trace, and it inherits none of the host's
// open files.
TEST_F(E2e, Programs_NullStdinOutputOffTheTerminalNoOpenFiles) {
  board.WriteIni(Board::GoodIni());
  board.AddUpload("NOISY.ZIP", "PK");
  board.SetAction("NOISY.ZIP",
                  "echo NOISE-OUT; echo NOISE-ERR >&2; cat >\"$here/stdin.txt\"; "
                  "for f in /proc/$$/fd/*; do readlink \"$f\"; done >\"$here/fds.txt\"");
  board.WriteUploadList({{"NOISY.ZIP", "5"}});

  RunResult r = Run({}, "Keys for the caller\r\n\r\n\r");

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(board.Read("BIN/stdin.txt"), "") << "the program reads nothing of the caller's keys";
  EXPECT_EQ(ReadFile(board.FilesListPath()),
            Entry("NOISY.ZIP", {"Keys for the caller"}, kUploaderLine));
  EXPECT_EQ(r.out.find("NOISE"), std::string::npos);
  EXPECT_EQ(r.err.find("NOISE"), std::string::npos);
  std::string trace = ReadFile(board.TracePath());
  EXPECT_NE(trace.find("NOISE-OUT"), std::string::npos) << "program output goes to the trace";
  EXPECT_NE(trace.find("NOISE-ERR"), std::string::npos);
  std::string fds = board.Read("BIN/fds.txt");
  ASSERT_FALSE(fds.empty());
  for (const std::string& opened : {board.TracePath(), board.LogPath(), board.FilesListPath(),
                                    board.Path("PB/PEX/VORTANEX.INI")}) {
    EXPECT_EQ(fds.find(opened), std::string::npos) << opened << " is open in the program:\n" << fds;
  }
}

// ---------------------------------------------------------------- early ends

TEST_F(E2e, IniError_ShowsScreenWaitsForKeyAndLeavesUploadList) {
  struct Row {
    const char* name;
    IniKeys ini;
    bool writeIni;
    const char* row14;
    const char* row15;
  };
  const Row rows[] = {
      {"no INI file",
       {},
       false,
       "No work-directory specified ! You missed to setup 'WorkDirectory' in",
       "your INI-file !"},
      {"no SystemDirectory", Board::Without(Board::GoodIni(), "SystemDirectory"), true,
       "No system-directory specified ! You missed to setup 'SystemDirectory'",
       "in your INI-file !"},
      {"no LHADirectory", Board::Without(Board::GoodIni(), "LHADirectory"), true,
       "No directory for LHA specified ! You missed to setup 'LHADirectory'", "in your INI-file !"},
      {"THD on without its directory",
       Board::With(Board::Without(Board::GoodIni(), "THDDirectory"), "UseTHDPRO", "1"), true,
       "No directory for THD specified ! You missed to setup 'THDDirectory'", "in your INI-file !"},
      {"no FilesBBSName", Board::Without(Board::GoodIni(), "FilesBBSName"), true, nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    if (row.writeIni) b.WriteIni(row.ini);
    const std::string list = "1 Sysop C:\\FILES\\UPLOADS\\GAMES.ZIP 100\r\n";
    b.Write("PB/VORTANEX.LOG", list);
    b.Write("PB/PROBOARD.LOG", "");
    bool waitedForKey = false;
    RunSpec spec;
    spec.args = b.Options();
    spec.during = [&](Running& running) {
      // The screen is out before the key is read, and the run holds until a key comes.
      if (WaitForOutput(running, "your ProBoard-Pex-Directory !", std::chrono::seconds(20))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        waitedForKey = running.StillRunning();
      }
      running.Write("x");
    };

    RunResult r = RunVortanex(spec);

    // The board cannot run: exit status 3, and stderr says why.
    ASSERT_TRUE(r.exited && r.exitCode == 3) << Describe(r);
    EXPECT_NE(r.err.find("the board could not run: the INI file C:\\PB\\PEX\\VORTANEX.INI"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(waitedForKey) << "the INI error screen waits for a key";
    for (const char* text : {"VORTANEX V1.0", "\xFE CODED BY KAV \xFE", "Running under ",
                             "<MS-DOS>", "ERROR IN PEX  'VORTANEX' ! ", "Error in INI-file !",
                             "Just be sure that you have copied the INI-file through"}) {
      EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    if (row.row14 != nullptr) {
      EXPECT_NE(r.out.find(row.row14), std::string::npos);
      EXPECT_NE(r.out.find(row.row15), std::string::npos);
    } else {
      EXPECT_EQ(r.out.find("You missed to setup"), std::string::npos);
    }
    EXPECT_EQ(LogTexts(ReadFile(b.LogPath())), OpeningLines());
    EXPECT_EQ(b.Read("PB/VORTANEX.LOG"), list) << "the upload list waits for the next run";
    std::vector<std::string> trace = TraceLines(ReadFile(b.TracePath()));
    EXPECT_EQ(FirstMissingInOrder(trace, {TraceLine({"HostGotoXY", "1", "8"}),
                                          TraceLine({"HostPrint", "ERROR IN PEX  'VORTANEX' ! "}),
                                          TraceLine({"HostWaitKey", "=x"})}),
              "");
    EXPECT_EQ(CountLines(trace, TraceLine({"HostEndWork"})), 0);
    EXPECT_FALSE(PathExists(b.FilesListPath()));
  }
}

TEST_F(E2e, MissingUploadList_EndsQuietlyAfterTwoLogLines) {
  board.WriteIni(Board::GoodIni());
  const std::string before = TreeListing(board.Root());

  RunResult r = Run();

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(LogWritten(), OpeningLines());
  std::vector<std::string> trace = Trace();
  EXPECT_EQ(CountLinesStartingWith(trace, "HostPrint\t"), 0) << "nothing on the terminal";
  EXPECT_EQ(CountLinesStartingWith(trace, "HostEndWork"), 0);
  EXPECT_EQ(CountLinesStartingWith(trace, "HostRunMenuFunction"), 0);
  std::string after = TreeListing(board.Root());
  // Only the log grew.
  EXPECT_EQ(after.substr(0, after.find("PB/PROBOARD.LOG")),
            before.substr(0, before.find("PB/PROBOARD.LOG")));
  EXPECT_FALSE(PathExists(board.FilesListPath()));
}

// ---------------------------------------------------------------- the example board

// The README's example: the script makes the uploads, runs the binary with scripted keys and
// shows the files list and the log lines written.
TEST(Example, RunScriptDescribesUploadsAndSkipsTheDuplicate) {
  const std::string binary = VortanexBinary();
  const std::string tools = binary.substr(0, binary.rfind('/')) + "/adapters/pkunzip";
  if (!PathExists(tools)) GTEST_SKIP() << "the adapters are not built beside " << binary;
  const testsupport::ScratchDirectory scratch("example-test");
  const std::string& tmp = scratch.Path();
  RunSpec spec;
  spec.program = "/bin/bash";
  spec.args = {std::string(VORTANEX_SOURCE_DIR) + "/examples/run-example.sh", binary};
  spec.extraEnv = {"TMPDIR=" + tmp};

  RunResult r = RunVortanex(spec);

  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
  EXPECT_NE(r.out.find("GAMES.ZIP MEGA GAMES COLLECTION 1995\n+Twelve shareware games for DOS,\n"
                       "+VGA and SoundBlaster.\n+Uploaded by: Jane Caller\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("TOOLS.ZIP Handy DOS tools, typed by the caller\n+Uploaded by: Jane Caller\n"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("OLDDEMO.ZIP Demo of the old game engine\n+Uploaded by: Jane Caller"),
            std::string::npos)
      << "the duplicate gets no entry";
  for (const char* line :
       {"Importing FILE_ID.DIZ for GAMES.ZIP", "User enters description for TOOLS.ZIP",
        "PBUTIL FI has run. FileBase updated.",
        "upload list (the plug-in read it as C:\\PB\\VORTANEX.LOG) and its journal are gone",
        "\"name\":\"OLDDEMO.ZIP\"", "\"outcome\":\"duplicate\"", "vortanex exit status 1"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(TreeListing(tmp), "") << "the script removes its temporary board";
  RemoveTree(tmp);
}

}  // namespace
}  // namespace e2e
