// archive/scan_test.cpp - tests of the virus and integrity scan and its conversion switches.
#include "archive/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "hostcore/trace_text.h"
#include "testhost/recording_host.h"

namespace {

const char* const FilesList = "C:\\UP\\FILES.BBS";

// Scan on, THD ProScan in C:\THD\, SKULLCHECK in C:\SKULL\, uploads in C:\UP\, caller John Doe.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniSettings = IniSettingsRecord{};
    ResetFileTable();
    std::strcpy(UploadDirectory, "C:\\UP\\");
    std::strcpy(IniSettings.THDDirectory, "C:\\THD\\");
    std::strcpy(IniSettings.SkullchkDirectory, "C:\\SKULL\\");
    std::strcpy(IniSettings.FilesBBSName, "FILES.BBS");
    std::strcpy(IniSettings.Uploader, "Uploaded by:");
    IniSettings.Scan = 1;
    IniSettings.ShowResult = 1;
    host.MakeDirectory("C:\\UP");
    host.SetUser("John Doe");
  }

  void AddRow(const char* name, std::int16_t status = StatusAccepted) {
    ++FileCount;
    std::strcpy(FileTable.FileName[FileCount], name);
    FileTable.Status[FileCount] = status;
  }

  std::string ListBytes() const { return host.ReadFile(FilesList).value_or("(missing)"); }

  // The terminal calls (colours, prints) and key waits, in order.
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (const std::string& call : host.Calls()) {
      for (const char* service : {"HostSetColor\t", "HostPrint\t", "HostPause\t", "HostWaitKey"}) {
        if (call.rfind(service, 0) == 0) shown.push_back(call);
      }
    }
    return shown;
  }

  RecordingHost host;
};

std::string Color(int colour) {
  return TraceLine({"HostSetColor", std::to_string(colour)});
}
std::string Print(const std::string& text) {
  return TraceLine({"HostPrint", TraceEscape(text)});
}

// Every scanner and conversion target: the command text byte for byte and the log line.
TEST_F(ScanTest, ScanUploads_CommandTextPerScannerAndConversion) {
  struct Case {
    bool thd;
    std::int16_t conversion;
    const char* command;
    const char* log;  // the conversion line, or nullptr
  } cases[] = {
      {true, 0, "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ *P", nullptr},
      {true, 1, "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TOZIP *P",
       "Converting upload 'GAMES.ARJ' to ZIP !"},
      {true, 2, "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TOARJ *P",
       "Converting upload 'GAMES.ARJ' to ARJ !"},
      {true, 3, "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TORAR *P",
       "Converting upload 'GAMES.ARJ' to RAR !"},
      {true, 4, "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TOLHA *P",
       "Converting upload 'GAMES.ARJ' to LHA !"},
      {false, 0, "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ", nullptr},
      {false, 1, "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.ZIP",
       "Converting upload 'GAMES.ARJ' to ZIP !"},
      {false, 2, "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.ARJ",
       "Converting upload 'GAMES.ARJ' to ARJ !"},
      {false, 3, "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.RAR",
       "Converting upload 'GAMES.ARJ' to RAR !"},
      {false, 4, "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.LHA",
       "Converting upload 'GAMES.ARJ' to LHA !"},
  };
  AddRow("GAMES.ARJ");
  IniSettings.ShowResult = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::size_t programsBefore = host.Programs().size();
    std::size_t logBefore = host.LogLines().size();
    IniSettings.UseTHDPRO = c.thd ? 1 : 0;
    IniSettings.UseSKULLCHK = c.thd ? 0 : 1;
    IniSettings.ArchiveConversion = c.conversion;
    ScanUploads();
    ASSERT_EQ(host.Programs().size(), programsBefore + 1);
    EXPECT_EQ(host.Programs().back(), c.command);
    std::vector<std::string> logged(host.LogLines().begin() + logBefore, host.LogLines().end());
    EXPECT_EQ(logged, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
    EXPECT_EQ(FileTable.Status[1], StatusAccepted);
  }
  std::vector<std::string> runs = host.CallsNamed("HostRunMenuFunction");
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0], TraceLine({"HostRunMenuFunction", "7", TraceEscape(cases[0].command)}));
}

// ShowResult 1: heading, a passed and a failed file, each with its lines, the closing prompt.
TEST_F(ScanTest, ScanUploads_ShowResultOnePassedAndFailed) {
  AddRow("GOOD.ZIP");
  AddRow("BAD.ZIP");
  IniSettings.UseTHDPRO = 1;
  host.QueueProgram({0, {}});
  host.QueueProgram({3, {}});
  ScanUploads();
  EXPECT_EQ(FileTable.Status[1], StatusAccepted);
  EXPECT_EQ(FileTable.Status[2], StatusRejected);
  EXPECT_EQ(ListBytes(), "BAD.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n");
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                 "\xFE GOOD.ZIP Passed Virus/Integrity Check !",
                                 "\xFE BAD.ZIP Failed Virus/Integrity Check !",
                                 "Uploaded by: John Doe",
                             }));
  std::vector<std::string> shown = Shown();
  ASSERT_FALSE(shown.empty());
  shown.pop_back();  // the key wait, checked below
  EXPECT_EQ(shown,
            (std::vector<std::string>{
                Color(3),
                Print("\n\xFE Activating THD ProScan...\n\n"),
                Color(6),
                Print("  \xFE GOOD.ZIP Passed Virus/Integrity Check.\n"),
                Color(1),
                Print("  \xFE BAD.ZIP Failed Virus/Integrity Check.\n"),
                Print("\n\x07Press any key to make \x03VORTANEX\x07 to search for description."),
            }));
  EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 1u);
  EXPECT_EQ(host.Calls().back().rfind("HostWaitKey\t", 0), 0u) << host.Calls().back();
}

// ShowResult 0: the quiet heading, a pause and a form feed; a passed file leaves nothing,
// a failed one only its files-list and log lines; no closing prompt.
TEST_F(ScanTest, ScanUploads_ShowResultZeroOnlyFailuresLeaveLines) {
  AddRow("GOOD.ZIP");
  AddRow("BAD.ZIP");
  IniSettings.UseSKULLCHK = 1;
  IniSettings.ShowResult = 0;
  host.QueueProgram({0, {}});
  host.QueueProgram({1, {}});
  ScanUploads();
  EXPECT_EQ(FileTable.Status[2], StatusRejected);
  EXPECT_EQ(ListBytes(), "BAD.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n");
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                 "\xFE BAD.ZIP Failed Virus/Integrity Check !",
                                 "Uploaded by: John Doe",
                             }));
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         Color(3),
                         Print("\n\xFE Activating SKULLCHECK..."),
                         TraceLine({"HostPause", "2"}),
                         Print("\x0c"),
                     }));
}

// The whole pass call by call, ShowResult 0 and a conversion target: the quiet heading, the
// pause and the form feed; for every scanned row (an archive or not) its conversion line
// before its scanner run; a rejected row is passed over; each failure creates ("w") or
// appends to ("a") the files list, writes its two lines and closes it before its two log
// lines; a passed file leaves nothing; no closing prompt.
TEST_F(ScanTest, ScanUploads_ShowResultZeroCallsInTheirOrder) {
  AddRow("A.TXT");
  AddRow("B.ZIP", StatusRejected);
  AddRow("C.ARJ");
  AddRow("D.LZH");
  IniSettings.UseTHDPRO = 1;
  IniSettings.ShowResult = 0;
  IniSettings.ArchiveConversion = 2;
  host.QueueProgram({0, {}});
  host.QueueProgram({5, {}});
  host.QueueProgram({1, {}});
  ScanUploads();
  auto run = [](const char* name) {
    return TraceLine(
        {"HostRunMenuFunction", "7",
         TraceEscape(std::string("*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\") + name + " TOARJ *P")});
  };
  auto log = [](const std::string& text) { return TraceLine({"HostLog", "0", TraceEscape(text)}); };
  auto write = [](const std::string& text) {
    return TraceLine({"HostFileWrite", TraceEscape(text), "=" + std::to_string(text.size())});
  };
  const std::string list = TraceEscape(FilesList);
  const std::vector<std::string> expected = {
      Color(3),
      Print("\n\xFE Activating THD ProScan..."),
      TraceLine({"HostPause", "2"}),
      Print("\x0c"),
      log("Converting upload 'A.TXT' to ARJ !"),
      run("A.TXT"),
      "HostLastExitCode\t=0",
      log("Converting upload 'C.ARJ' to ARJ !"),
      run("C.ARJ"),
      "HostLastExitCode\t=5",
      TraceLine({"HostFileExists", list, "0", "=-1"}),
      TraceLine({"HostFileOpen", list, "w", "=0"}),
      write("C.ARJ >> Failed Virus/Integrity Scan!\n"),
      write("Uploaded by: John Doe\n"),
      "HostFileClose",
      log("\xFE C.ARJ Failed Virus/Integrity Check !"),
      log("Uploaded by: John Doe"),
      log("Converting upload 'D.LZH' to ARJ !"),
      run("D.LZH"),
      "HostLastExitCode\t=1",
      TraceLine({"HostFileExists", list, "0", "=0"}),
      TraceLine({"HostFileOpen", list, "a", "=0"}),
      write("D.LZH >> Failed Virus/Integrity Scan!\n"),
      write("Uploaded by: John Doe\n"),
      "HostFileClose",
      log("\xFE D.LZH Failed Virus/Integrity Check !"),
      log("Uploaded by: John Doe"),
  };
  EXPECT_EQ(host.Calls(), expected);
  EXPECT_EQ(ListBytes(),
            "C.ARJ >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n"
            "D.LZH >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n");
  EXPECT_EQ(FileTable.Status[1], StatusAccepted);
  EXPECT_EQ(FileTable.Status[3], StatusRejected);
  EXPECT_EQ(FileTable.Status[4], StatusRejected);
}

// ShowResult 1: a failure's terminal line comes after its files-list lines and its two log
// lines; a pass's terminal line comes before its log line.
TEST_F(ScanTest, ScanUploads_ShowResultOneReportsInTheirOrder) {
  AddRow("BAD.ZIP");
  AddRow("GOOD.ZIP");
  IniSettings.UseSKULLCHK = 1;
  host.QueueProgram({2, {}});
  host.QueueProgram({0, {}});
  ScanUploads();
  std::vector<std::string> calls;
  for (const std::string& call : host.Calls()) {
    for (const char* service :
         {"HostSetColor\t", "HostPrint\t", "HostLog\t", "HostFileClose", "HostRunMenuFunction\t"}) {
      if (call.rfind(service, 0) == 0) calls.push_back(call);
    }
  }
  auto log = [](const std::string& text) { return TraceLine({"HostLog", "0", TraceEscape(text)}); };
  const std::vector<std::string> expected = {
      Color(3),
      Print("\n\xFE Activating SKULLCHECK...\n\n"),
      TraceLine({"HostRunMenuFunction", "7",
                 TraceEscape("*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\BAD.ZIP")}),
      "HostFileClose",
      log("\xFE BAD.ZIP Failed Virus/Integrity Check !"),
      log("Uploaded by: John Doe"),
      Color(1),
      Print("  \xFE BAD.ZIP Failed Virus/Integrity Check.\n"),
      TraceLine({"HostRunMenuFunction", "7",
                 TraceEscape("*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GOOD.ZIP")}),
      Color(6),
      Print("  \xFE GOOD.ZIP Passed Virus/Integrity Check.\n"),
      log("\xFE GOOD.ZIP Passed Virus/Integrity Check !"),
      Print("\n\x07Press any key to make \x03VORTANEX\x07 to search for description."),
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(host.Calls().back().rfind("HostWaitKey\t", 0), 0u) << host.Calls().back();
}

// Every exit code other than 0 is a failure.
TEST_F(ScanTest, ScanUploads_AnyNonZeroExitCodeFails) {
  const std::int16_t codes[] = {1, 2, 127, 255, -1, 32767};
  IniSettings.UseTHDPRO = 1;
  IniSettings.ShowResult = 0;
  for (std::int16_t code : codes) {
    SCOPED_TRACE(code);
    FileTable = FileTableRecord{};
    FileCount = 0;
    AddRow("X.ZIP");
    host.QueueProgram({code, {}});
    ScanUploads();
    EXPECT_EQ(FileTable.Status[1], StatusRejected);
  }
}

// Both on: two error blocks, SKULLCHECK switched off, every file scanned once by THD ProScan.
TEST_F(ScanTest, ScanUploads_BothScannersOnRunsThdProScanOnly) {
  AddRow("A.ZIP");
  AddRow("B.ZIP");
  IniSettings.UseTHDPRO = 1;
  IniSettings.UseSKULLCHK = 1;
  IniSettings.ShowResult = 0;
  ScanUploads();
  EXPECT_EQ(IniSettings.UseSKULLCHK, 0);
  EXPECT_EQ(host.Programs(), (std::vector<std::string>{
                                 "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\A.ZIP *P",
                                 "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\B.ZIP *P",
                             }));
  const std::vector<std::string>& log = host.LogLines();
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[2], "ERROR: THDPRO and SKULLCHECK have been aktivated ! De-aktivating  ");
  EXPECT_EQ(log[6], "ERROR: SKULLCHECK... ");
  std::vector<std::string> shown = Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[1], Print("\n\xFE Activating THD ProScan..."));
  EXPECT_EQ(host.Terminal().find("SKULLCHECK"), std::string::npos);
}

// No scanner on: nothing runs; with ShowResult 1 the closing prompt still waits for a key.
TEST_F(ScanTest, ScanUploads_NoScannerOn) {
  AddRow("A.ZIP");
  for (std::int16_t show : {1, 0}) {
    SCOPED_TRACE(show);
    std::size_t callsBefore = host.Calls().size();
    IniSettings.ShowResult = show;
    ScanUploads();
    std::vector<std::string> calls(host.Calls().begin() + callsBefore, host.Calls().end());
    std::vector<std::string> expected;
    if (show == 1) {
      expected.push_back(
          Print("\n\x07Press any key to make \x03VORTANEX\x07 to search for description."));
    }
    ASSERT_EQ(calls.size(), expected.size() + (show == 1 ? 1 : 0));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(calls[i], expected[i]);
    if (show == 1) {
      EXPECT_EQ(calls.back().rfind("HostWaitKey\t", 0), 0u) << calls.back();
    }
  }
  EXPECT_TRUE(host.Programs().empty());
  EXPECT_EQ(FileTable.Status[1], StatusAccepted);
}

// Rejected rows and an empty table: the heading and prompt, but no scan, no line anywhere.
TEST_F(ScanTest, ScanUploads_NothingAcceptedStartsNoScanner) {
  IniSettings.UseTHDPRO = 1;
  ScanUploads();  // empty table
  AddRow("DUPE.ZIP", StatusRejected);
  ScanUploads();  // every row rejected
  EXPECT_TRUE(host.Programs().empty());
  EXPECT_TRUE(host.LogLines().empty());
  EXPECT_FALSE(host.Exists(FilesList));
  EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 2u);
  std::string heading = "\n\xFE Activating THD ProScan...\n\n";
  std::string terminal = host.Terminal();
  EXPECT_EQ(terminal.find(heading), 0u);
  EXPECT_NE(terminal.find(heading, 1), std::string::npos);
}

// A failed file is appended to a list that exists; the list's earlier bytes stay.
TEST_F(ScanTest, ScanUploads_ExistingListOnlyAppended) {
  const std::string before = "OLD.ZIP older\r\n";
  host.WriteFile(FilesList, before);
  AddRow("BAD.ZIP");
  IniSettings.UseTHDPRO = 1;
  host.QueueProgram({2, {}});
  ScanUploads();
  EXPECT_EQ(ListBytes(),
            before + "BAD.ZIP >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n");
}

// An empty Uploader still gives the uploader lines, beginning with a blank.
TEST_F(ScanTest, ScanUploads_EmptyUploaderLinesStartWithBlank) {
  IniSettings.Uploader[0] = '\0';
  AddRow("BAD.ZIP");
  IniSettings.UseTHDPRO = 1;
  IniSettings.ShowResult = 0;
  host.QueueProgram({1, {}});
  ScanUploads();
  EXPECT_EQ(ListBytes(), "BAD.ZIP >> Failed Virus/Integrity Scan!\r\n John Doe\r\n");
  ASSERT_EQ(host.LogLines().size(), 2u);
  EXPECT_EQ(host.LogLines()[1], " John Doe");
}

// A percent sign in a name or the Uploader label is text in the list and the log.
TEST_F(ScanTest, ScanUploads_PercentSignsAreText) {
  std::strcpy(IniSettings.Uploader, "100% by %s");
  AddRow("%d%n.ZIP");
  IniSettings.UseTHDPRO = 1;
  IniSettings.ShowResult = 0;
  host.QueueProgram({1, {}});
  ScanUploads();
  EXPECT_EQ(ListBytes(), "%d%n.ZIP >> Failed Virus/Integrity Scan!\r\n100% by %s John Doe\r\n");
  EXPECT_EQ(host.LogLines()[0], "\xFE %d%n.ZIP Failed Virus/Integrity Check !");
}

// The files list cannot be written: Status, the two log lines and the terminal line stay as
// they are for any failure, one more log line says the entry is missing, the list is unchanged.
TEST_F(ScanTest, ScanUploads_ListCannotBeWritten) {
  const std::string longDirectory = "C:\\" + std::string(70, 'D') + "\\";
  struct Case {
    const char* name;
    bool longPath;  // else the list cannot be opened
    const char* extra;
  } cases[] = {
      {"CannotOpen", false, "Files list cannot be opened ! No entry written for BAD.ZIP "},
      {"PathTooLong", true, "Files list path too long ! No entry written for BAD.ZIP "},
  };
  const std::string before = "OLD.ZIP kept\r\n";
  host.WriteFile(FilesList, before);
  host.FailOpen(FilesList);
  IniSettings.UseTHDPRO = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileTable = FileTableRecord{};
    FileCount = 0;
    AddRow("BAD.ZIP");
    std::strcpy(UploadDirectory, c.longPath ? longDirectory.c_str() : "C:\\UP\\");
    std::size_t logBefore = host.LogLines().size();
    std::size_t terminalBefore = host.Terminal().size();
    host.QueueProgram({4, {}});
    ScanUploads();
    EXPECT_EQ(FileTable.Status[1], StatusRejected);
    EXPECT_EQ(std::vector<std::string>(host.LogLines().begin() + logBefore, host.LogLines().end()),
              (std::vector<std::string>{"\xFE BAD.ZIP Failed Virus/Integrity Check !",
                                        "Uploaded by: John Doe", c.extra}));
    EXPECT_NE(
        host.Terminal().find("  \xFE BAD.ZIP Failed Virus/Integrity Check.\n", terminalBefore),
        std::string::npos);
    EXPECT_EQ(ListBytes(), before);
  }
}

// The failure entry's second write fails (a disk that fills): the row is still rejected, the
// two log lines of the failure stand, then the line that the entry is incomplete.
TEST_F(ScanTest, ScanUploads_FailureEntryWriteFails) {
  const std::string before = "OLD.ZIP kept\r\n";
  host.WriteFile(FilesList, before);
  host.FailWritesAfter(FilesList, 1);
  IniSettings.UseTHDPRO = 1;
  AddRow("BAD.ZIP");
  host.QueueProgram({4, {}});
  ScanUploads();
  EXPECT_EQ(FileTable.Status[1], StatusRejected);
  EXPECT_EQ(host.LogLines(),
            (std::vector<std::string>{
                "\xFE BAD.ZIP Failed Virus/Integrity Check !", "Uploaded by: John Doe",
                "Files list write failed ! Entry for BAD.ZIP is incomplete "}));
  EXPECT_EQ(ListBytes(), before + "BAD.ZIP >> Failed Virus/Integrity Scan!\r\n");
  EXPECT_EQ(host.OpenFileCount(), 0);
}

// A command that would not fit its 200 bytes is never run cut: the upload is not scanned,
// so it is not accepted; one log line says so, and no failure entry is written.
TEST_F(ScanTest, ScanUploads_CommandTooLongIsRefused) {
  std::string directory = "C:\\" + std::string(80, 'T') + "\\";  // 84 characters
  std::strcpy(IniSettings.THDDirectory, directory.c_str());
  std::strcpy(UploadDirectory, ("C:\\" + std::string(60, 'U') + "\\").c_str());
  AddRow((std::string(40, 'N') + ".ZIP").c_str());  // 9 + 84 + 11 + 64 + 44 + 3 = 215
  IniSettings.UseTHDPRO = 1;
  ScanUploads();
  EXPECT_TRUE(host.Programs().empty());
  EXPECT_EQ(FileTable.Status[1], StatusRejected);
  EXPECT_EQ(host.LogLines(),
            std::vector<std::string>{"Scan command too long ! " + std::string(40, 'N') +
                                     ".ZIP not scanned and not accepted "});
  EXPECT_NE(host.Terminal().find(" could not be scanned.\n"), std::string::npos);
  EXPECT_TRUE(host.CallsNamed("HostFileOpen").empty());
}

// A 199-character command is run whole.
TEST_F(ScanTest, ScanUploads_CommandOfMaximumLengthRuns) {
  std::string directory = "C:\\" + std::string(80, 'T') + "\\";  // 84
  std::strcpy(IniSettings.THDDirectory, directory.c_str());
  std::strcpy(UploadDirectory, ("C:\\" + std::string(60, 'U') + "\\").c_str());  // 64
  std::string name = std::string(24, 'N') + ".ZIP";  // 9 + 84 + 11 + 64 + 28 + 3 = 199
  AddRow(name.c_str());
  IniSettings.UseTHDPRO = 1;
  ScanUploads();
  ASSERT_EQ(host.Programs().size(), 1u);
  EXPECT_EQ(host.Programs()[0].size(), 199u);
  EXPECT_EQ(host.Programs()[0],
            "*Q *X *N " + directory + "THDPRO.EXE " + UploadDirectory + name + " *P");
}

}  // namespace
