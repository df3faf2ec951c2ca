// describe/enter_test.cpp - tests of typed descriptions and of the description pass.
#include "describe/enter.h"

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

const char* const FilesList = "C:\\UP\\FILES.BBS";
const char* const Diz = "C:\\WORK\\FILE_ID.DIZ";

// Uploads in C:\UP\ (no archives unless a test adds one), caller John Doe.
class EnterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniSettings = IniSettingsRecord{};
    ResetFileTable();
    std::strcpy(UploadDirectory, "C:\\UP\\");
    std::strcpy(IniSettings.WorkDirectory, "C:\\WORK\\");
    std::strcpy(IniSettings.FilesBBSName, "FILES.BBS");
    std::strcpy(IniSettings.Uploader, "Uploaded by:");
    IniSettings.MaxDescription = 3;
    host.MakeDirectory("C:\\WORK");
    host.MakeDirectory("C:\\UP");
    host.SetUser("John Doe");
    AddRow("GAMES.TXT");
  }

  int AddRow(const char* name, std::int16_t status = StatusAccepted) {
    ++FileCount;
    std::strcpy(FileTable.FileName[FileCount], name);
    FileTable.Status[FileCount] = status;
    return FileCount;
  }

  void MakeZip(int row) {
    FileTable.ArchiveKind[row] = Zip;
    std::string command = std::string("*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\") +
                          FileTable.FileName[row] + " FILE_ID.DIZ DESC.SDI C:\\WORK\\";
    std::strcpy(FileTable.ExtractCommand[row], command.c_str());
  }

  std::string ListBytes() const { return host.ReadFile(FilesList).value_or("(missing)"); }
  std::size_t Count(std::string_view service) const { return host.CallsNamed(service).size(); }

  RecordingHost host;
};

// ---- EnterDescription

TEST_F(EnterTest, EnterDescription_PromptTextsAndColoursInOrder) {
  host.QueueLine("");
  EnterDescription(1);
  std::vector<std::string> shown;
  for (const std::string& call : host.Calls()) {
    if (call.rfind("HostInputLine\t", 0) == 0) break;
    if (call.rfind("HostSetColor\t", 0) == 0 || call.rfind("HostPrint\t", 0) == 0 ||
        call.rfind("HostLog\t", 0) == 0) {
      shown.push_back(call);
    }
  }
  auto print = [](const char* text) { return TraceLine({"HostPrint", TraceEscape(text)}); };
  std::vector<std::string> expected = {
      TraceLine({"HostSetColor", "7"}),
      TraceLine({"HostLog", "0", "User enters description for GAMES.TXT "}),
      print("\n\nPlease enter a description for "),
      TraceLine({"HostSetColor", "3"}),
      print("GAMES.TXT."),
      TraceLine({"HostSetColor", "7"}),
      print(" Prefix the description"),
      print("\nwith a '/' (slash) makes it a privat upload. You may enter up to"),
      print("\n3 lines of text per file. When finished entering the description,"),
      print("\ntype ["),
      TraceLine({"HostSetColor", "3"}),
      print("Enter"),
      TraceLine({"HostSetColor", "7"}),
      print("] on an empty line.\n\n"),
  };
  EXPECT_EQ(shown, expected);
  std::vector<std::string> inputs = host.CallsNamed("HostInputLine");
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].rfind("HostInputLine\t40\t0\t", 0), 0u) << inputs[0];
}

// Each typed line is followed by a line feed on the terminal.
TEST_F(EnterTest, EnterDescription_LineFeedAfterEachTypedLine) {
  host.QueueLine("one");
  host.QueueLine("");
  EnterDescription(1);
  std::vector<std::string> calls = host.Calls();
  int inputs = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind("HostInputLine\t", 0) != 0) continue;
    ++inputs;
    ASSERT_LT(i + 1, calls.size());
    EXPECT_EQ(calls[i + 1], TraceLine({"HostPrint", "\\x0a"}));
  }
  EXPECT_EQ(inputs, 2);
}

// Typed text is written as typed, except bytes below 0x20: a typed CR or LF must not forge
// a files-list line of its own, so each becomes a blank.
TEST_F(EnterTest, EnterDescription_TypedTextKeptControlBytesBlanked) {
  struct Case {
    const char* name;
    std::string typed;
    std::string entry;
  } cases[] = {
      // a forged second entry line stays inside the first line
      {"CrLf", "evil\r\nFAKE.ZIP forged", "GAMES.TXT evil  FAKE.ZIP forged\r\n"},
      // other control bytes, the colour bytes included
      {"ColourAndBell",
       "a\x03"
       "b\x07"
       "c\x1A"
       "d\x01",
       "GAMES.TXT a b c d \r\n"},
      // a tab is a control byte too
      {"Tab", "x\ty", "GAMES.TXT x y\r\n"},
      // percent signs are text, never a format
      {"Percent", "100% %s %d %n", "GAMES.TXT 100% %s %d %n\r\n"},
      // code page 437 bytes above 0x7F stay
      {"HighBytes", "\xFE \xF9 \xC4", "GAMES.TXT \xFE \xF9 \xC4\r\n"},
  };
  IniSettings.Uploader[0] = '\0';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.WriteFile(FilesList, "");
    host.QueueLine(c.typed);
    host.QueueLine("");
    EnterDescription(1);
    EXPECT_EQ(ListBytes(), c.entry);
  }
}

// MaxDescription admits 100 lines, and the store holds them all.
TEST_F(EnterTest, EnterDescription_HundredLinesAllWritten) {
  IniSettings.MaxDescription = 100;
  IniSettings.Uploader[0] = '\0';
  std::string expected = "GAMES.TXT line 1\r\n";
  for (int line = 1; line <= 101; ++line) host.QueueLine("line " + std::to_string(line));
  for (int line = 2; line <= 100; ++line) expected += "+line " + std::to_string(line) + "\r\n";
  EnterDescription(1);
  EXPECT_EQ(Count("HostInputLine"), 100u);  // line 101 is never asked for
  EXPECT_EQ(ListBytes(), expected);
}

TEST_F(EnterTest, EnterDescription_ExistingListOnlyAppended) {
  const std::string before = "OLD.ZIP older\r\n+Uploaded by: Somebody\r\n";
  host.WriteFile(FilesList, before);
  host.QueueLine("new one");
  host.QueueLine("");
  EnterDescription(1);
  EXPECT_EQ(ListBytes(), before + "GAMES.TXT new one\r\n+Uploaded by: John Doe\r\n");
}

// The list is opened once the reading has ended: created ("w") when it does not exist,
// appended to ("a") when it does, and closed after the entry's last line.
TEST_F(EnterTest, EnterDescription_ListOpenedAfterReadingWithItsMode) {
  struct Case {
    const char* name;
    bool exists;
    const char* mode;
  } cases[] = {
      {"MissingIsCreated", false, "w"},
      {"ExistingIsAppended", true, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost own;
    own.MakeDirectory("C:\\UP");
    own.SetUser("John Doe");
    if (c.exists) own.WriteFile(FilesList, "OLD.ZIP old\r\n");
    own.QueueLine("typed");
    own.QueueLine("");
    EnterDescription(1);
    std::vector<std::string> files;
    bool readingDone = false;
    for (const std::string& call : own.Calls()) {
      if (call.rfind("HostInputLine\t", 0) == 0) {
        EXPECT_TRUE(files.empty()) << "the list was touched before the reading ended";
        readingDone = true;
      }
      if (call.rfind("HostFile", 0) == 0) files.push_back(call);
    }
    EXPECT_TRUE(readingDone);
    const std::string list = TraceEscape(FilesList);
    EXPECT_EQ(files, (std::vector<std::string>{
                         TraceLine({"HostFileExists", list, "0", c.exists ? "=0" : "=-1"}),
                         TraceLine({"HostFileOpen", list, c.mode, "=0"}),
                         TraceLine({"HostFileWrite", "GAMES.TXT typed\\x0a", "=16"}),
                         TraceLine({"HostFileWrite", "+Uploaded by: John Doe\\x0a", "=23"}),
                         "HostFileClose",
                     }));
  }
}

// The list cannot be opened: the typed lines cannot be kept; the log and the terminal say
// so in one line each, and the list's bytes stay as they were.
TEST_F(EnterTest, EnterDescription_ListCannotBeOpened) {
  const std::string before = "OLD.ZIP kept\r\n";
  host.WriteFile(FilesList, before);
  host.FailOpen(FilesList);
  host.QueueLine("lost");
  host.QueueLine("");
  EnterDescription(1);
  EXPECT_EQ(ListBytes(), before);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                 "User enters description for GAMES.TXT ",
                                 "Files list cannot be opened ! No entry written for GAMES.TXT "}));
  const std::string& terminal = host.Terminal();
  EXPECT_NE(terminal.find("\n\xFE No files-list entry could be written for GAMES.TXT.\n"),
            std::string::npos);
}

// A write that fails anywhere in the typed entry: the log and the terminal say the entry is
// incomplete; nothing is written after the failed write.
TEST_F(EnterTest, EnterDescription_WriteFailsInTheMiddleOfTheEntry) {
  const std::string before = "OLD.ZIP kept\r\n";
  const std::string lines[] = {"GAMES.TXT first\r\n", "+second\r\n", "+Uploaded by: John Doe\r\n"};
  IniSettings.MaxDescription = 5;  // the empty third line ends the description
  for (int taken = 0; taken < 3; ++taken) {
    SCOPED_TRACE("writes taken: " + std::to_string(taken));
    host.WriteFile(FilesList, before);
    host.FailWritesAfter(FilesList, taken);
    const std::size_t logBefore = host.LogLines().size();
    const std::size_t terminalBefore = host.Terminal().size();
    host.QueueLine("first");
    host.QueueLine("second");
    host.QueueLine("");
    EnterDescription(1);
    std::string written = before;
    for (int line = 0; line < taken; ++line) written += lines[line];
    EXPECT_EQ(ListBytes(), written);
    EXPECT_EQ(
        std::vector<std::string>(host.LogLines().begin() + logBefore, host.LogLines().end()),
        (std::vector<std::string>{"User enters description for GAMES.TXT ",
                                  "Files list write failed ! Entry for GAMES.TXT is incomplete "}));
    EXPECT_NE(host.Terminal().find("\n\xFE No files-list entry could be written for GAMES.TXT.\n",
                                   terminalBefore),
              std::string::npos);
    EXPECT_EQ(host.OpenFileCount(), 0);
  }
}

// A files-list path longer than 79 characters: refused before the uploader is asked.
TEST_F(EnterTest, EnterDescription_ListPathTooLongAsksNothing) {
  std::strcpy(UploadDirectory, ("C:\\" + std::string(70, 'D') + "\\").c_str());
  host.QueueLine("never read");
  EnterDescription(1);
  EXPECT_EQ(Count("HostInputLine"), 0u);
  EXPECT_TRUE(host.CallsNamed("HostFileOpen").empty());
  EXPECT_EQ(host.LogLines(),
            std::vector<std::string>{"Files list path too long ! No entry written for GAMES.TXT "});
  EXPECT_NE(host.Terminal().find("No files-list entry could be written for GAMES.TXT."),
            std::string::npos);
}

// ---- CollectDescriptions

TEST_F(EnterTest, CollectDescriptions_RejectedRowGetsNoScreenAndNoEntry) {
  AddRow("DUPE.TXT", StatusRejected);
  AddRow("LAST.TXT");
  host.QueueLine("games");
  host.QueueLine("");
  host.QueueLine("last");
  host.QueueLine("");
  CollectDescriptions();
  EXPECT_EQ(ListBytes(),
            "GAMES.TXT games\r\n+Uploaded by: John Doe\r\n"
            "LAST.TXT last\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"User enters description for GAMES.TXT ",
                                                       "User enters description for LAST.TXT "}));
  EXPECT_EQ(host.Terminal().find("DUPE.TXT"), std::string::npos);
  // one title screen (it starts with the form feed) per accepted upload
  std::vector<std::string> prints = host.CallsNamed("HostPrint");
  std::size_t formFeeds = 0;
  for (const std::string& print : prints) formFeeds += print == "HostPrint\t\\x0c";
  EXPECT_EQ(formFeeds, 2u);
}

// An imported description asks nothing; a row without one is asked for after the title.
TEST_F(EnterTest, CollectDescriptions_ImportedRowIsNotAskedFor) {
  std::strcpy(FileTable.FileName[1], "GAMES.ZIP");
  MakeZip(1);
  AddRow("NOTES.TXT");
  host.QueueProgram(
      {0, [](RecordingHost& h, const std::string&) { h.WriteFile(Diz, "imported\r\n"); }});
  host.QueueLine("typed");
  host.QueueLine("");
  CollectDescriptions();
  EXPECT_EQ(ListBytes(),
            "GAMES.ZIP imported\r\n+Uploaded by: John Doe\r\n"
            "NOTES.TXT typed\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"Importing FILE_ID.DIZ for GAMES.ZIP ",
                                                       "User enters description for NOTES.TXT "}));
  EXPECT_EQ(Count("HostInputLine"), 2u);
}

// An import whose entry could not be written is reported and not asked for again.
TEST_F(EnterTest, CollectDescriptions_UnwrittenImportIsNotAskedAgain) {
  std::strcpy(FileTable.FileName[1], "GAMES.ZIP");
  MakeZip(1);
  host.FailOpen(FilesList);
  host.QueueProgram(
      {0, [](RecordingHost& h, const std::string&) { h.WriteFile(Diz, "imported\r\n"); }});
  CollectDescriptions();
  EXPECT_EQ(Count("HostInputLine"), 0u);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{
                                 "Importing FILE_ID.DIZ for GAMES.ZIP ",
                                 "Files list cannot be opened ! No entry written for GAMES.ZIP "}));
}

// The time credit only with UploadMultiplier set; the Enter prompt always, also for an
// empty table, waiting for Enter alone.
TEST_F(EnterTest, CollectDescriptions_CreditAndEnterPrompt) {
  const std::string prompt =
      "\x07\nPress [\x03"
      "Enter\x07] to Continue.";
  struct Case {
    const char* name;
    std::int16_t multiplier;
    std::int16_t rows;
    bool credited;
  } cases[] = {
      {"NoMultiplier", 0, 1, false},  // no credit, no message
      {"Multiplier", 3, 1, true},     // credit message, then the prompt
      {"EmptyTableNoCredit", 0, 0, false},
      {"EmptyTableCredit", 2, 0, true},  // the one minute is still earned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t terminalBefore = host.Terminal().size();
    std::size_t creditsBefore = host.AdjustedTimes().size();
    std::size_t waitsBefore = Count("HostWaitKeyFrom");
    FileCount = c.rows;
    IniSettings.UploadMultiplier = c.multiplier;
    host.QueueLine("x");
    host.QueueLine("");
    CollectDescriptions();
    std::string terminal = host.Terminal().substr(terminalBefore);
    ASSERT_GE(terminal.size(), prompt.size());
    EXPECT_EQ(terminal.substr(terminal.size() - prompt.size()), prompt);
    std::size_t credit = terminal.find("\n\x07\xFE You have been credited ");
    EXPECT_EQ(credit != std::string::npos, c.credited);
    EXPECT_EQ(host.AdjustedTimes().size() - creditsBefore, c.credited ? 1u : 0u);
    std::vector<std::string> waits = host.CallsNamed("HostWaitKeyFrom");
    ASSERT_EQ(waits.size(), waitsBefore + 1);
    EXPECT_EQ(waits.back().rfind("HostWaitKeyFrom\t\\x0d\t", 0), 0u) << waits.back();
    EXPECT_EQ(host.Calls().back(), waits.back());  // the wait is the last thing done
  }
}

}  // namespace
