// frame/run_test.cpp - the run's fixed order, its own log lines, the early ends, PexDirectory.
#include "frame/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "config/ini_settings.h"
#include "frame/multitasker.h"
#include "testhost/recording_host.h"

namespace {

constexpr const char* ListPath = "C:\\SYSTEM\\VORTANEX.LOG";
constexpr const char* HostLogPath = "C:\\SYSTEM\\PROBOARD.LOG";
constexpr const char* Pbutil = "*Q *Z *N PBUTIL FI";

std::string Banner() {
  return std::string(19, '\xF9') + "VORTANEX V1.0" + std::string(17, '\xF9');
}
const std::string Beginning = "VORTANEX is beginning its work...";
const std::string Finished = "VORTANEX has finnished its work !";
const std::string PbutilLine = "PBUTIL FI has run. FileBase updated.";

// A board with the settings it needs, the host's log, and an upload list naming the given
// files in C:\UP\ (each also written there).
void PrepareBoard(RecordingHost& host, const char* scan, const char* updateFilebase,
                  const std::vector<std::string>& uploads = {"GAMES.ZIP"}) {
  host.SetWorkingIni();
  host.SetIni("Scan", scan);
  host.SetIni("UpdateFilebase", updateFilebase);
  host.WriteFile(HostLogPath, "01-Jan-95 10:00 Sysop logged in\r\n");
  std::string list;
  for (const std::string& name : uploads) {
    list += "1 2 C:\\UP\\" + name + " 1234\r\n";
    host.WriteFile("C:\\UP\\" + name, "archive bytes");
  }
  host.WriteFile(ListPath, list);
}

// Index of the first call starting with prefix at or after from; -1 when none.
int IndexOf(const RecordingHost& host, const std::string& prefix, int from = 0) {
  const std::vector<std::string>& calls = host.Calls();
  for (int i = from; i < static_cast<int>(calls.size()); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) return i;
  }
  return -1;
}

int LastIndexOf(const RecordingHost& host, const std::string& prefix) {
  const std::vector<std::string>& calls = host.Calls();
  for (int i = static_cast<int>(calls.size()) - 1; i >= 0; --i) {
    if (calls[i].rfind(prefix, 0) == 0) return i;
  }
  return -1;
}

int CountOf(const std::vector<std::string>& lines, const std::string& line) {
  int count = 0;
  for (const std::string& each : lines) count += each == line;
  return count;
}

bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& text : texts) {
    if (text.find(part) != std::string::npos) return true;
  }
  return false;
}

// ---- the complete run

TEST(PexMain_ScanAndUpdateOff, WritesItsFourOwnLinesAroundTheOtherSteps) {
  RecordingHost host;
  PrepareBoard(host, "0", "0");
  EXPECT_EQ(host.Run(), 0);
  const std::vector<std::string>& log = host.LogLines();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], Banner());
  EXPECT_EQ(log[1], Beginning);
  EXPECT_EQ(log[log.size() - 2], Finished);
  EXPECT_EQ(log[log.size() - 1], Banner());
  // Exactly these four of the run's own: no file-base line, nothing twice.
  EXPECT_EQ(CountOf(log, Banner()), 2);
  EXPECT_EQ(CountOf(log, Beginning), 1);
  EXPECT_EQ(CountOf(log, Finished), 1);
  EXPECT_EQ(CountOf(log, PbutilLine), 0);
  EXPECT_FALSE(AnyContains(host.Programs(), "PBUTIL"));
  // The other steps ran in between: the upload's description was asked for.
  EXPECT_TRUE(AnyContains(log, "GAMES.ZIP"));
  // Begin and end of work once each: begin before the settings, end before the last lines.
  EXPECT_EQ(host.BeginWorkCount(), 1);
  EXPECT_EQ(host.EndWorkCount(), 1);
  EXPECT_LT(IndexOf(host, "HostBeginWork"), IndexOf(host, "HostReadIni"));
  EXPECT_GT(IndexOf(host, "HostBeginWork"), IndexOf(host, "HostRelease"));
  EXPECT_LT(IndexOf(host, "HostEndWork"), LastIndexOf(host, "HostLog\t0\tVORTANEX has finnished"));
  EXPECT_GT(IndexOf(host, "HostEndWork"), LastIndexOf(host, "HostWaitKeyFrom"));
  EXPECT_EQ(host.AllocatedBlocks(), 0);
  EXPECT_FALSE(host.Exists(ListPath));
}

TEST(PexMain_UpdateFilebase, RunsPbutilAfterEndOfWorkAndLogsBeforeTheFinishedLine) {
  struct Case {
    const char* name;
    std::int16_t exitCode;  // the file-base utility's outcome is not looked at
  };
  const Case cases[] = {{"utility succeeds", 0}, {"utility fails", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    PrepareBoard(host, "0", "1");
    host.SetProgramHandler([&c](RecordingHost&, const std::string& command) -> std::int16_t {
      return command == Pbutil ? c.exitCode : 0;
    });
    EXPECT_EQ(host.Run(), 0);
    ASSERT_FALSE(host.Programs().empty());
    EXPECT_EQ(host.Programs().back(), Pbutil);
    EXPECT_EQ(CountOf(host.Programs(), Pbutil), 1);
    const int describe = LastIndexOf(host, "HostWaitKeyFrom");
    const int endWork = IndexOf(host, "HostEndWork");
    const int pbutil = IndexOf(host, std::string("HostRunMenuFunction\t7\t") + Pbutil);
    const int pbutilLine = IndexOf(host, "HostLog\t0\t" + PbutilLine);
    const int finished = IndexOf(host, "HostLog\t0\t" + Finished);
    ASSERT_GE(describe, 0);
    EXPECT_LT(describe, endWork);
    EXPECT_LT(endWork, pbutil);
    EXPECT_LT(pbutil, pbutilLine);
    EXPECT_LT(pbutilLine, finished);
    const std::vector<std::string>& log = host.LogLines();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[log.size() - 3], PbutilLine);
    EXPECT_EQ(log[log.size() - 2], Finished);
    EXPECT_EQ(log.back(), Banner());
  }
}

TEST(PexMain_ScanOn, ScansAfterTheDuplicateSearchAndBeforeNamesAndCommandsAreBuilt) {
  RecordingHost host;
  PrepareBoard(host, "1", "0", {"GAMES.ZIP", "DUPED.ZIP"});
  host.SetIni("UseTHDPRO", "1");
  host.SetIni("THDDirectory", "C:\\THD\\");
  host.SetIni("ArchiveConversion", "2");
  host.SetIni("ShowResult", "0");
  host.WriteFile(HostLogPath, "01-Jan-95 10:01 DUPE DUPED.ZIP\r\n");
  // The scanner converts GAMES.ZIP to GAMES.ARJ.
  host.SetProgramHandler([](RecordingHost& h, const std::string& command) -> std::int16_t {
    if (command.find("THDPRO.EXE") != std::string::npos &&
        command.find("GAMES.ZIP") != std::string::npos) {
      h.WriteFile("C:\\UP\\GAMES.ARJ", "converted");
      std::remove(h.NativePath("C:\\UP\\GAMES.ZIP").c_str());
    }
    return 0;
  });
  EXPECT_EQ(host.Run(), 0);
  const std::vector<std::string>& programs = host.Programs();
  ASSERT_GE(programs.size(), 2u);
  // The duplicate was rejected before the scan: only GAMES.ZIP is scanned.
  EXPECT_NE(programs[0].find("THDPRO.EXE"), std::string::npos) << programs[0];
  EXPECT_NE(programs[0].find("GAMES.ZIP"), std::string::npos) << programs[0];
  EXPECT_FALSE(AnyContains(programs, "DUPED.ZIP"));
  EXPECT_LT(IndexOf(host, "HostFileOpen\tC:\\\\SYSTEM\\\\PROBOARD.LOG"),
            IndexOf(host, "HostRunMenuFunction"));
  // The converted name was followed and the command built after the scan: ARJ on GAMES.ARJ.
  EXPECT_NE(programs[1].find("C:\\BIN\\ARJ.EXE"), std::string::npos) << programs[1];
  EXPECT_NE(programs[1].find("GAMES.ARJ"), std::string::npos) << programs[1];
  EXPECT_FALSE(AnyContains(programs, "PKUNZIP"));
  EXPECT_LT(LastIndexOf(host, "HostRunMenuFunction"), IndexOf(host, "HostEndWork"));
}

TEST(PexMain_ScanOff, StartsNoScannerWhateverTheScannerSettingsSay) {
  RecordingHost host;
  PrepareBoard(host, "0", "0");
  host.SetIni("UseTHDPRO", "1");
  host.SetIni("THDDirectory", "C:\\THD\\");
  host.SetIni("UseSKULLCHK", "1");
  host.SetIni("SkullchkDirectory", "C:\\SKULL\\");
  EXPECT_EQ(host.Run(), 0);
  EXPECT_FALSE(AnyContains(host.Programs(), "THDPRO"));
  EXPECT_FALSE(AnyContains(host.Programs(), "SKULLCHK"));
  EXPECT_FALSE(AnyContains(host.LogLines(), "aktivated"));
  EXPECT_EQ(IniSettings.UseSKULLCHK, 1) << "only the scan step switches SKULLCHECK off";
  EXPECT_EQ(host.LogLines().back(), Banner());
}

// ---- the early ends

TEST(PexMain_EarlyEnd, LeavesExactlyWhatEachEndLeaves) {
  enum class Cause { Memory, Setting, List };
  struct Case {
    const char* name;
    Cause cause;
    bool screenDrawn;  // the INI error screen, with a wait for a key
    bool listRemains;  // the upload list file, untouched
    int beginWork;
  };
  const Case cases[] = {
      {"memory check fails", Cause::Memory, false, true, 0},
      {"required setting missing", Cause::Setting, true, true, 1},
      {"upload list missing", Cause::List, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    PrepareBoard(host, "0", "1");
    const std::string listBytes = *host.ReadFile(ListPath);
    if (c.cause == Cause::Memory) host.FailAllocation(true);
    if (c.cause == Cause::Setting) host.ClearIni("RARDirectory");
    if (c.cause == Cause::List) std::remove(host.NativePath(ListPath).c_str());
    ASSERT_EQ(host.Exists(ListPath), c.cause != Cause::List);

    EXPECT_EQ(host.Run(), 0);
    std::vector<std::string> log = {Banner(), Beginning};
    if (c.cause == Cause::Memory) {
      const std::string frame =
          std::string(16, '\xF9') + "VORTANEX V1.0 ERROR" + std::string(14, '\xF9');
      log.insert(log.end(), {frame, "There has occured an error during work !",
                             "ERROR: Out of memory! ", frame});
    }
    EXPECT_EQ(host.LogLines(), log);
    EXPECT_EQ(host.BeginWorkCount(), c.beginWork);
    EXPECT_EQ(host.EndWorkCount(), 0);
    EXPECT_TRUE(host.Programs().empty());
    EXPECT_EQ(host.CallsNamed("HostFileOpen").size(), 0u)
        << "the list is neither read nor anything else";
    EXPECT_EQ(host.CallsNamed("HostFileDelete").size(), 0u);
    EXPECT_EQ(host.AllocatedBlocks(), 0);
    if (c.listRemains) {
      EXPECT_EQ(host.ReadFile(ListPath), listBytes);
    } else {
      EXPECT_FALSE(host.Exists(ListPath));
    }
    if (c.screenDrawn) {
      EXPECT_EQ(host.ScreenText(1, 8, 27), "ERROR IN PEX  'VORTANEX' ! ");
      EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 1u);
      EXPECT_EQ(host.Calls().back().rfind("HostWaitKey\t", 0), 0u) << "nothing after the key";
    } else {
      EXPECT_EQ(host.Terminal(), "");
      EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 0u);
    }
    if (c.cause == Cause::Memory) {
      EXPECT_EQ(host.CallsNamed("HostReadIni").size(), 0u);
    }
  }
}

// ---- many runs in one process

bool AllZero(const void* bytes, std::size_t size) {
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    if (at[i] != 0) return false;
  }
  return true;
}

// Every field of the settings record, field by field (padding is not looked at).
bool SettingsAreZero() {
  const IniSettingsRecord& s = IniSettings;
  for (const char* text :
       {s.WorkDirectory, s.SystemDirectory, s.THDDirectory, s.SkullchkDirectory, s.ARJDirectory,
        s.PKUNZIPDirectory, s.RARDirectory, s.LHADirectory, s.Uploader, s.FilesBBSName}) {
    if (!AllZero(text, 85)) return false;
  }
  for (std::int16_t number :
       {s.UseTHDPRO, s.UseSKULLCHK, s.ArchiveConversion, s.Scan, s.UploadMultiplier,
        s.MaxDescription, s.ShowResult, s.UpdateFilebase}) {
    if (number != 0) return false;
  }
  return true;
}

bool FileTableIsZero() {
  return AllZero(FileTable.FileName, sizeof FileTable.FileName) &&
         AllZero(FileTable.FileSize, sizeof FileTable.FileSize) &&
         AllZero(FileTable.Status, sizeof FileTable.Status) &&
         AllZero(FileTable.ArchiveKind, sizeof FileTable.ArchiveKind) &&
         AllZero(FileTable.ExtractCommand, sizeof FileTable.ExtractCommand) && FileCount == 0 &&
         TotalBytes == 0 && AllZero(UploadDirectory, sizeof UploadDirectory);
}

TEST(PexMain_SecondRun, StartsWithEveryProcessWideRecordZero) {
  RecordingHost host;
  PrepareBoard(host, "0", "0");
  ASSERT_EQ(host.Run(), 0);
  // The first run left its values behind.
  ASSERT_FALSE(SettingsAreZero());
  ASSERT_FALSE(FileTableIsZero());
  ASSERT_STREQ(PexDirectory, "C:\\PB\\PEX\\");
  MultitaskerKind = 4;
  // The second run ends at its memory check, before any step writes a record.
  host.FailAllocation(true);
  ASSERT_EQ(host.Run(), 0);
  EXPECT_TRUE(SettingsAreZero());
  EXPECT_TRUE(FileTableIsZero());
  EXPECT_TRUE(AllZero(PexDirectory, sizeof PexDirectory));
  EXPECT_EQ(MultitaskerKind, 1);
}

TEST(PexMain_SecondRun, KeepsMultitaskerKindOneWhenNoErrorScreenIsDrawn) {
  {
    RecordingHost host;
    host.SetMultitasker(RecordingHost::Multitasker::DesqView);
    ASSERT_EQ(host.Run(), 0);  // no INI at all: the error screen detects DESQview
    ASSERT_EQ(MultitaskerKind, 4);
  }
  RecordingHost host;
  host.SetMultitasker(RecordingHost::Multitasker::DesqView);
  PrepareBoard(host, "0", "0");
  ASSERT_EQ(host.Run(), 0);
  EXPECT_EQ(MultitaskerKind, 1);
  EXPECT_TRUE(host.CallsNamed("HostInterrupt").empty());
}

// ---- start-up: PexDirectory from argument 0

TEST(InitPexDirectory_Argument0, KeepsUpToTheLastBackslashOrRefuses) {
  const std::string deep99 = "C:\\" + std::string(95, 'D') + "\\";   // 99 characters
  const std::string deep100 = "C:\\" + std::string(96, 'D') + "\\";  // 100 characters
  struct Case {
    const char* name;
    std::string argument0;
    std::string want;
  };
  const Case cases[] = {
      {"several backslashes", "C:\\PB\\PEX\\VORTANEX.PEX", "C:\\PB\\PEX\\"},
      {"drive root: three characters", "C:\\VORTANEX.PEX", "C:\\"},
      {"ends in a backslash", "C:\\PB\\PEX\\", "C:\\PB\\PEX\\"},
      {"no drive", "\\PEX\\VORTANEX.PEX", "\\PEX\\"},
      {"no backslash: empty", "VORTANEX.PEX", ""},
      {"drive-relative without backslash: empty", "C:VORTANEX.PEX", ""},
      {"forward slashes are no backslash", "C:/PB/PEX/VORTANEX.PEX", ""},
      {"empty argument", "", ""},
      {"99-character directory fits", deep99 + "VORTANEX.PEX", deep99},
      {"100-character directory refused, never cut", deep100 + "VORTANEX.PEX", ""},
      {"long file name after a short directory", "C:\\" + std::string(300, 'F'), "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    std::memset(PexDirectory, 'x', sizeof PexDirectory - 1);
    PexDirectory[sizeof PexDirectory - 1] = '\0';
    InitPexDirectory(c.argument0.c_str());
    EXPECT_EQ(std::string(PexDirectory), c.want);
    EXPECT_TRUE(AllZero(PexDirectory + c.want.size(), sizeof PexDirectory - c.want.size()));
    const std::vector<std::string> allocations = {"HostAllocate\t100\t=0"};
    EXPECT_EQ(host.CallsNamed("HostAllocate"), allocations);
    EXPECT_EQ(host.CallsNamed("HostRelease").size(), 1u);
    EXPECT_EQ(host.AllocatedBlocks(), 0);
    EXPECT_TRUE(host.LogLines().empty());
  }
}

TEST(PexMain_NoArgument0, RunsWithAnEmptyPexDirectory) {
  struct Case {
    const char* name;
    std::int16_t argc;
    bool nullList;
  };
  const Case cases[] = {
      {"argument count 0", 0, false},
      {"null argument 0", 1, false},
      {"null argument list", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    PrepareBoard(host, "0", "0");
    char path[] = "C:\\PB\\PEX\\VORTANEX.PEX";
    char* arguments[] = {c.argc == 0 ? path : nullptr, nullptr};
    EXPECT_EQ(PexMain(c.argc, c.nullList ? nullptr : arguments), 0);
    EXPECT_STREQ(PexDirectory, "");
    ASSERT_FALSE(host.LogLines().empty());
    EXPECT_EQ(host.LogLines().back(), Banner());
  }
}

}  // namespace
