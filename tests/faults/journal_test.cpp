// tests/faults/journal_test.cpp - no kill, full disk or failed write loses a batch or half an
// entry.
//
// Every case runs the built vortanex over a temporary board and checks what is left on disk
// byte for byte: the files list is its old content plus whole entries only, each upload's
// entry at most (after a kill and the next run: exactly) once, and every missing entry is
// named in the log or on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/faults/batch_support.h"

namespace e2e {
namespace {

const char kFirst[] = "First Caller";
const char kSecond[] = "Second Caller";
const std::string kOld = "OLD.ZIP An entry from before\r\n+Uploaded by: Sysop\r\n";

using Wanted = std::vector<std::pair<std::string, std::vector<std::string>>>;

Wanted WholeEntries(const std::vector<Upload>& uploads, const std::string& caller) {
  Wanted wanted;
  for (const Upload& u : uploads) wanted.push_back({u.name, {FullEntry(u, caller)}});
  return wanted;
}

// A board with the five uploads of kFirst and an old files list.
void PrepareBoard(Board& b, const std::vector<Upload>& uploads) {
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.Write("FILES/UPLOADS/FILES.BBS", kOld);
  PrepareBatch(b, uploads);
}

bool Names(const std::string& text, const std::string& name) {
  return text.find(name) != std::string::npos;
}

// Each missing entry is named: the plug-in's log line or the host's stderr line.
std::string UnnamedMissing(const std::vector<std::string>& missing, const Board& b,
                           const RunResult& r) {
  const std::string log = ReadFile(b.LogPath());
  std::string unnamed;
  for (const std::string& name : missing) {
    const bool logged = Names(log, "Entry for " + name + " is incomplete");
    const bool told = Names(r.err, "entry for " + name + " is missing");
    if (!logged && !told) unnamed += name + " ";
  }
  return unnamed;
}

bool JournalLeft(const Board& b) {
  return PathExists(b.Path("PB/.vortanex-journal"));
}

// ---------------------------------------------------------------- injected write failures

// A failure at each place of the commit: the entry it hits is missing, the list is the old
// content plus the other entries, whole, and the run goes on to its end.
TEST(Journal, InjectedFailures_ListIsOldContentPlusWholeEntries) {
  struct Row {
    const char* name;
    const char* faults;        // VORTANEX_FAULTS_FOR_TEST
    std::vector<int> missing;  // the uploads (0-based) whose entries are missing
  };
  const Row rows[] = {
      {"every reservation fails (disk full)", "reserve=ENOSPC", {0, 1, 2, 3, 4}},
      {"the file-size limit at every reservation", "reserve=EFBIG", {0, 1, 2, 3, 4}},
      {"the second commit's write fails", "write=EIO@2", {1}},
      {"the first commit's write finds the disk full", "write=ENOSPC@1", {0}},
      {"the third commit's sync fails", "fsync=EIO@3", {2}},
      {"every sync fails", "fsync=EIO", {0, 1, 2, 3, 4}},
  };
  const std::vector<Upload> uploads = FiveUploads("W");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    PrepareBoard(b, uploads);
    RunSpec spec;
    spec.args = b.Options(kFirst);
    spec.input = TypedKeys(uploads);
    spec.extraEnv = {std::string("VORTANEX_FAULTS_FOR_TEST=") + row.faults};

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited && r.exitCode == 1) << "an upload not listed: " << Describe(r);
    std::string expected = kOld;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
      if (std::find(row.missing.begin(), row.missing.end(), static_cast<int>(i)) ==
          row.missing.end())
        expected += FullEntry(uploads[i], kFirst);
    }
    EXPECT_EQ(ReadFile(b.FilesListPath()), expected);
    std::vector<std::string> missingNames;
    for (int i : row.missing) missingNames.push_back(uploads[static_cast<std::size_t>(i)].name);
    EXPECT_EQ(UnnamedMissing(missingNames, b, r), "") << r.err;
    std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), ClosingLines());
    EXPECT_FALSE(JournalLeft(b)) << "the journal goes with the run's normal end";
    EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
  }
}

// The journal is written before the files list changes: a failure of each journal write in
// turn leaves the list as the old content plus whole entries; the entry whose journal
// record failed is not in it. A failure while the list is claimed leaves the list in place,
// not processed.
TEST(Journal, JournalWriteFailureAtEachStep_ListNeverChangesAhead) {
  const std::vector<Upload> uploads = FiveUploads("J");
  int claimRefused = 0;
  int entriesMissing = 0;
  int cleanRuns = 0;
  for (int n = 1; n <= 120; ++n) {
    SCOPED_TRACE("journal call " + std::to_string(n));
    Board b;
    PrepareBoard(b, uploads);
    const std::string list = b.Read("PB/VORTANEX.LOG");
    RunSpec spec;
    spec.args = b.Options(kFirst, false);
    spec.input = TypedKeys(uploads);
    spec.extraEnv = {"VORTANEX_FAULTS_FOR_TEST=journal=EIO@" + std::to_string(n)};

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_FALSE(JournalLeft(b));
    if (b.Exists("PB/VORTANEX.LOG")) {  // the claim needed the journal
      ++claimRefused;
      EXPECT_EQ(r.exitCode, 3) << "the board could not use its list: " << Describe(r);
      EXPECT_EQ(b.Read("PB/VORTANEX.LOG"), list) << "the list stays as it was";
      EXPECT_EQ(ReadFile(b.FilesListPath()), kOld);
      EXPECT_TRUE(Names(r.err, "is not processed")) << r.err;
      EXPECT_TRUE(Names(ReadFile(b.LogPath()), "cannot be opened, no uploads processed."));
      continue;
    }
    std::vector<std::string> missing;
    EXPECT_EQ(
        CheckEntries(ReadFile(b.FilesListPath()), kOld, WholeEntries(uploads, kFirst), &missing),
        "");
    EXPECT_EQ(UnnamedMissing(missing, b, r), "") << r.err;
    EXPECT_EQ(r.exitCode, missing.empty() ? 0 : 1) << Describe(r);
    entriesMissing += static_cast<int>(missing.size());
    if (missing.empty()) ++cleanRuns;
    if (cleanRuns >= 3) break;  // past the run's last journal record
  }
  EXPECT_GT(claimRefused, 0);
  EXPECT_GE(entriesMissing, 5) << "a failed journal record kept each entry out at least once";
  EXPECT_EQ(cleanRuns, 3) << "the loop reached the end of the run's journal writes";
  std::printf(
      "[ figures  ] journal failures injected one at a time: %d claims refused, "
      "%d entries kept out\n",
      claimRefused, entriesMissing);
}

// ---------------------------------------------------------------- full disk, size limit

// Writes to path until the file system is full.
void FillUp(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

// The files list on a small tmpfs that fills up during the batch.
TEST(Journal, FullFileSystem_OldContentPlusWholeEntries) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::vector<Upload> uploads = FiveUploads("T");
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  const std::string area = b.Path("FILES/UPLOADS");
  if (::mount("tmpfs", area.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
  // About 600 bytes of room are left in the list's last page once the rest is filled: the
  // short entries fit, the long one does not.
  std::string before;
  while (before.size() + kOld.size() < 3500) before += kOld;
  b.Write("FILES/UPLOADS/FILES.BBS", before);
  PrepareBatch(b, uploads);
  FillUp(area + "/FILLER");
  RunSpec spec;
  spec.args = b.Options(kFirst);
  spec.input = TypedKeys(uploads);

  RunResult r = RunVortanex(spec);

  const std::string list = ReadFile(b.FilesListPath());
  ::umount2(area.c_str(), MNT_DETACH);
  ASSERT_TRUE(r.exited && r.exitCode == 1) << "an upload not listed: " << Describe(r);
  std::vector<std::string> missing;
  EXPECT_EQ(CheckEntries(list, before, WholeEntries(uploads, kFirst), &missing), "");
  EXPECT_FALSE(missing.empty()) << "the file system was full before the batch's end";
  EXPECT_LT(missing.size(), uploads.size()) << "entries that fit are written";
  EXPECT_EQ(UnnamedMissing(missing, b, r), "") << r.err;
  EXPECT_FALSE(JournalLeft(b));
  std::printf("[ figures  ] files list on a full tmpfs: %zu of 5 entries written, missing:",
              5 - missing.size());
  for (const std::string& name : missing) std::printf(" %s", name.c_str());
  std::printf("\n");
}

// RLIMIT_FSIZE: a write beyond it is an error (EFBIG), never the end of the run by SIGXFSZ.
TEST(Journal, FileSizeLimit_WriteErrorNotTheEndOfTheRun) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
  const std::vector<Upload> uploads = FiveUploads("L");
  Board b;
  PrepareBoard(b, uploads);
  // The old list fills all but 400 bytes below the limit: the short entries fit, the long
  // one and then whatever no longer fits do not.
  const long limit = 256 * 1024;
  std::string before;
  while (before.size() + kOld.size() < static_cast<std::size_t>(limit - 400)) before += kOld;
  b.Write("FILES/UPLOADS/FILES.BBS", before);
  RunSpec spec;
  spec.program = "/usr/bin/prlimit";
  spec.args = {"--fsize=" + std::to_string(limit), VortanexBinary()};
  for (const std::string& option : b.Options(kFirst, false)) spec.args.push_back(option);
  spec.input = TypedKeys(uploads);

  RunResult r = RunVortanex(spec);

  ASSERT_TRUE(r.exited && r.exitCode == 1) << "an upload not listed: " << Describe(r);
  const std::string list = ReadFile(b.FilesListPath());
  EXPECT_LE(list.size(), static_cast<std::size_t>(limit));
  std::vector<std::string> missing;
  EXPECT_EQ(CheckEntries(list, before, WholeEntries(uploads, kFirst), &missing), "");
  EXPECT_FALSE(missing.empty());
  EXPECT_LT(missing.size(), uploads.size()) << "entries that fit are written";
  EXPECT_EQ(UnnamedMissing(missing, b, r), "") << r.err;
  std::vector<std::string> log = LogTexts(ReadFile(b.LogPath()));
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), ClosingLines());
  std::printf("[ figures  ] file-size limit %ld bytes: %zu of 5 entries written\n", limit,
              5 - missing.size());
}

// ---------------------------------------------------------------- the claim

// Makes a path unchangeable even for root: the immutable flag; for others the mode.
bool MakeUnchangeable(const std::string& path, bool directory) {
  if (::geteuid() != 0) return ::chmod(path.c_str(), directory ? 0555 : 0444) == 0;
  return std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
}

// A list that cannot be claimed is not processed, on this run or the next: the uploads stay.
TEST(Journal, UnclaimableUploadList_NotProcessedAndKept) {
  struct Row {
    const char* name;
    const char* path;  // what is made unchangeable
    bool directory;
  };
  const Row rows[] = {
      {"read-only system directory", "PB", true},
      {"immutable upload list", "PB/VORTANEX.LOG", false},
  };
  const std::vector<Upload> uploads = FiveUploads("R");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    PrepareBoard(b, uploads);
    const std::string list = b.Read("PB/VORTANEX.LOG");
    if (!MakeUnchangeable(b.Path(row.path), row.directory)) {
      ADD_FAILURE() << "cannot make " << row.path << " unchangeable here";
      continue;
    }
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      RunSpec spec;
      spec.args = b.Options(kFirst, false);
      spec.input = TypedKeys(uploads);

      RunResult r = RunVortanex(spec);

      ASSERT_TRUE(r.exited && r.exitCode == 3)
          << "the board could not use its list: " << Describe(r);
      EXPECT_EQ(b.Read("PB/VORTANEX.LOG"), list);
      EXPECT_EQ(ReadFile(b.FilesListPath()), kOld) << "nothing processed";
      EXPECT_TRUE(Names(r.err, "is not processed")) << r.err;
      EXPECT_TRUE(Names(ReadFile(b.LogPath()), "cannot be opened, no uploads processed."));
    }
    std::system(("chattr -i '" + b.Path(row.path) + "' 2>/dev/null").c_str());
  }
}

// ---------------------------------------------------------------- kills

std::size_t ReadFileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// Waits (bounded) until the run has claimed its list: the list is gone from its place.
void WaitForClaim(const Board& b, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (b.Exists("PB/VORTANEX.LOG") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

struct KillFigures {
  int kills = 0;
  int afterTheEnd = 0;    // the run had ended before the kill
  int journalsLeft = 0;   // a journal waited after the kill
  int entriesBefore = 0;  // entries whole in the list right after the kills
  int halfEntries = 0;    // kills that left part of an entry in the list
  int typedEmptied = 0;   // typed entries finished offline (empty description)
  int secondKills = 0;    // the finishing run killed as well
};

// A tree listing without the host's log (every run adds its opening lines).
std::string WithoutLog(const std::string& listing) {
  const std::size_t at = listing.find("PB/PROBOARD.LOG ");
  if (at == std::string::npos) return listing;
  return listing.substr(0, at) + listing.substr(listing.find('\n', at) + 1);
}

// SIGKILL at a random moment of a batch of five; then another caller's run (with a batch of
// its own) finishes the cut batch first; a third run changes nothing.
void KillRound(std::mt19937& random, std::chrono::microseconds span, KillFigures& figures) {
  const std::vector<Upload> uploads = FiveUploads("K");
  const std::vector<Upload> second = {{"S2.TXT", "", "The second caller's upload"}};
  Board b;
  PrepareBoard(b, uploads);
  RunSpec first;
  first.args = b.Options(kFirst, false);
  first.input = TypedKeys(uploads);
  const auto delay = std::chrono::microseconds(
      std::uniform_int_distribution<long>(0, static_cast<long>(span.count()))(random));
  first.during = [&](Running& running) {
    WaitForClaim(b, std::chrono::seconds(5));
    std::this_thread::sleep_for(delay);
    ::kill(running.pid, SIGKILL);
  };
  RunResult killed = RunVortanex(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a program it ran ends
  ++figures.kills;
  if (killed.exited) ++figures.afterTheEnd;
  if (JournalLeft(b)) ++figures.journalsLeft;
  const std::vector<std::string> cut =
      SplitEntries(ReadFile(b.FilesListPath()).substr(kOld.size()));
  for (const std::string& entry : cut) {
    bool whole = false;
    for (const Upload& u : uploads) whole = whole || entry == FullEntry(u, kFirst);
    if (whole)
      ++figures.entriesBefore;
    else
      ++figures.halfEntries;
  }

  PrepareBatch(b, second);
  RunSpec next;
  next.args = b.Options(kSecond, false);
  next.input = TypedKeys(second);
  // One round in three the run that finishes the batch is killed too, at a random moment of
  // its own: a third caller's run then finishes both.
  const bool killAgain = std::uniform_int_distribution<int>(0, 2)(random) == 0;
  const auto again = std::chrono::microseconds(
      std::uniform_int_distribution<long>(0, static_cast<long>(span.count()) * 2)(random));
  if (killAgain) {
    next.during = [&](Running& running) {
      std::this_thread::sleep_for(again);
      ::kill(running.pid, SIGKILL);
    };
  }
  RunResult r = RunVortanex(next);
  std::string caller2 = kSecond;
  if (killAgain) {
    ++figures.secondKills;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A batch whose list was not claimed yet is the next caller's.
    if (b.Exists("PB/VORTANEX.LOG")) caller2 = "Finishing Caller";
    RunSpec finish;
    finish.args = b.Options("Finishing Caller", false);
    finish.input = TypedKeys(second);
    r = RunVortanex(finish);
  }
  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);

  Wanted wanted;
  for (const Upload& u : uploads) {
    wanted.push_back({u.name, {FullEntry(u, kFirst), OfflineEntry(u, kFirst)}});
  }
  wanted.push_back(
      {second[0].name, {FullEntry(second[0], caller2), OfflineEntry(second[0], caller2)}});
  const std::string list = ReadFile(b.FilesListPath());
  ASSERT_EQ(CheckEntries(list, kOld, wanted), "")
      << "delays " << delay.count() << " and " << (killAgain ? again.count() : -1) << " us\n"
      << r.err << "\nlist:\n"
      << TraceEscape(list);
  for (const Upload& u : uploads) {
    if (u.diz.empty() && Names(list, OfflineEntry(u, kFirst))) ++figures.typedEmptied;
  }
  EXPECT_FALSE(JournalLeft(b));
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));

  const std::string board = WithoutLog(TreeListing(b.Root()));
  RunSpec third;
  third.args = b.Options("Third Caller", false);
  RunResult after = RunVortanex(third);
  ASSERT_TRUE(after.exited && after.exitCode == 0) << Describe(after);
  EXPECT_EQ(ReadFile(b.FilesListPath()), list) << "a run after that changes nothing";
  EXPECT_EQ(WithoutLog(TreeListing(b.Root())), board);
}

TEST(Journal, KillAtRandomMoments_NextRunFinishesTheBatch) {
  const int rounds = EnvCount("VORTANEX_KILL_ROUNDS", 40);
  // How long an uninterrupted batch runs after its claim: the kills spread over it.
  const std::vector<Upload> uploads = FiveUploads("K");
  Board b;
  PrepareBoard(b, uploads);
  std::string all;
  for (const Upload& u : uploads) all += FullEntry(u, kFirst);
  RunResult whole;
  double fastest = 1e9;
  for (int probe = 0; probe < 3; ++probe) {  // the first run finds cold caches
    PrepareBatch(b, uploads);
    b.Write("FILES/UPLOADS/FILES.BBS", kOld);
    RunSpec spec;
    spec.args = b.Options(kFirst, false);
    spec.input = TypedKeys(uploads);
    whole = RunVortanex(spec);
    ASSERT_TRUE(whole.exited && whole.exitCode == 0) << Describe(whole);
    ASSERT_EQ(ReadFile(b.FilesListPath()).substr(kOld.size()), all);
    fastest = std::min(fastest, whole.seconds);
  }
  // The kills wait for the claim, and the measured time holds the start, the exit and the
  // driver's polling: the moments of a kill spread over the part between.
  const auto span = std::chrono::microseconds(static_cast<long>(fastest * 0.6e6));
  whole.seconds = fastest;

  std::mt19937 random(static_cast<unsigned>(EnvCount("VORTANEX_KILL_SEED", 20261222)));
  KillFigures figures;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KillRound(random, span, figures);
    if (HasFatalFailure()) return;
  }
  std::printf(
      "[ figures  ] %d kills over a %.0f ms batch: %d after the run's end, %d journals "
      "left, %d whole and %d partial entries in the list at the kill, %d typed entries "
      "finished offline, %d finishing runs killed too; every upload listed once "
      "afterwards\n",
      figures.kills, whole.seconds * 1000, figures.afterTheEnd, figures.journalsLeft,
      figures.entriesBefore, figures.halfEntries, figures.typedEmptied, figures.secondKills);
}

// ---------------------------------------------------------------- a commit cut short

// A journal as a killed run leaves it: the entry's commit started at offset S (the old
// list's size). Whatever the kill or a power cut left in the list (a part of the entry, NULs
// in its place) and whatever another node wrote since, the recovery leaves the entry whole
// once, never glued after bytes that are not it, and every other byte as it was.
TEST(Journal, CommitCutShort_EntryWholeOnceOthersKept) {
  const std::string mine = "P.TXT Pending entry\r\n+Uploaded by: First Caller\r\n";
  const std::string other = "N2.ZIP Another node's entry\r\n+Uploaded by: Someone Else\r\n";
  const std::string part = mine.substr(0, 11);
  const std::string third = "N3.ZIP A third node's entry\r\n+Uploaded by: Third One\r\n";
  const std::string nuls(mine.size(), '\0');
  struct Row {
    const char* name;
    bool listThere;
    std::string after;   // the list's bytes after S when recovery starts
    std::string moved;   // a repair's record, when it had begun
    std::string result;  // the list's bytes after S afterwards
  };
  const Row rows[] = {
      {"written whole, not marked done", true, mine + other, "", mine + other},
      {"nothing written yet", true, "", "", mine},
      {"nothing written, another node's entry since", true, other, "", other + mine},
      {"cut inside the write", true, part, "", mine},
      {"cut inside the write, another node's entry since", true, part + other, "", other + mine},
      {"the list removed since", false, "", "", mine},
      {"repair begun, cut before its write", true, part + other, other, other + mine},
      {"repair written, not marked done", true, other + mine, other, other + mine},
      {"repair cut inside its write", true,
       (other + mine).substr(0, 20) + (part + other).substr(20), other, other + mine},
      {"repair cut inside its write, a third node's entry since", true,
       (other + mine).substr(0, 20) + (part + other).substr(20) + third, other,
       other + mine + third},
      {"repair cut after its write passed the old end, a third node's entry since", true,
       (other + mine).substr(0, part.size() + other.size() + 5) + third, other,
       other + mine + third},
      // A power cut: the size reached the disk, the data did not (NULs in the entry's place).
      {"NULs in the entry's place", true, nuls, "", mine},
      {"NULs in the entry's place, another node's entry since", true, nuls + other, "",
       mine + other},
      {"a part of the entry, then NULs", true, part + nuls.substr(part.size()), "", mine},
      {"fewer NULs than the entry at the list's end", true, nuls.substr(0, 10), "", mine},
      {"fewer NULs than the entry, another node's entry since", true, nuls.substr(0, 10) + other,
       "", other + mine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    if (row.listThere) b.Write("FILES/UPLOADS/FILES.BBS", kOld + row.after);
    std::string journal = JournalStart(b, kFirst);
    journal += JournalRecordText('L', 0, "1 Sysop C:\\FILES\\UPLOADS\\P.TXT 5\r\n");
    journal += JournalRecordText('B', 1, "C:\\FILES\\UPLOADS\\FILES.BBS");
    journal += JournalRecordText('W', 1, mine.substr(0, 20));
    journal += JournalRecordText('W', 1, mine.substr(20));
    journal +=
        JournalRecordText('S', 1, std::to_string(kOld.size()) + " " + std::to_string(mine.size()));
    if (!row.moved.empty())
      journal += JournalRecordText('K', 1, std::to_string(part.size()) + "\n" + row.moved);
    journal += "D 1 0";  // a record cut short by the kill: ignored
    b.Write("PB/.vortanex-journal/77-1-1.jnl", journal, 0600);
    RunSpec recover;
    recover.args = b.Options(kSecond, false);
    recover.args.push_back("--recover");

    RunResult r = RunVortanex(recover);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    const std::string expected = row.listThere ? kOld + row.result : row.result;
    EXPECT_EQ(TraceEscape(ReadFile(b.FilesListPath())), TraceEscape(expected));
    EXPECT_FALSE(JournalLeft(b)) << r.err;
    EXPECT_EQ(ReadFile(b.LogPath()), "") << "every upload had its entry: no run of the plug-in";
    EXPECT_NE(r.err.find("ends in a record lost to a kill or a power cut"), std::string::npos)
        << "the record cut short is reported: " << r.err;
  }
}

// A write cut by a kill ends at a page of the file; when the next node's entry begins with
// the bytes the cut entry would have gone on with, those bytes stay that node's.
TEST(Journal, CutAtAPage_TheNextNodesMatchingBytesStayItsOwn) {
  const std::string mine = "P.TXT Pending entry\r\n+Uploaded by: First Caller\r\n";
  const std::string part = mine.substr(0, 11);  // "P.TXT Pendi": it would go on with "ng"
  const std::string other = "ng.zip Another node's entry\r\n+Uploaded by: Someone Else\r\n";
  std::string before;
  while (before.size() + kOld.size() <= 4096 - part.size()) before += kOld;
  before += std::string(4096 - part.size() - before.size() - 2, 'x') + "\r\n";
  ASSERT_EQ((before.size() + part.size()) % 4096, 0u);
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.Write("FILES/UPLOADS/FILES.BBS", before + part + other);
  b.Write("PB/.vortanex-journal/76-1-1.jnl",
          JournalStart(b, kFirst) +
              JournalRecordText('L', 0, "1 Sysop C:\\FILES\\UPLOADS\\P.TXT 5\r\n") +
              JournalRecordText('B', 1, "C:\\FILES\\UPLOADS\\FILES.BBS") +
              JournalRecordText('W', 1, mine) +
              JournalRecordText('S', 1,
                                std::to_string(before.size()) + " " + std::to_string(mine.size())),
          0600);
  RunSpec recover;
  recover.args = b.Options(kSecond, false);
  recover.args.push_back("--recover");

  RunResult r = RunVortanex(recover);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(TraceEscape(ReadFile(b.FilesListPath()).substr(before.size())),
            TraceEscape(other + mine));
  EXPECT_EQ(ReadFile(b.FilesListPath()).substr(0, before.size()), before);
  EXPECT_FALSE(JournalLeft(b)) << r.err;
}

// A kill inside the commit of a big entry (8 MB, copied in pieces under the lock) leaves a
// part of it in the list: the next run makes it whole, once, and keeps the entry of the
// second caller after it.
TEST(Journal, KillInsideABigCommit_PartRemovedEntryWholeOnce) {
  const int rounds = EnvCount("VORTANEX_BIG_KILL_ROUNDS", 4);
  const std::size_t size = 8u << 20;
  const std::string line = "A line of the big description, forty-two ch.";
  const std::string action = LongDizAction(line, size);
  const std::string diz = LongDizBytes(line, size);
  const Upload big{"BIG.ZIP", diz, ""};
  const std::string bigEntry = ImportedEntry("BIG.ZIP", diz, UploaderLine(kFirst));
  int partial = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    b.Write("FILES/UPLOADS/FILES.BBS", kOld);
    b.AddUpload("BIG.ZIP", "PK big");
    b.SetAction("BIG.ZIP", action);
    b.Write("PB/VORTANEX.LOG", "1 Sysop C:\\FILES\\UPLOADS\\BIG.ZIP 100\r\n");
    RunSpec first;
    first.args = b.Options(kFirst, false);
    first.during = [&](Running& running) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (ReadFileSize(b.FilesListPath()) <= kOld.size() &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      ::kill(running.pid, SIGKILL);
    };
    RunResult killed = RunVortanex(first);
    ASSERT_EQ(killed.signal, SIGKILL) << Describe(killed);
    const std::size_t cut = ReadFileSize(b.FilesListPath());
    if (cut > kOld.size() && cut < kOld.size() + bigEntry.size()) ++partial;

    const std::vector<Upload> second = {{"S2.TXT", "", "The second caller's upload"}};
    PrepareBatch(b, second);
    RunSpec next;
    next.args = b.Options(kSecond, false);
    next.input = TypedKeys(second);
    RunResult r = RunVortanex(next);
    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    const std::string list = ReadFile(b.FilesListPath());
    EXPECT_TRUE(list == kOld + bigEntry + FullEntry(second[0], kSecond))
        << "cut at " << cut << " bytes; the list has " << list.size() << " bytes\n"
        << r.err;
    EXPECT_FALSE(JournalLeft(b));
  }
  EXPECT_GT(partial, 0) << "some kills fell inside the write";
  std::printf(
      "[ figures  ] %d kills inside an 8 MB entry's commit: %d left a part of it, made "
      "whole by the next run\n",
      rounds, partial);
}

// A run cut before its first entry: at the journal's creation, between the claim's rename
// and the list's record, after it. The batch is the original caller's, or there is none.
TEST(Journal, CutAroundTheClaim_BatchFinishedOrNoneThere) {
  struct Row {
    const char* name;
    bool listRecorded;  // the L record is in the journal
    bool listClaimed;   // the claimed list lies beside the journal
    bool processed;
  };
  const Row rows[] = {
      {"cut before the rename: no batch", false, false, false},
      {"cut after the rename, before the list's record", false, true, true},
      {"cut after the list's record", true, true, true},
      {"cut after the plug-in deleted the claimed list", true, false, true},
  };
  const std::string list =
      "1 Sysop C:\\FILES\\UPLOADS\\A.TXT 5\r\n"
      "1 Sysop C:\\FILES\\UPLOADS\\B.ZIP 9\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    b.Write("FILES/UPLOADS/FILES.BBS", kOld);
    b.AddUpload("A.TXT", "a");
    b.AddUpload("B.ZIP", "PK b");
    b.SetDiz("B.ZIP", "Bee\r\n");
    std::string journal = JournalStart(b, kFirst);
    if (row.listRecorded) journal += JournalRecordText('L', 0, list);
    b.Write("PB/.vortanex-journal/79-1-1.jnl", journal, 0600);
    if (row.listClaimed) b.Write("PB/.vortanex-journal/79-1-1.list", list, 0600);
    RunSpec next;
    next.args = b.Options(kSecond, false);

    RunResult r = RunVortanex(next);

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    const std::string expected = row.processed
                                     ? kOld + Entry("A.TXT", {""}, UploaderLine(kFirst)) +
                                           ImportedEntry("B.ZIP", "Bee\r\n", UploaderLine(kFirst))
                                     : kOld;
    EXPECT_EQ(ReadFile(b.FilesListPath()), expected) << r.err;
    EXPECT_FALSE(JournalLeft(b));
  }
}

// The scan converted GAMES.ARJ to GAMES.ZIP (and removed the original) before the kill: the
// recovery scans and describes the upload under its new name, it does not fail it.
TEST(Journal, ConvertedBeforeTheCut_DescribedUnderItsNewName) {
  Board b;
  IniKeys ini = Board::With(Board::GoodIni(), "Scan", "1");
  ini = Board::With(Board::With(ini, "UseTHDPRO", "1"), "ArchiveConversion", "1");
  b.WriteIni(ini);
  b.Write("PB/PROBOARD.LOG", "");
  // A scanner that fails an upload it cannot find.
  b.Write("BIN/THDPRO.EXE",
          "#!/bin/sh\nfor a in \"$@\"; do case $a in */UPLOADS/*) [ -f \"$a\" ] || exit 1;; "
          "esac; done\nexit 0\n",
          0755);
  b.AddUpload("GAMES.ZIP", "PK converted");
  b.AddUpload("NOTE.TXT", "a note");
  b.SetDiz("GAMES.ZIP", "Converted games\r\n");
  std::string journal = JournalStart(b, kFirst);
  journal += JournalRecordText('L', 0,
                               "1 Sysop C:\\FILES\\UPLOADS\\GAMES.ARJ 100\r\n"
                               "1 Sysop C:\\FILES\\UPLOADS\\NOTE.TXT 6\r\n");
  b.Write("PB/.vortanex-journal/78-1-1.jnl", journal, 0600);
  RunSpec recover;
  recover.args = b.Options(kSecond, false);
  recover.args.push_back("--recover");

  RunResult r = RunVortanex(recover);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(ReadFile(b.FilesListPath()),
            ImportedEntry("GAMES.ZIP", "Converted games\r\n", UploaderLine(kFirst)) +
                Entry("NOTE.TXT", {""}, UploaderLine(kFirst)));
  EXPECT_FALSE(JournalLeft(b));
}

// The board was restored to another directory after the cut (the same drives, mapped
// elsewhere): the journal names its files list by its DOS path, so the cut batch is finished
// in the board's new place and nothing is written where it was.
TEST(Journal, BoardRestoredElsewhere_FinishedInItsNewPlace) {
  const std::vector<Upload> uploads = FiveUploads("M");
  Board b;
  PrepareBoard(b, uploads);
  RunSpec first;
  first.args = b.Options(kFirst, false);
  first.during = [&](Running& running) {
    ASSERT_TRUE(WaitForOutput(running, "Please enter a description", std::chrono::seconds(10)));
    ::kill(running.pid, SIGKILL);
  };
  RunResult killed = RunVortanex(first);
  ASSERT_EQ(killed.signal, SIGKILL) << Describe(killed);
  ASSERT_TRUE(JournalLeft(b));
  const std::string moved = b.Container() + "/restored";
  ASSERT_EQ(::rename(b.Root().c_str(), moved.c_str()), 0);
  MakeDirs(b.Path("FILES/UPLOADS"));  // an empty tree where the board was
  const std::string oldPlace = TreeListing(b.Root());
  RunSpec recover;
  for (const std::string& option : b.Options(kSecond, false)) {
    std::string replaced = option;
    if (replaced.rfind("C=", 0) == 0) replaced = "C=" + moved;
    if (replaced.rfind(b.Root(), 0) == 0) replaced = moved + replaced.substr(b.Root().size());
    recover.args.push_back(replaced);
  }
  recover.args.push_back("--recover");

  RunResult r = RunVortanex(recover);

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  std::string expected = kOld + FullEntry(uploads[0], kFirst);
  for (std::size_t i = 1; i < uploads.size(); ++i) expected += OfflineEntry(uploads[i], kFirst);
  EXPECT_EQ(ReadFile(moved + "/FILES/UPLOADS/FILES.BBS"), expected) << r.err;
  EXPECT_EQ(TreeListing(b.Root()), oldPlace) << "nothing written where the board was";
  EXPECT_FALSE(PathExists(moved + "/PB/.vortanex-journal"));
}

// ---------------------------------------------------------------- --recover and --check

TEST(Journal, RecoverOption_FinishesCutBatchWithoutCaller) {
  const std::vector<Upload> uploads = FiveUploads("V");
  Board b;
  PrepareBoard(b, uploads);
  // Cut while the caller is asked for the first typed description.
  RunSpec first;
  first.args = b.Options(kFirst, false);
  first.during = [&](Running& running) {
    ASSERT_TRUE(WaitForOutput(running, "Please enter a description", std::chrono::seconds(10)));
    ::kill(running.pid, SIGKILL);
  };
  RunResult killed = RunVortanex(first);
  ASSERT_EQ(killed.signal, SIGKILL) << Describe(killed);
  ASSERT_TRUE(JournalLeft(b));

  RunSpec check;
  check.args = b.Options(kSecond, false);
  check.args.push_back("--check");
  RunResult checked = RunVortanex(check);
  EXPECT_TRUE(Names(checked.out, "journal: 1 cut batch waiting")) << checked.out;

  RunSpec recover;
  recover.args = b.Options(kSecond, false);
  recover.args.push_back("--recover");
  RunResult r = RunVortanex(recover);
  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(r.out, "") << "nothing reaches a terminal";
  std::string expected = kOld;
  for (const Upload& u : uploads) expected += OfflineEntry(u, kFirst);
  EXPECT_EQ(ReadFile(b.FilesListPath()), expected);
  EXPECT_FALSE(JournalLeft(b));
  const std::string log = ReadFile(b.LogPath());
  EXPECT_TRUE(Names(log, "User enters description for VB.TXT")) << "the log as usual";

  RunResult again = RunVortanex(recover);
  ASSERT_TRUE(again.exited && again.exitCode == 0) << Describe(again);
  EXPECT_EQ(ReadFile(b.FilesListPath()), expected) << "a second recovery changes nothing";
  RunResult checkedAfter = RunVortanex(check);
  EXPECT_FALSE(Names(checkedAfter.out, "journal:")) << checkedAfter.out;
}

}  // namespace
}  // namespace e2e
