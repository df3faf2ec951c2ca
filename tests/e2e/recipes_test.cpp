// tests/e2e/recipes_test.cpp - the command line of each board recipe (docs/recipes/*.md), run
// with its specifiers filled the way that board fills them, and the exit status the board acts
// on: a good upload passes, a duplicate and a failed scan fail.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// The command line of a recipe: its ```vortanex-command block.
std::string RecipeCommand(const std::string& recipe) {
  const std::string page = ReadFile(std::string(VORTANEX_SOURCE_DIR) + "/docs/recipes/" + recipe);
  const std::string fence = "```vortanex-command\n";
  const std::size_t start = page.find(fence);
  if (start == std::string::npos) return {};
  const std::size_t end = page.find("\n```", start + fence.size());
  return page.substr(start + fence.size(), end - start - fence.size());
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

class Recipes : public ::testing::Test {
 protected:
  void SetUp() override {
    IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
    ini = Board::With(ini, "UseTHDPRO", "1");
    ini = Board::With(ini, "ShowResult", "0");
    board.WriteIni(ini);
    board.Write("PB/PROBOARD.LOG", "! 01-Jan-95 12:00:00 DUPE OLD.ZIP is already online\r\n");
    board.Write("BIN/exit/BAD.ZIP", "1\n");  // the stand-in scanner finds a virus
    board.SetDiz("GOOD.ZIP", "A good upload\r\n");
    board.SetDiz("MORE.ZIP", "Another one\r\n");
    uploads = board.Container() + "/bbs/files/uploads";  // the board's own area: on no drive
    for (const char* name : {"GOOD.ZIP", "MORE.ZIP", "OLD.ZIP", "BAD.ZIP"})
      WriteFile(uploads + "/" + name, std::string("PK ") + name);
  }

  // The recipe's words with this machine's binary and VORTANEX directory.
  std::vector<std::string> Template(const std::string& recipe) {
    std::string command = RecipeCommand(recipe);
    ReplaceAll(command, "/srv/vortanex", board.Root());
    std::vector<std::string> words = Words(command);
    if (!words.empty() && words[0] == "/usr/bin/vortanex") words[0] = VortanexBinary();
    return words;
  }

  // A board that substitutes into the text and splits it at blanks (Synchronet, Mystic, WWIV).
  RunResult RunFilled(const std::string& recipe,
                      const std::vector<std::pair<std::string, std::string>>& specifiers,
                      std::vector<std::string> environment = {}) {
    std::string text;
    for (const std::string& word : Template(recipe)) text += (text.empty() ? "" : " ") + word;
    for (const auto& [specifier, value] : specifiers) ReplaceAll(text, specifier, value);
    return RunWords(Words(text), std::move(environment));
  }

  RunResult RunWords(std::vector<std::string> words, std::vector<std::string> environment = {}) {
    RunSpec spec;
    if (words.empty()) return {};
    spec.program = words[0];
    spec.args.assign(words.begin() + 1, words.end());
    spec.extraEnv = std::move(environment);
    return RunVortanex(spec);
  }

  Board board;
  std::string uploads;
};

struct Case {
  const char* upload;
  int status;  // what the board acts on
};
const Case kCases[] = {{"GOOD.ZIP", 0}, {"OLD.ZIP", 1}, {"BAD.ZIP", 1}};

// Synchronet: %1 the user's number, %n the node directory, %f the upload's full path, the
// data directory in SBBSDATA; 0 passes, anything else rejects it. The caller is the record's.
TEST_F(Recipes, Synchronet_TestableFileExitStatus) {
  const std::string command = RecipeCommand("synchronet.md");
  for (const char* specifier : {"%1", "%n", "%f"})
    ASSERT_NE(command.find(specifier), std::string::npos) << specifier;
  const std::string data = board.Container() + "/sbbs/data/";
  const std::string node = board.Container() + "/sbbs/node1/";
  std::string record = "1\tSysop\tThe Sysop";
  record.resize(999, '\t');
  std::string second = "2\tCash Flow\tJane Roe";
  second.resize(999, '\t');
  WriteFile(data + "user/user.tab", record + "\n" + second + "\n");
  MakeDirs(node);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.upload);
    WriteFile(node + "sbbsfile.des", "");
    WriteFile(node + "sbbsfile.nam", c.upload);
    RunResult r =
        RunFilled("synchronet.md", {{"%1", "2"}, {"%n", node}, {"%f", uploads + "/" + c.upload}},
                  {"SBBSDATA=" + data});
    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, c.status) << Describe(r);
    EXPECT_EQ(r.out, "") << "nothing on a tester's stdout";
    EXPECT_EQ(r.err.find("hung up"), std::string::npos) << r.err;
    EXPECT_FALSE(board.Exists("PB/VORTANEX.LOG")) << "each test leaves no list behind";
    EXPECT_EQ(ReadFile(node + "sbbsfile.des"), c.status == 0 ? "A good upload" : "");
  }
  EXPECT_NE(
      ReadFile(uploads + "/FILES.BBS").find("GOOD.ZIP A good upload\r\n+Uploaded by: Cash Flow"),
      std::string::npos)
      << "the caller's alias, from the user record";
}

// Mystic: %3 is the upload; its exit code against Pass Level 0.
TEST_F(Recipes, Mystic_ExitCodeAgainstPassLevel) {
  const int passLevel = 0;
  ASSERT_NE(RecipeCommand("mystic.md").find("%3"), std::string::npos);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.upload);
    RunResult r = RunFilled("mystic.md", {{"%3", uploads + "/" + c.upload}});
    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode == passLevel, c.status == 0) << Describe(r);
  }
}

// WWIV 5: %1 the directory (with or without its closing slash), %2 the name.
TEST_F(Recipes, Wwiv_UploadCmdDirectoryAndName) {
  ASSERT_NE(RecipeCommand("wwiv.md").find("%1"), std::string::npos);
  for (const std::string& directory : {uploads, uploads + "/"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(directory + " " + c.upload);
      ::unlink((uploads + "/FILES.BBS").c_str());
      RunResult r = RunFilled("wwiv.md", {{"%1", directory}, {"%2", c.upload}});
      ASSERT_TRUE(r.exited) << Describe(r);
      EXPECT_EQ(r.exitCode, c.status) << Describe(r);
    }
  }
}

// ENiGMA½: the module passes the user name and every path of the batch as one argument each.
TEST_F(Recipes, Enigma_UploadEventBatch) {
  struct Batch {
    const char* name;
    std::vector<std::string> files;
    int status;
    std::vector<std::string> outcomes;
  };
  const Batch batches[] = {
      {"two good uploads", {"GOOD.ZIP", "MORE.ZIP"}, 0, {"listed", "listed"}},
      {"a duplicate and a failed scan",
       {"GOOD.ZIP", "OLD.ZIP", "BAD.ZIP"},
       1,
       {"listed", "duplicate", "failed-scan"}},
  };
  for (const Batch& batch : batches) {
    SCOPED_TRACE(batch.name);
    std::vector<std::string> words;
    for (const std::string& word : Template("enigma.md")) {
      if (word == "{paths}") {
        for (const std::string& file : batch.files) words.push_back(uploads + "/" + file);
      } else if (word == "{username}") {
        words.push_back("Jane Doe");  // a blank in it stays one argument
      } else if (word == "{report}") {
        words.push_back(board.Root() + "/report.jsonl");
      } else {
        words.push_back(word);
      }
    }
    RunResult r = RunWords(words);
    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(r.exitCode, batch.status) << Describe(r);
    const std::vector<std::string> report = TraceLines(ReadFile(board.Root() + "/report.jsonl"));
    ASSERT_EQ(report.size(), batch.outcomes.size());
    for (std::size_t i = 0; i < report.size(); ++i) {
      EXPECT_NE(report[i].find("\"name\":\"" + batch.files[i] + "\""), std::string::npos)
          << report[i];
      EXPECT_NE(report[i].find("\"outcome\":\"" + batch.outcomes[i] + "\""), std::string::npos)
          << report[i];
    }
  }
  EXPECT_NE(ReadFile(uploads + "/FILES.BBS").find("+Uploaded by: Jane Doe"), std::string::npos);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Every option of the command line stands in --help and in the manual page, and so do the
// exit statuses.
TEST(ManualPage, ListsEveryOptionAndExitStatus) {
  RunSpec help;
  help.args = {"--help"};
  RunResult h = RunVortanex(help);
  ASSERT_TRUE(h.exited && h.exitCode == 0) << h.err;
  const std::string man = ReadFile(std::string(VORTANEX_SOURCE_DIR) + "/docs/vortanex.1");
  ASSERT_FALSE(man.empty());
  for (const char* option :
       {"drive",           "pex",         "log",       "report",        "user",     "speed",
        "time-left",       "time-online", "dropfile",  "uploader-name", "charset",  "multitasker",
        "program-timeout", "trace",       "tools",     "check",         "recover",  "help",
        "version",         "offline",     "sbbs-user", "sbbs-data",     "sbbs-node"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(h.out.find(std::string("--") + option), std::string::npos);
    std::string roff = "\\-\\-";
    for (char c : std::string(option)) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(roff), std::string::npos) << roff;
  }
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n"})
    EXPECT_NE(man.find(status), std::string::npos) << status;
}

}  // namespace
}  // namespace e2e
