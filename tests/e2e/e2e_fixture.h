// tests/e2e/e2e_fixture.h - the fixture of the end-to-end tests: a board and one run of it.
//
// Each test lays down a board (INI, upload list, PROBOARD.LOG, uploads, stand-in archivers),
// runs vortanex with the caller's keys on a pipe, and checks what a sysop would see: the exit
// status, the files list byte for byte, the log lines after their time stamps, the trace
// lines, the upload list gone and nothing touched outside the drive.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

class E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // A host log of an ordinary day: nothing in it names an upload as a duplicate.
    WriteProboardLog(
        "> 01-Jan-95 12:00:00 John Doe logged in\r\n"
        "> 01-Jan-95 12:03:10 Upload of 3 files\r\n");
  }

  void WriteProboardLog(const std::string& bytes) {
    board.Write("PB/PROBOARD.LOG", bytes);
    logBefore = bytes.size();
  }

  RunResult Run(const std::vector<std::string>& extra = {}, const std::string& input = "") {
    RunSpec spec;
    spec.args = board.Options();
    spec.args.insert(spec.args.end(), extra.begin(), extra.end());
    spec.input = input;
    return RunVortanex(spec);
  }

  // The texts of the lines this run added to PROBOARD.LOG.
  std::vector<std::string> LogWritten() const {
    std::string all = ReadFile(board.LogPath());
    return LogTexts(all.size() >= logBefore ? all.substr(logBefore) : "!! log shrank");
  }

  std::vector<std::string> Trace() const { return TraceLines(ReadFile(board.TracePath())); }

  static std::string Esc(const std::string& text) { return TraceEscape(text); }

  Board board;
  std::size_t logBefore = 0;
};

}  // namespace e2e
