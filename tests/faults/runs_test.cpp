// tests/faults/runs_test.cpp - uploads named on the command line: claimed in the step that
// lists them, finished where they were uploaded, any number of runs at once.
//
// Each case runs the built vortanex with uploads in directories of their own (outside the
// board's drive: the host maps each to a drive of its own, U:, in every run) and checks each
// directory's files list byte for byte: every upload of a batch listed exactly once, under
// its own caller, in its own directory, also after kills at any moment and at each system
// call of the claim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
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

// A batch of the command line: its uploads in a directory of their own.
struct CliBatch {
  std::string directory;
  std::vector<Upload> uploads;
  std::string FilesList() const { return ReadFile(directory + "/FILES.BBS"); }
};

CliBatch LayDown(const Board& b, const std::string& directory, const std::vector<Upload>& uploads) {
  CliBatch batch{directory, uploads};
  MakeDirs(directory);
  for (const Upload& u : uploads) {
    WriteFile(directory + "/" + u.name, "data of " + u.name);
    if (!u.diz.empty()) b.SetDiz(u.name, u.diz);
  }
  return batch;
}

RunSpec CliRun(const Board& b, const std::string& caller, const CliBatch& batch) {
  RunSpec spec;
  spec.args = b.Options(caller, false);
  for (const Upload& u : batch.uploads) spec.args.push_back(batch.directory + "/" + u.name);
  spec.input = TypedKeys(batch.uploads);
  return spec;
}

void PrepareBoard(const Board& b) {
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
}

int CountNames(const Board& b, const std::string& suffix) {
  int count = 0;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(b.Path("PB/.vortanex-journal"), ec)) {
    const std::string name = item.path().filename().string();
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      ++count;
  }
  return count;
}

// Whether a journal of the board holds the caller record of caller.
bool JournalOf(const Board& b, const std::string& caller) {
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(b.Path("PB/.vortanex-journal"), ec)) {
    if (item.path().extension() != ".jnl") continue;
    if (ReadFile(item.path().string()).find(JournalRecordText('C', 0, caller + "\n0")) !=
        std::string::npos)
      return true;
  }
  return false;
}

bool JournalLeft(const Board& b) {
  return PathExists(b.Path("PB/.vortanex-journal"));
}

// A cut command-line batch waiting, as a killed run leaves it after its claim: its journal
// (the caller, the drives with its uploads' own U:, the list) and the list beside it.
CliBatch PlantCutBatch(const Board& b, const std::string& directory, const std::string& caller) {
  const CliBatch cut =
      LayDown(b, directory,
              {{"CUT1.ZIP", "The cut batch's archive\r\n", ""}, {"CUT2.TXT", "", "never typed"}});
  const std::string list = "U 1 U:\\CUT1.ZIP 27\r\nU 2 U:\\CUT2.TXT 21\r\n";
  b.Write("PB/.vortanex-journal/93-1-1.jnl",
          JournalStart(b, caller, "\nU* " + directory) + JournalRecordText('L', 0, list), 0600);
  b.Write("PB/.vortanex-journal/93-1-1.list", list, 0600);
  return cut;
}

// Every upload of the batch once, whole, under caller: as typed or finished offline.
std::string CheckBatch(const CliBatch& batch, const std::string& caller) {
  std::vector<std::pair<std::string, std::vector<std::string>>> wanted;
  for (const Upload& u : batch.uploads)
    wanted.push_back({u.name, {FullEntry(u, caller), OfflineEntry(u, caller)}});
  return CheckEntries(batch.FilesList(), "", wanted);
}

int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// ---------------------------------------------------------------- a later run maps others

// A batch of the command line cut by a kill is finished by the next run in the directory
// it was uploaded to, under its caller, although that run maps U: to a directory of its own.
TEST(CommandLine, KilledBatchFinishedWhereItWasUploaded_NotWhereTheNextRunMapsU) {
  Board b;
  PrepareBoard(b);
  const CliBatch first = LayDown(b, b.Container() + "/up-first", FiveUploads("F"));
  const CliBatch second =
      LayDown(b, b.Container() + "/up-second", {{"S1.TXT", "", "The second caller's upload"}});
  RunSpec cut = CliRun(b, kFirst, first);
  cut.input = "";
  cut.during = [&](Running& running) {
    ASSERT_TRUE(WaitForOutput(running, "Please enter a description", std::chrono::seconds(10)));
    ::kill(running.pid, SIGKILL);
  };
  RunResult killed = RunVortanex(cut);
  ASSERT_EQ(killed.signal, SIGKILL) << Describe(killed);
  ASSERT_EQ(CountNames(b, ".jnl"), 1);
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG")) << "the list of the command line is never there";

  RunResult next = RunVortanex(CliRun(b, kSecond, second));

  ASSERT_TRUE(next.exited && next.exitCode == 0) << Describe(next);
  std::string expected = FullEntry(first.uploads[0], kFirst);
  for (std::size_t i = 1; i < first.uploads.size(); ++i)
    expected += OfflineEntry(first.uploads[i], kFirst);
  EXPECT_EQ(first.FilesList(), expected) << next.err;
  EXPECT_EQ(second.FilesList(), FullEntry(second.uploads[0], kSecond));
  EXPECT_FALSE(b.Exists("FILES/UPLOADS/FILES.BBS"));
  EXPECT_FALSE(JournalLeft(b));
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
}

// The board removed the uploads of a cut batch (it saw the kill): the batch cannot be
// finished, the next run says so, removes the journal and lists its own.
TEST(CommandLine, CutBatchWhoseUploadsAreGone_NamedAndItsJournalRemoved) {
  Board b;
  PrepareBoard(b);
  const CliBatch cut = PlantCutBatch(b, b.Container() + "/cut", kFirst);
  RemoveTree(cut.directory);
  const CliBatch mine = LayDown(b, b.Container() + "/up", {{"MINE.ZIP", "Mine\r\n", ""}});

  RunResult r = RunVortanex(CliRun(b, kSecond, mine));

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_NE(r.err.find("cannot be finished: its upload directory U:\\ is gone"), std::string::npos)
      << r.err;
  EXPECT_EQ(mine.FilesList(), FullEntry(mine.uploads[0], kSecond));
  EXPECT_FALSE(PathExists(cut.directory)) << "nothing is made where the uploads were";
  EXPECT_FALSE(JournalLeft(b));
}

// A system directory where no journal can be made: the uploads cannot be claimed, so the
// board cannot run them (exit 3, the cause on stderr), and nothing is listed or left.
TEST(CommandLine, NoJournalCanBeMade_ExitThreeNothingListed) {
  Board b;
  PrepareBoard(b);
  const CliBatch mine = LayDown(b, b.Container() + "/up", {{"MINE.ZIP", "Mine\r\n", ""}});
  const std::string system = b.Path("PB");
  const bool root = ::geteuid() == 0;
  if (root ? std::system(("chattr +i '" + system + "' 2>/dev/null").c_str()) != 0
           : ::chmod(system.c_str(), 0555) != 0)
    GTEST_SKIP() << "the system directory cannot be made unchangeable here";

  RunResult r = RunVortanex(CliRun(b, kFirst, mine));

  if (root) std::system(("chattr -i '" + system + "'").c_str());
  ::chmod(system.c_str(), 0755);
  ASSERT_TRUE(r.exited && r.exitCode == 3) << Describe(r);
  EXPECT_NE(r.err.find("the uploads cannot be listed"), std::string::npos) << r.err;
  EXPECT_EQ(mine.FilesList(), "");
  EXPECT_FALSE(JournalLeft(b));
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
}

// A journal write that fails, at each write in turn: at the claim the run exits 3 with
// nothing listed and nothing left; later the entry it hits is kept out (named), the others
// are whole, and the run ends with no journal left.
TEST(CommandLine, JournalWriteFailureAtEachStep_ClaimWholeOrNothing) {
  const std::vector<Upload> uploads = FiveUploads("J");
  int claimsRefused = 0;
  int entriesKeptOut = 0;
  int cleanRuns = 0;
  for (int n = 1; n <= 120 && cleanRuns < 3; ++n) {
    SCOPED_TRACE("journal write " + std::to_string(n));
    Board b;
    PrepareBoard(b);
    const CliBatch batch = LayDown(b, b.Container() + "/up", uploads);
    RunSpec spec = CliRun(b, kFirst, batch);
    spec.extraEnv = {"VORTANEX_FAULTS_FOR_TEST=journal=EIO@" + std::to_string(n)};

    RunResult r = RunVortanex(spec);

    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_FALSE(JournalLeft(b)) << r.err;
    EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
    if (r.exitCode == 3) {
      ++claimsRefused;
      EXPECT_NE(r.err.find("the uploads cannot be listed"), std::string::npos) << r.err;
      EXPECT_EQ(batch.FilesList(), "");
      continue;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> wanted;
    for (const Upload& u : uploads) wanted.push_back({u.name, {FullEntry(u, kFirst)}});
    std::vector<std::string> missing;
    EXPECT_EQ(CheckEntries(batch.FilesList(), "", wanted, &missing), "");
    for (const std::string& name : missing)
      EXPECT_NE(r.err.find("entry for " + name + " is missing"), std::string::npos) << r.err;
    EXPECT_EQ(r.exitCode, missing.empty() ? 0 : 1) << Describe(r);
    entriesKeptOut += static_cast<int>(missing.size());
    if (missing.empty()) ++cleanRuns;
  }
  EXPECT_GT(claimsRefused, 0);
  EXPECT_GE(entriesKeptOut, 5);
  EXPECT_EQ(cleanRuns, 3) << "the loop reached the end of the run's journal writes";
  std::printf(
      "[ figures  ] journal failures of a command-line run, one at a time: %d claims refused, "
      "%d entries kept out\n",
      claimsRefused, entriesKeptOut);
}

// A list the board left waiting stops no run of the command line: that run lists its own
// uploads and leaves the board's list byte for byte as it was, for the board's own run.
TEST(CommandLine, ABoardListWaiting_TheRunListsItsOwnAndLeavesIt) {
  Board b;
  PrepareBoard(b);
  b.AddUpload("BOARD.TXT", "the board's upload");
  const std::string waiting = "1 Sysop C:\\FILES\\UPLOADS\\BOARD.TXT 18\r\n";
  b.Write("PB/VORTANEX.LOG", waiting);
  const CliBatch mine = LayDown(b, b.Container() + "/up", {{"MINE.ZIP", "Mine\r\n", ""}});

  RunResult r = RunVortanex(CliRun(b, kFirst, mine));

  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(mine.FilesList(), FullEntry(mine.uploads[0], kFirst));
  EXPECT_EQ(b.Read("PB/VORTANEX.LOG"), waiting);
  EXPECT_FALSE(b.Exists("FILES/UPLOADS/FILES.BBS"));

  RunSpec board;
  board.args = b.Options(kSecond, false);
  board.input = "The board's own\r\n\r\n\r";
  RunResult own = RunVortanex(board);
  ASSERT_TRUE(own.exited && own.exitCode == 0) << Describe(own);
  EXPECT_EQ(b.Read("FILES/UPLOADS/FILES.BBS"),
            Entry("BOARD.TXT", {"The board's own"}, UploaderLine(kSecond)));
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
}

// An upload directory on the board's drive whose DOS path would not fit the plug-in's
// files-list path (79 characters with FILES.BBS) is mapped to a drive of its own: listed
// whatever the length.
TEST(CommandLine, LongUploadDirectoryOnADrive_Listed) {
  for (const std::size_t length : {70u, 71u, 78u, 85u, 86u}) {
    SCOPED_TRACE("a DOS directory of " + std::to_string(length) + " characters");
    Board b;
    PrepareBoard(b);
    // "C:\FILES\" and one component, the closing '\' counted.
    const std::string component(length - 10, 'L');
    const CliBatch batch = LayDown(b, b.Path("FILES/" + component), {{"LONG.ZIP", "Long\r\n", ""}});

    RunResult r = RunVortanex(CliRun(b, kFirst, batch));

    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    EXPECT_EQ(batch.FilesList(), FullEntry(batch.uploads[0], kFirst));
  }
}

// ---------------------------------------------------------------- a kill at each system call

struct TracedCall {
  std::string name;
  int occurrence;  // counted from 1 among the calls of that name
};

// The system calls of the claim, from the first that touches the journal directory to the
// journal's rename into place and the sync after it, as strace records them.
std::vector<TracedCall> ClaimCalls(const std::string& trace) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> seen;
  bool inside = false;
  std::size_t at = 0;
  int after = -1;
  while (at < trace.size() && after != 0) {
    const std::size_t lf = trace.find('\n', at);
    const std::string line = trace.substr(at, lf - at);
    at = lf == std::string::npos ? trace.size() : lf + 1;
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line[0] == '-' || line[0] == '+') continue;
    const std::string name = line.substr(0, paren);
    const int occurrence = ++seen[name];
    if (!inside && line.find(".vortanex-journal") != std::string::npos) inside = true;
    if (!inside) continue;
    calls.push_back({name, occurrence});
    if (after > 0) --after;
    if (after < 0 && name.rfind("rename", 0) == 0 && line.find(".jnl\"") != std::string::npos)
      after = 2;  // the directory's open and sync after the rename
  }
  return calls;
}

// The sanitizer settings of the test run, with the leak check off: it cannot run under ptrace.
std::string UntracedLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options != nullptr && *options != '\0' ? options : "") +
         (options != nullptr && *options != '\0' ? ":" : "") + "detect_leaks=0";
}

const char kTraced[] =
    "openat,close,read,write,pwrite64,fsync,fdatasync,flock,fchmod,ftruncate,rename,renameat,"
    "renameat2,link,linkat,mkdir,mkdirat,unlink,unlinkat,rmdir,newfstatat,fstat,statx,lstat,"
    "getdents64,fcntl";

TEST(CommandLine, KillAtEachSystemCallOfTheClaim_ClaimedWholeOrNotAtAll) {
  const char* strace = "/usr/bin/strace";
  if (::access(strace, X_OK) != 0) GTEST_SKIP() << "no strace here";
  {
    RunSpec probe;
    probe.program = strace;
    probe.args = {"-o", "/dev/null", "/bin/true"};
    RunResult r = RunVortanex(probe);
    if (!r.exited || r.exitCode != 0) GTEST_SKIP() << "strace cannot trace here: " << r.err;
  }
  const std::vector<Upload> uploads = FiveUploads("C");
  std::vector<TracedCall> calls;
  {
    Board b;
    PrepareBoard(b);
    const CliBatch batch = LayDown(b, b.Container() + "/up", uploads);
    RunSpec traced = CliRun(b, kFirst, batch);
    traced.program = strace;
    traced.extraEnv = {UntracedLeakCheck()};
    traced.args.insert(traced.args.begin(), {"-o", b.Container() + "/trace", "-e",
                                             std::string("trace=") + kTraced, VortanexBinary()});
    RunResult r = RunVortanex(traced);
    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    calls = ClaimCalls(ReadFile(b.Container() + "/trace"));
  }
  ASSERT_GE(calls.size(), 8u) << "the claim's calls were found in the trace";
  int before = 0;
  int claimed = 0;
  for (const TracedCall& call : calls) {
    const std::string which = call.name + " #" + std::to_string(call.occurrence);
    SCOPED_TRACE("killed at " + which);
    Board b;
    PrepareBoard(b);
    const CliBatch batch = LayDown(b, b.Container() + "/up", uploads);
    const CliBatch second =
        LayDown(b, b.Container() + "/up-next", {{"N1.TXT", "", "The next caller's upload"}});
    RunSpec cut = CliRun(b, kFirst, batch);
    cut.program = strace;
    cut.extraEnv = {UntracedLeakCheck()};
    cut.args.insert(cut.args.begin(),
                    {"-o", "/dev/null", "-e", "trace=" + call.name, "-e",
                     "inject=" + call.name + ":signal=KILL:when=" + std::to_string(call.occurrence),
                     VortanexBinary()});
    RunResult killed = RunVortanex(cut);
    ASSERT_FALSE(killed.exited && killed.exitCode == 0) << "the kill came: " << Describe(killed);
    EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG")) << "no list is ever left unclaimed";
    const bool wasClaimed = CountNames(b, ".jnl") == 1;
    EXPECT_EQ(batch.FilesList(), "") << "killed before the plug-in ran";

    RunResult next = RunVortanex(CliRun(b, kSecond, second));

    ASSERT_TRUE(next.exited && next.exitCode == 0) << Describe(next);
    EXPECT_EQ(CheckBatch(second, kSecond), "");
    if (wasClaimed) {
      ++claimed;
      std::string expected;
      for (const Upload& u : uploads) expected += OfflineEntry(u, kFirst);
      EXPECT_EQ(batch.FilesList(), expected) << "the claimed batch finished once: " << next.err;
    } else {
      ++before;
      EXPECT_EQ(batch.FilesList(), "") << "a batch never claimed is no batch";
    }
    EXPECT_FALSE(JournalLeft(b)) << "nothing of the killed claim is left";
    EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
  }
  EXPECT_GT(before, 0);
  EXPECT_GT(claimed, 0);
  std::printf(
      "[ figures  ] %zu kills, one at each system call of the claim: %d before it (nothing "
      "of the batch), %d after it (finished by the next run, once)\n",
      calls.size(), before, claimed);
}

// ---------------------------------------------------------------- runs at once

// Four runs started together (0 to 30 ms apart) over one board and one files list, each with
// its own uploads on the command line, every other round with a cut batch waiting that one
// of them finishes: none refused, every upload listed once under its own caller.
TEST(CommandLine, FourRunsAtOnce_NoneRefusedNoneLost) {
  const int rounds = EnvCount("VORTANEX_RUNS_ROUNDS", 4);
  const int runs = 4;
  int refused = 0;
  int lost = 0;
  int uploadsListed = 0;
  int cutsFinished = 0;
  std::mt19937 random(20261225);
  const auto began = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Board b;
    PrepareBoard(b);
    std::vector<CliBatch> batches;
    for (int run = 0; run < runs; ++run) {
      const std::string tag = "R" + std::to_string(run);
      batches.push_back(LayDown(b, b.Path("FILES/UPLOADS"),
                                {{tag + "A.ZIP", "Archive of " + tag + "\r\n", ""},
                                 {tag + "B.TXT", "", "Typed by " + tag}}));
    }
    const bool cutWaiting = round % 2 == 1;
    const CliBatch cut =
        cutWaiting ? PlantCutBatch(b, b.Container() + "/cut", "Cut Caller") : CliBatch{};
    std::vector<RunResult> results(runs);
    std::vector<std::thread> threads;
    for (int run = 0; run < runs; ++run) {
      const auto apart =
          std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random));
      threads.emplace_back([&, run, apart] {
        std::this_thread::sleep_for(apart);
        results[run] = RunVortanex(CliRun(b, "Caller " + std::to_string(run), batches[run]));
      });
    }
    for (std::thread& t : threads) t.join();
    if (cutWaiting) {
      EXPECT_EQ(cut.FilesList(), OfflineEntry(cut.uploads[0], "Cut Caller") +
                                     OfflineEntry(cut.uploads[1], "Cut Caller"))
          << "the cut batch finished once, in its own directory";
      ++cutsFinished;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> wanted;
    for (int run = 0; run < runs; ++run) {
      const RunResult& r = results[run];
      if (!r.exited || r.exitCode != 0) ++refused;
      EXPECT_TRUE(r.exited && r.exitCode == 0) << "run " << run << ": " << Describe(r);
      for (const Upload& u : batches[run].uploads)
        wanted.push_back({u.name, {FullEntry(u, "Caller " + std::to_string(run))}});
    }
    std::vector<std::string> missing;
    EXPECT_EQ(CheckEntries(b.Read("FILES/UPLOADS/FILES.BBS"), "", wanted, &missing), "");
    EXPECT_TRUE(missing.empty());
    lost += static_cast<int>(missing.size());
    uploadsListed += static_cast<int>(wanted.size() - missing.size());
    EXPECT_FALSE(JournalLeft(b));
    EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "[ figures  ] %d runs at once over one board, %d rounds (%.1f s): %d refused, %d uploads "
      "listed once each under their own caller, %d lost or doubled; %d cut batches waiting "
      "at the start, each finished once\n",
      runs, rounds, seconds, refused, uploadsListed, lost, cutsFinished);
}

// ---------------------------------------------------------------- kills at random moments

struct KillFigures {
  int kills = 0;
  int claimedAtKill = 0;    // the killed run's journal was there
  int entriesAtKill = 0;    // whole entries in the first directory's list right after a kill
  int secondKills = 0;      // the finishing run killed as well
  int secondUnclaimed = 0;  // ... before it had claimed its own batch
  int finishedOffline = 0;  // typed entries finished offline (empty)
};

// A batch of five on the command line killed at a random moment after its claim; the next
// caller's run (its uploads in another directory, on U: too) finishes it first; one round
// in three that run is killed as well, at any moment, and a third caller's run finishes both.
void KillRound(std::mt19937& random, std::chrono::microseconds span, int round,
               KillFigures& figures) {
  Board b;
  PrepareBoard(b);
  const CliBatch first =
      LayDown(b, b.Container() + "/up1", FiveUploads("K" + std::to_string(round % 10)));
  const CliBatch second =
      LayDown(b, b.Container() + "/up2", {{"S2.TXT", "", "The second caller's upload"}});
  const CliBatch third =
      LayDown(b, b.Container() + "/up3", {{"T3.ZIP", "The third caller's\r\n", ""}});
  const auto delay = std::chrono::microseconds(
      std::uniform_int_distribution<long>(0, static_cast<long>(span.count()))(random));
  RunSpec cut = CliRun(b, kFirst, first);
  cut.during = [&](Running& running) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (CountNames(b, ".jnl") == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(delay);
    ::kill(running.pid, SIGKILL);
  };
  RunVortanex(cut);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a program it ran ends
  ++figures.kills;
  if (CountNames(b, ".jnl") > 0) ++figures.claimedAtKill;
  for (const std::string& entry : SplitEntries(first.FilesList())) {
    for (const Upload& u : first.uploads) figures.entriesAtKill += entry == FullEntry(u, kFirst);
  }

  const bool killAgain = std::uniform_int_distribution<int>(0, 2)(random) == 0;
  const auto again = std::chrono::microseconds(
      std::uniform_int_distribution<long>(0, static_cast<long>(span.count()) * 2)(random));
  RunSpec next = CliRun(b, kSecond, second);
  if (killAgain) {
    next.during = [&](Running& running) {
      std::this_thread::sleep_for(again);
      ::kill(running.pid, SIGKILL);
    };
  }
  RunResult r = RunVortanex(next);
  bool secondClaimed = true;
  if (killAgain) {
    ++figures.secondKills;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The second batch was claimed when it left a journal of its own, or listed something.
    secondClaimed =
        !second.FilesList().empty() || JournalOf(b, kSecond) || (r.exited && r.exitCode == 0);
    if (!secondClaimed) ++figures.secondUnclaimed;
    r = RunVortanex(CliRun(b, "Third Caller", third));
    ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
    ASSERT_EQ(CheckBatch(third, "Third Caller"), "") << r.err;
  }
  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  ASSERT_EQ(CheckBatch(first, kFirst), "")
      << "delays " << delay.count() << " and " << (killAgain ? again.count() : -1) << " us\n"
      << r.err << "\nlist:\n"
      << TraceEscape(first.FilesList());
  if (secondClaimed) {
    ASSERT_EQ(CheckBatch(second, kSecond), "") << r.err;
  } else {
    ASSERT_EQ(second.FilesList(), "") << "a batch killed before its claim is no batch";
  }
  for (const Upload& u : first.uploads) {
    if (u.diz.empty() && first.FilesList().find(OfflineEntry(u, kFirst)) != std::string::npos)
      ++figures.finishedOffline;
  }
  EXPECT_FALSE(JournalLeft(b));
  EXPECT_FALSE(b.Exists("PB/VORTANEX.LOG"));
  EXPECT_FALSE(b.Exists("FILES/UPLOADS/FILES.BBS")) << "nothing went to the board's own area";
}

TEST(CommandLine, KillAtRandomMoments_EveryBatchFinishedOnceWhereItWasUploaded) {
  const int rounds = EnvCount("VORTANEX_CLI_KILL_ROUNDS", 12);
  double fastest = 1e9;
  for (int probe = 0; probe < 3; ++probe) {
    Board b;
    PrepareBoard(b);
    const CliBatch batch = LayDown(b, b.Container() + "/up", FiveUploads("P"));
    RunResult whole = RunVortanex(CliRun(b, kFirst, batch));
    ASSERT_TRUE(whole.exited && whole.exitCode == 0) << Describe(whole);
    ASSERT_EQ(CheckBatch(batch, kFirst), "");
    fastest = std::min(fastest, whole.seconds);
  }
  const auto span = std::chrono::microseconds(static_cast<long>(fastest * 0.6e6));
  std::mt19937 random(static_cast<unsigned>(EnvCount("VORTANEX_KILL_SEED", 20261225)));
  KillFigures figures;
  const auto began = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KillRound(random, span, round, figures);
    if (HasFatalFailure()) return;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "[ figures  ] %d kills over a %.0f ms command-line batch (%.0f s): %d left a journal, %d "
      "whole entries in the list at the kills, %d finishing runs killed too (%d before their "
      "own claim), %d typed entries finished offline; every upload listed once where it was "
      "uploaded\n",
      figures.kills, fastest * 1000, seconds, figures.claimedAtKill, figures.entriesAtKill,
      figures.secondKills, figures.secondUnclaimed, figures.finishedOffline);
}

}  // namespace
}  // namespace e2e
