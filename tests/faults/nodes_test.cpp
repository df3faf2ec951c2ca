// tests/faults/nodes_test.cpp - several vortanex runs at once over one board and one files list.
//
// Two nodes write long entries into one files list at the same time; two runs started at
// once over one upload list. What is left on disk is checked byte for byte: every entry
// whole, contiguous and its own, every upload listed exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/faults/batch_support.h"

namespace e2e {
namespace {

int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

using Wanted = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Five uploads of one node in one round, each with a long description (imported or typed).
std::vector<Upload> NodeUploads(int round, int node) {
  const std::string tag = "R" + std::to_string(round) + "N" + std::to_string(node);
  std::vector<Upload> uploads = FiveUploads(tag);
  for (Upload& u : uploads) {
    if (u.diz.empty()) continue;
    for (int line = 1; line <= 150; ++line)
      u.diz += "Node " + std::to_string(node) + " round " + std::to_string(round) + " " + u.name +
               " line " + std::to_string(line) + " of its own long description\r\n";
  }
  return uploads;
}

// The INI of one node: the board's settings, its own system and work directory (and so its
// own upload list and journal), the one upload area and files list of the board.
void WriteNodeIni(const Board& b, int node) {
  const std::string n = std::to_string(node);
  IniKeys keys = Board::With(Board::GoodIni(), "SystemDirectory", "C:\\PB\\NODE" + n + "\\");
  keys = Board::With(keys, "WorkDirectory", "C:\\WORK" + n + "\\");
  std::string text;
  for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  b.Write("PB/PEX" + n + "/VORTANEX.INI", text);
  MakeDirs(b.Path("WORK" + n));
  b.Write("PB/NODE" + n + "/PROBOARD.LOG", "");
}

RunSpec NodeRun(const Board& b, int node, const std::vector<Upload>& uploads) {
  RunSpec spec;
  spec.args = b.Options("Caller " + std::to_string(node), false);
  for (std::size_t i = 0; i + 1 < spec.args.size(); ++i) {
    if (spec.args[i] == "--pex")
      spec.args[i + 1] = "C:\\PB\\PEX" + std::to_string(node) + "\\VORTANEX.PEX";
    if (spec.args[i] == "--log")
      spec.args[i + 1] = b.Path("PB/NODE" + std::to_string(node) + "/PROBOARD.LOG");
  }
  spec.input = TypedKeys(uploads);
  return spec;
}

TEST(Nodes, TwoNodesOneFilesList_EveryEntryWholeAndItsOwn) {
  const int rounds = EnvCount("VORTANEX_NODE_ROUNDS", 12);
  Board b;
  for (int node = 1; node <= 2; ++node) WriteNodeIni(b, node);
  Wanted wanted;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Upload> batches[2] = {NodeUploads(round, 1), NodeUploads(round, 2)};
    RunSpec specs[2];
    for (int node = 1; node <= 2; ++node) {
      const std::vector<Upload>& uploads = batches[node - 1];
      PrepareBatch(b, uploads, "PB/NODE" + std::to_string(node) + "/VORTANEX.LOG");
      specs[node - 1] = NodeRun(b, node, uploads);
      for (const Upload& u : uploads)
        wanted.push_back({u.name, {FullEntry(u, "Caller " + std::to_string(node))}});
    }
    RunResult results[2];
    std::thread second([&] { results[1] = RunVortanex(specs[1]); });
    results[0] = RunVortanex(specs[0]);
    second.join();
    for (const RunResult& r : results) ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    const std::string list = ReadFile(b.FilesListPath());
    bytes = list.size();
    ASSERT_EQ(CheckEntries(list, "", wanted), "");
  }
  std::printf(
      "[ figures  ] two nodes, one files list: %d rounds, %zu entries (%zu bytes), every "
      "one whole, contiguous and its own\n",
      rounds, wanted.size(), bytes);
}

TEST(Nodes, OneUploadListTwoRunsAtOnce_EachUploadListedOnce) {
  const int rounds = EnvCount("VORTANEX_NODE_ROUNDS", 12) * 2;
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  Wanted wanted;
  int processedBy[2] = {0, 0};
  std::size_t before = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<Upload> uploads = FiveUploads("O" + std::to_string(round));
    PrepareBatch(b, uploads);
    RunSpec specs[2];
    for (int run = 0; run < 2; ++run) {
      specs[run].args = b.Options("Caller " + std::to_string(run + 1), false);
      specs[run].input = TypedKeys(uploads);
    }
    RunResult results[2];
    std::thread second([&] { results[1] = RunVortanex(specs[1]); });
    results[0] = RunVortanex(specs[0]);
    second.join();
    for (const RunResult& r : results) ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG")) << results[0].err << results[1].err;
    const std::string list = ReadFile(b.FilesListPath());
    // Whichever run claimed the list wrote all five entries, under its own caller's name.
    const std::string added = list.substr(std::min(before, list.size()));
    const bool byFirst = added.find("Uploaded by: Caller 1") != std::string::npos;
    const bool bySecond = added.find("Uploaded by: Caller 2") != std::string::npos;
    EXPECT_NE(byFirst, bySecond) << "one run processed the list";
    const int by = byFirst ? 0 : 1;
    for (const Upload& u : uploads)
      wanted.push_back({u.name, {FullEntry(u, "Caller " + std::to_string(by + 1))}});
    ASSERT_EQ(CheckEntries(list, "", wanted), "");
    before = list.size();
    ++processedBy[by];
  }
  std::printf(
      "[ figures  ] one upload list, two runs at once: %d rounds, %zu entries, each "
      "upload listed once (claimed by the first run %d times, by the second %d times)\n",
      rounds, wanted.size(), processedBy[0], processedBy[1]);
}

}  // namespace
}  // namespace e2e
