// linuxhost/batches/batch_outcome_test.cpp - each upload's outcome from the list read and the log
// lines.
#include "linuxhost/batches/batch_outcome.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

#include "frame/shared_texts.h"
#include "linuxhost/batches/report.h"
#include "testsupport/scratch.h"

namespace {

// Each test plays one run: reset the tracking, feed it list reads, program ends and log lines in
// the order a run gives them, then check the summary, exit status, diagnostics and report built
// from it. The feeding calls return nothing to check, so a lost or misread event shows only in the
// summary. A file is known to the tracking by its address alone, so the addresses of these two
// constants serve as open files and their values are not used.
const int ListHandle = 1;
// A second file identity, for reads that must give no rows although their text looks like upload
// lines.
const int OtherHandle = 2;

// The plug-in's reading of a list: the first line alone, then every piece.
void ReadList(const std::vector<std::string>& pieces, const char* path = "C:\\PB\\VORTANEX.LOG") {
  // The list is opened twice, as the plug-in does: once for the directory on the first line, then
  // again for the rows. The second open starts the rows anew, so a list of one line gives one row
  // although that line is read twice.
  BatchOutcomeFileOpened(&ListHandle, path, "r");
  // An empty list has no pieces[0] to read. It is still opened and read to its end, which is the
  // case of a run with nothing to do.
  if (!pieces.empty()) BatchOutcomeLineRead(&ListHandle, pieces[0].c_str());
  BatchOutcomeFileOpened(&ListHandle, path, "r");
  for (const std::string& piece : pieces) BatchOutcomeLineRead(&ListHandle, piece.c_str());
  // The null piece is the end of the list; it comes after the last piece, before any line about an
  // upload's fate is logged.
  BatchOutcomeLineRead(&ListHandle, nullptr);
}

// The order of lines matters: a conversion must come before the lines that use the new name, and
// with one name listed twice the earlier line belongs to the earlier row.
void Log(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) BatchOutcomeLogLine(line);
}

// This line decides what silence means: an upload no line names is a duplicate when the run logged
// it, and not listed when the log stops before it.
const char Closing[] = "VORTANEX has finnished its work !";

// What one row of the list must become. The name stays as listed even after a conversion, while
// listedAs carries the new one: GAME.ARJ converted to ZIP is expected with listedAs GAME.ZIP. An
// empty description or listedAs means there was none.
struct Expected {
  const char* name;
  UploadOutcome outcome;
  const char* description;
  const char* listedAs;
};

// The programs' ends, as the host's runner reports them, name a fault as what it is: a
// scanner that could not run is no verdict (not-scanned, exit 3), an extractor's status 5 is
// a description lost to the host (listed, typed, exit 1), and neither a scanner's verdict nor
// an extractor's other statuses are faults of the host.
TEST(BatchOutcome, ProgramEndsNameTheFault) {
  const ProgramEnd scanCannotRun{"/t/thdpro", 3, true, false, ""};
  const ProgramEnd virus{"/t/thdpro", 1, true, false, ""};
  // With started false the exit code says nothing about the scan; the expected reason quotes the
  // text in why ("no such file") instead.
  const ProgramEnd scannerMissing{"C:\\NO\\THDPRO.EXE", 127, false, false, "no such file"};
  // The time limit goes before the exit code here: the expected reason names the limit, not status
  // 137.
  const ProgramEnd scannerHung{"/t/thdpro", 137, true, true, ""};
  const ProgramEnd extractHostFault{"/t/pkunzip", 5, true, false, ""};
  const ProgramEnd extractDamaged{"/t/pkunzip", 1, true, false, ""};
  const ProgramEnd clean{"/t/thdpro", 0, true, false, ""};
  // programs[i] is reported just before log[i], since a program's end is read with the next log
  // line that tells a scan's or a description's fate. A row may have fewer programs than log
  // lines; the later lines then follow no new program end.
  struct Row {
    const char* name;
    std::vector<ProgramEnd> programs;  // ended before the log line of the same index
    std::vector<std::string> log;
    UploadOutcome outcome;
    const char* reasonHas;  // in the reason ("" when none is expected)
    int status;
  };
  // The space after \xFE also ends the escape: a hex escape takes every hex digit that follows, so
  // with the A directly behind it the A would be swallowed.
  const std::string failed = "\xFE A.ZIP Failed Virus/Integrity Check !";
  const std::string typed = "User enters description for A.ZIP ";
  const Row rows[] = {
      {"scanner exit 3",
       {scanCannotRun},
       {failed, "Uploaded by: Ann", Closing},
       UploadOutcome::NotScanned,
       "could not run (exit status 3",
       3},
      {"scanner missing",
       {scannerMissing},
       {failed, "Uploaded by: Ann", Closing},
       UploadOutcome::NotScanned,
       "could not be started: no such file",
       3},
      {"scanner stopped by the time limit",
       {scannerHung},
       {failed, "Uploaded by: Ann", Closing},
       UploadOutcome::NotScanned,
       "stopped by the time limit",
       3},
      {"a virus",
       {virus},
       {failed, "Uploaded by: Ann", Closing},
       UploadOutcome::FailedScan,
       "failed the virus",
       1},
      {"extractor status 5",
       {extractHostFault},
       {typed, Closing},
       UploadOutcome::Listed,
       "exit status 5",
       1},
      {"extractor status 1: a damaged archive, typed as intended",
       {extractDamaged},
       {typed, Closing},
       UploadOutcome::Listed,
       "",
       0},
      {"the scanner's status 3 does not reach a later description",
       {scanCannotRun, clean},
       {"\xFE A.ZIP Passed Virus/Integrity Check !", typed, Closing},
       UploadOutcome::Listed,
       "",
       0},
  };
  DriveMap drives;
  drives.Map('C', "/srv/bbs");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The tracking is shared by the whole process, so without a reset the uploads and program ends
    // of the previous row would leak into this one.
    BatchOutcomeReset();
    ReadList({"U 1 C:\\UP\\A.ZIP 10\n"});
    for (std::size_t i = 0; i < row.log.size(); ++i) {
      // The program's end has to arrive before the line it explains; reported after the failure
      // line, status 3 would come too late to turn a failed scan into one that could not run.
      if (i < row.programs.size()) BatchOutcomeProgramEnded(row.programs[i]);
      BatchOutcomeLogLine(row.log[i]);
    }
    const BatchSummary summary = BatchOutcomeSummary(drives);
    // An assertion that stops the test, because uploads[0] below does not exist if the count is
    // wrong.
    ASSERT_EQ(summary.uploads.size(), 1u);
    const UploadRecord& got = summary.uploads[0];
    EXPECT_EQ(got.outcome, row.outcome);
    // A fault has two homes: a listed upload keeps it in descriptionFault, any other in reason. So
    // extractor status 5 is looked for in the first and scanner status 3 in the second.
    const std::string& reason =
        got.outcome == UploadOutcome::Listed ? got.descriptionFault : got.reason;
    // No expected reason needs a comparison of its own: searching for an empty text succeeds in
    // any string, so the check below would pass whatever the reason said.
    if (row.reasonHas[0] == '\0') {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(row.reasonHas), std::string::npos) << reason;
    }
    EXPECT_EQ(BatchExitStatus(summary), row.status);
    const std::string report = FormatReport(summary);
    // The report must carry the key exactly when a fault is expected, also for an upload that was
    // listed but lost its description file.
    EXPECT_EQ(report.find("\"reason\":") != std::string::npos, row.reasonHas[0] != '\0') << report;
    if (row.reasonHas[0] != '\0') {
      const std::vector<std::string> said = BatchDiagnostics(summary);
      // One upload with one fault must give one line, not a second for the program that caused it.
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find(row.reasonHas), std::string::npos) << said[0];
    }
  }
}

// A board's list longer than the 99 uploads a run takes: every line past them is a row of
// its own, not processed, with its reason; the rest of a long line is none.
TEST(BatchOutcome, PastThe99th_EveryUploadHasItsRow) {
  std::vector<std::string> pieces;
  for (int i = 1; i <= 150; ++i)
    pieces.push_back("U " + std::to_string(i) + " C:\\UP\\F" + std::to_string(i) + ".ZIP 10\n");
  // Index 120 is upload 121, as the pieces count from 0. It has no line end, which marks it as the
  // first part of a longer line.
  pieces[120] = "U 121 C:\\UP\\F121.ZIP 10 " + std::string(180, 'x');  // a long line, in two
  // The rest of that line has a backslash, a name and a space, so by itself it would pass for an
  // upload. The list is now 151 pieces but must still give 150 rows, and the names checked below
  // would shift from F122 on if it were counted.
  pieces.insert(pieces.begin() + 121, "\\NOT.ZIP 7\n");
  BatchOutcomeReset();
  ReadList(pieces);
  Log({"Upload list holds more than 99 uploads, the rest are not processed.", Closing});
  DriveMap drives;
  drives.Map('C', "/srv/bbs");
  const BatchSummary summary = BatchOutcomeSummary(drives);
  ASSERT_EQ(summary.uploads.size(), 150u);
  for (std::size_t i = 0; i < summary.uploads.size(); ++i) {
    const UploadRecord& got = summary.uploads[i];
    EXPECT_EQ(got.name, "F" + std::to_string(i + 1) + ".ZIP");
    // Indexes 0 to 98 are F1 to F99, the uploads the run took; silence about them in a finished
    // run means duplicate. Index 99, F100, is the first that was never processed and must say so
    // in its reason.
    if (i < 99) {
      EXPECT_EQ(got.outcome, UploadOutcome::Duplicate) << got.name;  // nothing named them
    } else {
      EXPECT_EQ(got.outcome, UploadOutcome::NotListed) << got.name;
      EXPECT_NE(got.reason.find("at most 99 uploads"), std::string::npos) << got.reason;
    }
  }
  // The list was usable and no scan failed to run, so uploads left over give 1 and not 3.
  EXPECT_EQ(BatchExitStatus(summary), 1);
}

// Each row pairs a list with a log and gives the fate of every upload in list order. In the
// conversion row GAME.ARJ and GAME.ZIP both answer to GAME.ZIP afterwards: the import line goes to
// the first and the typed line to the second, as the first already has its description. An entry
// fault after a failed scan does not change FailedScan, while after a description it turns Listed
// into NotListed and keeps the description.
TEST(BatchOutcome, OutcomesFromTheLogLines) {
  struct Row {
    const char* name;
    std::vector<std::string> list;
    std::vector<std::string> log;
    std::vector<Expected> uploads;
    // The exit status covers more than the uploads: it is 1 with every upload listed when a list
    // line was skipped or a FILE_ID.DIZ could not be read, and 3 without any upload when the list
    // has no directory.
    int status;
  };
  // clang-format off
  const Row rows[] = {
      {"imported, typed, DESC.SDI",
       {"U 1 C:\\UP\\A.ZIP 10\n", "U 2 C:\\UP\\B.ZIP 20\n", "U 3 C:\\UP\\C.ARJ 30\n"},
       {"Importing FILE_ID.DIZ for A.ZIP ", "User enters description for B.ZIP ",
        "Importing DESC.SDI for C.ARJ ", Closing},
       {{"A.ZIP", UploadOutcome::Listed, "FILE_ID.DIZ", "A.ZIP"},
        {"B.ZIP", UploadOutcome::Listed, "typed", "B.ZIP"},
        {"C.ARJ", UploadOutcome::Listed, "DESC.SDI", "C.ARJ"}}, 0},
      {"no activity in a finished run: a duplicate",
       {"U 1 C:\\UP\\OLD.ZIP 10\n", "U 2 C:\\UP\\NEW.ZIP 20\n"},
       {"User enters description for NEW.ZIP ", Closing},
       {{"OLD.ZIP", UploadOutcome::Duplicate, "", ""},
        {"NEW.ZIP", UploadOutcome::Listed, "typed", "NEW.ZIP"}}, 1},
      {"no activity in a run that ended early: not listed",
       {"U 1 C:\\UP\\A.ZIP 10\n", "U 2 C:\\UP\\B.ZIP 20\n"},
       {"User enters description for A.ZIP "},
       {{"A.ZIP", UploadOutcome::Listed, "typed", "A.ZIP"},
        {"B.ZIP", UploadOutcome::NotListed, "", ""}}, 1},
      {"failed scan, and its failure entry not written",
       {"U 1 C:\\UP\\BAD.ZIP 10\n", "U 2 C:\\UP\\WORSE.ZIP 10\n"},
       {"\xFE BAD.ZIP Failed Virus/Integrity Check !", "Uploaded by: Ann",
        "\xFE WORSE.ZIP Failed Virus/Integrity Check !", "Uploaded by: Ann",
        "Files list cannot be opened ! No entry written for WORSE.ZIP ", Closing},
       {{"BAD.ZIP", UploadOutcome::FailedScan, "", ""},
        {"WORSE.ZIP", UploadOutcome::FailedScan, "", ""}}, 1},
      {"the uploader line after a failure is the caller's text, not an event",
       {"U 1 C:\\UP\\BAD.ZIP 10\n", "U 2 C:\\UP\\GOOD.ZIP 10\n"},
       {"\xFE BAD.ZIP Failed Virus/Integrity Check !", "User enters description for GOOD.ZIP ",
        "Files list cannot be opened ! No entry written for BAD.ZIP ",
        "User enters description for GOOD.ZIP ", Closing},
       {{"BAD.ZIP", UploadOutcome::FailedScan, "", ""},
        {"GOOD.ZIP", UploadOutcome::Listed, "typed", "GOOD.ZIP"}}, 1},
      {"the same name twice, the first failing the scan without its entry",
       {"U 1 C:\\UP\\A.ZIP 10\n", "U 2 C:\\UP\\A.ZIP 10\n"},
       {"\xFE A.ZIP Failed Virus/Integrity Check !", "Uploaded by: Ann",
        "Files list cannot be opened ! No entry written for A.ZIP ",
        "User enters description for A.ZIP ", Closing},
       {{"A.ZIP", UploadOutcome::FailedScan, "", ""},
        {"A.ZIP", UploadOutcome::Listed, "typed", "A.ZIP"}}, 1},
      {"scan command too long: not listed",
       {"U 1 C:\\UP\\LONG.ZIP 10\n"},
       {"Scan command too long ! LONG.ZIP not scanned and not accepted ", Closing},
       {{"LONG.ZIP", UploadOutcome::NotListed, "", ""}}, 1},
      {"converted: described under its new extension",
       {"U 1 C:\\UP\\GAME.ARJ 10\n", "U 2 C:\\UP\\GAME.ZIP 10\n"},
       {"Converting upload 'GAME.ARJ' to ZIP !", "Converting upload 'GAME.ZIP' to ZIP !",
        "Importing FILE_ID.DIZ for GAME.ZIP ", "User enters description for GAME.ZIP ", Closing},
       {{"GAME.ARJ", UploadOutcome::Listed, "FILE_ID.DIZ", "GAME.ZIP"},
        {"GAME.ZIP", UploadOutcome::Listed, "typed", "GAME.ZIP"}}, 0},
      {"LHA conversion gives .LZH",
       {"U 1 C:\\UP\\DEMO.ZIP 10\n"},
       {"Converting upload 'DEMO.ZIP' to LHA !", "User enters description for DEMO.LZH ", Closing},
       {{"DEMO.ZIP", UploadOutcome::Listed, "typed", "DEMO.LZH"}}, 0},
      {"another stem is another upload",
       {"U 1 C:\\UP\\GAME.ARJ 10\n"},
       {"Converting upload 'GAME.ARJ' to ZIP !", "User enters description for GAMES.ZIP ", Closing},
       {{"GAME.ARJ", UploadOutcome::Duplicate, "", ""}}, 1},
      {"entry faults after the description",
       {"U 1 C:\\UP\\A.ZIP 10\n", "U 2 C:\\UP\\B.TXT 1\n", "U 3 C:\\UP\\C.TXT 1\n"},
       {"Importing FILE_ID.DIZ for A.ZIP ", "Files list cannot be opened ! No entry written for A.ZIP ",
        "User enters description for B.TXT ", "Files list write failed ! Entry for B.TXT is incomplete ",
        "Files list path too long ! No entry written for C.TXT ", Closing},
       {{"A.ZIP", UploadOutcome::NotListed, "FILE_ID.DIZ", ""},
        {"B.TXT", UploadOutcome::NotListed, "typed", ""},
        {"C.TXT", UploadOutcome::NotListed, "", ""}}, 1},
      {"an unreadable DIZ falls back to typing: a fault of the host, exit 1",
       {"U 1 C:\\UP\\A.ZIP 10\n"},
       {"Importing FILE_ID.DIZ for A.ZIP ",
        "FILE_ID.DIZ of A.ZIP cannot be read ! The uploader enters the description ",
        "User enters description for A.ZIP ", Closing},
       {{"A.ZIP", UploadOutcome::Listed, "typed", "A.ZIP"}}, 1},
      {"one name twice: each row its own line",
       {"U 1 C:\\UP\\A.ZIP 10\n", "U 2 C:\\UP\\A.ZIP 10\n"},
       {"Importing FILE_ID.DIZ for A.ZIP ", "User enters description for A.ZIP ", Closing},
       {{"A.ZIP", UploadOutcome::Listed, "FILE_ID.DIZ", "A.ZIP"},
        {"A.ZIP", UploadOutcome::Listed, "typed", "A.ZIP"}}, 0},
      {"skipped lines give no row but exit 1",
       {"U 1 C:\\UP\\A.ZIP 10\n", "no backslash here\n", "\r\n"},
       {"Upload list line 2 skipped: no file name followed by a space.",
        "User enters description for A.ZIP ", Closing},
       {{"A.ZIP", UploadOutcome::Listed, "typed", "A.ZIP"}}, 1},
      {"an unusable list: exit 3",
       {"nothing\n"},
       {"Upload list has no upload directory on its first line (fewer than two fields before the path), no uploads processed.", Closing},
       {}, 3},
      {"an empty list: nothing to do", {}, {Closing}, {}, 0},
      {"the rest of a long line is a row of its own",
       {"U 1 C:\\UP\\A.ZIP 10 " + std::string(170, 'x'), "\\B.ZIP 7\n"},
       {"User enters description for A.ZIP ", "User enters description for B.ZIP ", Closing},
       {{"A.ZIP", UploadOutcome::Listed, "typed", "A.ZIP"},
        {"B.ZIP", UploadOutcome::Listed, "typed", "B.ZIP"}}, 0},
  };
  // clang-format on
  DriveMap drives;
  // C:\UP\A.ZIP becomes /srv/bbs/UP/A.ZIP. No such files are made here; the paths are expected
  // from the mapping alone.
  drives.Map('C', "/srv/bbs");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BatchOutcomeReset();
    ReadList(row.list);
    Log(row.log);
    const BatchSummary summary = BatchOutcomeSummary(drives);
    // Holds for the empty and the unusable list too: seen means opened, not that it gave uploads.
    EXPECT_TRUE(summary.listSeen);
    ASSERT_EQ(summary.uploads.size(), row.uploads.size());
    for (std::size_t i = 0; i < row.uploads.size(); ++i) {
      SCOPED_TRACE(row.uploads[i].name);
      const UploadRecord& got = summary.uploads[i];
      EXPECT_EQ(got.name, row.uploads[i].name);
      EXPECT_EQ(got.outcome, row.uploads[i].outcome);
      EXPECT_EQ(got.description, row.uploads[i].description);
      EXPECT_EQ(got.listedAs, row.uploads[i].listedAs);
      // The path keeps the listed name whatever the outcome, so a converted GAME.ARJ is still
      // reported under its old name.
      EXPECT_EQ(got.nativePath, "/srv/bbs/UP/" + got.name);
      // A reason exists exactly when the upload is not listed. The unreadable FILE_ID.DIZ row is
      // listed, so its fault must not appear here although its status is 1.
      EXPECT_EQ(got.reason.empty(), got.outcome == UploadOutcome::Listed) << got.reason;
    }
    EXPECT_EQ(BatchExitStatus(summary), row.status);
    // stderr names every upload not listed, and nothing when all were.
    std::size_t named = 0;
    // Only lines with this wording count; lines about skipped list lines or a lost description
    // file may come as well. In the row of entry faults all three uploads fail, so three such
    // lines are expected.
    for (const std::string& line : BatchDiagnostics(summary))
      named += line.find("was not listed") != std::string::npos;
    std::size_t notListed = 0;
    for (const UploadRecord& u : summary.uploads) notListed += u.outcome != UploadOutcome::Listed;
    EXPECT_EQ(named, notListed);
  }
}

// A log line as the plug-in writes it: one of its formats (frame/shared_texts.h), each %s
// replaced by the next field.
std::string Written(std::string_view format, std::initializer_list<std::string_view> fields) {
  std::string line;
  auto field = fields.begin();
  // With "Importing %s for %s " and the fields FILE_ID.DIZ and A.ZIP, the first pass copies
  // "Importing ", adds FILE_ID.DIZ and drops 12 characters of the format. The second does the same
  // for A.ZIP, and the last space is left for the return.
  for (std::size_t mark; (mark = format.find("%s")) != std::string_view::npos;) {
    line += format.substr(0, mark);
    // A mark without a field is replaced by nothing and surplus fields are ignored. Fields go
    // straight to the result, so a %s inside one is not replaced again.
    if (field != fields.end()) line += *field++;
    format.remove_prefix(mark + 2);
  }
  return line + std::string(format);
}

// Every line the tracking reads, made from the formats the plug-in writes it with: a change
// of the plug-in's wording that the tracking did not follow fails here.
TEST(BatchOutcome, LinesInThePlugInsOwnWordsAreFollowed) {
  struct Row {
    const char* name;
    std::vector<std::string> log;
    UploadOutcome outcome;
    const char* description;
    const char* listedAs;
    int status;
  };
  // The closing line comes from the plug-in's own text too, so a change of its wording would turn
  // the silent row from Duplicate into NotListed.
  const std::string finished = LogFinished;
  const Row rows[] = {
      {"imported FILE_ID.DIZ",
       {Written(LogImporting, {FileIdDizName, "A.ZIP"}), finished},
       UploadOutcome::Listed,
       "FILE_ID.DIZ",
       "A.ZIP",
       0},
      {"imported DESC.SDI",
       {Written(LogImporting, {DescSdiName, "A.ZIP"}), finished},
       UploadOutcome::Listed,
       "DESC.SDI",
       "A.ZIP",
       0},
      {"typed",
       {Written(LogUserEnters, {"A.ZIP"}), finished},
       UploadOutcome::Listed,
       "typed",
       "A.ZIP",
       0},
      {"no line: a duplicate in a finished run", {finished}, UploadOutcome::Duplicate, "", "", 1},
      {"failed the scan",
       {Written(LogFailedScan, {"A.ZIP"}), "Uploaded by: Ann", finished},
       UploadOutcome::FailedScan,
       "",
       "",
       1},
      {"scan command too long",
       {Written(LogScanCommandTooLong, {"A.ZIP"}), finished},
       UploadOutcome::NotListed,
       "",
       "",
       1},
      {"converted, then typed under the new name",
       {Written(LogConverting, {"A.ZIP", "LHA"}), Written(LogUserEnters, {"A.LZH"}), finished},
       UploadOutcome::Listed,
       "typed",
       "A.LZH",
       0},
      {"the files list's path too long",
       {Written(LogUserEnters, {"A.ZIP"}), Written(LogListPathTooLong, {"A.ZIP"}), finished},
       UploadOutcome::NotListed,
       "typed",
       "",
       1},
      {"the files list cannot be opened",
       {Written(LogUserEnters, {"A.ZIP"}), Written(LogListCannotOpen, {"A.ZIP"}), finished},
       UploadOutcome::NotListed,
       "typed",
       "",
       1},
      {"a write to the files list failed",
       {Written(LogUserEnters, {"A.ZIP"}), Written(LogListWriteFailed, {"A.ZIP"}), finished},
       UploadOutcome::NotListed,
       "typed",
       "",
       1},
      {"an unreadable description file, then typed",
       {Written(LogImporting, {FileIdDizName, "A.ZIP"}),
        Written(LogImportUnreadable, {FileIdDizName, "A.ZIP"}), Written(LogUserEnters, {"A.ZIP"}),
        finished},
       UploadOutcome::Listed,
       "typed",
       "A.ZIP",
       1},
  };
  DriveMap drives;
  drives.Map('C', "/srv/bbs");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BatchOutcomeReset();
    ReadList({"U 1 C:\\UP\\A.ZIP 10\n"});
    Log(row.log);
    const BatchSummary summary = BatchOutcomeSummary(drives);
    ASSERT_EQ(summary.uploads.size(), 1u);
    EXPECT_EQ(summary.uploads[0].outcome, row.outcome);
    EXPECT_EQ(summary.uploads[0].description, row.description);
    EXPECT_EQ(summary.uploads[0].listedAs, row.listedAs);
    EXPECT_EQ(BatchExitStatus(summary), row.status);
  }
  // The upload list's own lines: a list that cannot be used (exit 3), lines left out (1).
  struct ListRow {
    const char* name;
    std::vector<std::string> list;
    std::string line;
    // Serves twice: the rows expected in the summary, and how many typed descriptions are logged
    // for them.
    std::size_t uploads;
    int status;
  };
  const ListRow listRows[] = {
      {"cannot be opened", {}, Written(LogListUnopenable, {"C:\\PB\\VORTANEX.LOG"}), 0, 3},
      {"no upload directory", {"nothing\n"}, Written(LogListNoDirectory, {"no path"}), 0, 3},
      {"a line skipped",
       {"U 1 C:\\UP\\A.ZIP 10\n", "no backslash here\n"},
       Written(LogListLineSkipped, {"2", "no file name followed by a space"}),
       1,
       1},
      {"skips counted",
       {"U 1 C:\\UP\\A.ZIP 10\n"},
       Written(LogListSkipsCounted, {"30", "20"}),
       1,
       1},
      {"more than the board takes",
       {"U 1 C:\\UP\\A.ZIP 10\n"},
       Written(LogListTooLong, {"99"}),
       1,
       1},
  };
  for (const ListRow& row : listRows) {
    SCOPED_TRACE(row.name);
    BatchOutcomeReset();
    ReadList(row.list);
    std::vector<std::string> log = {row.line};
    // Every upload is given its description so that it counts as listed. Otherwise it would be a
    // duplicate, which also gives 1, and the status would no longer prove that the lost list line
    // was noticed.
    for (std::size_t i = 0; i < row.uploads; ++i) log.push_back(Written(LogUserEnters, {"A.ZIP"}));
    log.push_back(finished);
    Log(log);
    const BatchSummary summary = BatchOutcomeSummary(drives);
    EXPECT_EQ(summary.uploads.size(), row.uploads);
    EXPECT_EQ(BatchExitStatus(summary), row.status);
  }
}

// Sizes as the list's rules give them; only the upload list opened for reading is followed.
TEST(BatchOutcome, OnlyTheUploadListIsRead) {
  BatchOutcomeReset();
  // Another file's name: its line is a well-formed upload but must give no row.
  BatchOutcomeFileOpened(&OtherHandle, "C:\\PB\\PROBOARD.LOG", "r");
  BatchOutcomeLineRead(&OtherHandle, "U 1 C:\\UP\\NOT.ZIP 5\n");
  BatchOutcomeFileOpened(&OtherHandle, "C:\\PB\\VORTANEX.LOG", "w");  // written, not read
  BatchOutcomeLineRead(&OtherHandle, "U 1 C:\\UP\\NOT.ZIP 5\n");
  // The path is in lower case, so the list must be known whatever its case. A size may have
  // several spaces and a plus sign before it and text after it: "   +12 bytes" gives 12. The last
  // one is too big for 32 bits and stops at the largest value, 2147483647, instead of wrapping.
  ReadList({"x y c:\\up\\A.ZIP   +12 bytes\n", "U 2 C:\\UP\\B.ZIP -3\n", "U 3 C:\\UP\\C.ZIP\n",
            "U 4 C:\\UP\\D.ZIP 99999999999\n"},
           "c:\\pb\\vortanex.log");
  // No drive is mapped, so the uploads keep their rows but have no native path.
  DriveMap drives;
  const BatchSummary summary = BatchOutcomeSummary(drives);
  ASSERT_EQ(summary.uploads.size(), 3u) << "C.ZIP has no space after its name";
  EXPECT_EQ(summary.uploads[0].size, 12);
  EXPECT_EQ(summary.uploads[1].size, -3);
  EXPECT_EQ(summary.uploads[2].size, 2147483647);
  EXPECT_EQ(summary.uploads[0].nativePath, "") << "on no mapped drive";

  // A piece the load skipped (a NUL byte in it, which the text does not show) gives no row:
  // its skip line follows the piece at once.
  BatchOutcomeReset();
  BatchOutcomeFileOpened(&ListHandle, "C:\\PB\\VORTANEX.LOG", "r");
  BatchOutcomeLineRead(&ListHandle, "U 1 C:\\UP\\A.ZIP 10\n");
  BatchOutcomeFileOpened(&ListHandle, "C:\\PB\\VORTANEX.LOG", "r");
  BatchOutcomeLineRead(&ListHandle, "U 1 C:\\UP\\A.ZIP 10\n");
  // As a C string the piece ends at its NUL byte, so it has no line end and still reads as a valid
  // upload of B.ZIP. Nothing but the skip line can take its row away.
  BatchOutcomeLineRead(&ListHandle, "U 2 C:\\UP\\B.ZIP 10");
  // Logged between this piece and the end of the list, which is why the reads are written out here
  // instead of going through ReadList.
  BatchOutcomeLogLine("Upload list line 2 skipped: it holds a NUL byte.");
  BatchOutcomeLineRead(&ListHandle, nullptr);
  // A.ZIP is listed, so the status of 1 below can come only from the lost line.
  Log({"User enters description for A.ZIP ", Closing});
  const BatchSummary skipped = BatchOutcomeSummary(drives);
  ASSERT_EQ(skipped.uploads.size(), 1u);
  EXPECT_EQ(skipped.uploads[0].name, "A.ZIP");
  EXPECT_EQ(BatchExitStatus(skipped), 1) << "a line of the list was lost";

  // Without any open after the reset there is no list at all, unlike an empty list, which is seen;
  // both exit with 0.
  BatchOutcomeReset();
  EXPECT_FALSE(BatchOutcomeSummary(drives).listSeen) << "no list: nothing to do";
  EXPECT_EQ(BatchExitStatus(BatchOutcomeSummary(drives)), 0);
}

// The report: one JSON object per upload in the list's order, CP437 names as UTF-8.
TEST(BatchOutcome, ReportLines) {
  BatchSummary summary;
  UploadRecord a;
  // Byte 84 is a small a with two dots in CP437 and becomes the two bytes C3 A4 in the report.
  a.name = "SP\x84SS.ZIP";
  a.nativePath = "/srv/up/SP\x84SS.ZIP";  // not UTF-8: translated like the name
  a.size = 1234;
  a.outcome = UploadOutcome::Listed;
  a.description = "FILE_ID.DIZ";
  a.listedAs = "SP\x84SS.ZIP";
  UploadRecord b;
  b.name = "OLD.ZIP";
  // Translating these bytes as CP437 would turn each one of an accented letter into a character of
  // its own, so text that is already valid UTF-8 has to pass untouched.
  b.nativePath = "/srv/up/\xC3\xA9t\xC3\xA9/OLD.ZIP";  // UTF-8: kept as it is
  b.size = 5;
  b.outcome = UploadOutcome::Duplicate;
  summary.uploads = {a, b};
  // Empty fields become null, not empty strings, and the reason key is left out altogether when no
  // reason is set, as for both uploads here.
  EXPECT_EQ(
      FormatReport(summary),
      "{\"name\":\"SP\xC3\xA4SS.ZIP\",\"path\":\"/srv/up/SP\xC3\xA4SS.ZIP\",\"size\":1234,"
      "\"outcome\":\"listed\",\"description\":\"FILE_ID.DIZ\",\"listed_as\":\"SP\xC3\xA4SS.ZIP\"}\n"
      "{\"name\":\"OLD.ZIP\",\"path\":\"/srv/up/\xC3\xA9t\xC3\xA9/OLD.ZIP\",\"size\":5,"
      "\"outcome\":\"duplicate\",\"description\":null,\"listed_as\":null}\n");
  EXPECT_EQ(FormatReport(BatchSummary{}), "") << "no uploads, no lines";

  testsupport::ScratchDirectory scratch;
  const std::string path = scratch.Path("report.jsonl");
  // Both calls return an empty text on success and the fault otherwise.
  EXPECT_EQ(PrepareReport(path), "");
  EXPECT_EQ(WriteReport(path, summary), "");
  EXPECT_EQ(testsupport::ReadFile(path), FormatReport(summary));
  // A missing directory is reported at the preparing step, before there is any summary to write.
  EXPECT_NE(PrepareReport(scratch.Path("no/such/dir/r.jsonl")), "");
}

}  // namespace
