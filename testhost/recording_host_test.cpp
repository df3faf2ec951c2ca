// testhost/recording_host_test.cpp - tests of the recording test host's scripts and records.
#include "testhost/recording_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/host.h"

namespace {

// ---------------------------------------------------------------- the virtual screen

TEST(RecordingHostScreen, StartsBlankWithNormalAttributeAndHomeCursor) {
  RecordingHost host;
  EXPECT_EQ(host.ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(host.ScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(host.ScreenAttribute(1, 1), 7);
  EXPECT_EQ(host.ScreenAttribute(80, 25), 7);
  EXPECT_EQ(host.CursorColumn(), 1);
  EXPECT_EQ(host.CursorRow(), 1);
}

TEST(RecordingHostScreen, PrintDrawsAtCursorAndLineFeedGoesToColumnOne) {
  RecordingHost host;
  HostGotoXY(10, 3);
  HostPrint("ab%dc\nxy", 5);
  EXPECT_EQ(host.ScreenText(10, 3, 4), "ab5c");
  EXPECT_EQ(host.ScreenText(1, 4, 2), "xy");
  EXPECT_EQ(host.ScreenChar(9, 3), ' ');
  EXPECT_EQ(host.CursorColumn(), 3);
  EXPECT_EQ(host.CursorRow(), 4);
  EXPECT_EQ(host.Terminal(), "ab5c\nxy");
}

TEST(RecordingHostScreen, ColourBytesSwitchAttributeAndAreNotDrawn) {
  RecordingHost host;
  HostSetScreenColor(0x1F);
  HostPrint(
      "A\x03"
      "B\x05"
      "C\x07"
      "D");
  HostSetColor(6);
  HostPrint("E");
  struct Case {
    int column;
    char character;
    std::uint8_t attribute;
  } cases[] = {
      {1, 'A', 0x1F},  // the screen colour set before
      {2, 'B', 0x03},  // 0x03 highlights
      {3, 'C', 0x05},  // 0x05 import notices
      {4, 'D', 0x07},  // 0x07 normal
      {5, 'E', 0x06},  // HostSetColor's number is the attribute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(host.ScreenChar(c.column, 1), c.character);
    EXPECT_EQ(host.ScreenAttribute(c.column, 1), c.attribute);
  }
  EXPECT_EQ(host.ScreenChar(6, 1), ' ');
  EXPECT_EQ(host.Terminal(),
            "A\x03"
            "B\x05"
            "C\x07"
            "DE");
}

TEST(RecordingHostScreen, FormFeedClearsAndHomes) {
  RecordingHost host;
  HostSetScreenColor(0x4E);
  HostGotoXY(40, 12);
  HostPrint("junk");
  HostPrint("\x0C");
  EXPECT_EQ(host.ScreenRow(12), std::string(80, ' '));
  EXPECT_EQ(host.ScreenAttribute(40, 12), 7);
  EXPECT_EQ(host.CursorColumn(), 1);
  EXPECT_EQ(host.CursorRow(), 1);
  HostPrint("X");
  EXPECT_EQ(host.ScreenChar(1, 1), 'X');
  EXPECT_EQ(host.ScreenAttribute(1, 1), 0x4E);  // the current attribute stays
}

TEST(RecordingHostScreen, WrapsAtColumn80AndScrollsAtRow25) {
  RecordingHost host;
  HostGotoXY(79, 1);
  HostPrint("abc");
  EXPECT_EQ(host.ScreenText(79, 1, 2), "ab");
  EXPECT_EQ(host.ScreenChar(1, 2), 'c');

  HostGotoXY(1, 24);
  HostPrint("row24\nrow25\nnew");
  EXPECT_EQ(host.ScreenText(1, 23, 5), "row24");
  EXPECT_EQ(host.ScreenText(1, 24, 5), "row25");
  EXPECT_EQ(host.ScreenText(1, 25, 5), "new  ");
  EXPECT_EQ(host.ScreenChar(1, 1), 'c');  // row 2 moved up to row 1
  EXPECT_EQ(host.CursorRow(), 25);
}

TEST(RecordingHostScreen, GotoXYOffScreenIsClampedAndRecordedAsGiven) {
  RecordingHost host;
  HostGotoXY(0, 30);
  EXPECT_EQ(host.CursorColumn(), 1);
  EXPECT_EQ(host.CursorRow(), 25);
  HostGotoXY(200, -4);
  EXPECT_EQ(host.CursorColumn(), 80);
  EXPECT_EQ(host.CursorRow(), 1);
  EXPECT_EQ(host.CallsNamed("HostGotoXY"),
            (std::vector<std::string>{"HostGotoXY\t0\t30", "HostGotoXY\t200\t-4"}));
  EXPECT_EQ(host.ScreenChar(0, 1), '\0');
  EXPECT_EQ(host.ScreenText(81, 1, 3), "");
  EXPECT_EQ(host.ScreenText(78, 1, 10).size(), 3u);
}

// ---------------------------------------------------------------- the trace

TEST(RecordingHostTrace, RecordsCallsInOrderWithEscapedTexts) {
  RecordingHost host;
  HostLog(0, "VORTANEX is beginning its work...");
  HostSetColor(3);
  HostPrint("\x0C");
  HostPrint("%s\\%d\xFE", "C:", 7);
  HostBeginWork();
  HostAdjustTime(12);
  HostPause(2);
  HostEndWork();
  const std::vector<std::string> expected = {
      "HostLog\t0\tVORTANEX is beginning its work...",
      "HostSetColor\t3",
      "HostPrint\t\\x0c",
      "HostPrint\tC:\\\\7\\xfe",
      "HostBeginWork",
      "HostAdjustTime\t12",
      "HostPause\t2",
      "HostEndWork",
  };
  EXPECT_EQ(host.Calls(), expected);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"VORTANEX is beginning its work..."}));
  EXPECT_EQ(host.AdjustedTimes(), (std::vector<std::int16_t>{12}));
  EXPECT_EQ(host.BeginWorkCount(), 1);
  EXPECT_EQ(host.EndWorkCount(), 1);
  EXPECT_EQ(host.CallsNamed("HostPrint").size(), 2u);
  EXPECT_TRUE(host.CallsNamed("HostPrin").empty());
}

TEST(RecordingHostTrace, LongFormattedTextsAreKeptWhole) {
  RecordingHost host;
  const std::string long_text(3000, 'q');
  HostLog(0, "%s|%d", long_text.c_str(), 42);
  ASSERT_EQ(host.LogLines().size(), 1u);
  EXPECT_EQ(host.LogLines()[0], long_text + "|42");
}

// ---------------------------------------------------------------- scripted keys and lines

TEST(RecordingHostKeys, DefaultsWhenNothingIsQueuedAreCounted) {
  RecordingHost host;
  EXPECT_EQ(HostWaitKey(), '\r');
  EXPECT_EQ(HostWaitKeyFrom("YN"), 'Y');
  char line[41] = "garbage";
  HostInputLine(line, 40, 0);
  EXPECT_STREQ(line, "");
  EXPECT_EQ(host.UnscriptedWaits(), 3);
  EXPECT_EQ(host.Calls(),
            (std::vector<std::string>{"HostWaitKey\t=\\x0d", "HostWaitKeyFrom\tYN\t=Y",
                                      "HostInputLine\t40\t0\t="}));
}

TEST(RecordingHostKeys, QueuedKeysAnswerInOrder) {
  RecordingHost host;
  host.QueueKeys("ab");
  EXPECT_EQ(HostWaitKey(), 'a');
  EXPECT_EQ(HostWaitKey(), 'b');
  EXPECT_EQ(host.UnscriptedWaits(), 0);
  EXPECT_EQ(HostWaitKey(), '\r');
  EXPECT_EQ(host.UnscriptedWaits(), 1);
}

TEST(RecordingHostKeys, WaitKeyFromSkipsKeysNotAccepted) {
  struct Case {
    const char* name;
    const char* queued;
    const char* accepted;
    char expected;
    const char* skipped;
    int unscripted;
  } cases[] = {
      {"first queued key accepted", "\r", "\r", '\r', "", 0},
      {"keys before the accepted one skipped", "xy\rz", "\r", '\r', "xy", 0},
      {"queue runs out: first accepted key", "xy", "\rq", '\r', "xy", 1},
      {"empty queue", "", "NY", 'N', "", 1},
      {"empty accepted list gives Enter, queue kept", "a", "", '\r', "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.QueueKeys(c.queued);
    EXPECT_EQ(HostWaitKeyFrom(c.accepted), c.expected);
    EXPECT_EQ(host.SkippedKeys(), c.skipped);
    EXPECT_EQ(host.UnscriptedWaits(), c.unscripted);
  }
}

TEST(RecordingHostKeys, WaitKeyFromLeavesLaterKeysQueued) {
  RecordingHost host;
  host.QueueKeys("x\rz");
  EXPECT_EQ(HostWaitKeyFrom("\r"), '\r');
  EXPECT_EQ(HostWaitKey(), 'z');
  EXPECT_EQ(host.UnscriptedWaits(), 0);
}

TEST(RecordingHostLines, InputLineCutsToMaximumAndTerminates) {
  struct Case {
    const char* name;
    std::string queued;
    std::int16_t maximum;
    std::string expected;
  } cases[] = {
      {"short line", "Great game", 40, "Great game"},
      {"exactly the maximum", std::string(40, 'a'), 40, std::string(40, 'a')},
      {"one over the maximum", std::string(41, 'b'), 40, std::string(40, 'b')},
      {"empty line", "", 40, ""},
      {"maximum 0", "abc", 0, ""},
      {"negative maximum", "abc", -3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.QueueLine(c.queued);
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    HostInputLine(buffer, c.maximum, 0);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(buffer[c.expected.size() + 1], '#');  // nothing written past the terminator
    EXPECT_EQ(host.UnscriptedWaits(), 0);
  }
}

TEST(RecordingHostLines, QueuedLinesAnswerInOrderThenEmpty) {
  RecordingHost host;
  host.QueueLine("one");
  host.QueueLine("two");
  char buffer[41];
  HostInputLine(buffer, 40, 0);
  EXPECT_STREQ(buffer, "one");
  HostInputLine(buffer, 40, 0);
  EXPECT_STREQ(buffer, "two");
  HostInputLine(buffer, 40, 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(host.UnscriptedWaits(), 1);
  EXPECT_EQ(host.CallsNamed("HostInputLine")[1], "HostInputLine\t40\t0\t=two");
}

// ---------------------------------------------------------------- settings and the caller

TEST(RecordingHostIni, AnswersCaseBlindCutAndAlwaysTerminated) {
  RecordingHost host;
  host.SetIni("WorkDirectory", "C:\\WORK\\");
  struct Case {
    const char* name;
    const char* key;
    std::int16_t size;
    std::string expected;
  } cases[] = {
      {"as set", "WorkDirectory", 85, "C:\\WORK\\"},
      {"other case", "WORKDIRECTORY", 85, "C:\\WORK\\"},
      {"cut to size-1", "workdirectory", 5, "C:\\W"},
      {"size 1 gives the empty text", "WorkDirectory", 1, ""},
      {"missing key gives the empty text", "Scan", 85, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[100];
    std::memset(buffer, '#', sizeof buffer);
    HostReadIni("VORTANEX", c.key, buffer, c.size);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(buffer[c.size], '#');  // the guard byte after the given size
  }
  EXPECT_EQ(host.CallsNamed("HostReadIni")[0],
            "HostReadIni\tVORTANEX\tWorkDirectory\t85\t=C:\\\\WORK\\\\");
}

TEST(RecordingHostIni, SizeZeroWritesNothingAndClearIniRemoves) {
  RecordingHost host;
  host.SetIni("Scan", "1");
  char buffer[4] = {'#', '#', '#', '#'};
  HostReadIni("VORTANEX", "Scan", buffer, 0);
  EXPECT_EQ(buffer[0], '#');
  HostReadIni("OTHER", "Scan", buffer, 4);  // any plug-in name
  EXPECT_STREQ(buffer, "1");
  host.ClearIni("SCAN");
  HostReadIni("VORTANEX", "Scan", buffer, 4);
  EXPECT_STREQ(buffer, "");
}

TEST(RecordingHostIni, WorkingIniSetsOnlyTheBoardAndMakesItsDirectories) {
  RecordingHost host;
  host.SetWorkingIni();
  char buffer[85];
  HostReadIni("VORTANEX", "SystemDirectory", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "C:\\SYSTEM\\");
  HostReadIni("VORTANEX", "Scan", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  for (const char* directory : {"C:\\WORK", "C:\\SYSTEM", "C:\\UP", "C:\\PB\\PEX", "C:\\BIN"}) {
    SCOPED_TRACE(directory);
    EXPECT_TRUE(std::filesystem::is_directory(host.NativePath(directory)));
  }
}

TEST(RecordingHostCaller, UserSpeedAndTimeFigures) {
  RecordingHost host;
  EXPECT_STREQ(HostCurrentUser()->Name, "Sysop");
  EXPECT_EQ(HostConnectSpeed(), 0);
  EXPECT_EQ(HostTimeQueryA(), 60);
  EXPECT_EQ(HostTimeQueryB(), 0);
  host.SetUser(std::string(50, 'n'));
  host.SetConnectSpeed(28800);
  host.SetTimeFigures(-5, 17);
  EXPECT_EQ(std::string(HostCurrentUser()->Name), std::string(35, 'n'));
  EXPECT_EQ(HostConnectSpeed(), 28800);
  EXPECT_EQ(HostTimeQueryA(), -5);
  EXPECT_EQ(HostTimeQueryB(), 17);
  EXPECT_EQ(host.CallsNamed("HostTimeQueryA").back(), "HostTimeQueryA\t=-5");
}

// ---------------------------------------------------------------- programs

TEST(RecordingHostPrograms, QueueAnswersInOrderThenHandlerThenZero) {
  RecordingHost host;
  host.QueueProgram({3, nullptr});
  host.QueueProgram({0, [](RecordingHost& h, const std::string& command) {
                       h.WriteFile("C:\\WORK\\FILE_ID.DIZ", "from " + command + "\r\n");
                     }});
  HostRunMenuFunction(7, "*Q *Z THDPRO C:\\UP\\A.ZIP");
  EXPECT_EQ(HostLastExitCode(), 3);
  HostRunMenuFunction(7, "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\A.ZIP");
  EXPECT_EQ(HostLastExitCode(), 0);
  EXPECT_EQ(host.ReadFile("C:\\WORK\\FILE_ID.DIZ"),
            "from *Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\A.ZIP\r\n");
  // The plug-in sees the action's file through its own services.
  EXPECT_EQ(HostFileExists("C:\\work\\file_id.diz", 0), 0);

  std::vector<std::string> seen;
  host.SetProgramHandler([&seen](RecordingHost&, const std::string& command) -> std::int16_t {
    seen.push_back(command);
    return 9;
  });
  HostRunMenuFunction(7, "PBUTIL FI");
  EXPECT_EQ(HostLastExitCode(), 9);
  EXPECT_EQ(seen, (std::vector<std::string>{"PBUTIL FI"}));
  host.SetProgramHandler(nullptr);
  HostRunMenuFunction(7, "ANOTHER");
  EXPECT_EQ(HostLastExitCode(), 0);
  EXPECT_EQ(host.Programs().size(), 4u);
}

TEST(RecordingHostPrograms, OtherFunctionsAreOnlyRecorded) {
  RecordingHost host;
  host.QueueProgram({5, nullptr});
  HostRunMenuFunction(3, "MENU");
  EXPECT_TRUE(host.Programs().empty());
  EXPECT_EQ(HostLastExitCode(), 0);  // unchanged, and the queued result still waits
  HostRunMenuFunction(7, "X");
  EXPECT_EQ(HostLastExitCode(), 5);
  EXPECT_EQ(host.CallsNamed("HostRunMenuFunction")[0], "HostRunMenuFunction\t3\tMENU");
  EXPECT_EQ(host.CallsNamed("HostLastExitCode")[1], "HostLastExitCode\t=5");
}

TEST(RecordingHostPrograms, LastExitCodeStaysUntilTheNextRun) {
  RecordingHost host;
  host.QueueProgram({2, nullptr});
  HostRunMenuFunction(7, "A");
  EXPECT_EQ(HostLastExitCode(), 2);
  EXPECT_EQ(HostLastExitCode(), 2);
}

// ---------------------------------------------------------------- interrupts

TEST(RecordingHostInterrupts, PresetsAnswerAsTheLinuxHost) {
  using M = RecordingHost::Multitasker;
  struct Case {
    const char* name;
    M kind;
    std::int16_t number;
    std::uint16_t ax;
    std::uint16_t expectedAx;
  } cases[] = {
      {"dos 2B01", M::Dos, 0x21, 0x2B01, 0x2BFF},
      {"dos 30", M::Dos, 0x21, 0x3000, 0x3007},
      {"dos 4680 unchanged", M::Dos, 0x2F, 0x4680, 0x4680},
      {"dos 1600", M::Dos, 0x2F, 0x1600, 0x1600},
      {"desqview 2B01", M::DesqView, 0x21, 0x2B01, 0x2B00},
      {"desqview 30", M::DesqView, 0x21, 0x3000, 0x3007},
      {"os2 30", M::Os2, 0x21, 0x3000, 0x3014},
      {"os2 2B01", M::Os2, 0x21, 0x2B01, 0x2BFF},
      {"windows 1600", M::Windows, 0x2F, 0x1600, 0x1603},
      {"windows 30", M::Windows, 0x21, 0x3000, 0x3007},
      {"other call unchanged", M::Windows, 0x10, 0x1600, 0x1600},
      {"other AX unchanged", M::Dos, 0x21, 0x4C00, 0x4C00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.SetMultitasker(c.kind);
    HostRegisters in{};
    in.AX = c.ax;
    in.CX = 0x4445;
    in.DX = 0x5351;
    HostRegisters out{};
    HostInterrupt(c.number, &in, &out);
    EXPECT_EQ(out.AX, c.expectedAx);
    EXPECT_EQ(out.CX, 0x4445);
    EXPECT_EQ(out.DX, 0x5351);
    EXPECT_EQ(in.AX, c.ax);  // the in record is not touched
  }
}

TEST(RecordingHostInterrupts, SameRecordInAndOutAndTraceForm) {
  RecordingHost host;
  HostRegisters r{};
  r.AX = 0x2B01;
  r.CX = 0x4445;
  r.DX = 0x5351;
  HostInterrupt(0x21, &r, &r);
  EXPECT_EQ(r.AX, 0x2BFF);
  EXPECT_EQ(host.Calls().back(),
            "HostInterrupt\t33\t11009\t0\t17477\t21329\t=11263\t0\t17477\t21329");
}

TEST(RecordingHostInterrupts, HandlerReplacesPresets) {
  RecordingHost host;
  std::vector<std::int16_t> numbers;
  host.SetInterruptHandler([&numbers](std::int16_t number, HostRegisters& r) {
    numbers.push_back(number);
    r.AX = 0x1234;
  });
  HostRegisters in{};
  in.AX = 0x2B01;
  HostRegisters out{};
  HostInterrupt(0x21, &in, &out);
  EXPECT_EQ(out.AX, 0x1234);
  EXPECT_EQ(numbers, (std::vector<std::int16_t>{0x21}));
  host.SetMultitasker(RecordingHost::Multitasker::DesqView);  // back to presets
  HostInterrupt(0x21, &in, &out);
  EXPECT_EQ(out.AX, 0x2B00);
}

// ---------------------------------------------------------------- memory

TEST(RecordingHostMemory, ZeroFilledCountedAndFailing) {
  RecordingHost host;
  auto* block = static_cast<unsigned char*>(HostAllocate(1000));
  ASSERT_NE(block, nullptr);
  bool allZero = true;
  for (int i = 0; i < 1000; ++i) allZero = allZero && block[i] == 0;
  EXPECT_TRUE(allZero);
  EXPECT_EQ(host.AllocatedBlocks(), 1);
  host.FailAllocation(true);
  EXPECT_EQ(HostAllocate(16), nullptr);
  EXPECT_EQ(host.AllocatedBlocks(), 1);
  host.FailAllocation(false);
  HostRelease(block);
  EXPECT_EQ(host.AllocatedBlocks(), 0);
  HostRelease(nullptr);  // recorded, harmless
  EXPECT_EQ(host.CallsNamed("HostAllocate"),
            (std::vector<std::string>{"HostAllocate\t1000\t=0", "HostAllocate\t16\t=-1"}));
  EXPECT_EQ(host.CallsNamed("HostRelease").size(), 2u);
}

// ---------------------------------------------------------------- files

TEST(RecordingHostFiles, ServicesWorkOnTheMappedDriveAndAreTraced) {
  RecordingHost host;
  host.WriteFile("C:\\SYSTEM\\VORTANEX.LOG", "C:\\UP\\GAMES.ZIP\r\nC:\\UP\\B.ARJ\r\n");
  HostFile* file = HostFileOpen("c:\\system\\vortanex.log", "r");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(host.OpenFileCount(), 1);
  char line[200];
  ASSERT_NE(HostFileReadLine(line, 200, file), nullptr);
  EXPECT_STREQ(line, "C:\\UP\\GAMES.ZIP\n");
  ASSERT_NE(HostFileReadLine(line, 200, file), nullptr);
  EXPECT_EQ(HostFileReadLine(line, 200, file), nullptr);
  HostFileClose(file);
  EXPECT_EQ(host.OpenFileCount(), 0);
  EXPECT_EQ(HostFileDelete("C:\\SYSTEM\\VORTANEX.LOG"), 0);
  EXPECT_FALSE(host.Exists("C:\\SYSTEM\\VORTANEX.LOG"));
  EXPECT_EQ(HostFileExists("C:\\SYSTEM\\VORTANEX.LOG", 0), -1);

  host.MakeDirectory("C:\\UP");
  HostFile* out = HostFileOpen("C:\\UP\\FILES.BBS", "a");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(HostFileWrite(out, "%-12s %s\n", "GAMES.ZIP", "Fun"), 17);
  HostFileClose(out);
  EXPECT_EQ(host.ReadFile("C:\\UP\\FILES.BBS"), "GAMES.ZIP    Fun\r\n");

  const std::vector<std::string> expected = {
      "HostFileOpen\tc:\\\\system\\\\vortanex.log\tr\t=0",
      "HostFileReadLine\t200\t=C:\\\\UP\\\\GAMES.ZIP\\x0a",
      "HostFileReadLine\t200\t=C:\\\\UP\\\\B.ARJ\\x0a",
      "HostFileReadLine\t200\t=",
      "HostFileClose",
      "HostFileDelete\tC:\\\\SYSTEM\\\\VORTANEX.LOG\t=0",
      "HostFileExists\tC:\\\\SYSTEM\\\\VORTANEX.LOG\t0\t=-1",
      "HostFileOpen\tC:\\\\UP\\\\FILES.BBS\ta\t=0",
      "HostFileWrite\tGAMES.ZIP    Fun\\x0a\t=17",
      "HostFileClose",
  };
  EXPECT_EQ(host.Calls(), expected);
}

TEST(RecordingHostFiles, FailOpenRefusesThatPathInAnySpelling) {
  RecordingHost host;
  host.WriteFile("C:\\UP\\FILES.BBS", "x\r\n");
  host.FailOpen("C:\\UP\\FILES.BBS");
  for (const char* path : {"C:\\UP\\FILES.BBS", "c:/up/files.bbs", "C:\\UP\\..\\UP\\Files.Bbs"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(HostFileOpen(path, "a"), nullptr);
  }
  HostFile* other = HostFileOpen("C:\\UP\\OTHER.BBS", "w");
  EXPECT_NE(other, nullptr);
  HostFileClose(other);
  EXPECT_EQ(host.ReadFile("C:\\UP\\FILES.BBS"), "x\r\n");
}

TEST(RecordingHostFiles, FailWritesAfterTakesThatManyWritesThenRefusesEveryLaterOne) {
  RecordingHost host;
  host.WriteFile("C:\\UP\\FILES.BBS", "old\r\n");
  host.FailWritesAfter("c:/up/files.bbs", 1);
  HostFile* list = HostFileOpen("C:\\UP\\FILES.BBS", "a");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(HostFileWrite(list, "%s", "one\n"), 4);
  EXPECT_EQ(HostFileWrite(list, "%s", "two\n"), -1);
  EXPECT_EQ(HostFileWrite(list, "%s", "three\n"), -1);
  HostFileClose(list);
  EXPECT_EQ(host.ReadFile("C:\\UP\\FILES.BBS"), "old\r\none\r\n");
  // Each opening starts the count anew; other files are not affected.
  list = HostFileOpen("C:\\UP\\FILES.BBS", "a");
  EXPECT_EQ(HostFileWrite(list, "%s", "four\n"), 5);
  EXPECT_EQ(HostFileWrite(list, "%s", "five\n"), -1);
  HostFileClose(list);
  HostFile* other = HostFileOpen("C:\\UP\\OTHER.BBS", "w");
  EXPECT_EQ(HostFileWrite(other, "%s", "a\n"), 2);
  EXPECT_EQ(HostFileWrite(other, "%s", "b\n"), 2);
  HostFileClose(other);
  EXPECT_EQ(host.ReadFile("C:\\UP\\OTHER.BBS"), "a\r\nb\r\n");
}

TEST(RecordingHostFiles, UnknownOrClosedHandlesAreRefused) {
  RecordingHost host;
  host.WriteFile("C:\\A.TXT", "a\n");
  HostFile* file = HostFileOpen("C:\\A.TXT", "r");
  ASSERT_NE(file, nullptr);
  HostFileClose(file);
  char line[10];
  EXPECT_EQ(HostFileReadLine(line, 10, file), nullptr);
  EXPECT_EQ(HostFileWrite(file, "x"), -1);
  HostFileClose(file);  // a second close is recorded and harmless
  EXPECT_EQ(HostFileReadLine(line, 10, nullptr), nullptr);
}

TEST(RecordingHostFiles, HelpersMapDrivesAndTheTemporaryDirectoryGoes) {
  std::string temp;
  {
    RecordingHost host;
    temp = host.TempDirectory();
    const std::string d = host.MapDrive('d');
    EXPECT_EQ(d, temp + "/D");
    host.WriteFile("D:\\DEEP\\ER\\X.TXT", "1");
    EXPECT_TRUE(host.Exists("d:\\deep\\er\\x.txt"));
    EXPECT_EQ(host.NativePath("D:\\DEEP\\ER\\X.TXT"), d + "/DEEP/ER/X.TXT");
    EXPECT_EQ(host.NativePath("E:\\X"), "");
    EXPECT_EQ(host.ReadFile("D:\\DEEP"), std::nullopt);  // a directory is not a file
    EXPECT_EQ(host.Drives().FirstDrive(), 'C');
    HostFile* left = HostFileOpen("D:\\DEEP\\ER\\X.TXT", "r");  // left open: the host closes it
    EXPECT_NE(left, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(RecordingHostLife, InnerHostGivesTheServicesBackToTheOuter) {
  RecordingHost outer;
  {
    RecordingHost inner;
    HostPrint("inner");
    EXPECT_EQ(inner.Terminal(), "inner");
  }
  HostPrint("outer");
  EXPECT_EQ(outer.Terminal(), "outer");
}

// ---------------------------------------------------------------- the run

TEST(RecordingHostRun, RunCallsTheEntryRoutine) {
  RecordingHost host;
  host.SetWorkingIni();
  EXPECT_EQ(host.Run(), 0);
  EXPECT_FALSE(host.Calls().empty());  // the entry routine reached the host's services
  EXPECT_EQ(host.Run("C:\\PB\\PEX\\OTHER.PEX"), 0);  // runs again in the same process
}

}  // namespace
