// describe/import_test.cpp - tests of the description import and the description files.
#include "describe/import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_kind.h"
#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "hostcore/trace_text.h"
#include "testhost/recording_host.h"

namespace {

const char* const ZipCommand =
    "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\GAMES.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\";
const char* const FilesList = "C:\\UP\\FILES.BBS";
const char* const Diz = "C:\\WORK\\FILE_ID.DIZ";
const char* const Sdi = "C:\\WORK\\DESC.SDI";

// One accepted GAMES.ZIP in C:\UP\, work directory C:\WORK\, caller John Doe.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniSettings = IniSettingsRecord{};
    ResetFileTable();
    FileCount = 1;
    std::strcpy(UploadDirectory, "C:\\UP\\");
    std::strcpy(IniSettings.WorkDirectory, "C:\\WORK\\");
    std::strcpy(IniSettings.FilesBBSName, "FILES.BBS");
    std::strcpy(IniSettings.Uploader, "Uploaded by:");
    std::strcpy(FileTable.FileName[1], "GAMES.ZIP");
    FileTable.Status[1] = StatusAccepted;
    FileTable.ArchiveKind[1] = Zip;
    std::strcpy(FileTable.ExtractCommand[1], ZipCommand);
    host.MakeDirectory("C:\\WORK");
    host.MakeDirectory("C:\\UP");
    host.SetUser("John Doe");
  }

  // The archiver leaves these files (name, bytes) in the work directory.
  void ArchiverWrites(std::vector<std::pair<std::string, std::string>> files) {
    host.QueueProgram({0, [files](RecordingHost& h, const std::string&) {
                         for (const auto& [path, bytes] : files) h.WriteFile(path, bytes);
                       }});
  }

  std::string ListBytes() const { return host.ReadFile(FilesList).value_or("(missing)"); }

  RecordingHost host;
};

// ---- the main path

TEST_F(ImportTest, ImportDescription_FileIdDizBecomesTheEntry) {
  ArchiverWrites({{Diz, "Best games\r\nof the year\r\nVersion 2\r\n"}});
  EXPECT_EQ(ImportDescription(1), 1);
  EXPECT_EQ(ListBytes(),
            "GAMES.ZIP Best games\r\n+of the year\r\n+Version 2\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(host.Programs(), std::vector<std::string>{ZipCommand});
  EXPECT_EQ(host.LogLines(), std::vector<std::string>{"Importing FILE_ID.DIZ for GAMES.ZIP "});
  EXPECT_EQ(host.Terminal(),
            "\n\xFE Searching in GAMES.ZIP for description..."
            "\n    \x07\xF9 \x05Importing FILE_ID.DIZ.\n");
  EXPECT_FALSE(host.Exists(Diz));
  EXPECT_FALSE(host.Exists(Sdi));
}

TEST_F(ImportTest, ImportDescription_ColoursInTheirOrder) {
  ArchiverWrites({{Diz, "x\r\n"}});
  ImportDescription(1);
  std::vector<std::string> shown;
  for (const std::string& call : host.Calls()) {
    if (call.rfind("HostSetColor\t", 0) == 0 || call.rfind("HostPrint\t", 0) == 0 ||
        call.rfind("HostLog\t", 0) == 0 || call.rfind("HostRunMenuFunction\t", 0) == 0) {
      shown.push_back(call);
    }
  }
  std::vector<std::string> expected = {
      TraceLine({"HostSetColor", "7"}),
      TraceLine({"HostPrint", TraceEscape("\n\xFE ")}),
      TraceLine({"HostSetColor", "6"}),
      TraceLine({"HostPrint", TraceEscape("Searching in GAMES.ZIP for description...")}),
      TraceLine({"HostRunMenuFunction", "7", TraceEscape(ZipCommand)}),
      TraceLine({"HostSetColor", "7"}),
      TraceLine({"HostLog", "0", TraceEscape("Importing FILE_ID.DIZ for GAMES.ZIP ")}),
      TraceLine({"HostPrint", TraceEscape("\n    \x07\xF9 \x05Importing FILE_ID.DIZ.\n")}),
  };
  EXPECT_EQ(shown, expected);
}

// What the description file holds, and the entry it gives. Uploader set unless noted.
TEST_F(ImportTest, ImportDescription_EntryFromDescriptionFileBytes) {
  const std::string long120(120, 'L');
  const std::string exact89(89, 'E');
  struct Case {
    const char* name;
    std::string diz;
    bool uploader;
    std::string entry;
  } cases[] = {
      // three lines and the uploader line: four lines
      {"ThreeLines", "one\r\ntwo\r\nthree\r\n", true,
       "GAMES.ZIP one\r\n+two\r\n+three\r\n+Uploaded by: John Doe\r\n"},
      // Uploader empty: no uploader line
      {"ThreeLinesNoUploader", "one\r\ntwo\r\nthree\r\n", false,
       "GAMES.ZIP one\r\n+two\r\n+three\r\n"},
      // the last line without a line end still ends its entry line
      {"LastLineWithoutLineEnd", "one\r\ntwo", true,
       "GAMES.ZIP one\r\n+two\r\n+Uploaded by: John Doe\r\n"},
      // a file of one line without a line end
      {"OnlyLineWithoutLineEnd", "solo", false, "GAMES.ZIP solo\r\n"},
      // 120 characters: 89 end the line they start, 31 follow as a line of their own
      {"LongLine", long120 + "\r\nnext\r\n", false,
       "GAMES.ZIP " + long120.substr(0, 89) + "\r\n+" + long120.substr(89) + "\r\n+next\r\n"},
      // 89 characters and the line end do not fit one piece: the line end comes alone
      {"LineOf89", exact89 + "\r\n", false, "GAMES.ZIP " + exact89 + "\r\n+\r\n"},
      // an empty first line: the name and one blank, then the second line as "+"
      {"EmptyFirstLine", "\r\nsecond\r\n", false, "GAMES.ZIP \r\n+second\r\n"},
      // empty lines inside stay as "+" lines
      {"EmptyLineInside", "a\r\n\r\nb\r\n", false, "GAMES.ZIP a\r\n+\r\n+b\r\n"},
      // a file with no line at all: name line, uploader line, imported
      {"EmptyFile", "", true, "GAMES.ZIP \r\n+Uploaded by: John Doe\r\n"},
      // bytes after a NUL in a piece are lost, but the line end is not
      {"NulInsideLine", std::string("ab\0cd\r\nef\r\n", 11), false, "GAMES.ZIP ab\r\n+ef\r\n"},
      // a NUL at the start of a continuation line leaves an empty "+" line
      {"NulStartsLine", std::string("ab\r\n\0cd\r\nef", 11), false, "GAMES.ZIP ab\r\n+\r\n+ef\r\n"},
      // percent signs are text, never a format
      {"PercentSigns", "100% %s %d %n\r\n", false, "GAMES.ZIP 100% %s %d %n\r\n"},
      // bytes are copied as they are (code page 437, no translation, no trimming)
      {"BytesAsTheyAre", "  \xDA\xC4\xC4 box \xFE  \r\n", false,
       "GAMES.ZIP   \xDA\xC4\xC4 box \xFE  \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.WriteFile(FilesList, "");
    if (!c.uploader) IniSettings.Uploader[0] = '\0';
    if (c.uploader) std::strcpy(IniSettings.Uploader, "Uploaded by:");
    ArchiverWrites({{Diz, c.diz}});
    EXPECT_EQ(ImportDescription(1), 1);
    EXPECT_EQ(ListBytes(), c.entry);
    EXPECT_FALSE(host.Exists(Diz));
  }
}

TEST_F(ImportTest, ImportDescription_PrefersFileIdDizOverDescSdi) {
  ArchiverWrites({{Diz, "from diz\r\n"}, {Sdi, "from sdi\r\n"}});
  EXPECT_EQ(ImportDescription(1), 1);
  EXPECT_EQ(ListBytes(), "GAMES.ZIP from diz\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(host.LogLines(), std::vector<std::string>{"Importing FILE_ID.DIZ for GAMES.ZIP "});
  EXPECT_FALSE(host.Exists(Diz));
  EXPECT_FALSE(host.Exists(Sdi));
}

TEST_F(ImportTest, ImportDescription_DescSdiWhenNoFileIdDiz) {
  ArchiverWrites({{Sdi, "from sdi\r\nmore"}});
  EXPECT_EQ(ImportDescription(1), 1);
  EXPECT_EQ(ListBytes(), "GAMES.ZIP from sdi\r\n+more\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(host.LogLines(), std::vector<std::string>{"Importing DESC.SDI for GAMES.ZIP "});
  EXPECT_NE(host.Terminal().find("\n    \x07\xF9 \x05Importing DESC.SDI.\n"), std::string::npos);
  EXPECT_FALSE(host.Exists(Sdi));
}

// ---- no description

TEST_F(ImportTest, ImportDescription_KindNoneTouchesNothing) {
  FileTable.ArchiveKind[1] = None;
  FileTable.ExtractCommand[1][0] = '\0';
  host.WriteFile(Diz, "left over\r\n");
  EXPECT_EQ(ImportDescription(1), -1);
  EXPECT_TRUE(host.Programs().empty());
  EXPECT_TRUE(host.Terminal().empty());
  EXPECT_TRUE(host.LogLines().empty());
  EXPECT_TRUE(host.Exists(Diz));  // the work directory is left alone
  EXPECT_FALSE(host.Exists(FilesList));
}

TEST_F(ImportTest, ImportDescription_StaleFilesDeletedBeforeExtraction) {
  host.WriteFile(Diz, "from an earlier upload\r\n");
  host.WriteFile(Sdi, "from an earlier upload\r\n");
  bool staleSeen = true;
  host.QueueProgram({0, [&staleSeen](RecordingHost& h, const std::string&) {
                       staleSeen = h.Exists(Diz) || h.Exists(Sdi);
                     }});
  EXPECT_EQ(ImportDescription(1), -1);  // the archive held neither file
  EXPECT_FALSE(staleSeen);
  EXPECT_TRUE(host.LogLines().empty());
  EXPECT_FALSE(host.Exists(FilesList));
}

TEST_F(ImportTest, ImportDescription_FailingArchiverGivesNoDescription) {
  host.QueueProgram({3, {}});
  EXPECT_EQ(ImportDescription(1), -1);
  EXPECT_EQ(host.Programs().size(), 1u);
  EXPECT_FALSE(host.Exists(FilesList));
}

// An archive kind whose command the command pass refused (left empty) is never run.
TEST_F(ImportTest, ImportDescription_EmptyCommandIsNotRun) {
  FileTable.ExtractCommand[1][0] = '\0';
  EXPECT_EQ(ImportDescription(1), -1);
  EXPECT_TRUE(host.Programs().empty());
}

// ---- the files list

TEST_F(ImportTest, ImportDescription_ExistingListOnlyAppended) {
  const std::string before = "OLD.ZIP An older upload\r\n+with two lines\r\n";
  host.WriteFile(FilesList, before);
  ArchiverWrites({{Diz, "new\r\n"}});
  EXPECT_EQ(ImportDescription(1), 1);
  EXPECT_EQ(ListBytes(), before + "GAMES.ZIP new\r\n+Uploaded by: John Doe\r\n");
}

TEST_F(ImportTest, ImportDescription_MissingListIsCreated) {
  ArchiverWrites({{Diz, "new\r\n"}});
  EXPECT_EQ(ImportDescription(1), 1);
  EXPECT_EQ(ListBytes(), "GAMES.ZIP new\r\n+Uploaded by: John Doe\r\n");
  std::vector<std::string> opens = host.CallsNamed("HostFileOpen");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens.front(), TraceLine({"HostFileOpen", TraceEscape(FilesList), "w", "=0"}));
}

// The list cannot be opened: reported (log and terminal), not taken as described, and the
// list's bytes stay as they were.
TEST_F(ImportTest, ImportDescription_ListCannotBeOpened) {
  const std::string before = "OLD.ZIP kept\r\n";
  host.WriteFile(FilesList, before);
  host.FailOpen(FilesList);
  ArchiverWrites({{Diz, "new\r\n"}});
  EXPECT_EQ(ImportDescription(1), 0);
  EXPECT_EQ(ListBytes(), before);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                 "Importing FILE_ID.DIZ for GAMES.ZIP ",
                                 "Files list cannot be opened ! No entry written for GAMES.ZIP "}));
  EXPECT_NE(host.Terminal().find("\n\xFE No files-list entry could be written for GAMES.ZIP.\n"),
            std::string::npos);
  EXPECT_FALSE(host.Exists(Diz));
}

// A write that fails anywhere in the entry (a disk that fills): the upload is not taken as
// described, the log and the terminal say the entry is incomplete, and nothing is written
// after the failed write. Undoing the written part is the host's: this host keeps it.
TEST_F(ImportTest, ImportDescription_WriteFailsInTheMiddleOfTheEntry) {
  const std::string before = "OLD.ZIP kept\r\n";
  const std::string lines[] = {"GAMES.ZIP Best games\r\n", "+of the year\r\n",
                               "+Uploaded by: John Doe\r\n"};
  for (int taken = 0; taken < 3; ++taken) {
    SCOPED_TRACE("writes taken: " + std::to_string(taken));
    host.WriteFile(FilesList, before);
    host.FailWritesAfter(FilesList, taken);
    const std::size_t logBefore = host.LogLines().size();
    const std::size_t terminalBefore = host.Terminal().size();
    ArchiverWrites({{Diz, "Best games\r\nof the year\r\n"}});
    EXPECT_EQ(ImportDescription(1), 0);
    std::string written = before;
    for (int line = 0; line < taken; ++line) written += lines[line];
    EXPECT_EQ(ListBytes(), written);
    EXPECT_EQ(
        std::vector<std::string>(host.LogLines().begin() + logBefore, host.LogLines().end()),
        (std::vector<std::string>{"Importing FILE_ID.DIZ for GAMES.ZIP ",
                                  "Files list write failed ! Entry for GAMES.ZIP is incomplete "}));
    EXPECT_NE(host.Terminal().find("\n\xFE No files-list entry could be written for GAMES.ZIP.\n",
                                   terminalBefore),
              std::string::npos);
    EXPECT_FALSE(host.Exists(Diz));
    EXPECT_EQ(host.OpenFileCount(), 0);
  }
}

// A description file that exists but cannot be read: logged, the uploader types instead.
TEST_F(ImportTest, ImportDescription_DescriptionFileCannotBeOpened) {
  host.FailOpen(Diz);
  ArchiverWrites({{Diz, "unreadable\r\n"}});
  EXPECT_EQ(ImportDescription(1), -1);
  EXPECT_EQ(host.ReadFile(FilesList).value_or(""), "");  // nothing written
  ASSERT_EQ(host.LogLines().size(), 2u);
  EXPECT_EQ(host.LogLines()[1],
            "FILE_ID.DIZ of GAMES.ZIP cannot be read ! The uploader enters the description ");
  EXPECT_FALSE(host.Exists(Diz));
}

// Paths that do not fit their 80-byte buffers are refused, never cut: nothing is run or
// opened, one log line says why.
TEST_F(ImportTest, ImportDescription_PathsTooLongAreRefused) {
  const std::string longDirectory = "C:\\" + std::string(70, 'D') + "\\";  // 74 characters
  struct Case {
    const char* name;
    bool longUpload;  // else the work directory is the long one
    std::int16_t result;
    const char* log;
  } cases[] = {
      // UploadDirectory + FILES.BBS is 83 characters: no entry can be written
      {"FilesList", true, 0, "Files list path too long ! No entry written for GAMES.ZIP "},
      // WorkDirectory + FILE_ID.DIZ is 85 characters: the uploader types the description
      {"WorkDirectory", false, -1,
       "Work directory path too long ! Description of GAMES.ZIP not searched "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t callsBefore = host.Calls().size();
    std::size_t logBefore = host.LogLines().size();
    std::strcpy(UploadDirectory, c.longUpload ? longDirectory.c_str() : "C:\\UP\\");
    std::strcpy(IniSettings.WorkDirectory, c.longUpload ? "C:\\WORK\\" : longDirectory.c_str());
    EXPECT_EQ(ImportDescription(1), c.result);
    std::vector<std::string> calls(host.Calls().begin() + callsBefore, host.Calls().end());
    for (const std::string& call : calls) {
      EXPECT_NE(call.rfind("HostRunMenuFunction", 0), 0u) << call;
      EXPECT_NE(call.rfind("HostFileOpen", 0), 0u) << call;
    }
    EXPECT_EQ(std::vector<std::string>(host.LogLines().begin() + logBefore, host.LogLines().end()),
              std::vector<std::string>{c.log});
  }
}

// ---- DeleteDescriptionFiles

TEST_F(ImportTest, DeleteDescriptionFiles_DeletesBothAndIgnoresMissing) {
  host.WriteFile(Diz, "a");
  host.WriteFile(Sdi, "b");
  host.WriteFile("C:\\WORK\\OTHER.TXT", "c");
  DeleteDescriptionFiles();
  EXPECT_FALSE(host.Exists(Diz));
  EXPECT_FALSE(host.Exists(Sdi));
  EXPECT_TRUE(host.Exists("C:\\WORK\\OTHER.TXT"));
  DeleteDescriptionFiles();  // both missing now: passed over in silence
  std::vector<std::string> deletes = host.CallsNamed("HostFileDelete");
  ASSERT_EQ(deletes.size(), 4u);
  EXPECT_EQ(deletes[0], TraceLine({"HostFileDelete", TraceEscape(Diz), "=0"}));
  EXPECT_EQ(deletes[1], TraceLine({"HostFileDelete", TraceEscape(Sdi), "=0"}));
  EXPECT_EQ(deletes[2], TraceLine({"HostFileDelete", TraceEscape(Diz), "=-1"}));
  EXPECT_TRUE(host.LogLines().empty());
  EXPECT_TRUE(host.Terminal().empty());
}

}  // namespace
