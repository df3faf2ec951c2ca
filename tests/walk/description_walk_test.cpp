// tests/walk/description_walk_test.cpp - whole runs from the upload list to the files list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcore/trace_text.h"
#include "tests/walk/board.h"

namespace {

using walk::Bytes;

const char* const GamesZipCommand =
    "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\GAMES.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\";

// GAMES.ZIP from the upload list to its entry: PKUNZIP leaves FILE_ID.DIZ in the work
// directory, its lines become the entry, the files go, the caller gets time and the prompt.
TEST(DescriptionWalk, Run_GamesZipFromUploadListToFilesList) {
  RecordingHost host;
  walk::SetUpBoard(host, {{"GAMES.ZIP", 150000}},
                   "01-Jan-95 12:00:00 John Doe uploaded GAMES.ZIP\r\n"
                   "01-Jan-95 12:01:00 DUPE OTHER.ZIP\r\n");
  host.SetIni("UploadMultiplier", "3");
  host.QueueProgram({0, [](RecordingHost& h, const std::string&) {
                       h.WriteFile(walk::Diz, "Best games of 1995\r\nShareware collection\r\n");
                     }});
  host.QueueKeys("\r");
  EXPECT_EQ(host.Run(), 0);

  EXPECT_EQ(Bytes(host, walk::FilesList),
            "GAMES.ZIP Best games of 1995\r\n"
            "+Shareware collection\r\n"
            "+Uploaded by: John Doe\r\n");
  EXPECT_FALSE(host.Exists(walk::Diz));
  EXPECT_FALSE(host.Exists(walk::Sdi));
  EXPECT_FALSE(host.Exists(walk::UploadList));
  EXPECT_TRUE(host.Exists("C:\\UP\\GAMES.ZIP"));
  EXPECT_EQ(host.Programs(), (std::vector<std::string>{GamesZipCommand, "*Q *Z *N PBUTIL FI"}));
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                 walk::Banner(),
                                 "VORTANEX is beginning its work...",
                                 "Importing FILE_ID.DIZ for GAMES.ZIP ",
                                 "PBUTIL FI has run. FileBase updated.",
                                 "VORTANEX has finnished its work !",
                                 walk::Banner(),
                             }));
  // 150000 bytes at 1440 characters per second: 104 seconds, 1 minute, times 3, plus 1.
  EXPECT_EQ(host.AdjustedTimes(), std::vector<std::int16_t>{4});
  const std::string ending =
      "\n    \x07\xF9 \x05Importing FILE_ID.DIZ.\n"
      "\n\x07\xFE You have been credited 4 minutes.\n"
      "\x07\nPress [\x03"
      "Enter\x07] to Continue.";
  const std::string& terminal = host.Terminal();
  ASSERT_GE(terminal.size(), ending.size());
  EXPECT_EQ(terminal.substr(terminal.size() - ending.size()), ending);
  EXPECT_NE(terminal.find("\n\xFE Searching in GAMES.ZIP for description..."), std::string::npos);
  EXPECT_EQ(walk::TitleScreens(host), 1);
  EXPECT_EQ(host.ScreenText(27, 1, 27), "]ProBoard-Upload-Interface[");
  EXPECT_EQ(host.CallsNamed("HostInputLine").size(), 0u);
  EXPECT_EQ(host.UnscriptedWaits(), 0);
  EXPECT_EQ(host.BeginWorkCount(), 1);
  EXPECT_EQ(host.EndWorkCount(), 1);
}

// The calls of a run, without the drawing of the title screen (positions, attributes, rules,
// logo and its fixed texts), which the screens tests check cell by cell; its form feed stays.
std::vector<std::string> CallsWithoutTitleDrawing(const RecordingHost& host) {
  const char* const drawing[] = {"HostGotoXY\t",
                                 "HostSetScreenColor\t",
                                 "HostPrint\t\\xc4",
                                 "HostPrint\t\\xda",
                                 "HostPrint\t]ProBoard-Upload-Interface[",
                                 "HostPrint\tV1.0",
                                 "HostPrint\t]CODED BY KAV["};
  std::vector<std::string> calls;
  for (const std::string& call : host.Calls()) {
    bool drawn = false;
    for (const char* prefix : drawing) drawn = drawn || call.rfind(prefix, 0) == 0;
    if (!drawn) calls.push_back(call);
  }
  return calls;
}

// GAMES.ZIP call by call, in the run's fixed order: opening lines, start-up, the settings,
// the list read twice and deleted, the duplicate search, the converted-name probe, the title
// screen, the extraction and import with the list created ("w"), the credit, the prompt,
// the end of work, PBUTIL and the closing lines.
TEST(DescriptionWalk, Run_GamesZipCallsInTheirOrder) {
  RecordingHost host;
  walk::SetUpBoard(host, {{"GAMES.ZIP", 150000}}, "01-Jan-95 12:01:00 DUPE OTHER.ZIP\r\n");
  host.SetIni("UploadMultiplier", "3");
  host.QueueProgram({0, [](RecordingHost& h, const std::string&) {
                       h.WriteFile(walk::Diz, "Best games of 1995\r\nShareware collection\r\n");
                     }});
  host.QueueKeys("\r");
  host.Run();
  std::string bannerLine = "HostLog\t0\t";
  for (int i = 0; i < 19; ++i) bannerLine += "\\xf9";
  bannerLine += "VORTANEX V1.0";
  for (int i = 0; i < 17; ++i) bannerLine += "\\xf9";
  const std::vector<std::string> expected = {
      bannerLine,
      "HostLog\t0\tVORTANEX is beginning its work...",
      "HostAllocate\t100\t=0",
      "HostRelease",
      "HostBeginWork",
      "HostReadIni\tVORTANEX\tWorkDirectory\t84\t=C:\\\\WORK\\\\",
      "HostReadIni\tVORTANEX\tSystemDirectory\t84\t=C:\\\\SYSTEM\\\\",
      "HostReadIni\tVORTANEX\tTHDDirectory\t85\t=",
      "HostReadIni\tVORTANEX\tUseTHDPRO\t3\t=",
      "HostReadIni\tVORTANEX\tSkullchkDirectory\t85\t=",
      "HostReadIni\tVORTANEX\tUseSKULLCHK\t3\t=",
      "HostReadIni\tVORTANEX\tArchiveConversion\t3\t=",
      "HostReadIni\tVORTANEX\tARJDirectory\t85\t=C:\\\\BIN\\\\ARJ.EXE",
      "HostReadIni\tVORTANEX\tPKUNZIPDirectory\t85\t=C:\\\\BIN\\\\PKUNZIP.EXE",
      "HostReadIni\tVORTANEX\tRARDirectory\t85\t=C:\\\\BIN\\\\RAR.EXE",
      "HostReadIni\tVORTANEX\tLHADirectory\t85\t=C:\\\\BIN\\\\LHA.EXE",
      "HostReadIni\tVORTANEX\tUploader\t85\t=Uploaded by:",
      "HostReadIni\tVORTANEX\tScan\t3\t=",
      "HostReadIni\tVORTANEX\tUploadMultiplier\t3\t=3",
      "HostReadIni\tVORTANEX\tFilesBBSName\t13\t=FILES.BBS",
      "HostReadIni\tVORTANEX\tMaxDescription\t5\t=",
      "HostReadIni\tVORTANEX\tShowResult\t3\t=",
      "HostReadIni\tVORTANEX\tUpdateFilebase\t3\t=",
      // the upload list: its first line for the directory, then its rows, then gone
      "HostFileExists\tC:\\\\SYSTEM\\\\VORTANEX.LOG\t0\t=0",
      "HostFileOpen\tC:\\\\SYSTEM\\\\VORTANEX.LOG\tr\t=0",
      "HostFileReadLine\t200\t=UL 01-01-95 C:\\\\UP\\\\GAMES.ZIP 150000\\x0a",
      "HostFileClose",
      "HostFileOpen\tC:\\\\SYSTEM\\\\VORTANEX.LOG\tr\t=0",
      "HostFileReadLine\t200\t=UL 01-01-95 C:\\\\UP\\\\GAMES.ZIP 150000\\x0a",
      "HostFileReadLine\t200\t=",
      "HostFileClose",
      "HostFileDelete\tC:\\\\SYSTEM\\\\VORTANEX.LOG\t=0",
      // the duplicate search: a DUPE line that names another file
      "HostFileExists\tC:\\\\SYSTEM\\\\PROBOARD.LOG\t0\t=0",
      "HostFileOpen\tC:\\\\SYSTEM\\\\PROBOARD.LOG\tr\t=0",
      "HostFileReadLine\t90\t=01-Jan-95 12:01:00 DUPE OTHER.ZIP\\x0a",
      "HostFileReadLine\t90\t=",
      "HostFileClose",
      // the upload is still there under its name: no converted name is probed
      "HostFileExists\tC:\\\\UP\\\\GAMES.ZIP\t0\t=0",
      // the title screen, then the import
      "HostPrint\t\\x0c",
      "HostFileDelete\tC:\\\\WORK\\\\FILE_ID.DIZ\t=-1",
      "HostFileDelete\tC:\\\\WORK\\\\DESC.SDI\t=-1",
      "HostSetColor\t7",
      "HostPrint\t\\x0a\\xfe ",
      "HostSetColor\t6",
      "HostPrint\tSearching in GAMES.ZIP for description...",
      "HostRunMenuFunction\t7\t" + TraceEscape(GamesZipCommand),
      "HostFileExists\tC:\\\\WORK\\\\FILE_ID.DIZ\t0\t=0",
      "HostSetColor\t7",
      "HostLog\t0\tImporting FILE_ID.DIZ for GAMES.ZIP ",
      "HostPrint\t\\x0a    \\x07\\xf9 \\x05Importing FILE_ID.DIZ.\\x0a",
      "HostFileExists\tC:\\\\UP\\\\FILES.BBS\t0\t=-1",
      "HostFileOpen\tC:\\\\UP\\\\FILES.BBS\tw\t=0",
      "HostFileOpen\tC:\\\\WORK\\\\FILE_ID.DIZ\tr\t=0",
      "HostFileReadLine\t90\t=Best games of 1995\\x0a",
      "HostFileWrite\tGAMES.ZIP Best games of 1995\\x0a\t=29",
      "HostFileReadLine\t90\t=Shareware collection\\x0a",
      "HostFileWrite\t+Shareware collection\\x0a\t=22",
      "HostFileReadLine\t90\t=",
      "HostFileWrite\t+Uploaded by: John Doe\\x0a\t=23",
      "HostFileClose",
      "HostFileClose",
      "HostFileDelete\tC:\\\\WORK\\\\FILE_ID.DIZ\t=0",
      "HostFileDelete\tC:\\\\WORK\\\\DESC.SDI\t=-1",
      // the time credit: no BADNAME.PBS, the two limits, the message and the minutes
      "HostFileExists\tC:\\\\PB\\\\PEX\\\\BADNAME.PBS\t0\t=-1",
      "HostTimeQueryA\t=60",
      "HostTimeQueryB\t=0",
      "HostPrint\t\\x0a\\x07\\xfe You have been credited 4 minutes.\\x0a",
      "HostAdjustTime\t4",
      "HostPrint\t\\x07\\x0aPress [\\x03Enter\\x07] to Continue.",
      "HostWaitKeyFrom\t\\x0d\t=\\x0d",
      "HostEndWork",
      "HostRunMenuFunction\t7\t*Q *Z *N PBUTIL FI",
      "HostLog\t0\tPBUTIL FI has run. FileBase updated.",
      "HostLog\t0\tVORTANEX has finnished its work !",
      bannerLine,
  };
  EXPECT_EQ(CallsWithoutTitleDrawing(host), expected);
}

// The typed-description rules, through whole runs: the archive gives no description file,
// so the uploader types one. Each row: MaxDescription, the lines typed (more may be queued
// than are read), Uploader set or not, and the entry in the files list.
TEST(DescriptionWalk, Run_TypedDescriptionRules) {
  struct Case {
    const char* name;
    const char* maxDescription;
    std::vector<std::string> typed;
    bool uploader;
    std::size_t linesRead;
    std::string entry;
  } cases[] = {
      // ended by an empty line before the limit: the empty line is not part of it
      {"Max3EndedByEmptyLine",
       "3",
       {"one", "", "unread"},
       true,
       2,
       "GAMES.ZIP one\r\n+Uploaded by: John Doe\r\n"},
      // ended by the limit: no empty line is waited for
      {"Max3EndedByLimit",
       "3",
       {"one", "two", "three", "unread"},
       false,
       3,
       "GAMES.ZIP one\r\n+two\r\n+three\r\n"},
      // the third line empty: the limit ends the reading, the empty line counts as "+"
      {"Max3ThirdLineEmpty",
       "3",
       {"one", "two", ""},
       true,
       3,
       "GAMES.ZIP one\r\n+two\r\n+\r\n+Uploaded by: John Doe\r\n"},
      // MaxDescription 1: one line whatever it holds, only the name line
      {"Max1", "1", {"only", "unread"}, false, 1, "GAMES.ZIP only\r\n"},
      // MaxDescription 1 and an empty line: the name and one blank
      {"Max1Empty", "1", {""}, true, 1, "GAMES.ZIP \r\n+Uploaded by: John Doe\r\n"},
      // Enter on the first line: the name line is written all the same
      {"EmptyFirstLine", "3", {""}, true, 1, "GAMES.ZIP \r\n+Uploaded by: John Doe\r\n"},
      // the same without Uploader: the name and one blank only
      {"EmptyFirstLineNoUploader", "3", {""}, false, 1, "GAMES.ZIP \r\n"},
      // a slash first line is kept as typed: a private upload
      {"SlashFirstLine",
       "3",
       {"/for the sysop only", ""},
       true,
       2,
       "GAMES.ZIP /for the sysop only\r\n+Uploaded by: John Doe\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    walk::SetUpBoard(host, {{"GAMES.ZIP", 1000}});
    host.SetIni("MaxDescription", c.maxDescription);
    host.SetIni("UpdateFilebase", "0");
    if (!c.uploader) host.ClearIni("Uploader");
    for (const std::string& line : c.typed) host.QueueLine(line);
    host.QueueProgram({0, {}});  // PKUNZIP finds no description file
    host.Run();
    EXPECT_EQ(Bytes(host, walk::FilesList), c.entry);
    EXPECT_EQ(host.CallsNamed("HostInputLine").size(), c.linesRead);
    EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                   walk::Banner(),
                                   "VORTANEX is beginning its work...",
                                   "User enters description for GAMES.ZIP ",
                                   "VORTANEX has finnished its work !",
                                   walk::Banner(),
                               }));
    EXPECT_NE(
        host.Terminal().find("\n" + std::string(c.maxDescription) + " lines of text per file."),
        std::string::npos);
  }
}

// A duplicate is rejected: no title screen, no extraction, no entry; the others go on.
TEST(DescriptionWalk, Run_DuplicateGetsNoTitleScreenAndNoEntry) {
  RecordingHost host;
  walk::SetUpBoard(host, {{"GAMES.ZIP", 1000}, {"OTHER.ZIP", 2000}},
                   "01-Jan-95 12:01:00 DUPE OTHER.ZIP already online\r\n");
  host.SetIni("UpdateFilebase", "0");
  host.SetProgramHandler([](RecordingHost& h, const std::string&) -> std::int16_t {
    h.WriteFile(walk::Diz, "described\r\n");
    return 0;
  });
  host.Run();
  EXPECT_EQ(Bytes(host, walk::FilesList), "GAMES.ZIP described\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(host.Programs(), std::vector<std::string>{GamesZipCommand});
  EXPECT_EQ(walk::TitleScreens(host), 1);
  EXPECT_EQ(host.Terminal().find("OTHER.ZIP"), std::string::npos);
}

// Several uploads: entries in table order, one title screen each, the typed one between.
TEST(DescriptionWalk, Run_EntriesInTableOrder) {
  RecordingHost host;
  walk::SetUpBoard(host, {{"A.ZIP", 1}, {"B.TXT", 2}, {"C.ZIP", 3}});
  host.SetIni("UpdateFilebase", "0");
  host.SetProgramHandler([](RecordingHost& h, const std::string& command) -> std::int16_t {
    h.WriteFile(walk::Diz, command.find("A.ZIP") != std::string::npos ? "first\r\n" : "third\r\n");
    return 0;
  });
  host.QueueLine("second");
  host.QueueLine("");
  host.Run();
  EXPECT_EQ(Bytes(host, walk::FilesList),
            "A.ZIP first\r\n+Uploaded by: John Doe\r\n"
            "B.TXT second\r\n+Uploaded by: John Doe\r\n"
            "C.ZIP third\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(walk::TitleScreens(host), 3);
  EXPECT_EQ(host.Programs().size(), 2u);  // B.TXT is no archive: never extracted
}

}  // namespace
