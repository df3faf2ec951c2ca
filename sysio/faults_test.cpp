// sysio/faults_test.cpp - the fault switch: each code at each call name and point, each @N,
// malformed switches, and the disk byte for byte after each.
#include "sysio/faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "sysio/calls.h"
#include "testsupport/scratch.h"

extern char** environ;

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDirectory;

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { SysFaultsSetForTest(nullptr); }
  void TearDown() override { SysFaultsSetForTest(nullptr); }
  ScratchDirectory scratch_{"sysio"};
};

// Three calls of one kind against real files; after them, what the disk (or the
// descriptors) shows, as text.
struct CallCase {
  const char* name;                                           // the call's name in the switch
  std::function<void(const ScratchDirectory&)> setUp;         // the fixture
  std::function<int(const ScratchDirectory&, int)> call;      // call i (0..2): 0, or -1 and errno
  std::function<std::string(const ScratchDirectory&)> state;  // the disk afterwards
  std::string expected[5];  // state: no fault, call 1 failed, call 2, call 3, every call failed
};

std::vector<int> Fds;  // descriptors or pids of the row being run
std::string Log;       // what the row's calls saw

std::string Exists(const ScratchDirectory& dir, const char* name) {
  return testsupport::PathExists(dir / name) ? name : "-";
}

pid_t SpawnTrue() {
  pid_t pid = -1;
  char name[] = "true";
  char* argv[] = {name, nullptr};
  if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

std::vector<CallCase> CallCases() {
  return {
      // Each open appends one letter through the descriptor it gave.
      {"sys-open",
       [](const ScratchDirectory& dir) { dir.Write("f", ""); },
       [](const ScratchDirectory& dir, int i) {
         const int fd = SysOpen((dir / "f").c_str(), O_WRONLY | O_APPEND);
         if (fd < 0) return -1;
         const char letter = static_cast<char>('a' + i);
         const int wrote = static_cast<int>(write(fd, &letter, 1)) - 1;
         close(fd);
         return wrote;
       },
       [](const ScratchDirectory& dir) { return ReadFile(dir / "f"); },
       {"abc", "bc", "ac", "ab", ""}},
      // Each read takes one byte of "xyz" and appends it to a copy.
      {"sys-read",
       [](const ScratchDirectory& dir) {
         dir.Write("f", "xyz");
         dir.Write("copy", "");
         Fds = {open((dir / "f").c_str(), O_RDONLY)};
       },
       [](const ScratchDirectory& dir, int) {
         char byte;
         if (SysRead(Fds[0], &byte, 1) != 1) return -1;
         const int out = open((dir / "copy").c_str(), O_WRONLY | O_APPEND);
         const int wrote = static_cast<int>(write(out, &byte, 1)) - 1;
         close(out);
         return wrote;
       },
       [](const ScratchDirectory& dir) {
         close(Fds[0]);
         return ReadFile(dir / "copy");
       },
       {"xyz", "xy", "xy", "xy", ""}},
      // Each positioned read takes the byte at offset i.
      {"sys-read",
       [](const ScratchDirectory& dir) {
         dir.Write("f", "xyz");
         Fds = {open((dir / "f").c_str(), O_RDONLY)};
         Log.clear();
       },
       [](const ScratchDirectory&, int i) {
         char byte;
         if (SysReadAt(Fds[0], &byte, 1, i) != 1) return -1;
         Log += byte;
         return 0;
       },
       [](const ScratchDirectory&) {
         close(Fds[0]);
         return Log;
       },
       {"xyz", "yz", "xz", "xy", ""}},
      // Each write appends its word (the middle one positioned).
      {"sys-write",
       [](const ScratchDirectory& dir) { dir.Write("f", "......"); },
       [](const ScratchDirectory& dir, int i) {
         const char* words[] = {"one", "two", "six"};
         const int fd = open((dir / "f").c_str(), O_WRONLY);
         const int wrote = i == 1 ? SysWriteAllAt(fd, words[i], 3, 3 * i)
                                  : (lseek(fd, 3 * i, SEEK_SET), SysWriteAll(fd, words[i], 3));
         close(fd);
         return wrote;
       },
       [](const ScratchDirectory& dir) { return ReadFile(dir / "f"); },
       {"onetwosix", "...twosix", "one...six", "onetwo", "......"}},
      // Each sync (the middle one fdatasync), then its mark appended when it succeeded.
      {"sys-fsync",
       [](const ScratchDirectory& dir) { dir.Write("f", ""); },
       [](const ScratchDirectory& dir, int i) {
         const int fd = open((dir / "f").c_str(), O_WRONLY | O_APPEND);
         const int synced = i == 1 ? SysFdatasync(fd) : SysFsync(fd);
         const char mark = static_cast<char>('1' + i);
         if (synced == 0 && write(fd, &mark, 1) != 1) ADD_FAILURE() << "mark not written";
         close(fd);
         return synced;
       },
       [](const ScratchDirectory& dir) { return ReadFile(dir / "f"); },
       {"123", "23", "13", "12", ""}},
      // Renames f<i> to g<i> (the middle one by renameat).
      {"sys-rename",
       [](const ScratchDirectory& dir) {
         for (const char* name : {"f0", "f1", "f2"}) dir.Write(name, name);
       },
       [](const ScratchDirectory& dir, int i) {
         const std::string from = dir / ("f" + std::to_string(i));
         const std::string to = dir / ("g" + std::to_string(i));
         if (i == 1) return SysRenameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
         return SysRename(from.c_str(), to.c_str());
       },
       [](const ScratchDirectory& dir) {
         return Exists(dir, "f0") + Exists(dir, "f1") + Exists(dir, "f2") + Exists(dir, "g0") +
                Exists(dir, "g1") + Exists(dir, "g2");
       },
       {"---g0g1g2", "f0---g1g2", "-f1-g0-g2", "--f2g0g1-", "f0f1f2---"}},
      // Locks, unlocks and locks again; a lock held shows as another descriptor refused.
      {"sys-flock",
       [](const ScratchDirectory& dir) {
         dir.Write("f", "");
         Fds = {open((dir / "f").c_str(), O_RDONLY)};
       },
       [](const ScratchDirectory&, int i) { return SysFlock(Fds[0], i == 1 ? LOCK_UN : LOCK_EX); },
       [](const ScratchDirectory& dir) {
         const int other = open((dir / "f").c_str(), O_RDONLY);
         const bool held = flock(other, LOCK_EX | LOCK_NB) != 0;
         close(other);
         close(Fds[0]);
         return std::string(held ? "held" : "free");
       },
       {"held", "held", "held", "free", "free"}},
      // Closes three descriptors; each is closed whatever the result.
      {"sys-close",
       [](const ScratchDirectory& dir) {
         dir.Write("f", "");
         Fds.clear();
         for (int i = 0; i < 3; ++i) Fds.push_back(open((dir / "f").c_str(), O_RDONLY));
       },
       [](const ScratchDirectory&, int i) { return SysClose(Fds[static_cast<std::size_t>(i)]); },
       [](const ScratchDirectory&) {
         std::string closed;
         for (int fd : Fds) closed += fcntl(fd, F_GETFD) == -1 && errno == EBADF ? "c" : "o";
         return closed;
       },
       {"ccc", "ccc", "ccc", "ccc", "ccc"}},
      // Cuts "abcdefgh" to 5, 3, then 2 bytes: the sizes after each, then the bytes.
      {"sys-truncate",
       [](const ScratchDirectory& dir) {
         dir.Write("f", "abcdefgh");
         Log.clear();
       },
       [](const ScratchDirectory& dir, int i) {
         const off_t sizes[] = {5, 3, 2};
         const int fd = open((dir / "f").c_str(), O_WRONLY);
         const int cut = SysFtruncate(fd, sizes[i]);
         struct stat info {};
         fstat(fd, &info);
         Log += std::to_string(info.st_size);
         close(fd);
         return cut;
       },
       [](const ScratchDirectory& dir) { return Log + ":" + ReadFile(dir / "f"); },
       {"532:ab", "832:ab", "552:ab", "533:abc", "888:abcdefgh"}},
      // Reserves room (the size stays), then a mark for each reservation that succeeded.
      {"sys-reserve",
       [](const ScratchDirectory& dir) { dir.Write("f", "ab"); },
       [](const ScratchDirectory& dir, int i) {
         const int fd = open((dir / "f").c_str(), O_WRONLY | O_APPEND);
         const int reserved = SysReserve(fd, 2 + i, 4096);
         const char mark = static_cast<char>('1' + i);
         if (reserved == 0 && write(fd, &mark, 1) != 1) ADD_FAILURE() << "mark not written";
         close(fd);
         return reserved;
       },
       [](const ScratchDirectory& dir) { return ReadFile(dir / "f"); },
       {"ab123", "ab23", "ab13", "ab12", "ab"}},
      // Removes f0, the directory f1 (unlinkat), f2.
      {"sys-unlink",
       [](const ScratchDirectory& dir) {
         dir.Write("f0", "f0");
         dir.MakeDirectory("f1");
         dir.Write("f2", "f2");
       },
       [](const ScratchDirectory& dir, int i) {
         if (i == 1) return SysUnlinkAt(AT_FDCWD, (dir / "f1").c_str(), AT_REMOVEDIR);
         return SysUnlink((dir / ("f" + std::to_string(i))).c_str());
       },
       [](const ScratchDirectory& dir) {
         return Exists(dir, "f0") + Exists(dir, "f1") + Exists(dir, "f2");
       },
       {"---", "f0--", "-f1-", "--f2", "f0f1f2"}},
      // Reaps three children; the ones a call did not reap are reaped afterwards.
      {"sys-waitpid",
       [](const ScratchDirectory&) {
         Fds.clear();
         for (int i = 0; i < 3; ++i) Fds.push_back(SpawnTrue());
       },
       [](const ScratchDirectory&, int i) {
         int status = -1;
         const pid_t pid = Fds[static_cast<std::size_t>(i)];
         if (SysWaitPid(pid, &status, 0) != pid) return -1;
         return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -2;
       },
       [](const ScratchDirectory&) {
         std::string left;
         for (int pid : Fds) left += waitpid(pid, nullptr, 0) == pid ? "w" : "-";
         return left;
       },
       {"---", "w--", "-w-", "--w", "www"}},
      // Polls a pipe that holds a byte, with no wait.
      {"sys-poll",
       [](const ScratchDirectory&) {
         int ends[2];
         if (pipe(ends) != 0 || write(ends[1], "x", 1) != 1) ADD_FAILURE() << "no pipe";
         Fds = {ends[0], ends[1]};
         Log.clear();
       },
       [](const ScratchDirectory&, int) {
         pollfd ready{Fds[0], POLLIN, 0};
         const int result = SysPoll(&ready, 1, 0);
         Log += std::to_string(result);
         return result == 1 ? 0 : -1;
       },
       [](const ScratchDirectory&) {
         close(Fds[0]);
         close(Fds[1]);
         return Log;
       },
       {"111", "-111", "1-11", "11-1", "-1-1-1"}},
  };
}

TEST_F(FaultsTest, EachCodeAtEachCallFailsExactlyThatCall) {
  const struct {
    const char* code;
    int error;
  } codes[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EFBIG", EFBIG}, {"EAGAIN", EAGAIN}};
  for (const CallCase& row : CallCases()) {
    for (const auto& code : codes) {
      for (int n = 0; n <= 4; ++n) {  // 0: no rule; 1..3: @n; 4: every call
        std::string rule = std::string(row.name) + "=" + code.code;
        if (n >= 1 && n <= 3) rule += "@" + std::to_string(n);
        SCOPED_TRACE(n == 0 ? std::string(row.name) + " without a rule" : rule);
        ScratchDirectory dir("sysio-call");
        row.setUp(dir);
        SysFaultsSetForTest(n == 0 ? nullptr : rule.c_str());
        for (int i = 0; i < 3; ++i) {
          errno = 0;
          const int result = row.call(dir, i);
          if (n == 4 || n == i + 1) {
            EXPECT_EQ(result, -1) << "call " << i + 1;
            EXPECT_EQ(errno, code.error) << "call " << i + 1;
          } else {
            EXPECT_EQ(result, 0) << "call " << i + 1;
          }
        }
        EXPECT_EQ(SysRetriesForTest(), 0);
        SysFaultsSetForTest(nullptr);
        EXPECT_EQ(row.state(dir), row.expected[n]);
      }
    }
  }
}

// An injected EINTR at the Nth call is made again: every call succeeds, the disk is as
// without a fault, one retry counted (none for close, which is never made again).
TEST_F(FaultsTest, InjectedInterruptionIsRetriedAndCounted) {
  for (const CallCase& row : CallCases()) {
    for (int n = 1; n <= 3; ++n) {
      const std::string rule = std::string(row.name) + "=EINTR@" + std::to_string(n);
      SCOPED_TRACE(rule);
      ScratchDirectory dir("sysio-eintr");
      row.setUp(dir);
      SysFaultsSetForTest(rule.c_str());
      for (int i = 0; i < 3; ++i) EXPECT_EQ(row.call(dir, i), 0) << "call " << i + 1;
      EXPECT_EQ(SysRetriesForTest(), row.name == std::string("sys-close") ? 0 : 1);
      SysFaultsSetForTest(nullptr);
      EXPECT_EQ(row.state(dir), row.expected[0]);
    }
  }
}

// Appends "x" at no point and "p" at the point, three times each, interleaved.
std::string WritesAt(const ScratchDirectory& dir, SysPoint point, std::vector<int>& results) {
  const std::string path = dir / "f";
  testsupport::WriteFile(path, "");
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  for (int i = 0; i < 3; ++i) {
    results.push_back(SysWriteAll(fd, "x", 1));
    results.push_back(point == SysPoint::Reserve ? SysReserve(fd, 0, 1, point)
                                                 : SysWriteAll(fd, "p", 1, point));
  }
  close(fd);
  return ReadFile(path);
}

TEST_F(FaultsTest, PointFailsOnlyItsOwnSites) {
  const struct {
    const char* rule;
    SysPoint point;
    std::string bytes;         // the file afterwards
    std::vector<int> results;  // the six calls' results
  } rows[] = {
      // The files-list and journal points, as the fault tests of the board name them.
      {"journal=ENOSPC@2", SysPoint::Journal, "xpxxp", {0, 0, 0, -1, 0, 0}},
      {"write=EIO@1", SysPoint::Write, "xxpxp", {0, -1, 0, 0, 0, 0}},
      {"fsync=EFBIG@3", SysPoint::Fsync, "xpxpx", {0, 0, 0, 0, 0, -1}},
      {"reserve=ENOSPC", SysPoint::Reserve, "xxx", {0, -1, 0, -1, 0, -1}},
      // Another point's rule leaves this point alone.
      {"journal=EIO", SysPoint::Write, "xpxpxp", {0, 0, 0, 0, 0, 0}},
      // The call's name counts every site: the 2nd and 5th writes overall.
      {"sys-write=EIO@2,sys-write=ENOSPC@5", SysPoint::Journal, "xxpp", {0, -1, 0, 0, -1, 0}},
      // Both names have a rule for the same attempt: one failure, the point's errno.
      {"sys-write=EIO@2,journal=ENOSPC@1", SysPoint::Journal, "xxpxp", {0, -1, 0, 0, 0, 0}},
      // An item that does not parse leaves the others working.
      {"bogus=EIO,journal=EIO@x,journal=EIO@3", SysPoint::Journal, "xpxpx", {0, 0, 0, 0, 0, -1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    ScratchDirectory dir("sysio-point");
    SysFaultsSetForTest(row.rule);
    std::vector<int> results;
    const std::string bytes = WritesAt(dir, row.point, results);
    SysFaultsSetForTest(nullptr);
    EXPECT_EQ(bytes, row.bytes);
    EXPECT_EQ(results, row.results);
  }
}

TEST_F(FaultsTest, BothNamesRuleGivesThePointsErrno) {
  ScratchDirectory dir("sysio-both");
  const int fd = open((dir / "f").c_str(), O_WRONLY | O_CREAT, 0644);
  SysFaultsSetForTest("sys-write=EIO@1,journal=ENOSPC@1");
  EXPECT_EQ(SysWriteAll(fd, "a", 1, SysPoint::Journal), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(SysWriteAll(fd, "b", 1, SysPoint::Journal), 0);
  close(fd);
  EXPECT_EQ(ReadFile(dir / "f"), "b");
}

// The points of sites that are not calls of the layer, asked by their code.
TEST_F(FaultsTest, SitePointsAskedDirectly) {
  const struct {
    const char* rule;
    SysPoint point;
    std::vector<int> answers;  // three asks
  } rows[] = {
      {"description-read=EIO", SysPoint::DescriptionRead, {EIO, EIO, EIO}},
      {"description-read=EIO", SysPoint::DescribeWrite, {0, 0, 0}},
      {"describe-write=ENOSPC@2", SysPoint::DescribeWrite, {0, ENOSPC, 0}},
      {"describe-write=EIO", SysPoint::DescribeWrite, {EIO, EIO, EIO}},
      {"describe-write=ZERO", SysPoint::DescribeWrite, {0, 0, 0}},  // not an error
      {"sys-write=EIO", SysPoint::DescribeWrite, {0, 0, 0}},        // a call, not this point
      {"describe-write=EIO", SysPoint::None, {0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    SysFaultsSetForTest(row.rule);
    std::vector<int> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(SysFaultForTest(row.point));
    EXPECT_EQ(answers, row.answers);
  }
}

// No switch, or a switch of which nothing parses: nothing is injected, nothing retried.
TEST_F(FaultsTest, UnsetOrMalformedSwitchInjectsNothing) {
  const char* switches[] = {
      nullptr,                                  // unset
      "",                                       // empty
      ",,,",                                    // empty items
      "sys-write",                              // no code
      "sys-write=",                             // empty code
      "=EIO",                                   // no name
      "sys-write=EIO@",                         // no count
      "sys-write=EIO@0",                        // calls are counted from 1
      "sys-write=EIO@-1",                       // not a whole number
      "sys-write=EIO@x",                        // not a number
      "sys-write=EIO@2x",                       // something after the number
      "sys-write=EIO@99999999999999999999999",  // past any count
      "sys-write=EIO @2",                       // a space in the code
      " sys-write=EIO",                         // a space in the name
      "sys-writes=EIO",                         // no such name
      "SYS-WRITE=EIO",                          // names are lower case
      "sys-write=eio",                          // codes are upper case
      "sys-write=EPERM",                        // not an injectable errno
      "sys-write=EINTR",                        // EINTR on every attempt would never end
      "sys-write=EIO=EIO",                      // two codes
      "journal=ENOSPC;sys-write=EIO",           // not the separator
  };
  for (const char* text : switches) {
    SCOPED_TRACE(text == nullptr ? "(unset)" : text);
    ScratchDirectory dir("sysio-none");
    SysFaultsSetForTest(text);
    const int fd = open((dir / "f").c_str(), O_RDWR | O_CREAT, 0644);
    for (const char* word : {"one", "two", "six"}) {
      EXPECT_EQ(SysWriteAll(fd, word, 3), 0);
      EXPECT_EQ(SysWriteAll(fd, word, 3, SysPoint::Journal), 0);
    }
    EXPECT_EQ(SysFsync(fd, SysPoint::Fsync), 0);
    EXPECT_EQ(SysFaultForTest(SysPoint::DescriptionRead), 0);
    char back[18];
    EXPECT_EQ(SysReadFullAt(fd, back, sizeof back, 0), 18);
    EXPECT_EQ(SysClose(fd), 0);
    EXPECT_EQ(SysRetriesForTest(), 0);
    SysFaultsSetForTest(nullptr);
    EXPECT_EQ(ReadFile(dir / "f"), "oneonetwotwosixsix");
  }
}

}  // namespace
