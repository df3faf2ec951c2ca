// linuxhost/board/check_run_test.cpp - what --check adds for a run: the scanner scans a harmless
// file, directory settings end with their separator, the log against the duplicate search's.
#include <gtest/gtest.h>

#include "linuxhost/board/check_fixture.h"
#include "testsupport/scratch.h"

namespace {

// Runs the whole check over a working board, with a few settings changed, and compares the
// returned 0 or 1 and pieces of the report text. WriteIni merges the changes into a fixed list of
// keys and writes the INI; Check then starts the host, runs the check and stops the host, so the
// INI has to be written before the Check that is to see it. The rows of a table share one scratch
// board, so whatever a row does to a tool must be undone before the next row.
class CheckRun : public CheckBoard {
 protected:
  // The INI of a working board with a scanner in use, with the given keys changed.
  void WriteIni(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::pair<std::string, std::string>> keys = {
        {"WorkDirectory", "C:\\WORK\\"},
        {"SystemDirectory", "C:\\PB\\"},
        {"THDDirectory", "T:\\"},
        {"UseTHDPRO", "1"},
        {"SkullchkDirectory", "T:\\"},
        {"UseSKULLCHK", "0"},
        {"ARJDirectory", "T:\\ARJ.EXE"},
        {"PKUNZIPDirectory", "T:\\PKUNZIP.EXE"},
        {"RARDirectory", "T:\\RAR.EXE"},
        {"LHADirectory", "T:\\LHA.EXE"},
        {"Scan", "1"},
        {"FilesBBSName", "FILES.BBS"},
        {"UpdateFilebase", "0"}};
    // Only values of keys already in the list are replaced. A change for a key that is not listed,
    // such as Uploader, is dropped without notice, so a test that needs one must add it to the
    // list above.
    for (auto& [key, value] : keys) {
      for (const auto& [changed, to] : changes) {
        if (changed == key) value = to;
      }
    }
    WriteIniKeys(keys);
  }
};

// The scanner in use is run on a harmless file: its failure, with its last line, is a problem.
TEST_F(CheckRun, ScannerMustScanAHarmlessFile) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> ini;
    const char* scanner;  // the tool that is run
    std::string script;
    int result;
    const char* says;
  };
  // The script writes to both streams; the expected problem quotes only the later stderr line,
  // together with exit status 3.
  const std::string failing =
      "#!/bin/sh\necho \"scanning $1\"\necho 'no ClamAV database' >&2\nexit 3\n";
  // Exits 0 only when the first argument ends in /HARMLESS.TXT and names an existing regular file,
  // else 9. The passing row therefore also proves what the scanner is handed.
  const std::string checksArgument =
      "#!/bin/sh\ncase $1 in */HARMLESS.TXT) test -f \"$1\" && exit 0;; esac\nexit 9\n";
  const Row rows[] = {
      {"THD ProScan passes the file",
       {},
       "thdpro",
       checksArgument,
       0,
       "THDPRO.EXE         scans: a harmless file passed"},
      {"THD ProScan cannot scan",
       {},
       "thdpro",
       failing,
       1,
       "problem: Scan is 1, but T:\\THDPRO.EXE cannot scan: a harmless file failed (exit status "
       "3): no ClamAV database"},
      {"SKULLCHECK in use",
       {{"UseTHDPRO", "0"}, {"UseSKULLCHK", "1"}},
       "skullchk",
       failing,
       1,
       "T:\\SKULLCHK.EXE cannot scan"},
      {"Scan 0: no test", {{"Scan", "0"}}, "thdpro", failing, 0, "the board would work"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::WriteFile(scratch.Path(std::string("tools/") + row.scanner), row.script, 0755);
    WriteIni(row.ini);
    std::string report;
    EXPECT_EQ(Check(report, scratch.Path("C/PB/PROBOARD.LOG"), false), row.result) << report;
    EXPECT_NE(report.find(row.says), std::string::npos) << report;
    // The good tool goes back in place, or a failing script would carry over into later rows.
    testsupport::WriteFile(scratch.Path(std::string("tools/") + row.scanner), kGoodTool, 0755);
  }
}

TEST_F(CheckRun, DirectoriesEndWithTheirSeparator) {
  struct Row {
    const char* key;
    const char* value;
    bool problem;
  };
  // A closing forward slash counts as a separator too, while a bare drive such as T: does not.
  const Row rows[] = {
      {"WorkDirectory", "C:\\WORK", true}, {"SystemDirectory", "C:\\PB", true},
      {"THDDirectory", "T:", true},        {"WorkDirectory", "C:\\WORK/", false},
      {"SkullchkDirectory", "T:", false},  // not in use: not checked
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value);
    WriteIni({{row.key, row.value}});
    std::string report;
    const int result = Check(report, scratch.Path("C/PB/PROBOARD.LOG"), false);
    const std::string problem =
        std::string("problem: ") + row.key + ": " + row.value + " does not end with a backslash";
    EXPECT_EQ(report.find(problem) != std::string::npos, row.problem) << report;
    // The rest of the board is good, so the missing separator alone decides the result.
    EXPECT_EQ(result == 1, row.problem) << report;
  }
}

TEST_F(CheckRun, TheLogAgainstTheDuplicateSearch) {
  WriteIni({});
  std::string report;
  EXPECT_EQ(Check(report, scratch.Path("C/PB/PROBOARD.LOG"), false), 0) << report;
  EXPECT_NE(report.find("Log: " + scratch.Path("C/PB/PROBOARD.LOG") + " (the default)"),
            std::string::npos);
  EXPECT_EQ(report.find("warning: the log"), std::string::npos) << report;
  // Another file, also when named through another spelling of the same directory.
  EXPECT_EQ(Check(report, scratch.Path("C/PB/../PB/PROBOARD.LOG"), true), 0) << report;
  // The two paths differ as text but lead to the same file, so no warning may appear.
  EXPECT_EQ(report.find("warning: the log"), std::string::npos) << "the same file: " << report;
  // A log elsewhere is a warning, not a problem: the result stays 0.
  EXPECT_EQ(Check(report, scratch.Path("other.log"), true), 0) << report;
  EXPECT_NE(report.find("warning: the log is written to " + scratch.Path("other.log") +
                        ", but the duplicate search reads C:\\PB\\PROBOARD.LOG (" +
                        scratch.Path("C/PB/PROBOARD.LOG") + ")"),
            std::string::npos)
      << report;
  WriteIni({{"SystemDirectory", "Q:\\PB\\"}});
  // The result is not looked at, because a SystemDirectory on an unmapped drive is a problem in
  // itself.
  Check(report, scratch.Path("C/PB/PROBOARD.LOG"), false);
  EXPECT_NE(report.find("Duplicate search reads: Q:\\PB\\PROBOARD.LOG -> (on no mapped drive)"),
            std::string::npos)
      << report;
}

}  // namespace
