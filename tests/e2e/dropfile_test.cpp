// tests/e2e/dropfile_test.cpp - the caller taken from DOOR.SYS and DOOR32.SYS drop files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "testsupport/drop_files.h"

namespace e2e {
namespace {

// ---------------------------------------------------------------- drop files

TEST_F(E2e, DropFile_SuppliesNameSpeedAndMinutesLeft) {
  // 288000 bytes at 2400 bit/s: 240 cps, 1200 s, 20 minutes, 20 * 2 + 1 = 41, held to the 30
  // minutes the drop file leaves. (The local speed would give 7; the default 60 minutes, 41.)
  const std::string doorSys = testsupport::JoinLines(testsupport::DoorSysLines("Jane Roe"));
  std::string door32;
  for (const char* line :
       {"2", "5", "2400", "ProBoard 2.17", "1", "Jane Roe", "Jane Roe", "100", "30", "1", "1"}) {
    door32 += std::string(line) + "\r\n";
  }
  struct Row {
    const char* file;
    std::string content;
  };
  const Row rows[] = {{"DOOR.SYS", doorSys}, {"DOOR32.SYS", door32}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Board b;
    b.WriteIni(Board::With(Board::GoodIni(), "UploadMultiplier", "2"));
    b.Write("PB/PROBOARD.LOG", "");
    b.AddUpload("TOOLS.ZIP", "PK");
    b.WriteUploadList({{"TOOLS.ZIP", "288000"}});
    std::string dropPath = b.Container() + "/" + row.file;
    WriteFile(dropPath, row.content);
    RunSpec spec;
    spec.args = {"--drive",    "C=" + b.Root(), "--pex",   "C:\\PB\\PEX\\VORTANEX.PEX",
                 "--log",      b.LogPath(),     "--trace", b.TracePath(),
                 "--dropfile", dropPath};
    spec.input = "From the drop file\r\n\r\n\r";

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    EXPECT_EQ(ReadFile(b.FilesListPath()),
              Entry("TOOLS.ZIP", {"From the drop file"}, "+Uploaded by: Jane Roe"));
    EXPECT_NE(r.out.find("You have been credited 30 minutes."), std::string::npos);
    EXPECT_EQ(CountLines(TraceLines(ReadFile(b.TracePath())), TraceLine({"HostAdjustTime", "30"})),
              1);
  }
}

}  // namespace
}  // namespace e2e
