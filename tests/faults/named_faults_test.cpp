// tests/faults/named_faults_test.cpp - every fault named as what it is: stderr, the report and the
// exit status say which file had no room, and a fault of the host is never the upload's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/faults/batch_support.h"

namespace e2e {
namespace {

const char kCaller[] = "First Caller";
const std::string kOld = "OLD.ZIP An entry from before\r\n+Uploaded by: Sysop\r\n";

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.find(part) != std::string::npos) found.push_back(line);
    at = end + 1;
  }
  return found;
}

// The system directory gives no room for the journal at one record after another (the disk
// of SystemDirectory full while the batch runs): the entry that record belonged to is missing,
// and its stderr line and report reason name the journal, never the files list, as the file
// that had no room. The files list is the old content plus whole entries.
TEST(NamedFaults, FullSystemDirectory_NamesTheJournalNotTheFilesList) {
  const std::vector<Upload> uploads = FiveUploads("S");
  int named = 0;
  for (int n = 1; n <= 60 && named < 3; ++n) {
    SCOPED_TRACE("journal record " + std::to_string(n));
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    b.Write("FILES/UPLOADS/FILES.BBS", kOld);
    PrepareBatch(b, uploads);
    RunSpec spec;
    spec.args = b.Options(kCaller, false);
    spec.args.insert(spec.args.end(), {"--report", b.Container() + "/report.jsonl"});
    spec.input = TypedKeys(uploads);
    spec.extraEnv = {"VORTANEX_FAULTS_FOR_TEST=journal=ENOSPC@" + std::to_string(n)};

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited) << Describe(r);
    std::vector<std::string> missing;
    std::vector<std::pair<std::string, std::vector<std::string>>> wanted;
    for (const Upload& u : uploads) wanted.push_back({u.name, {FullEntry(u, kCaller)}});
    if (!b.Exists("PB/VORTANEX.LOG")) {
      EXPECT_EQ(CheckEntries(ReadFile(b.FilesListPath()), kOld, wanted, &missing), "");
    }
    for (const std::string& line : LinesWith(r.err, "is missing from")) {
      ++named;
      EXPECT_NE(line.find("the journal "), std::string::npos) << line;
      EXPECT_NE(line.find("No space left on device"), std::string::npos) << line;
      EXPECT_EQ(line.find("while it was written"), std::string::npos)
          << "the files list is not the file that had no room: " << line;
    }
    for (const std::string& line :
         LinesWith(ReadFile(b.Container() + "/report.jsonl"), "\"not-listed\"")) {
      EXPECT_NE(line.find("\"reason\":\""), std::string::npos) << line;
      EXPECT_NE(line.find("the journal "), std::string::npos) << line;
    }
  }
  EXPECT_GE(named, 3) << "some journal record of an entry's pieces was hit";
}

}  // namespace
}  // namespace e2e
