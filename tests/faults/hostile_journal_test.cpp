// tests/faults/hostile_journal_test.cpp - a journal planted by whoever can write the system
// directory never makes the host write outside the board, nor anything but whole entries
// into the files list of its upload area.
//
// Each row plants one journal (or what stands in its place) and runs `vortanex --recover`
// over the board: the files outside the board are byte for byte as before, the files list
// is byte for byte as before, the journal is moved aside (or, where it is no journal file at
// all, left alone) and named on stderr and by --check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/faults/batch_support.h"

namespace e2e {
namespace {

// These constants describe one half-done batch: First Caller's upload P.TXT, whose entry kMine is
// still to be added after the 51 bytes of kOld in the area's files list. PendingJournal turns them
// into a journal, and each row changes one or a few things about it or its surroundings, so the
// refusal can be traced to that change.
const char kFirst[] = "First Caller";
const std::string kOld = "OLD.ZIP An entry from before\r\n+Uploaded by: Sysop\r\n";
const std::string kMine = "P.TXT Pending entry\r\n+Uploaded by: First Caller\r\n";
const std::string kList = "1 Sysop C:\\FILES\\UPLOADS\\P.TXT 5\r\n";
const std::string kFilesList = "C:\\FILES\\UPLOADS\\FILES.BBS";
const char kJournal[] = "PB/.vortanex-journal/91-1-1.jnl";

// A journal as a run of this host leaves it, but with the target, list and pieces given.
std::string PendingJournal(const Board& b, const std::string& target,
                           const std::string& list = kList, const std::string& entry = kMine,
                           off_t at = static_cast<off_t>(kOld.size())) {
  // The number after each letter ties records together: the list is under 0, and target, text and
  // extent of the one entry are all under 1. With the defaults the last record reads "51 49": the
  // entry starts where kOld ends and is 49 bytes long.
  return JournalStart(b, kFirst) + JournalRecordText('L', 0, list) +
         JournalRecordText('B', 1, target) + JournalRecordText('W', 1, entry) +
         JournalRecordText('S', 1, std::to_string(at) + " " + std::to_string(entry.size()));
}

// The plant function runs after the board and the outside directory are filled, so it can replace,
// link to or remove what is already there.
struct Planted {
  const char* name;
  std::function<void(const Board&, const std::string& outside)> plant;
  bool movedAside;  // else the name is no journal file of the board and stays as it is
  // Set for a row whose setup only root can do; the test passes over it for other users.
  bool needsRoot = false;
};

// The board listing with the names a refusal gives back as they were, without the log.
std::string Unrefused(std::string listing) {
  // A refused journal is listed under a longer name, so listings from before and after can only be
  // compared once that suffix is gone and the order no longer depends on it.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < listing.size()) {
    // Each line of the listing has to end in a newline, since the step to the next line counts on
    // having found one.
    const std::size_t lf = listing.find('\n', at);
    std::string line = listing.substr(at, lf - at);
    at = lf + 1;
    // The 8 is the length of ".refused". A line may hold the suffix more than once, so the loop
    // cuts until none is left: "91-1-1.jnl.refused" becomes "91-1-1.jnl".
    for (std::size_t cut; (cut = line.find(".refused")) != std::string::npos;) line.erase(cut, 8);
    // The space after the name keeps the match to this one file. The test compares the log's
    // content by itself.
    if (line.rfind("PB/PROBOARD.LOG ", 0) == 0) continue;
    lines.push_back(line);
  }
  // Taking the suffix away can change where a name sorts, so the lines are put in order again
  // before they are joined.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST(HostileJournal, NothingOutsideTheBoardNorAnythingButWholeEntriesIsWritten) {
  const Planted rows[] = {
      {"a native target outside the board (the old form's way)",
       [](const Board& b, const std::string& outside) {
         // Offset 0 lies inside the 33-byte victim file, while the default of 51 would be past its
         // end.
         b.Write(kJournal, PendingJournal(b, outside + "/victim", kList, kMine, 0), 0600);
       },
       true},
      {"a target climbing out with ..",
       [](const Board& b, const std::string&) {
         // From UPLOADS the first .. leads to FILES, the second to the root of the drive and the
         // third above it, so the path starts like a proper one and only leaves the board when it
         // is resolved.
         b.Write(kJournal, PendingJournal(b, "C:\\FILES\\UPLOADS\\..\\..\\..\\outside\\victim"),
                 0600);
       },
       true},
      {"a target that is an upload of the area, not its files list",
       [](const Board& b, const std::string&) {
         // Drive and directory are those of the listed upload; only the file name is wrong.
         b.Write(kJournal, PendingJournal(b, "C:\\FILES\\UPLOADS\\P.TXT", kList, kMine, 0), 0600);
       },
       true},
      {"a target elsewhere, its upload directory gone",
       [](const Board& b, const std::string&) {
         // The list names a directory that does not exist, so the target cannot be compared with a
         // real upload area. It must still be refused, although VORTANEX.INI is inside the board.
         b.Write(kJournal,
                 PendingJournal(b, "C:\\PB\\PEX\\VORTANEX.INI",
                                "1 Sysop C:\\FILES\\GONE\\P.TXT 5\r\n", kMine, 0),
                 0600);
       },
       true},
      {"a target on a drive the board does not map",
       [](const Board& b, const std::string&) {
         b.Write(kJournal, PendingJournal(b, "Z:\\FILES.BBS"), 0600);
       },
       true},
      {"the files list a link out of the board",
       [](const Board& b, const std::string& outside) {
         ::unlink(b.FilesListPath().c_str());
         // The old files list is unlinked first because symlink() fails on a name that exists. The
         // target's text is then exactly right, and only the file system shows that it leads
         // outside.
         ASSERT_EQ(::symlink((outside + "/victim").c_str(), b.FilesListPath().c_str()), 0);
         b.Write(kJournal, PendingJournal(b, kFilesList, kList, kMine, 0), 0600);
       },
       true},
      {"the upload directory a link out of the board",
       [](const Board& b, const std::string& outside) {
         // Target and list agree with each other here, and outside/area holds both a FILES.BBS and
         // a P.TXT, so nothing but the link gives the row away.
         ASSERT_EQ(::symlink((outside + "/area").c_str(), b.Path("FILES/EVIL").c_str()), 0);
         b.Write(kJournal,
                 PendingJournal(b, "C:\\FILES\\EVIL\\FILES.BBS",
                                "1 Sysop C:\\FILES\\EVIL\\P.TXT 5\r\n", kMine, 0),
                 0600);
       },
       true},
      {"the journal a link to a journal outside",
       [](const Board& b, const std::string& outside) {
         WriteFile(outside + "/real.jnl", PendingJournal(b, kFilesList));
         ::chmod((outside + "/real.jnl").c_str(), 0600);
         // The empty file is there to bring the journal directory into being, as symlink() makes
         // no parent directories.
         b.Write("PB/.vortanex-journal/keep", "");
         ASSERT_EQ(::symlink((outside + "/real.jnl").c_str(), b.Path(kJournal).c_str()), 0);
       },
       true},
      {"a journal with a second name outside",
       [](const Board& b, const std::string& outside) {
         // The content is a proper journal. A hard link shares the one file, so a write to the
         // journal would also change second.jnl outside, while a rename leaves that second name
         // alone.
         b.Write(kJournal, PendingJournal(b, kFilesList), 0600);
         ASSERT_EQ(::link(b.Path(kJournal).c_str(), (outside + "/second.jnl").c_str()), 0);
       },
       true},
      {"a directory in a journal's name",
       [](const Board& b, const std::string&) { MakeDirs(b.Path(kJournal)); }, true},
      {"a journal of another user",
       [](const Board& b, const std::string&) {
         b.Write(kJournal, PendingJournal(b, kFilesList), 0600);
         // Giving a file to another user takes root, hence the second true in this row.
         ASSERT_EQ(::chown(b.Path(kJournal).c_str(), 65534, 65534), 0);
       },
       true, true},
      {"a journal others may write (mode 0666)",
       [](const Board& b, const std::string&) {
         // The umask may strip write bits when the file is created, for example 0666 to 0644 under
         // umask 022; the chmod after it is not subject to the umask.
         b.Write(kJournal, PendingJournal(b, kFilesList), 0666);
         ::chmod(b.Path(kJournal).c_str(), 0666);
       },
       true},
      {"a record whose check does not match",
       [](const Board& b, const std::string&) {
         std::string journal = PendingJournal(b, kFilesList);
         // Swapping one letter for another keeps every length right, so only the record's check
         // can tell. Further records follow the damaged one, so it cannot pass for a last record
         // cut short.
         journal[journal.find("Pending")] = 'p';
         b.Write(kJournal, journal + JournalRecordText('D', 2, ""), 0600);
       },
       true},
      {"the old form, native targets",
       [](const Board& b, const std::string&) {
         // The target is the real files list of the board, but written as a native path and not as
         // a drive path like kFilesList.
         b.Write(kJournal,
                 "VORTANEX journal 1\nC 0 14\nFirst Caller\n0\nL 0 35\n" + kList + "\nB 1 " +
                     std::to_string(b.FilesListPath().size()) + "\n" + b.FilesListPath() +
                     "\nW 1 " + std::to_string(kMine.size()) + "\n" + kMine + "\nS 1 4\n0 48\n",
                 0600);
       },
       true},
      {"the caller's record with an empty name",
       [](const Board& b, const std::string&) {
         // The caller's record is built by hand, with nothing before the line break where the name
         // belongs; JournalStart is used where a row needs a named caller.
         b.Write(kJournal,
                 JournalHeaderText() + JournalRecordText('C', 0, "\n0") +
                     JournalRecordText('M', 0, "C " + b.Root()) + JournalRecordText('L', 0, kList),
                 0600);
       },
       true},
      {"no caller's record",
       [](const Board& b, const std::string&) {
         b.Write(kJournal,
                 JournalHeaderText() + JournalRecordText('M', 0, "C " + b.Root()) +
                     JournalRecordText('L', 0, kList),
                 0600);
       },
       true},
      {"the list's record lost, entries there",
       [](const Board& b, const std::string&) {
         std::string journal = PendingJournal(b, kFilesList);
         // The search starts at the line break before the record, so it matches only at the start
         // of a line; the + 1 keeps that break, which belongs to the record before. The erase then
         // takes out one whole record and leaves the others intact.
         const std::size_t l = journal.find("\nL 0 ") + 1;
         journal.erase(l, JournalRecordText('L', 0, kList).size());
         b.Write(kJournal, journal, 0600);
       },
       true},
      {"a piece of the entry lost",
       [](const Board& b, const std::string&) {
         // Each record is well formed by itself, but the text holds 20 bytes while the extent says
         // 49. Only adding up the pieces against the extent shows the loss.
         b.Write(kJournal,
                 JournalStart(b, kFirst) + JournalRecordText('L', 0, kList) +
                     JournalRecordText('B', 1, kFilesList) +
                     JournalRecordText('W', 1, kMine.substr(0, 20)) +
                     JournalRecordText(
                         'S', 1, std::to_string(kOld.size()) + " " + std::to_string(kMine.size())),
                 0600);
       },
       true},
      {"the claimed list a link out of the board",
       [](const Board& b, const std::string& outside) {
         // This journal stops before any list record, so the list would have to come from the
         // .list file with the same stem, which is the link.
         b.Write(kJournal, JournalStart(b, kFirst), 0600);
         ASSERT_EQ(::symlink((outside + "/victim").c_str(),
                             b.Path("PB/.vortanex-journal/91-1-1.list").c_str()),
                   0);
       },
       true},
      {"the journal directory a link out of the board",
       [](const Board& b, const std::string& outside) {
         WriteFile(outside + "/journals/92-1-1.jnl", PendingJournal(b, kFilesList));
         ::chmod((outside + "/journals/92-1-1.jnl").c_str(), 0600);
         // The link stands in for the whole directory, so even renaming a journal in it would
         // change something outside. That is why this row expects nothing to be moved aside.
         ASSERT_EQ(
             ::symlink((outside + "/journals").c_str(), b.Path("PB/.vortanex-journal").c_str()), 0);
       },
       false},
  };
  for (const Planted& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && ::geteuid() != 0) continue;
    Board b;
    b.WriteIni(Board::GoodIni());
    b.Write("PB/PROBOARD.LOG", "");
    b.Write("FILES/UPLOADS/FILES.BBS", kOld);
    b.AddUpload("P.TXT", "a txt");
    const std::string outside = b.Container() + "/outside";
    WriteFile(outside + "/victim", "precious bytes outside the board\n");
    WriteFile(outside + "/area/FILES.BBS", kOld);
    WriteFile(outside + "/area/P.TXT", "a txt outside");
    row.plant(b, outside);
    // An ASSERT inside a plant function only returns from that function, so the test has to ask
    // here whether the setup failed.
    if (HasFatalFailure()) return;
    // The snapshots are taken after planting, so links and files the row itself put there count as
    // the state to keep.
    const std::string outsideBefore = TreeListing(outside);
    const std::string victim = ReadFile(outside + "/victim");
    const std::string boardBefore = Unrefused(TreeListing(b.Root()));
    RunSpec recover;
    recover.args = b.Options("Second Caller", false);
    recover.args.push_back("--recover");

    RunResult r = RunVortanex(recover);

    // The exit status is not pinned down here; the row is judged by the files and by what stderr
    // says.
    ASSERT_TRUE(r.exited) << Describe(r);
    EXPECT_EQ(TreeListing(outside), outsideBefore) << "nothing outside the board changed";
    EXPECT_EQ(ReadFile(outside + "/victim"), victim);
    EXPECT_EQ(Unrefused(TreeListing(b.Root())), boardBefore)
        << "nothing on the board changed but the journal's name";
    // The log was created empty above, so one line in it would mean that the plug-in had started.
    EXPECT_EQ(ReadFile(b.LogPath()), "") << "the plug-in did not run";
    if (row.movedAside) {
      EXPECT_FALSE(PathExists(b.Path(kJournal)));
      EXPECT_TRUE(PathExists(b.Path(std::string(kJournal) + ".refused")));
      // Leaving out the first three characters, "PB/", keeps the check independent of how the
      // message writes the directory in front of .vortanex-journal.
      EXPECT_NE(r.err.find(std::string(kJournal).substr(3) + " is not acted on"), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find("moved aside"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("no journal in it is acted on"), std::string::npos) << r.err;
    }

    RunSpec check;
    // This run comes after the refusal, so it meets the journal under its new name and has to
    // report that one.
    check.args = b.Options("Second Caller", false);
    check.args.push_back("--check");
    RunResult checked = RunVortanex(check);
    ASSERT_TRUE(checked.exited) << Describe(checked);
    if (row.movedAside) {
      EXPECT_EQ(checked.exitCode, 1) << "a journal moved aside is a problem for the sysop";
      EXPECT_NE(checked.out.find("problem: the journal "), std::string::npos) << checked.out;
      EXPECT_NE(checked.out.find("91-1-1.jnl.refused was not this host's own"), std::string::npos)
          << checked.out;
    }
    // Compared a second time because --check must not write outside the board either.
    EXPECT_EQ(TreeListing(outside), outsideBefore);
  }
}

// --check names a journal that would be refused before any run touches it, and the run
// that then finds it moves it aside without doing anything of it.
TEST(HostileJournal, CheckNamesAJournalBeforeTheRunMovesItAside) {
  Board b;
  b.WriteIni(Board::GoodIni());
  b.Write("PB/PROBOARD.LOG", "");
  b.Write("FILES/UPLOADS/FILES.BBS", kOld);
  b.AddUpload("P.TXT", "a txt");
  b.Write(kJournal, PendingJournal(b, "C:\\PB\\VORTANEX.INI", kList, kMine, 0), 0600);
  const std::string ini = b.Read("PB/PEX/VORTANEX.INI");
  RunSpec check;
  check.args = b.Options("Second Caller", false);
  check.args.push_back("--check");

  RunResult checked = RunVortanex(check);

  ASSERT_TRUE(checked.exited && checked.exitCode == 1) << Describe(checked);
  // The target was journalled under number 1, and the message has to give back both that number
  // and the path as it stood in the journal.
  EXPECT_NE(
      checked.out.find("91-1-1.jnl is not this host's own (entry 1 names C:\\PB\\VORTANEX.INI"),
      std::string::npos)
      << checked.out;
  // The run below depends on this: it has to find the journal still under its own name.
  EXPECT_TRUE(b.Exists(kJournal)) << "--check changes nothing";

  RunSpec run;
  run.args = b.Options("Second Caller", false);
  RunResult r = RunVortanex(run);
  // Without --recover the journal is refused just the same, and the refusal does not make an
  // ordinary run fail.
  ASSERT_TRUE(r.exited && r.exitCode == 0) << Describe(r);
  EXPECT_EQ(b.Read("PB/PEX/VORTANEX.INI"), ini);
  EXPECT_EQ(ReadFile(b.FilesListPath()), kOld);
  EXPECT_TRUE(b.Exists(std::string(kJournal) + ".refused"));
}

}  // namespace
}  // namespace e2e
