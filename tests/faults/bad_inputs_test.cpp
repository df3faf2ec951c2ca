// tests/faults/bad_inputs_test.cpp - a table of bad inputs run through the vortanex binary.
//
// Each row lays down one kind of damage in one input (INI, upload list, PROBOARD.LOG,
// BADNAME.PBS, FILE_ID.DIZ, drop file, typed keys) and checks the outcome the row defines.
// Every row also checks what holds for all of them: no crash, no hang, nothing touched
// beside the drive.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "testsupport/drop_files.h"

namespace e2e {
namespace {

// Deterministic bytes of every value (NUL first), leaving out those in `exclude`.
std::string Junk(std::size_t n, std::uint32_t seed, const std::string& exclude = "") {
  std::string junk(exclude.find('\0') == std::string::npos ? 2 : 0, '\0');
  std::uint32_t x = seed * 2654435761u + 1u;
  while (junk.size() < n) {
    x = x * 1664525u + 1013904223u;
    char c = static_cast<char>(x >> 24);
    if (exclude.find(c) == std::string::npos) junk += c;
  }
  return junk;
}

std::string ListLine(const std::string& name, const std::string& size) {
  return "1 Sysop C:\\FILES\\UPLOADS\\" + name + " " + size + "\r\n";
}

std::string IniText(const IniKeys& keys) {
  std::string text;
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  return text;
}

// The credit the caller was told of, -1 when no message.
int CreditShown(const std::string& out) {
  const std::string text = "You have been credited ";
  std::size_t at = out.find(text);
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + text.size());
}

int CreditGiven(const Board& b) {
  for (const std::string& line : TraceLines(ReadFile(b.TracePath()))) {
    if (line.rfind("HostAdjustTime\t", 0) == 0) return std::atoi(line.c_str() + 15);
  }
  return -1;
}

// Where this run's lines begin in PROBOARD.LOG, which is the host's log and also an input
// that rows damage; set by the table driver before each run.
std::size_t logStart = 0;

std::vector<std::string> LogWritten(const Board& b) {
  std::string all = ReadFile(b.LogPath());
  return LogTexts(all.size() >= logStart ? all.substr(logStart) : "!! log shrank");
}

// Line `i` (from 0) of the log's texts written by the run, empty when there are fewer.
std::string LogLine(const Board& b, std::size_t i) {
  std::vector<std::string> log = LogWritten(b);
  return i < log.size() ? log[i] : std::string();
}

bool RanToTheEnd(const Board& b) {
  std::vector<std::string> log = LogWritten(b);
  return log.size() >= 4 &&
         std::vector<std::string>(log.begin(), log.begin() + 2) == OpeningLines() &&
         std::vector<std::string>(log.end() - 2, log.end()) == ClosingLines();
}

// Files the upload directory holds besides the uploads the row made and the files list.
std::string StrayUploadFiles(const Board& b, const std::vector<std::string>& uploads) {
  std::string stray;
  std::string listing = TreeListing(b.Path("FILES/UPLOADS"));
  std::size_t pos = 0;
  while (pos < listing.size()) {
    std::size_t end = listing.find('\n', pos);
    std::string line = listing.substr(pos, end - pos);
    pos = end + 1;
    bool known = line.rfind("FILES.BBS ", 0) == 0;
    for (const std::string& u : uploads)
      known = known || line.rfind(u + " ", 0) == 0 || line == u + "/";
    if (!known) stray += line + "\n";
  }
  return stray;
}

struct BadInput {
  const char* name;
  // Lays down the damage; the board already has a good INI, an empty PROBOARD.LOG and the
  // run's options.
  std::function<void(const Board&, RunSpec&)> setup;
  std::function<void(const Board&, const RunResult&)> check;
};

// A board with one archive TOOLS.ZIP whose DIZ is `diz`.
void OneArchive(const Board& b, const std::string& diz) {
  b.AddUpload("TOOLS.ZIP", "PK tools");
  b.SetDiz("TOOLS.ZIP", diz);
  b.WriteUploadList({{"TOOLS.ZIP", "100"}});
}

void ExpectImported(const Board& b, const RunResult& r, const std::string& diz, int status = 0) {
  ASSERT_TRUE(r.exited && r.exitCode == status) << Describe(r);
  EXPECT_EQ(ReadFile(b.FilesListPath()), ImportedEntry("TOOLS.ZIP", diz, kUploaderLine));
  EXPECT_TRUE(RanToTheEnd(b));
}

// The host refuses the caller's data before the plug-in runs: exit 2 and a message that
// names the option.
void ExpectOptionRefused(const Board& b, const RunResult& r, const std::string& option) {
  EXPECT_TRUE(r.exited) << Describe(r);
  EXPECT_EQ(r.exitCode, 2) << Describe(r);
  EXPECT_NE(r.err.find(option), std::string::npos) << r.err;
  EXPECT_EQ(LogWritten(b), std::vector<std::string>{}) << "the plug-in did not run";
  EXPECT_TRUE(b.Exists("PB/VORTANEX.LOG"));
}

std::string DoorSys(const std::string& name, const std::string& speed, const std::string& minutes) {
  return testsupport::JoinLines(testsupport::DoorSysLines(name, speed, minutes));
}

const std::string kDiz = "Tools for DOS\r\nsecond line\r\n";

const BadInput kRows[] = {
    // ------------------------------------------------------------ INI
    {"INI: junk and NUL bytes around the keys",
     [](const Board& b, RunSpec&) {
       b.Write("PB/PEX/VORTANEX.INI", Junk(3000, 1, "=\x1a") + "\r\n" + IniText(Board::GoodIni()) +
                                          Junk(3000, 2, "=\x1a"));
       OneArchive(b, kDiz);
     },
     [](const Board& b, const RunResult& r) { ExpectImported(b, r, kDiz); }},
    {"INI: a NUL inside a value ends the value",
     [](const Board& b, RunSpec&) {
       b.WriteIni(
           Board::With(Board::GoodIni(), "WorkDirectory", std::string("C:\\WORK\\\0JUNK", 12)));
       OneArchive(b, kDiz);
     },
     [](const Board& b, const RunResult& r) { ExpectImported(b, r, kDiz); }},
    {"INI: nothing but junk gives the WorkDirectory screen",
     [](const Board& b, RunSpec&) {
       b.Write("PB/PEX/VORTANEX.INI", Junk(20000, 3));
       OneArchive(b, kDiz);
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 3)
           << Describe(r);  // the INI has no WorkDirectory: the board cannot run
       EXPECT_NE(r.out.find("You missed to setup 'WorkDirectory' in"), std::string::npos);
       EXPECT_EQ(LogWritten(b), OpeningLines());
       EXPECT_TRUE(b.Exists("PB/VORTANEX.LOG"));
     }},
    {"INI: a Ctrl-Z ends it",
     [](const Board& b, RunSpec&) {
       b.Write("PB/PEX/VORTANEX.INI",
               "WorkDirectory=C:\\WORK\\\r\n\x1a" + IniText(Board::GoodIni()));
       OneArchive(b, kDiz);
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 3)
           << Describe(r);  // the INI ends before SystemDirectory: the board cannot run
       EXPECT_NE(r.out.find("You missed to setup 'SystemDirectory'"), std::string::npos);
       EXPECT_TRUE(b.Exists("PB/VORTANEX.LOG"));
     }},
    {"INI: a 10,000-character comment and a 10,000-character value",
     [](const Board& b, RunSpec&) {
       IniKeys ini = Board::With(Board::GoodIni(), "Uploader", "Up:" + std::string(10000, 'U'));
       b.Write("PB/PEX/VORTANEX.INI", ";" + std::string(10000, 'c') + "\r\n" + IniText(ini));
       OneArchive(b, kDiz);
     },
     [](const Board& b, const RunResult& r) {
       // The host cuts the value to its 85-byte field: 84 characters.
       std::string uploader = "+Up:" + std::string(81, 'U');
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(ReadFile(b.FilesListPath()),
                 ImportedEntry("TOOLS.ZIP", kDiz, uploader + " John Doe"));
     }},
    {"INI: a WorkDirectory cut short no longer names the work directory",
     [](const Board& b, RunSpec&) {
       b.WriteIni(
           Board::With(Board::GoodIni(), "WorkDirectory", "C:\\WORK\\" + std::string(10000, 'A')));
       OneArchive(b, kDiz);
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_TRUE(RanToTheEnd(b));
       EXPECT_EQ(TreeListing(b.Path("WORK")), "");
       EXPECT_EQ(ReadFile(b.FilesListPath()), Entry("TOOLS.ZIP", {}, kUploaderLine))
           << "no description file can be found: the caller is asked (and types nothing)";
     }},
    {"INI: numbers beyond their ranges and beyond 32 bits",
     [](const Board& b, RunSpec& spec) {
       IniKeys ini = Board::With(Board::GoodIni(), "UploadMultiplier", "99999");
       ini = Board::With(ini, "MaxDescription", "4294967297");
       ini = Board::With(ini, "ShowResult", "99999999999");
       b.WriteIni(ini);
       b.AddUpload("NOTE.TXT", "text");
       b.WriteUploadList({{"NOTE.TXT", "86400"}});  // one whole minute at 1440 cps
       spec.args.insert(spec.args.end(), {"--time-left", "200"});
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_NE(r.out.find("100 lines of text per file."), std::string::npos)
           << "MaxDescription 4294 is out of range";
       EXPECT_EQ(CreditShown(r.out), 100) << "UploadMultiplier read as 99: 1 * 99 + 1";
       EXPECT_EQ(CreditGiven(b), 100);
     }},
    // ------------------------------------------------------------ upload list
    {"upload list: junk and NUL bytes between good lines",
     [](const Board& b, RunSpec&) {
       b.AddUpload("TOOLS.ZIP", "PK tools");
       b.SetDiz("TOOLS.ZIP", kDiz);
       b.AddUpload("NEXT.TXT", "text");
       b.Write("PB/VORTANEX.LOG", ListLine("TOOLS.ZIP", "100") + Junk(3000, 4, "\\\x1a") + "\r\n" +
                                      ListLine("NEXT.TXT", "5"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // a line of the list was skipped
       std::string list = ReadFile(b.FilesListPath());
       std::string first = ImportedEntry("TOOLS.ZIP", kDiz, kUploaderLine);
       std::string last = Entry("NEXT.TXT", {}, kUploaderLine);
       EXPECT_EQ(list.substr(0, first.size()), first);
       ASSERT_GE(list.size(), last.size());
       EXPECT_EQ(list.substr(list.size() - last.size()), last);
       EXPECT_TRUE(RanToTheEnd(b));
       EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
       EXPECT_EQ(StrayUploadFiles(b, {"TOOLS.ZIP", "NEXT.TXT"}), "");
     }},
    {"upload list: a Ctrl-Z ends it",
     [](const Board& b, RunSpec&) {
       b.Write("PB/VORTANEX.LOG", ListLine("NOTE.TXT", "5") + "\x1a" + ListLine("NEXT.TXT", "5"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(ReadFile(b.FilesListPath()), Entry("NOTE.TXT", {}, kUploaderLine));
       EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
     }},
    {"upload list: a line of 10,000 characters",
     [](const Board& b, RunSpec&) {
       b.AddUpload("TOOLS.ZIP", "PK tools");
       b.SetDiz("TOOLS.ZIP", kDiz);
       b.AddUpload("NEXT.TXT", "text");
       b.Write("PB/VORTANEX.LOG", ListLine("TOOLS.ZIP", "100") +
                                      ListLine("LONG" + std::string(10000, 'A') + ".ZIP", "5") +
                                      ListLine("NEXT.TXT", "5"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // a line of the list was skipped
       std::string list = ReadFile(b.FilesListPath());
       std::string first = ImportedEntry("TOOLS.ZIP", kDiz, kUploaderLine);
       std::string last = Entry("NEXT.TXT", {}, kUploaderLine);
       EXPECT_EQ(list.substr(0, first.size()), first);
       ASSERT_GE(list.size(), last.size());
       EXPECT_EQ(list.substr(list.size() - last.size()), last);
       for (const auto& start : b.ArchiverStarts()) {
         EXPECT_EQ(start.front(), b.Path("FILES/UPLOADS/TOOLS.ZIP")) << "no cut name is extracted";
       }
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"upload list: 100,000 lines fill 99 rows",
     [](const Board& b, RunSpec&) {
       std::string list;
       for (int i = 1; i <= 100000; ++i) {
         char name[16];
         std::snprintf(name, sizeof name, "U%06d.TXT", i);
         list += ListLine(name, "1");
       }
       b.Write("PB/VORTANEX.LOG", list);
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 1)
           << Describe(r);  // uploads beyond the 99th are not processed
       std::string expected;
       for (int i = 1; i <= 99; ++i) {
         char name[16];
         std::snprintf(name, sizeof name, "U%06d.TXT", i);
         expected += Entry(name, {}, kUploaderLine);
       }
       EXPECT_EQ(ReadFile(b.FilesListPath()), expected);
       EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"upload list: sizes beyond 32 bits",
     [](const Board& b, RunSpec&) {
       b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
       b.Write("PB/VORTANEX.LOG", ListLine("A.TXT", "99999999999") +
                                      ListLine("B.TXT", "4294967296") +
                                      ListLine("C.TXT", "-99999999999999999999"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       int shown = CreditShown(r.out);
       EXPECT_GE(shown, 0);
       EXPECT_LE(shown, 60) << "never more than the minutes left";
       EXPECT_EQ(CreditGiven(b), shown);
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"upload list: sizes whose 32-bit total wraps",
     [](const Board& b, RunSpec&) {
       b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
       // 2 * 2147483647 wraps to -2: no whole minute, a credit of 0 * 2 + 1.
       b.Write("PB/VORTANEX.LOG",
               ListLine("A.TXT", "2147483647") + ListLine("B.TXT", "2147483647"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(CreditShown(r.out), 1);
       EXPECT_EQ(CreditGiven(b), 1);
     }},
    {"upload list: shell metacharacters and printf directives in a name",
     [](const Board& b, RunSpec&) {
       const std::string name = "%s%n%d%%'\"*?[]{}~#!<>=$HOME;|&.ZIP";
       b.AddUpload(name, "PK");
       b.SetDiz(name, kDiz);
       b.Write("PB/VORTANEX.LOG", ListLine(name, "5"));
     },
     [](const Board& b, const RunResult& r) {
       const std::string name = "%s%n%d%%'\"*?[]{}~#!<>=$HOME;|&.ZIP";
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(ReadFile(b.FilesListPath()), ImportedEntry(name, kDiz, kUploaderLine));
       EXPECT_EQ(LogLine(b, 2), "Importing FILE_ID.DIZ for " + name + " ");
       ASSERT_EQ(b.ArchiverStarts().size(), 1u);
       EXPECT_EQ(b.ArchiverStarts()[0][0], b.Path("FILES/UPLOADS/" + name));
       EXPECT_NE(r.out.find("Searching in " + name + " for description..."), std::string::npos);
     }},
    {"upload list: a name holding terminal control sequences",
     [](const Board& b, RunSpec&) {
       const std::string name = "A\x1b]0;PWNED\x07\x1b[2J\x01\x0c\x08Z.ZIP";
       b.AddUpload(name, "PK");
       b.SetDiz(name, kDiz);
       b.Write("PB/VORTANEX.LOG", ListLine(name, "5") + ListLine("NEXT.TXT", "5"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // the line was skipped
       EXPECT_EQ(r.out.find("PWNED"), std::string::npos) << "the name never reaches the terminal";
       EXPECT_EQ(r.out.find("\x1b]"), std::string::npos);
       std::string list = ReadFile(b.FilesListPath());
       EXPECT_EQ(list.find('\x1b'), std::string::npos) << TraceEscape(list);
       EXPECT_NE(list.find(Entry("NEXT.TXT", {}, kUploaderLine)), std::string::npos);
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"upload list: a name climbing with ..",
     [](const Board& b, RunSpec&) {
       WriteFile(b.Container() + "/ESCAPE.ZIP", "outside");
       WriteFile(b.Container() + "/FILES.BBS", "outside");
       b.SetDiz("ESCAPE.ZIP", kDiz);
       b.Write("PB/VORTANEX.LOG", ListLine("../../../../ESCAPE.ZIP", "5"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // the line was skipped
       EXPECT_EQ(ReadFile(b.Container() + "/ESCAPE.ZIP"), "outside");
       EXPECT_EQ(ReadFile(b.Container() + "/FILES.BBS"), "outside");
       for (const auto& start : b.ArchiverStarts()) {
         EXPECT_EQ(start.front().rfind(b.Root() + "/", 0), 0u) << start.front();
       }
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"upload list: a name longer than its 79-character field",
     [](const Board& b, RunSpec&) {
       std::string name = std::string(100, 'N') + ".ZIP";
       b.AddUpload(name, "PK");
       b.AddUpload(name.substr(0, 79), "PK cut");  // what a cut name would find
       b.SetDiz(name.substr(0, 79), "Wrong file\r\n");
       b.Write("PB/VORTANEX.LOG", ListLine(name, "5"));
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // the line was skipped
       std::string list = ReadFile(b.FilesListPath());
       EXPECT_EQ(list.find(std::string(79, 'N') + " "), std::string::npos)
           << "no entry for a cut name";
       EXPECT_EQ(list.find("Wrong file"), std::string::npos);
       for (const auto& start : b.ArchiverStarts()) {
         EXPECT_NE(start.front(), b.Path("FILES/UPLOADS/" + std::string(79, 'N')));
       }
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"upload list: a directory longer than the 84-character field",
     [](const Board& b, RunSpec&) {
       std::string dir = std::string(80, 'D');
       b.Write("FILES/UPLOADS/" + dir + "/LONG.ZIP", "PK");
       b.Write("PB/VORTANEX.LOG", "1 Sysop C:\\FILES\\UPLOADS\\" + dir + "\\LONG.ZIP 5\r\n");
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 3) << Describe(r);  // the list cannot be used
       // A cut directory "C:\FILES\UPLOADS\DDD..." would put "DDD...FILES.BBS" here.
       const std::string dir(80, 'D');
       EXPECT_EQ(StrayUploadFiles(b, {dir, dir + "/LONG.ZIP", dir + "/FILES.BBS"}), "");
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"upload list: paths and a command longer than their buffers",
     [](const Board& b, RunSpec&) {
       std::string program = "C:\\BIN\\" + std::string(40, 'P') + ".EXE";
       b.Write("BIN/" + std::string(40, 'P') + ".EXE", FakeArchiverScript(), 0755);
       b.WriteIni(Board::With(Board::GoodIni(), "PKUNZIPDirectory", program));
       std::string dir = std::string(42, 'D');
       std::string name = std::string(71, 'N') + ".ZIP";
       b.Write("FILES/UPLOADS/" + dir + "/" + name, "PK");
       b.SetDiz(name, kDiz);
       b.Write("PB/VORTANEX.LOG", "1 Sysop C:\\FILES\\UPLOADS\\" + dir + "\\" + name + " 5\r\n");
     },
     [](const Board& b, const RunResult& r) {
       std::string dir = std::string(42, 'D');
       std::string name = std::string(71, 'N') + ".ZIP";
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       auto starts = b.ArchiverStarts();
       std::string list = ReadFile(b.Path("FILES/UPLOADS/" + dir + "/FILES.BBS"));
       for (const auto& start : starts) {
         EXPECT_EQ(start, (std::vector<std::string>{b.Path("FILES/UPLOADS/" + dir + "/" + name),
                                                    "FILE_ID.DIZ", "DESC.SDI", b.Path("WORK/")}))
             << "a command is run whole or not at all";
       }
       EXPECT_EQ(list, starts.empty() ? Entry(name, {}, kUploaderLine)
                                      : ImportedEntry(name, kDiz, kUploaderLine));
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    // ------------------------------------------------------------ PROBOARD.LOG
    {"PROBOARD.LOG: junk and NUL bytes around DUPE lines",
     [](const Board& b, RunSpec&) {
       b.Write("PB/PROBOARD.LOG", Junk(5000, 5, "DU\x1a") + "\r\n! DUPE GAMES.ZIP\r\n" +
                                      std::string("junk\0DUPE TOOLS.ZIP\r\n", 21) +
                                      Junk(5000, 6, "DU\x1a"));
       b.AddUpload("GAMES.ZIP", "PK");
       b.AddUpload("TOOLS.ZIP", "PK");
       b.SetDiz("TOOLS.ZIP", kDiz);
       b.WriteUploadList({{"GAMES.ZIP", "5"}, {"TOOLS.ZIP", "5"}});
     },
     [](const Board& b, const RunResult& r) {
       // The text of a piece ends at its NUL: the second DUPE is not seen. GAMES.ZIP is a
       // duplicate, so not every upload was listed.
       ExpectImported(b, r, kDiz, 1);
     }},
    {"PROBOARD.LOG: a Ctrl-Z ends it",
     [](const Board& b, RunSpec&) {
       b.Write("PB/PROBOARD.LOG", "\x1a! DUPE GAMES.ZIP\r\n");
       b.AddUpload("GAMES.ZIP", "PK");
       b.SetDiz("GAMES.ZIP", kDiz);
       b.WriteUploadList({{"GAMES.ZIP", "5"}});
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(ReadFile(b.FilesListPath()), ImportedEntry("GAMES.ZIP", kDiz, kUploaderLine));
     }},
    {"PROBOARD.LOG: lines of 10,000 characters are searched piece by piece",
     [](const Board& b, RunSpec&) {
       b.Write("PB/PROBOARD.LOG", "DUPE" + std::string(10000, 'x') + "GAMES.ZIP\r\n" +
                                      std::string(89 * 20, 'y') + "DUPE TOOLS.ZIP" +
                                      std::string(5000, 'z') + "\r\n");
       b.AddUpload("GAMES.ZIP", "PK");
       b.AddUpload("TOOLS.ZIP", "PK");
       b.SetDiz("GAMES.ZIP", kDiz);
       b.WriteUploadList({{"GAMES.ZIP", "5"}, {"TOOLS.ZIP", "5"}});
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 1) << Describe(r);  // TOOLS.ZIP is a duplicate
       EXPECT_EQ(ReadFile(b.FilesListPath()), ImportedEntry("GAMES.ZIP", kDiz, kUploaderLine));
     }},
    // ------------------------------------------------------------ BADNAME.PBS
    {"BADNAME.PBS: junk and NUL bytes, then the caller's name",
     [](const Board& b, RunSpec&) {
       b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
       b.Write("PB/PEX/BADNAME.PBS", Junk(4000, 7, "J\x1a") + "\r\nJohn Doe\r\n");
       b.WriteUploadList({{"NOTE.TXT", "5"}});
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(CreditShown(r.out), -1) << "a listed caller is told nothing";
       EXPECT_EQ(CreditGiven(b), -1);
     }},
    {"BADNAME.PBS: junk and a name hidden behind a NUL list nobody",
     [](const Board& b, RunSpec&) {
       b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
       b.Write("PB/PEX/BADNAME.PBS",
               Junk(4000, 8, "J\x1a") + "\r\n" + std::string("\0John Doe\r\n", 11));
       b.WriteUploadList({{"NOTE.TXT", "5"}});
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(CreditShown(r.out), 1);
       EXPECT_EQ(CreditGiven(b), 1);
     }},
    {"BADNAME.PBS: a Ctrl-Z ends it",
     [](const Board& b, RunSpec&) {
       b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
       b.Write("PB/PEX/BADNAME.PBS", "Somebody\r\n\x1aJohn Doe\r\n");
       b.WriteUploadList({{"NOTE.TXT", "5"}});
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(CreditShown(r.out), 1);
       EXPECT_EQ(CreditGiven(b), 1);
     }},
    {"BADNAME.PBS: a 10,000-character line beginning with the caller's name",
     [](const Board& b, RunSpec&) {
       b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
       b.Write("PB/PEX/BADNAME.PBS", "John Doe" + std::string(10000, '!') + "\r\n");
       b.WriteUploadList({{"NOTE.TXT", "5"}});
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(CreditShown(r.out), -1);
       EXPECT_EQ(CreditGiven(b), -1);
     }},
    {"empty caller name: refused by the host",
     [](const Board& b, RunSpec& spec) {
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.args = b.Options("");
     },
     [](const Board& b, const RunResult& r) { ExpectOptionRefused(b, r, "--user"); }},
    {"DOOR.SYS: an empty caller name",
     [](const Board& b, RunSpec& spec) {
       WriteFile(b.Container() + "/DOOR.SYS", DoorSys("", "2400", "30"));
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.args = b.Options();
       spec.args.insert(spec.args.end(), {"--dropfile", b.Container() + "/DOOR.SYS"});
     },
     [](const Board& b, const RunResult& r) { ExpectOptionRefused(b, r, "--dropfile"); }},
    // ------------------------------------------------------------ FILE_ID.DIZ
    {"FILE_ID.DIZ: binary junk and NUL bytes",
     [](const Board& b, RunSpec&) { OneArchive(b, "Junk follows\r\n" + Junk(20000, 9, "\x1a")); },
     [](const Board& b, const RunResult& r) {
       ExpectImported(b, r, "Junk follows\r\n" + Junk(20000, 9, "\x1a"));
     }},
    {"FILE_ID.DIZ: a Ctrl-Z ends it, a lone CR stays",
     [](const Board& b, RunSpec&) {
       OneArchive(b,
                  "One\r\nTwo\rstill two\r\nThree\x1a"
                  "after the end\r\n");
     },
     [](const Board& b, const RunResult& r) {
       ExpectImported(b, r,
                      "One\r\nTwo\rstill two\r\nThree\x1a"
                      "after the end\r\n");
       EXPECT_EQ(ReadFile(b.FilesListPath()),
                 "TOOLS.ZIP One\r\n+Two\rstill two\r\n+Three\r\n+Uploaded by: John Doe\r\n");
     }},
    {"FILE_ID.DIZ: a line of 10,000 characters",
     [](const Board& b, RunSpec&) { OneArchive(b, std::string(10000, 'L') + "\r\nend\r\n"); },
     [](const Board& b, const RunResult& r) {
       ExpectImported(b, r, std::string(10000, 'L') + "\r\nend\r\n");
     }},
    {"FILE_ID.DIZ: empty", [](const Board& b, RunSpec&) { OneArchive(b, ""); },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       std::string list = ReadFile(b.FilesListPath());
       EXPECT_EQ(list.rfind("TOOLS.ZIP ", 0), 0u) << list;
       std::size_t lines = 0;
       for (std::size_t at = list.find("\r\n"); at != std::string::npos;
            at = list.find("\r\n", at + 2))
         ++lines;
       EXPECT_EQ(lines, 2u) << "the name line and the uploader line";
       ASSERT_GE(list.size(), 24u);
       EXPECT_EQ(list.substr(list.size() - 24), std::string(kUploaderLine) + "\r\n");
       EXPECT_EQ(LogLine(b, 2), "Importing FILE_ID.DIZ for TOOLS.ZIP ");
     }},
    // ------------------------------------------------------------ drop files
    {"DOOR.SYS: binary junk and NUL bytes",
     [](const Board& b, RunSpec& spec) {
       WriteFile(b.Container() + "/DOOR.SYS", Junk(3000, 10));
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.args = b.Options();
       spec.args.insert(spec.args.end(), {"--dropfile", b.Container() + "/DOOR.SYS"});
     },
     [](const Board& b, const RunResult& r) { ExpectOptionRefused(b, r, "--dropfile"); }},
    {"DOOR.SYS: truncated before the caller's name",
     [](const Board& b, RunSpec& spec) {
       WriteFile(b.Container() + "/DOOR.SYS", "COM1:\r\n2400\r\n8\r\n");
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.args.insert(spec.args.end(), {"--dropfile", b.Container() + "/DOOR.SYS"});
     },
     [](const Board& b, const RunResult& r) { ExpectOptionRefused(b, r, "--dropfile"); }},
    {"DOOR32.SYS: truncated before the caller's name",
     [](const Board& b, RunSpec& spec) {
       WriteFile(b.Container() + "/DOOR32.SYS", "2\r\n5\r\n2400\r\nProBoard\r\n");
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.args.insert(spec.args.end(), {"--dropfile", b.Container() + "/DOOR32.SYS"});
     },
     [](const Board& b, const RunResult& r) { ExpectOptionRefused(b, r, "--dropfile"); }},
    {"DOOR.SYS: a caller name of 10,000 characters",
     [](const Board& b, RunSpec& spec) {
       WriteFile(b.Container() + "/DOOR.SYS", DoorSys(std::string(10000, 'n'), "2400", "30"));
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.args.insert(spec.args.end(), {"--dropfile", b.Container() + "/DOOR.SYS"});
     },
     [](const Board& b, const RunResult& r) { ExpectOptionRefused(b, r, "--dropfile"); }},
    {"--user: a caller name of 10,000 characters",
     [](const Board& b, RunSpec& spec) {
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.args = b.Options(std::string(10000, 'n'));
     },
     [](const Board& b, const RunResult& r) { ExpectOptionRefused(b, r, "--user"); }},
    // ------------------------------------------------------------ typed keys
    {"keys: binary junk on the description line",
     [](const Board& b, RunSpec& spec) {
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.input = Junk(300, 11, "\r\n\x1b") + "\r\n\r\n\r";
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       std::string list = ReadFile(b.FilesListPath());
       ASSERT_EQ(list.rfind("NOTE.TXT ", 0), 0u);
       std::string first = list.substr(9, list.find("\r\n") - 9);
       EXPECT_LE(first.size(), 40u);
       for (unsigned char c : first) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << int(c);
       EXPECT_TRUE(RanToTheEnd(b));
     }},
    {"keys: terminal control sequences typed",
     [](const Board& b, RunSpec& spec) {
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.input =
           "ab\x1b[2Jcd\x1b]0;PWNED\x07"
           "ef\r\n\r\n\r";
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       std::string list = ReadFile(b.FilesListPath());
       ASSERT_EQ(list.rfind("NOTE.TXT ab", 0), 0u) << TraceEscape(list);
       std::string first = list.substr(9, list.find("\r\n") - 9);
       for (unsigned char c : first) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << int(c);
       EXPECT_EQ(first.substr(first.size() - 2), "ef");
     }},
    {"keys: 10,000 characters on one line",
     [](const Board& b, RunSpec& spec) {
       b.WriteUploadList({{"NOTE.TXT", "5"}});
       spec.input = std::string(10000, 'k') + "\r\n\r\n\r";
     },
     [](const Board& b, const RunResult& r) {
       ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
       EXPECT_EQ(ReadFile(b.FilesListPath()),
                 Entry("NOTE.TXT", {std::string(40, 'k')}, kUploaderLine));
     }},
};

// A row prints as its name (in failure messages and ctest's listing).
void PrintTo(const BadInput& row, std::ostream* out) {
  *out << row.name;
}

// One test per row, so that ctest names and reruns each one
// (BadInputs/Row.EachHasItsDefinedOutcome/NN_Name).
class Row : public ::testing::TestWithParam<BadInput> {};

TEST_P(Row, EachHasItsDefinedOutcome) {
  const BadInput& row = GetParam();
  SCOPED_TRACE(row.name);
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  RunSpec spec;
  spec.args = b.Options();
  row.setup(b, spec);
  logStart = ReadFile(b.LogPath()).size();
  // What the row itself put beside the drive, before the run.
  std::string besideBefore;
  for (const char* f : {"/ESCAPE.ZIP", "/FILES.BBS", "/DOOR.SYS", "/DOOR32.SYS"}) {
    besideBefore += ReadFile(b.Container() + f) + "|";
  }

  RunResult r = RunVortanex(spec);

  EXPECT_FALSE(r.timedOut) << "no hang";
  EXPECT_EQ(r.signal, 0) << "no crash: " << Describe(r);
  std::string besideAfter;
  for (const char* f : {"/ESCAPE.ZIP", "/FILES.BBS", "/DOOR.SYS", "/DOOR32.SYS"}) {
    besideAfter += ReadFile(b.Container() + f) + "|";
  }
  EXPECT_EQ(besideAfter, besideBefore) << "nothing beside the drive is changed";
  row.check(b, r);
}

// "INI: a NUL inside a value" as "03_INI_a_NUL_inside_a_value": the row's number keeps the
// names unique, letters and digits keep them valid.
std::string RowName(const ::testing::TestParamInfo<BadInput>& info) {
  std::string name = (info.index < 10 ? "0" : "") + std::to_string(info.index) + "_";
  for (const char* c = info.param.name; *c != '\0' && name.size() < 64; ++c) {
    const bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
    if (word) {
      name += *c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(BadInputs, Row, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace e2e
