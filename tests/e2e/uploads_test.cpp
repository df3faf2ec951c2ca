// tests/e2e/uploads_test.cpp - uploads named on the command line, the exit status that says
// what became of them, the report, and the --check of what a run needs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// The report line of one upload, with the keys in their order; reason only when given.
std::string ReportLine(const std::string& name, const std::string& path, long size,
                       const std::string& outcome, const std::string& description,
                       const std::string& listedAs, const std::string& reason = "") {
  auto text = [](const std::string& value) {
    return value.empty() ? std::string("null") : "\"" + value + "\"";
  };
  return "{\"name\":\"" + name + "\",\"path\":\"" + path + "\",\"size\":" + std::to_string(size) +
         ",\"outcome\":\"" + outcome + "\",\"description\":" + text(description) +
         ",\"listed_as\":" + text(listedAs) +
         (reason.empty() ? std::string() : ",\"reason\":\"" + reason + "\"") + "}\n";
}

class Uploads : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& extra, const std::string& input = "") {
    RunSpec spec;
    spec.args = board.Options();
    spec.args.insert(spec.args.end(), {"--report", ReportPath()});
    spec.args.insert(spec.args.end(), extra.begin(), extra.end());
    spec.input = input;
    return RunVortanex(spec);
  }
  std::string ReportPath() const { return board.Container() + "/report.jsonl"; }
  std::string Report() const { return ReadFile(ReportPath()); }

  Board board;
};

// One batch with every outcome: imported, typed, duplicate, failed scan, and an upload whose
// scan command would be too long (not listed). Exit 1; the report in the order given.
TEST_F(Uploads, EveryOutcome_ExitOneAndTheReportInOrder) {
  // The scanner in a directory of 84 characters: a 79-character name no longer fits its
  // command of 199.
  const std::string longDir = std::string(76, 'S');
  IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
  ini = Board::With(ini, "UseTHDPRO", "1");
  ini = Board::With(ini, "ShowResult", "0");
  ini = Board::With(ini, "THDDirectory", "C:\\BIN\\" + longDir + "\\");
  board.WriteIni(ini);
  board.Write("BIN/" + longDir + "/THDPRO.EXE", FakeArchiverScript(), 0755);
  board.Write("BIN/" + longDir + "/exit/BAD.ZIP", "1\n");  // a virus found
  board.Write("PB/PROBOARD.LOG", "! 01-Jan-95 12:00:00 DUPE OLD.ZIP already online\r\n");
  const std::string longName = std::string(75, 'L') + ".ZIP";
  board.AddUpload("GAMES.ZIP", "PK games");
  board.AddUpload("TOOLS.ZIP", "PK tools!");
  board.AddUpload("OLD.ZIP", "PK");
  board.AddUpload("BAD.ZIP", "PK bad");
  board.AddUpload(longName, "PK long");
  board.SetDiz("GAMES.ZIP", "Games\r\n");
  const std::string up = board.Path("FILES/UPLOADS/");

  RunResult r =
      Run({up + "GAMES.ZIP", up + "TOOLS.ZIP", up + "OLD.ZIP", up + "BAD.ZIP", up + longName},
          "Tools typed\r\r\r");

  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);
  EXPECT_EQ(Report(),
            ReportLine("GAMES.ZIP", up + "GAMES.ZIP", 8, "listed", "FILE_ID.DIZ", "GAMES.ZIP") +
                ReportLine("TOOLS.ZIP", up + "TOOLS.ZIP", 9, "listed", "typed", "TOOLS.ZIP") +
                ReportLine("OLD.ZIP", up + "OLD.ZIP", 2, "duplicate", "", "",
                           "PROBOARD.LOG names it on a DUPE line") +
                ReportLine("BAD.ZIP", up + "BAD.ZIP", 6, "failed-scan", "", "",
                           "it failed the virus and integrity check") +
                ReportLine(longName, up + longName, 7, "not-listed", "", "",
                           "it could not be scanned (the command is too long)"));
  for (const std::string& said :
       {std::string("OLD.ZIP was not listed (duplicate)"),
        std::string("BAD.ZIP was not listed (failed-scan)"),
        longName + " was not listed (not-listed): it could not be scanned"}) {
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
  }
  EXPECT_EQ(r.err.find("GAMES.ZIP"), std::string::npos) << r.err;
  // The list the host wrote was the board's own form, and the plug-in read and deleted it.
  EXPECT_FALSE(board.Exists("PB/VORTANEX.LOG"));
  const std::vector<std::string> trace = TraceLines(ReadFile(board.TracePath()));
  EXPECT_EQ(
      FirstMissingInOrder(trace, {TraceLine({"HostFileReadLine", "200",
                                             "=U 1 C:\\\\FILES\\\\UPLOADS\\\\GAMES.ZIP 8\\x0a"})}),
      "");
  EXPECT_EQ(ReadFile(board.FilesListPath()),
            "BAD.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n" +
                Entry("GAMES.ZIP", {"Games"}, kUploaderLine) +
                Entry("TOOLS.ZIP", {"Tools typed"}, kUploaderLine));
}

// A board's own list of 150 uploads: the run takes 99, and the report still has one line per
// upload, in the list's order; the 51 past the 99th are not listed, with their reason.
TEST_F(Uploads, BoardListPastThe99th_OneReportLinePerUpload) {
  board.WriteIni(Board::GoodIni());
  board.Write("PB/PROBOARD.LOG", "");
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 1; i <= 150; ++i) list.push_back({"F" + std::to_string(i) + ".TXT", "10"});
  board.WriteUploadList(list);

  RunResult r = Run({});  // the end of the input: every typed description is empty

  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);
  std::string expected;
  const std::string up = board.Path("FILES/UPLOADS/");
  for (int i = 1; i <= 150; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    expected += i <= 99 ? ReportLine(name, up + name, 10, "listed", "typed", name)
                        : ReportLine(name, up + name, 10, "not-listed", "", "",
                                     "the board takes at most 99 uploads a run: it was not "
                                     "processed");
  }
  EXPECT_EQ(Report(), expected);
  EXPECT_NE(r.err.find("F150.TXT was not listed (not-listed)"), std::string::npos) << r.err;
}

// Uploads outside every drive get a drive of their own (U:); all listed: exit 0.
TEST_F(Uploads, OutsideEveryDrive_MappedAndAllListed) {
  board.WriteIni(Board::GoodIni());
  board.Write("PB/PROBOARD.LOG", "");
  const std::string outside = board.Container() + "/incoming";
  MakeDirs(outside);
  WriteFile(outside + "/SP\x84SS.ZIP", "PK fun");
  WriteFile(outside + "/NOTE.TXT", "note");
  board.SetDiz("SP\x84SS.ZIP", "Fun\r\n");

  RunResult r = Run({outside + "/SP\x84SS.ZIP", outside + "/NOTE.TXT"}, "A note\r\r\r");

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Report(),
            ReportLine("SP\xC3\xA4SS.ZIP", outside + "/SP\xC3\xA4SS.ZIP", 6, "listed",
                       "FILE_ID.DIZ", "SP\xC3\xA4SS.ZIP") +
                ReportLine("NOTE.TXT", outside + "/NOTE.TXT", 4, "listed", "typed", "NOTE.TXT"));
  // The files list lies with the uploads, as on the board; the extraction saw the U: path.
  EXPECT_EQ(ReadFile(outside + "/FILES.BBS"), Entry("SP\x84SS.ZIP", {"Fun"}, kUploaderLine) +
                                                  Entry("NOTE.TXT", {"A note"}, kUploaderLine));
  const std::vector<std::string> trace = TraceLines(ReadFile(board.TracePath()));
  EXPECT_EQ(FirstMissingInOrder(trace,
                                {TraceLine({"HostRunMenuFunction", "7",
                                            "*Q *Z *N C:\\\\BIN\\\\PKUNZIP.EXE U:\\\\SP\\x84SS.ZIP "
                                            "FILE_ID.DIZ DESC.SDI C:\\\\WORK\\\\"})}),
            "");
  EXPECT_FALSE(board.Exists("PB/VORTANEX.LOG"));
}

// The board cannot run: a missing INI key (named on stderr), exit 3, the uploads reported as
// not listed and no list left waiting; an unreadable list of the board's own, exit 3 too.
TEST_F(Uploads, BoardCannotRun_ExitThreeNamesTheCause) {
  board.WriteIni(Board::Without(Board::GoodIni(), "PKUNZIPDirectory"));
  board.Write("PB/PROBOARD.LOG", "");
  board.AddUpload("GAMES.ZIP", "PK");
  const std::string upload = board.Path("FILES/UPLOADS/GAMES.ZIP");

  RunResult r = Run({upload}, "x");

  ASSERT_TRUE(r.exited && r.exitCode == 3) << Describe(r);
  EXPECT_NE(r.err.find("lacks the required setting PKUNZIPDirectory"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Error in INI-file !"), std::string::npos) << "the caller still sees it";
  EXPECT_FALSE(board.Exists("PB/VORTANEX.LOG")) << "no list is left for a board that cannot run";
  EXPECT_EQ(Report(), ReportLine("GAMES.ZIP", upload, 2, "not-listed", "", "",
                                 "the board did not read its upload list"));

  // The board's own list, but of no use: its first line names no upload directory.
  Board other;
  other.WriteIni(Board::GoodIni());
  other.Write("PB/PROBOARD.LOG", "");
  other.Write("PB/VORTANEX.LOG", "GAMES.ZIP 100\r\n");
  RunSpec spec;
  spec.args = other.Options();
  RunResult unreadable = RunVortanex(spec);
  ASSERT_TRUE(unreadable.exited && unreadable.exitCode == 3) << Describe(unreadable);
  EXPECT_NE(unreadable.err.find("could not use its upload list"), std::string::npos)
      << unreadable.err;
}

// Unusable command lines: exit 2, a message naming the cause, nothing written or run. (A
// list the board left waiting is no reason: the run lists its own, tests/faults/runs_test.)
TEST_F(Uploads, Refused_ExitTwoAndNothingTouched) {
  board.WriteIni(Board::GoodIni());
  board.Write("PB/PROBOARD.LOG", "");
  board.AddUpload("GAMES.ZIP", "PK");
  board.Write("ELSEWHERE/TOOLS.ZIP", "PK");
  board.Write("WORK/FILE_ID.DIZ", "an upload where description files are deleted");
  const std::string up = board.Path("FILES/UPLOADS/");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
  };
  const Row rows[] = {
      {"a bad option", {"--bogus", up + "GAMES.ZIP"}, "unknown option '--bogus'"},
      {"a missing upload", {up + "GONE.ZIP"}, "GONE.ZIP"},
      {"a directory", {board.Path("FILES")}, "not a regular file"},
      {"two directories",
       {up + "GAMES.ZIP", board.Path("ELSEWHERE/TOOLS.ZIP")},
       "different directories"},
      {"uploads in the work directory", {board.Path("WORK/FILE_ID.DIZ")}, "WorkDirectory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string before = TreeListing(board.Root());
    RunResult r = Run(row.args);
    ASSERT_TRUE(r.exited && r.exitCode == 2) << Describe(r);
    EXPECT_NE(r.err.find(row.mentions), std::string::npos) << r.err;
    EXPECT_EQ(TreeListing(board.Root()), before) << "nothing on the board changed";
    EXPECT_EQ(ReadFile(board.LogPath()), "") << "the plug-in did not run";
  }
}

// Without --log the run writes the PROBOARD.LOG its duplicate search reads.
TEST_F(Uploads, DefaultLog_IsTheOneTheDuplicateSearchReads) {
  board.WriteIni(Board::GoodIni());
  board.Write("PB/PROBOARD.LOG", "! DUPE OLD.ZIP\r\n");
  board.AddUpload("OLD.ZIP", "PK");
  RunSpec spec;
  spec.args = {"--drive",
               "C=" + board.Root(),
               "--charset",
               "cp437",
               "--report",
               ReportPath(),
               board.Path("FILES/UPLOADS/OLD.ZIP")};
  spec.cwd = board.Container();

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);
  const std::vector<std::string> log = LogTexts(board.Read("PB/PROBOARD.LOG").substr(16));
  EXPECT_EQ(log, Concat({OpeningLines(), ClosingLines()}));
  EXPECT_FALSE(PathExists(board.Container() + "/PROBOARD.LOG"));
  EXPECT_NE(Report().find("\"outcome\":\"duplicate\""), std::string::npos) << Report();
}

// --check: the scanner must scan a harmless file (a ClamAV database made here, then none);
// a directory setting without its backslash; the log against the duplicate search's.
class CheckScan : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string binary = VortanexBinary();
    tools = binary.substr(0, binary.rfind('/')) + "/adapters";
    if (!PathExists(tools + "/thdpro"))
      GTEST_SKIP() << "the adapters are not built beside " << binary;
    board.Write("PB/PROBOARD.LOG", "");
    // A body signature of a marker no harmless file holds.
    board.Write("db/vortanex-check.ndb",
                "Vortanex.Check.Marker:0:*:766f7274616e65782d6d61726b6572\n");
  }
  RunResult Check(const IniKeys& ini, const std::vector<std::string>& env,
                  const std::vector<std::string>& extra = {}) {
    board.WriteIni(ini);
    RunSpec spec;
    spec.args = {"--check", "--drive", "C=" + board.Root(), "--tools", tools};
    spec.args.insert(spec.args.end(), extra.begin(), extra.end());
    spec.extraEnv = env;
    spec.extraEnv.push_back("TMPDIR=" + board.Container());
    return RunVortanex(spec);
  }
  IniKeys ScanIni(const char* scanner) const {
    IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
    ini = Board::With(ini, scanner, "1");
    ini = Board::With(ini, "THDDirectory", "T:\\");
    return Board::With(ini, "SkullchkDirectory", "T:\\");
  }
  Board board;
  std::string tools;
};

TEST_F(CheckScan, ScannerMustScanAHarmlessFile) {
  struct Row {
    const char* name;
    const char* scanner;
    std::string database;
    int status;
    const char* says;
  };
  const Row rows[] = {
      {"THD ProScan with a database", "UseTHDPRO", board.Path("db/vortanex-check.ndb"), 0,
       "THDPRO.EXE         scans: a harmless file passed"},
      {"SKULLCHECK with a database", "UseSKULLCHK", board.Path("db"), 0,
       "SKULLCHK.EXE       scans: a harmless file passed"},
      {"no database", "UseTHDPRO", board.Path("db/none"), 1, "cannot scan: a harmless file failed"},
      {"an empty database directory", "UseSKULLCHK", board.Path("WORK"), 1, "cannot scan"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = Check(ScanIni(row.scanner), {"VORTANEX_CLAMAV_DB=" + row.database});
    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, row.status) << Describe(r);
    EXPECT_NE(r.out.find(row.says), std::string::npos) << r.out;
  }
  // The harmless file's directory is gone again.
  EXPECT_EQ(TreeListing(board.Container()).find("vortanex-check-"), std::string::npos);
  // Scan 0: no scanner test at all.
  RunResult off = Check(Board::GoodIni(), {"VORTANEX_CLAMAV_DB=" + board.Path("db/none")});
  EXPECT_EQ(off.exitCode, 0) << Describe(off);
  EXPECT_EQ(off.out.find("harmless"), std::string::npos) << off.out;
}

TEST_F(CheckScan, DirectoriesWithoutBackslashAndTheLogCompared) {
  const std::string db = "VORTANEX_CLAMAV_DB=" + board.Path("db/vortanex-check.ndb");
  RunResult noSlash = Check(Board::With(Board::GoodIni(), "WorkDirectory", "C:\\WORK"), {db});
  ASSERT_TRUE(noSlash.exited) << Describe(noSlash);
  EXPECT_EQ(noSlash.exitCode, 1) << noSlash.out;
  EXPECT_NE(noSlash.out.find("problem: WorkDirectory: C:\\WORK does not end with a backslash"),
            std::string::npos)
      << noSlash.out;

  // The default log is the duplicate search's: nothing to say.
  RunResult same = Check(Board::GoodIni(), {db});
  EXPECT_EQ(same.exitCode, 0) << same.out;
  EXPECT_NE(same.out.find("Log: " + board.Path("PB/PROBOARD.LOG") + " (the default)"),
            std::string::npos)
      << same.out;
  EXPECT_EQ(same.out.find("duplicate search reads C:"), std::string::npos) << same.out;
  // Another --log: a warning that names both.
  RunResult other = Check(Board::GoodIni(), {db}, {"--log", board.Container() + "/other.log"});
  EXPECT_EQ(other.exitCode, 0) << other.out;
  EXPECT_NE(other.out.find("warning: the log is written to " + board.Container() +
                           "/other.log, but the duplicate search reads C:\\PB\\PROBOARD.LOG"),
            std::string::npos)
      << other.out;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A report that cannot be written (a full disk) turns a good run into exit 1 with the cause,
// and leaves the batch itself as it is: the upload is listed.
// A description file whose read fails in the middle (the test build's fault switch: every read
// after its first piece fails with EIO, as a failing work disk gives it): the entry holds what
// was read, but the report and stderr say so and the run exits 1. Without the fault, the same
// board imports the whole description and exits 0.
TEST_F(Uploads, DescriptionReadFailsMidway_NamedAndExitOne) {
  board.WriteIni(Board::GoodIni());
  board.Write("PB/PROBOARD.LOG", "");
  board.AddUpload("GAME.ZIP", "PK game");
  board.SetDiz("GAME.ZIP", "First line\r\nSecond line\r\nThird line\r\n");
  const std::string up = board.Path("FILES/UPLOADS/");
  struct Row {
    const char* name;
    std::vector<std::string> env;
    int status;
    std::string list;
    std::string report;
  };
  const Row rows[] = {
      {"no fault",
       {},
       0,
       Entry("GAME.ZIP", {"First line", "Second line", "Third line"}, kUploaderLine),
       ReportLine("GAME.ZIP", up + "GAME.ZIP", 7, "listed", "FILE_ID.DIZ", "GAME.ZIP")},
      {"EIO after the first line",
       {"VORTANEX_FAULTS_FOR_TEST=description-read=EIO"},
       1,
       Entry("GAME.ZIP", {"First line"}, kUploaderLine),
       ReportLine("GAME.ZIP", up + "GAME.ZIP", 7, "listed", "FILE_ID.DIZ", "GAME.ZIP",
                  "FILE_ID.DIZ could not be read to its end (Input/output error): the entry "
                  "holds what was read")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink(board.FilesListPath().c_str());
    RunSpec spec;
    spec.args = board.Options();
    spec.args.insert(spec.args.end(), {"--report", ReportPath(), up + "GAME.ZIP"});
    spec.extraEnv = row.env;
    RunResult r = RunVortanex(spec);
    ASSERT_TRUE(r.exited && r.exitCode == row.status) << Describe(r);
    EXPECT_EQ(ReadFile(board.FilesListPath()), row.list);
    EXPECT_EQ(Report(), row.report);
    EXPECT_EQ(r.err.find("GAME.ZIP was listed, but not with its own description (FILE_ID.DIZ)") !=
                  std::string::npos,
              row.status == 1)
        << r.err;
  }
}

// A run killed between writing the upload list under its temporary name and linking it into
// place leaves VORTANEX.LOG.<pid>.new: the next run removes it, once its writer is gone, and
// never the file of a run that writes its list now.
TEST_F(Uploads, LeftoverListOfAKilledRun_SweptByTheNextRun) {
  board.WriteIni(Board::GoodIni());
  board.Write("PB/PROBOARD.LOG", "");
  board.AddUpload("GAME.TXT", "game");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // its id now names no process
  const std::string dead = "PB/VORTANEX.LOG." + std::to_string(child) + ".new";
  const std::string live = "PB/VORTANEX.LOG." + std::to_string(::getpid()) + ".new";
  board.Write(dead, "1 Sysop C:\\FILES\\UPLOADS\\CUT.ZIP 100\r\n");
  board.Write(live, "1 Sysop C:\\FILES\\UPLOADS\\BUSY.ZIP 100\r\n");

  RunResult r = Run({board.Path("FILES/UPLOADS/GAME.TXT")}, "Game\r\r\r");

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_FALSE(board.Exists(dead)) << "the killed run's leftover is gone";
  EXPECT_EQ(board.Read(live), "1 Sysop C:\\FILES\\UPLOADS\\BUSY.ZIP 100\r\n")
      << "a live run's list is kept";
  EXPECT_EQ(ReadFile(board.FilesListPath()), Entry("GAME.TXT", {"Game"}, kUploaderLine));
}

// --check keeps the run's limits and refusals: its scanner test is stopped by
// --program-timeout (a scanner that hangs would hang every upload), and a --log a run would
// refuse (a FIFO, a directory) is refused the same way, exit 2, nothing created.
TEST(CheckAsARun, ProgramTimeoutAndTheLogARunRefuses) {
  Board board;
  IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
  board.WriteIni(Board::With(ini, "UseTHDPRO", "1"));
  board.Write("PB/PROBOARD.LOG", "");
  // The stand-in scanner hangs on the harmless file of the check.
  board.Write("BIN/act/HARMLESS.TXT", "sleep 30");
  RunSpec spec;
  spec.args = {"--check", "--drive", "C=" + board.Root(), "--program-timeout", "2"};
  spec.extraEnv = {"TMPDIR=" + board.Container()};
  RunResult hung = RunVortanex(spec);
  ASSERT_TRUE(hung.exited && hung.exitCode == 1) << Describe(hung);
  EXPECT_LT(hung.seconds, 20.0) << "stopped after 2 seconds, not 30";
  EXPECT_NE(hung.out.find("still ran after 2 seconds (--program-timeout)"), std::string::npos)
      << hung.out;

  const std::string fifo = board.Container() + "/log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  struct Row {
    const char* name;
    std::string log;
    const char* says;
  };
  const Row rows[] = {
      {"a FIFO", fifo, "is a FIFO, not a regular file"},
      {"a directory", board.Container(), "is a directory, not a regular file"},
      {"in a directory that does not exist", board.Container() + "/none/LOG", "cannot write"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunSpec check;
    check.args = {"--check", "--drive", "C=" + board.Root(), "--log", row.log};
    RunResult refused = RunVortanex(check);
    ASSERT_TRUE(refused.exited && refused.exitCode == 2) << Describe(refused);
    EXPECT_EQ(refused.err.rfind("vortanex: --log: ", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find(row.log), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(row.says), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "") << "nothing checked";
    // A run with the same --log is refused with the same words.
    board.AddUpload("GAME.TXT", "game");
    RunSpec run;
    run.args = {"--drive", "C=" + board.Root(), "--log", row.log,
                board.Path("FILES/UPLOADS/GAME.TXT")};
    RunResult ran = RunVortanex(run);
    ASSERT_TRUE(ran.exited && ran.exitCode == 2) << Describe(ran);
    EXPECT_EQ(ran.err, refused.err);
  }
  // A log that does not exist yet is taken, and --check does not make it.
  RunSpec fresh;
  fresh.args = {"--check", "--drive", "C=" + board.Root(), "--log", board.Container() + "/new.log"};
  fresh.extraEnv = {"TMPDIR=" + board.Container()};
  board.Write("BIN/act/HARMLESS.TXT", "true");
  RunResult taken = RunVortanex(fresh);
  ASSERT_TRUE(taken.exited) << Describe(taken);
  EXPECT_NE(taken.exitCode, 2) << Describe(taken);
  EXPECT_FALSE(PathExists(board.Container() + "/new.log"));
}

TEST(UploadsReport, FullDiskForTheReport_ExitOne) {
  if (!PathExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  Board board;
  board.WriteIni(Board::GoodIni());
  board.Write("PB/PROBOARD.LOG", "");
  board.AddUpload("NOTE.TXT", "note");
  RunSpec spec;
  spec.args = board.Options();
  spec.args.insert(spec.args.end(),
                   {"--report", "/dev/full", board.Path("FILES/UPLOADS/NOTE.TXT")});
  spec.input = "A note\r\r\r";

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);
  EXPECT_NE(r.err.find("cannot write the report /dev/full"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(board.FilesListPath()), Entry("NOTE.TXT", {"A note"}, kUploaderLine));
}

}  // namespace
}  // namespace e2e
