// tests/faults/output_files_test.cpp - --log and --trace that are no regular file are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// A FIFO (nobody reads it), a directory or a device as --log or --trace: exit 2 at once with
// a line naming the option and what the path is; the upload list stays for the next run.
TEST(OutputFiles, NoRegularFileIsRefusedAtOnce) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.AddUpload("GAMES.ZIP", "PK games");
  b.SetDiz("GAMES.ZIP", "Games\r\n");
  const std::string fifo = b.Container() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = b.Container() + "/dir";
  MakeDirs(directory);
  struct Row {
    const char* option;
    std::string path;
    const char* kind;
  } rows[] = {
      {"--log", fifo, "a FIFO"},
      {"--trace", fifo, "a FIFO"},
      {"--log", directory, "a directory"},
      {"--trace", directory, "a directory"},
      {"--log", "/dev/zero", "a character device"},
      {"--trace", "/dev/zero", "a character device"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.option) + " " + row.path);
    b.WriteUploadList({{"GAMES.ZIP", "8"}});
    RunSpec spec;
    spec.args = b.Options("John Doe", false);
    spec.args.insert(spec.args.end(), {row.option, row.path});
    spec.limit = std::chrono::seconds(10);

    const RunResult r = RunVortanex(spec);

    EXPECT_FALSE(r.timedOut) << "waited on " << row.path;
    EXPECT_TRUE(r.exited && r.exitCode == 2) << r.err;
    EXPECT_NE(r.err.find(std::string(row.option) + ": " + row.path + " is " + row.kind +
                         ", not a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(b.Exists("PB/VORTANEX.LOG")) << "the uploads stay for the next run";
    EXPECT_FALSE(PathExists(b.FilesListPath()));
  }
}

// /dev/null is taken for both: the run does its work and writes no log.
TEST(OutputFiles, DevNullIsTaken) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.AddUpload("GAMES.ZIP", "PK games");
  b.SetDiz("GAMES.ZIP", "Games\r\n");
  b.WriteUploadList({{"GAMES.ZIP", "8"}});
  RunSpec spec;
  spec.args = b.Options("John Doe", false);
  spec.args.insert(spec.args.end(), {"--log", "/dev/null", "--trace", "/dev/null"});
  spec.input = "\r";

  const RunResult r = RunVortanex(spec);

  EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
  EXPECT_NE(ReadFile(b.FilesListPath()).find("GAMES.ZIP Games"), std::string::npos);
  EXPECT_EQ(ReadFile(b.LogPath()), "");
}

}  // namespace
}  // namespace e2e
