// tests/walk/scan_walk_test.cpp - whole runs with the virus scan and archive conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/walk/board.h"

namespace {

using walk::Bytes;

const std::string FailureLines =
    "GAMES.ARJ >> Failed Virus/Integrity Scan!\r\nUploaded by: John Doe\r\n";
const char* const ClosingPrompt =
    "\n\x07Press any key to make \x03VORTANEX\x07 to search for description.";

// Scanner commands start with "*Q *X"; everything else here is an archiver.
bool IsScanner(const std::string& command) {
  return command.rfind("*Q *X ", 0) == 0;
}

// Renames a file of the board, as a converting scanner does.
void Rename(RecordingHost& host, const std::string& from, const std::string& to) {
  std::filesystem::rename(host.NativePath(from), host.NativePath(to));
}

// A board with GAMES.ARJ, Scan on and the two scanners' directories.
void SetUpScanBoard(RecordingHost& host) {
  walk::SetUpBoard(host, {{"GAMES.ARJ", 5000}});
  host.SetIni("Scan", "1");
  host.SetIni("THDDirectory", "C:\\THD\\");
  host.SetIni("SkullchkDirectory", "C:\\SKULL\\");
  host.SetIni("UpdateFilebase", "0");
}

// The log between the opening lines and the closing lines.
std::vector<std::string> StepLines(const RecordingHost& host) {
  const std::vector<std::string>& log = host.LogLines();
  if (log.size() < 4) return {};
  return std::vector<std::string>(log.begin() + 2, log.end() - 2);
}

// The converting scanner leaves GAMES.ZIP in place of GAMES.ARJ: FollowConvertedNames points
// the row at it, PKUNZIP extracts from it, and the entry names GAMES.ZIP.
TEST(ScanWalk, Run_ConvertedArchiveIsTheOneDescribed) {
  RecordingHost host;
  SetUpScanBoard(host);
  host.SetIni("UseTHDPRO", "1");
  host.SetIni("ArchiveConversion", "1");
  host.QueueProgram({0, [](RecordingHost& h, const std::string&) {
                       Rename(h, "C:\\UP\\GAMES.ARJ", "C:\\UP\\GAMES.ZIP");
                     }});
  host.QueueProgram({0, [](RecordingHost& h, const std::string&) {
                       h.WriteFile(walk::Diz, "Converted games\r\n");
                     }});
  host.Run();
  EXPECT_EQ(host.Programs(),
            (std::vector<std::string>{
                "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TOZIP *P",
                "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\GAMES.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\",
            }));
  EXPECT_EQ(Bytes(host, walk::FilesList),
            "GAMES.ZIP Converted games\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(StepLines(host), (std::vector<std::string>{
                                 "Converting upload 'GAMES.ARJ' to ZIP !",
                                 "\xFE GAMES.ARJ Passed Virus/Integrity Check !",
                                 "Importing FILE_ID.DIZ for GAMES.ZIP ",
                             }));
  EXPECT_NE(host.Terminal().find("Searching in GAMES.ZIP for description..."), std::string::npos);
}

// Scanner, conversion target, exit code and ShowResult through whole runs. A passing
// scanner converts GAMES.ARJ to the target's extension; the archiver of that kind then
// gives FILE_ID.DIZ. A failing one leaves exactly the two failure lines and no entry.
TEST(ScanWalk, Run_ScannerConversionResultTable) {
  struct Case {
    const char* name;
    bool thd;
    const char* conversion;
    std::int16_t exitCode;
    const char* showResult;
    const char* command;      // the scanner's command text
    const char* convertedTo;  // the file the scanner leaves, nullptr: none
    const char* archiver;     // the extraction command, nullptr: none runs
    const char* described;    // the name in the entry
  } cases[] = {
      // THD ProScan, no conversion, passes, results shown
      {"ThdNoConversionPass", true, "0", 0, "1",
       "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ *P", nullptr,
       "*Q *Z *N C:\\BIN\\ARJ.EXE X C:\\UP\\GAMES.ARJ C:\\WORK\\ FILE_ID.DIZ DESC.SDI ",
       "GAMES.ARJ"},
      // THD ProScan to ARJ, fails, results shown
      {"ThdToArjFail", true, "2", 1, "1", "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TOARJ *P",
       nullptr, nullptr, nullptr},
      // THD ProScan to RAR, fails, quiet
      {"ThdToRarFailQuiet", true, "3", 250, "0",
       "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TORAR *P", nullptr, nullptr, nullptr},
      // THD ProScan to LHA, passes: the converted archive is GAMES.LZH
      {"ThdToLhaPass", true, "4", 0, "1", "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ TOLHA *P",
       "C:\\UP\\GAMES.LZH",
       "*Q *Z *N C:\\BIN\\LHA.EXE E C:\\UP\\GAMES.LZH C:\\WORK\\ FILE_ID.DIZ DESC.SDI ",
       "GAMES.LZH"},
      // SKULLCHECK, no conversion, fails, results shown
      {"SkullNoConversionFail", false, "0", 2, "1",
       "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ", nullptr, nullptr, nullptr},
      // SKULLCHECK to ZIP, passes, quiet
      {"SkullToZipPassQuiet", false, "1", 0, "0",
       "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.ZIP", "C:\\UP\\GAMES.ZIP",
       "*Q *Z *N C:\\BIN\\PKUNZIP.EXE C:\\UP\\GAMES.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\",
       "GAMES.ZIP"},
      // SKULLCHECK to ARJ, passes: the name stays
      {"SkullToArjPass", false, "2", 0, "1",
       "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.ARJ", nullptr,
       "*Q *Z *N C:\\BIN\\ARJ.EXE X C:\\UP\\GAMES.ARJ C:\\WORK\\ FILE_ID.DIZ DESC.SDI ",
       "GAMES.ARJ"},
      // SKULLCHECK to RAR, passes, quiet
      {"SkullToRarPassQuiet", false, "3", 0, "0",
       "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.RAR", "C:\\UP\\GAMES.RAR",
       "*Q *Z C:\\BIN\\RAR.EXE X -c- -ems- -std -dh -y -bw C:\\UP\\GAMES.RAR C:\\WORK\\ "
       "FILE_ID.DIZ DESC.SDI ",
       "GAMES.RAR"},
      // SKULLCHECK to LHA, fails, quiet
      {"SkullToLhaFailQuiet", false, "4", 9, "0",
       "*Q *X C:\\SKULL\\SKULLCHK.EXE C:\\UP\\GAMES.ARJ /.LHA", nullptr, nullptr, nullptr},
  };
  const char* const targets[] = {"", "ZIP", "ARJ", "RAR", "LHA"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    SetUpScanBoard(host);
    host.SetIni(c.thd ? "UseTHDPRO" : "UseSKULLCHK", "1");
    host.SetIni("ArchiveConversion", c.conversion);
    host.SetIni("ShowResult", c.showResult);
    host.SetProgramHandler([&c](RecordingHost& h, const std::string& command) -> std::int16_t {
      if (!IsScanner(command)) {
        h.WriteFile(walk::Diz, "Scanned games\r\n");
        return 0;
      }
      if (c.exitCode == 0 && c.convertedTo != nullptr)
        Rename(h, "C:\\UP\\GAMES.ARJ", c.convertedTo);
      return c.exitCode;
    });
    if (c.exitCode != 0) host.QueueLine("");  // the failed upload must not be asked for
    host.Run();

    std::vector<std::string> programs = {c.command};
    if (c.archiver != nullptr) programs.push_back(c.archiver);
    EXPECT_EQ(host.Programs(), programs);

    const bool shown = std::string(c.showResult) == "1";
    const int target = c.conversion[0] - '0';
    std::vector<std::string> steps;
    if (target != 0)
      steps.push_back("Converting upload 'GAMES.ARJ' to " + std::string(targets[target]) + " !");
    if (c.exitCode != 0) {
      steps.push_back("\xFE GAMES.ARJ Failed Virus/Integrity Check !");
      steps.push_back("Uploaded by: John Doe");
      EXPECT_EQ(Bytes(host, walk::FilesList), FailureLines);
      EXPECT_EQ(walk::TitleScreens(host), 0);
      EXPECT_EQ(host.CallsNamed("HostInputLine").size(), 0u);
    } else {
      if (shown) steps.push_back("\xFE GAMES.ARJ Passed Virus/Integrity Check !");
      steps.push_back("Importing FILE_ID.DIZ for " + std::string(c.described) + " ");
      EXPECT_EQ(Bytes(host, walk::FilesList),
                std::string(c.described) + " Scanned games\r\n+Uploaded by: John Doe\r\n");
      EXPECT_EQ(walk::TitleScreens(host), 1);
    }
    EXPECT_EQ(StepLines(host), steps);

    const std::string& terminal = host.Terminal();
    const std::string heading =
        c.thd ? "\n\xFE Activating THD ProScan..." : "\n\xFE Activating SKULLCHECK...";
    EXPECT_EQ(terminal.find(shown ? heading + "\n\n" : heading + "\x0c"), 0u);
    EXPECT_EQ(terminal.find(ClosingPrompt) != std::string::npos, shown);
    EXPECT_EQ(terminal.find("Virus/Integrity Check.") != std::string::npos, shown);
    EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), shown ? 1u : 0u);
    EXPECT_EQ(host.CallsNamed("HostPause").size(), shown ? 0u : 1u);
  }
}

// ArchiveConversion 0 and the upload gone after its scan: the converted name is probed
// under the stem alone, ending in the dot. When that file is there the row takes it, and
// since it names no archive, the uploader is asked and the entry carries that name; when
// nothing is there the row keeps its name and its archiver runs (and finds nothing).
TEST(ScanWalk, Run_ConversionZeroFollowsTheStemAlone) {
  struct Case {
    const char* name;
    bool stemThere;        // the scanner leaves C:\UP\GAMES. behind
    const char* entry;     // the files list afterwards
    std::size_t programs;  // scanner, and the archiver when the row kept its kind
  } cases[] = {
      {"StemThere", true, "GAMES. typed\r\n+Uploaded by: John Doe\r\n", 1},
      {"NothingThere", false, "GAMES.ARJ typed\r\n+Uploaded by: John Doe\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    SetUpScanBoard(host);
    host.SetIni("UseTHDPRO", "1");
    host.SetIni("ArchiveConversion", "0");
    host.SetIni("ShowResult", "0");
    const bool stemThere = c.stemThere;
    host.SetProgramHandler(
        [stemThere](RecordingHost& h, const std::string& command) -> std::int16_t {
          if (IsScanner(command)) {
            if (stemThere) {
              Rename(h, "C:\\UP\\GAMES.ARJ", "C:\\UP\\GAMES.");
            } else {
              std::filesystem::remove(h.NativePath("C:\\UP\\GAMES.ARJ"));
            }
          }
          return 0;
        });
    host.QueueLine("typed");
    host.QueueLine("");
    host.Run();
    const std::vector<std::string> probes = host.CallsNamed("HostFileExists");
    std::size_t gone = 0;
    while (gone < probes.size() &&
           probes[gone] != "HostFileExists\tC:\\\\UP\\\\GAMES.ARJ\t0\t=-1") {
      ++gone;
    }
    ASSERT_LT(gone + 1, probes.size()) << "the vanished upload is probed, then its stem";
    EXPECT_EQ(probes[gone + 1],
              std::string("HostFileExists\tC:\\\\UP\\\\GAMES.\t0\t=") + (c.stemThere ? "0" : "-1"));
    EXPECT_EQ(Bytes(host, walk::FilesList), c.entry);
    EXPECT_EQ(host.Programs().size(), c.programs);
    EXPECT_EQ(StepLines(host).size(), 1u);  // "User enters description for ...", no conversion line
  }
}

// Both scanners on: two error blocks, SKULLCHECK off, one THD ProScan run for the upload.
TEST(ScanWalk, Run_BothScannersOnScansOnceWithThdProScan) {
  RecordingHost host;
  SetUpScanBoard(host);
  host.SetIni("UseTHDPRO", "1");
  host.SetIni("UseSKULLCHK", "1");
  host.SetIni("ShowResult", "0");
  host.Run();
  ASSERT_GE(host.Programs().size(), 1u);
  EXPECT_EQ(host.Programs()[0], "*Q *X *N C:\\THD\\THDPRO.EXE C:\\UP\\GAMES.ARJ *P");
  for (std::size_t i = 1; i < host.Programs().size(); ++i)
    EXPECT_FALSE(IsScanner(host.Programs()[i]));
  std::vector<std::string> steps = StepLines(host);
  ASSERT_GE(steps.size(), 8u);
  EXPECT_EQ(steps[2], "ERROR: THDPRO and SKULLCHECK have been aktivated ! De-aktivating  ");
  EXPECT_EQ(steps[6], "ERROR: SKULLCHECK... ");
  EXPECT_EQ(steps[0], steps[3]);
  EXPECT_EQ(steps[4], steps[7]);
}

// Scan on with no scanner: nothing is scanned; the prompt still waits with ShowResult 1.
TEST(ScanWalk, Run_ScanWithoutScannerOnlyPrompts) {
  RecordingHost host;
  SetUpScanBoard(host);
  host.QueueProgram(
      {0, [](RecordingHost& h, const std::string&) { h.WriteFile(walk::Diz, "Unscanned\r\n"); }});
  host.Run();
  ASSERT_EQ(host.Programs().size(), 1u);
  EXPECT_FALSE(IsScanner(host.Programs()[0]));
  EXPECT_EQ(host.Terminal().find(ClosingPrompt), 0u);
  EXPECT_EQ(host.CallsNamed("HostWaitKey").size(), 1u);
  EXPECT_EQ(Bytes(host, walk::FilesList), "GAMES.ARJ Unscanned\r\n+Uploaded by: John Doe\r\n");
}

// A files list that is there already is only appended to: the failure lines of one upload
// and the entry of the next follow its bytes, which stay as they were.
TEST(ScanWalk, Run_ExistingFilesListOnlyAppended) {
  RecordingHost host;
  walk::SetUpBoard(host, {{"GAMES.ARJ", 5000}, {"TOOLS.ZIP", 100}});
  host.SetIni("Scan", "1");
  host.SetIni("UseSKULLCHK", "1");
  host.SetIni("SkullchkDirectory", "C:\\SKULL\\");
  host.SetIni("UpdateFilebase", "0");
  const std::string before = "OLD.ZIP An older upload\r\n+Uploaded by: Somebody\r\n";
  host.WriteFile(walk::FilesList, before);
  host.SetProgramHandler([](RecordingHost& h, const std::string& command) -> std::int16_t {
    if (IsScanner(command)) return command.find("GAMES.ARJ") != std::string::npos ? 1 : 0;
    h.WriteFile(walk::Diz, "Tools\r\n");
    return 0;
  });
  host.Run();
  EXPECT_EQ(Bytes(host, walk::FilesList),
            before + FailureLines + "TOOLS.ZIP Tools\r\n+Uploaded by: John Doe\r\n");
  EXPECT_EQ(walk::TitleScreens(host), 1);
}

}  // namespace
