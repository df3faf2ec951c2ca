// linuxhost/board/check_fixture.h - the board of the --check tests: drive C: with the work and
// plug-in directories and C:\BIN\RAR.EXE, stand-in programs that exit 0 on T: (arj, pkunzip,
// rar, lha, thdpro, skullchk), no search path, and the check run over the INI a test writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "linuxhost/board/check.h"
#include "linuxhost/services/services.h"
#include "testsupport/scratch.h"

// An INI's keys and values in their order.
using CheckIniKeys = std::vector<std::pair<std::string, std::string>>;

class CheckBoard : public ::testing::Test {
 protected:
  static constexpr char kGoodTool[] = "#!/bin/sh\nexit 0\n";

  void SetUp() override {
    testsupport::MakeDirs(scratch.Path("C/WORK"));
    testsupport::MakeDirs(scratch.Path("C/PB/PEX"));
    for (const char* tool : {"arj", "pkunzip", "rar", "lha", "thdpro", "skullchk"})
      testsupport::WriteFile(scratch.Path(std::string("tools/") + tool), kGoodTool, 0755);
    testsupport::WriteFile(scratch.Path("C/BIN/RAR.EXE"), kGoodTool, 0755);
    setup.drives.Map('C', scratch.Path("C"));
    setup.drives.Map('T', scratch.Path("tools"));
    setup.lookup.searchPath = "/nonexistent";
    setup.lookup.toolsDirectory = scratch.Path("tools");
    setup.diagnosticsFd = -1;
  }

  // C:\PB\PEX\VORTANEX.INI of these keys, CR LF lines.
  void WriteIniKeys(const CheckIniKeys& keys) {
    std::string text;
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    testsupport::WriteFile(scratch.Path("C/PB/PEX/VORTANEX.INI"), text);
  }

  // The check's report and its result (0 or 1), the host started for it and stopped after.
  int Check(std::string& report, const std::string& logPath = "PROBOARD.LOG",
            bool logGiven = false) {
    std::string error;
    EXPECT_TRUE(StartLinuxHost(setup, error)) << error;
    std::FILE* out = std::tmpfile();
    const int result = RunConfigurationCheck(out, Charset::Cp437, logPath, logGiven);
    StopLinuxHost();
    std::rewind(out);  // flushed, the descriptor back at the start
    report = testsupport::ReadAll(fileno(out));
    std::fclose(out);
    return result;
  }

  testsupport::ScratchDirectory scratch;
  LinuxHostSetup setup;
};
