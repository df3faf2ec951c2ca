// tests/faults/private_work_test.cpp - two runs at once on one board with one INI and one
// WorkDirectory.
//
// Every run gets its own view of C:\WORK\: no run ever imports a description file that the
// archiver of another run wrote, and what a killed run left there is removed by the next run
// and never read. VORTANEX_WORK_ROUNDS=n runs more rounds (default 3).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// The entries of a directory (names), sorted.
std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A long description of its own for each upload: ten lines naming it.
std::string Description(const std::string& name) {
  std::string text;
  for (int line = 1; line <= 10; ++line)
    text += name + " line " + std::to_string(line) + " of its own description\r\n";
  return text;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Node 1's first archiver writes its FILE_ID.DIZ and then holds on for a second; node 2 is
// started meanwhile with its own upload list and does all its work: with one shared work
// directory node 2's archiver would write over node 1's file (and node 2 delete it).
TEST(PrivateWork, TwoRunsAtOnceEachImportOnlyTheirOwnDescriptions) {
  const char* asked = std::getenv("VORTANEX_WORK_ROUNDS");
  const int rounds = asked ? std::max(1, std::atoi(asked)) : 3;
  int wrong = 0;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    const std::vector<std::string> node1 = {"N1A.ZIP", "N1B.ZIP"};
    const std::vector<std::string> node2 = {"N2A.ZIP", "N2B.ZIP"};
    for (const auto* node : {&node1, &node2}) {
      for (const std::string& name : *node) {
        b.AddUpload(name, "PK " + name);
        b.SetDiz(name, Description(name));
      }
    }
    b.SetAction("N1A.ZIP", "echo >\"$here/node1-busy\"; sleep 1");
    b.WriteUploadList({{"N1A.ZIP", "100"}, {"N1B.ZIP", "100"}});

    RunResult first;
    std::thread one([&] {
      RunSpec spec;
      spec.args = b.Options("John Doe", false);
      spec.input = "\r\r\r\r";
      first = RunVortanex(spec);
    });
    const bool busy = WaitForFile(b.Path("BIN/node1-busy"), std::chrono::seconds(20));
    b.WriteUploadList({{"N2A.ZIP", "100"}, {"N2B.ZIP", "100"}});
    RunSpec spec;
    spec.args = b.Options("Jane Roe", false);
    spec.input = "\r\r\r\r";
    const RunResult second = RunVortanex(spec);
    one.join();

    ASSERT_TRUE(busy) << "node 1's archiver never ran";
    EXPECT_TRUE(first.exited && first.exitCode == 0) << first.err;
    EXPECT_TRUE(second.exited && second.exitCode == 0) << second.err;
    const std::string list = ReadFile(b.FilesListPath());
    std::size_t expectedSize = 0;
    for (const auto& [node, uploader] : {std::pair{&node1, "+Uploaded by: John Doe"},
                                         std::pair{&node2, "+Uploaded by: Jane Roe"}}) {
      for (const std::string& name : *node) {
        const std::string entry = ImportedEntry(name, Description(name), uploader);
        expectedSize += entry.size();
        const int found = Count(list, entry);
        EXPECT_EQ(found, 1) << name << "'s own entry, whole\n" << list;
        wrong += found != 1;
      }
    }
    EXPECT_EQ(list.size(), expectedSize) << "nothing but the four entries\n" << list;
    EXPECT_EQ(Entries(b.Path("WORK")), std::vector<std::string>()) << "no run left anything";
  }
  std::printf("[ figures  ] %d rounds of two runs at once, %d entries each, %d wrong\n", rounds, 4,
              wrong);
}

// A run killed with SIGKILL while its archiver has written a FILE_ID.DIZ leaves its private
// directory; the next run removes it and never reads what is in it.
TEST(PrivateWork, KilledRunsLeftoversAreRemovedAndNeverRead) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.AddUpload("HANG.ZIP", "PK hang");
  b.SetDiz("HANG.ZIP", "Stale description of the killed run\r\n");
  b.SetAction("HANG.ZIP",
              "echo $$ >\"$here/hang.tmp\"; mv \"$here/hang.tmp\" \"$here/hang.pid\"; "
              "exec sleep 60");
  b.WriteUploadList({{"HANG.ZIP", "100"}});
  RunSpec spec;
  spec.args = b.Options("John Doe", false);
  bool killed = false;
  spec.during = [&](Running& running) {
    if (!WaitForFile(b.Path("BIN/hang.pid"), std::chrono::seconds(20))) return;
    killed = ::kill(running.pid, SIGKILL) == 0;
  };
  const RunResult r = RunVortanex(spec);
  const pid_t archiver = static_cast<pid_t>(std::atoi(ReadFile(b.Path("BIN/hang.pid")).c_str()));
  if (archiver > 1) ::kill(archiver, SIGKILL);  // a killed host cannot take it with it
  ASSERT_TRUE(killed);
  EXPECT_EQ(r.signal, SIGKILL);
  const std::vector<std::string> left = Entries(b.Path("WORK"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".vortanex-run-", 0), 0u) << left[0];
  EXPECT_EQ(Entries(b.Path("WORK/" + left[0])), std::vector<std::string>{"FILE_ID.DIZ"});
  for (int i = 0; i < 100 && ::kill(archiver, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The next run first finishes the killed run's batch (its archiver now finds no
  // description: the stale FILE_ID.DIZ of the killed run is all HANG.ZIP ever had), then
  // takes an upload without a description file; the caller types one.
  ::unlink(b.Path("BIN/diz/HANG.ZIP").c_str());
  ::unlink(b.Path("BIN/act/HANG.ZIP").c_str());
  b.AddUpload("NEW.ZIP", "PK new");
  b.WriteUploadList({{"NEW.ZIP", "100"}});
  RunSpec next;
  next.args = b.Options("Jane Next", false);
  next.input = "Typed by the caller\r\r\r";
  const RunResult again = RunVortanex(next);

  EXPECT_TRUE(again.exited && again.exitCode == 0) << again.err;
  EXPECT_EQ(ReadFile(b.FilesListPath()),
            Entry("HANG.ZIP", {""}, "+Uploaded by: John Doe") +
                Entry("NEW.ZIP", {"Typed by the caller"}, "+Uploaded by: Jane Next"))
      << "no entry carries the killed run's FILE_ID.DIZ";
  EXPECT_EQ(Entries(b.Path("WORK")), std::vector<std::string>()) << "the leftover is removed";
}

// A directory or program the run reads that lies inside WorkDirectory (the INI's settings of
// every kind) would be hidden by the private view: the work directory then stays shared, and
// stderr says which setting holds it. One row per setting, and one with none inside.
TEST(PrivateWork, ASettingInsideTheWorkDirectoryKeepsItShared) {
  struct Row {
    const char* key;    // the setting moved into C:\WORK\, or "" for none
    const char* value;  // its value there
  };
  const Row rows[] = {
      {"", ""},
      {"SystemDirectory", "C:\\WORK\\PB\\"},
      {"THDDirectory", "C:\\WORK\\THD\\"},
      {"SkullchkDirectory", "C:\\WORK\\SKULL\\"},
      {"ARJDirectory", "C:\\WORK\\ARJ.EXE"},
      {"PKUNZIPDirectory", "C:\\WORK\\PKUNZIP.EXE"},
      {"RARDirectory", "C:\\WORK\\RAR.EXE"},
      {"LHADirectory", "C:\\WORK\\LHA.EXE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(*row.key ? row.key : "none inside");
    Board b;
    b.WriteIni(*row.key ? Board::With(Board::GoodIni(), row.key, row.value) : Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    RunSpec spec;
    spec.args = b.Options("John Doe", false);
    spec.input = "\r\r\r\r";
    const RunResult r = RunVortanex(spec);
    const std::string note = std::string("vortanex: the work directory C:\\WORK\\ holds ") +
                             row.value + ": it stays shared by every run on the board\n";
    EXPECT_EQ(Count(r.err, note), *row.key ? 1 : 0) << r.err;
    EXPECT_EQ(Count(r.err, "the work directory"), *row.key ? 1 : 0) << r.err;
    EXPECT_EQ(Entries(b.Path("WORK")), std::vector<std::string>()) << "no run left anything";
  }
}

}  // namespace
}  // namespace e2e
