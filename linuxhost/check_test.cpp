// linuxhost/check_test.cpp - vortanex --check on good and broken boards.
#include "linuxhost/check.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "linuxhost/services.h"
#include "testsupport/scratch.h"

namespace {

using testsupport::WriteFile;

// The check looks programs up without running them, so what counts is that the files exist with
// the execute bit set in SetUp.
const char kProgram[] = "#!/bin/sh\nexit 0\n";

struct IniKey {
  std::string key;
  std::string value;
};

// A full set of keys that passes. ArchiveConversion is out of range and MaxDescription empty, so
// the report has values in force that differ from their text.
std::vector<IniKey> GoodIni() {
  return {{"WorkDirectory", "C:\\WORK\\"},
          {"SystemDirectory", "C:\\PB\\"},
          {"THDDirectory", "T:\\"},
          {"UseTHDPRO", "1"},
          {"SkullchkDirectory", "T:\\"},
          {"UseSKULLCHK", "0"},
          {"ArchiveConversion", "7"},
          {"ARJDirectory", "T:\\ARJ.EXE"},
          {"PKUNZIPDirectory", "T:\\PKUNZIP.EXE"},
          {"RARDirectory", "C:\\BIN\\RAR.EXE"},
          {"LHADirectory", "LHA"},
          {"Uploader", "Uploaded by:"},
          {"Scan", "1"},
          {"UploadMultiplier", "2"},
          {"FilesBBSName", "FILES.BBS"},
          {"MaxDescription", ""},
          {"ShowResult", "1"},
          {"UpdateFilebase", "0"}};
}

// Takes the list by value, so calls can be nested to change several keys. A key that is not in the
// list changes nothing and raises no error.
std::vector<IniKey> With(std::vector<IniKey> keys, const std::string& key,
                         const std::string& value) {
  for (IniKey& k : keys) {
    if (k.key == key) k.value = value;
  }
  return keys;
}

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(scratch.Path("C/WORK"));
    testsupport::MakeDirs(scratch.Path("C/PB/PEX"));
    // Lower-case names without extension: T:\PKUNZIP.EXE from the INI has to resolve to
    // tools/pkunzip, while RAR.EXE below is stored under its exact DOS name.
    for (const char* tool : {"arj", "pkunzip", "lha", "thdpro", "skullchk"}) {
      WriteFile(scratch.Path(std::string("tools/") + tool), kProgram, 0755);
    }
    WriteFile(scratch.Path("C/BIN/RAR.EXE"), kProgram, 0755);
    setup.drives.Map('C', scratch.Path("C"));
    setup.drives.Map('T', scratch.Path("tools"));
    // A search path that does not exist keeps an archiver installed on the test machine from being
    // found, so the bare name LHA has to come from the tools directory.
    setup.lookup.searchPath = "/nonexistent";
    setup.lookup.toolsDirectory = scratch.Path("tools");
    setup.diagnosticsFd = -1;
  }

  // Lines end in CR LF, as in a DOS text file. A test can call this again to put the next board in
  // place.
  void WriteIni(const std::vector<IniKey>& keys) {
    std::string text;
    for (const IniKey& k : keys) text += k.key + "=" + k.value + "\r\n";
    WriteFile(scratch.Path("C/PB/PEX/VORTANEX.INI"), text);
  }

  // The check's report and its result.
  int Check(std::string& report) {
    std::string error;
    // The host is started and stopped within each call, so the INI file has to be written before
    // it, and a loop over boards starts a new host each time.
    EXPECT_TRUE(StartLinuxHost(setup, error)) << error;
    std::FILE* out = std::tmpfile();
    const int result = RunConfigurationCheck(out, Charset::Cp437);
    StopLinuxHost();
    std::rewind(out);  // flushed, the descriptor back at the start
    // Reads the descriptor beneath out, so out must stay open until the report is read.
    report = testsupport::ReadAll(fileno(out));
    std::fclose(out);
    return result;
  }

  // gtest builds a new fixture for each test, so files written by one test are not seen by the
  // next.
  testsupport::ScratchDirectory scratch;
  LinuxHostSetup setup;
};

TEST_F(CheckTest, GoodBoardPassesAndShowsEverySetting) {
  WriteIni(GoodIni());
  std::string report;
  EXPECT_EQ(Check(report), 0) << report;
  // The expected text includes the column padding and the newline, so a change of format in
  // PrintSettings shows up here.
  const std::string lines[] = {
      "  WorkDirectory      \"C:\\WORK\\\"  (required)  -> " + scratch.Path("C/WORK/") + "\n",
      "  ArchiveConversion  \"7\"  = 0\n",   // out of range: 0 in force
      "  MaxDescription     \"\"  = 100\n",  // empty: the default
      "  THDDirectory       \"T:\\\"  (required)  -> " + scratch.Path("tools/") + "\n",
      "  SkullchkDirectory  \"T:\\\"  -> " + scratch.Path("tools/") +
          "\n",  // not required: not in use
      "  Uploader           \"Uploaded by:\"\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(report.find(line), std::string::npos) << report;
  }
  EXPECT_NE(report.find("starts " + scratch.Path("tools/pkunzip")), std::string::npos) << report;
  EXPECT_NE(report.find("starts " + scratch.Path("C/BIN/RAR.EXE")), std::string::npos) << report;
  EXPECT_NE(report.find("starts " + scratch.Path("tools/lha")), std::string::npos)
      << "bare name in the tools";
  EXPECT_NE(report.find("starts " + scratch.Path("tools/thdpro")), std::string::npos) << report;
  EXPECT_NE(report.find("INI file: C:\\PB\\PEX\\VORTANEX.INI -> " +
                        scratch.Path("C/PB/PEX/VORTANEX.INI")),
            std::string::npos);
  EXPECT_EQ(report.find("problem:"), std::string::npos) << report;
  // The failing result line says "would not work", which does not contain this text, so the match
  // proves a pass.
  EXPECT_NE(report.find("the board would work"), std::string::npos);
}

TEST_F(CheckTest, BrokenBoardsFail) {
  // Each row spoils the good board; mentions is the text expected straight after "problem: ". A
  // full path stays tied to its directory: C:\BIN\PKUNZIP.EXE fails although the tools hold
  // pkunzip.
  struct Row {
    const char* name;
    std::vector<IniKey> ini;
    const char* mentions;
  };
  // clang-format off
  const Row rows[] = {
      {"missing required setting", With(GoodIni(), "ARJDirectory", ""), "missing required setting: ARJDirectory"},
      {"THD required when used", With(GoodIni(), "THDDirectory", ""), "missing required setting: THDDirectory"},
      {"work directory missing", With(GoodIni(), "WorkDirectory", "C:\\NOWORK\\"), "WorkDirectory: the directory"},
      {"system directory off the drives", With(GoodIni(), "SystemDirectory", "Q:\\PB\\"), "SystemDirectory:"},
      {"archiver missing", With(GoodIni(), "PKUNZIPDirectory", "C:\\BIN\\PKUNZIP.EXE"),
       "PKUNZIPDirectory: the program"},
      {"bare archiver nowhere", With(GoodIni(), "LHADirectory", "NOSUCHLHA"), "LHADirectory: the program NOSUCHLHA"},
      {"scanner directory missing", With(GoodIni(), "THDDirectory", "C:\\THD\\"), "THDDirectory: the directory"},
      {"scanner program missing", With(GoodIni(), "THDDirectory", "C:\\WORK\\"), "THDDirectory: the program"},
      {"skullcheck directory missing",
       With(With(GoodIni(), "UseSKULLCHK", "1"), "SkullchkDirectory", "C:\\SKULL\\"), "SkullchkDirectory:"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteIni(row.ini);
    std::string report;
    EXPECT_EQ(Check(report), 1) << report;
    EXPECT_NE(report.find("problem: " + std::string(row.mentions)), std::string::npos) << report;
    EXPECT_NE(report.find("would not work"), std::string::npos);
  }
}

// SetUp makes the INI directory but no file, so no required setting has a text and WorkDirectory
// is the first one reported.
TEST_F(CheckTest, NoIniFile) {
  std::string report;
  EXPECT_EQ(Check(report), 1);
  EXPECT_NE(report.find("-> not found"), std::string::npos) << report;
  EXPECT_NE(report.find("missing required setting: WorkDirectory"), std::string::npos) << report;
}

TEST_F(CheckTest, ScannersNotRunAreNotRequiredToStart) {
  // With Scan 0 no scanner ever starts; SKULLCHECK does not run beside THD ProScan.
  WriteIni(
      With(With(With(GoodIni(), "Scan", "0"), "THDDirectory", "C:\\WORK\\"), "UseSKULLCHK", "1"));
  std::string report;
  EXPECT_EQ(Check(report), 0) << report;
  EXPECT_NE(report.find("warning: UseTHDPRO and UseSKULLCHK are both 1"), std::string::npos)
      << report;
  EXPECT_NE(report.find("warning: a scanner is set up but Scan is not 1"), std::string::npos)
      << report;
}

}  // namespace
