// sysio/calls_test.cpp - the layer against real pipes, sockets and files: interruptions made
// again (injected and by a real signal), short writes continued, a write of 0 an error, a
// full non-blocking descriptor returned to the caller.
#include "sysio/calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "testsupport/scratch.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDirectory;

std::atomic<int> Caught{0};
void CountSignal(int) {
  Caught.fetch_add(1);
}

// SIGUSR1 caught without SA_RESTART, so a blocked call is interrupted with EINTR.
class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SysFaultsSetForTest(nullptr);
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &previous_);
  }
  void TearDown() override {
    sigaction(SIGUSR1, &previous_, nullptr);
    SysFaultsSetForTest(nullptr);
  }
  struct sigaction previous_ {};
};

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return bytes;
}

// A pipe whose buffer is one page; ends[0] reads, ends[1] writes.
void SmallPipe(int ends[2]) {
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_GT(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
}

// What fd gives, up to size bytes, until the writer is done and nothing more comes (so a
// writer that gave up early fails the test instead of hanging it).
std::string Drain(int fd, std::size_t size, const std::atomic<bool>& writerDone) {
  std::string got;
  char chunk[1000];
  while (got.size() < size) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) {
      if (writerDone) break;
      continue;
    }
    const ssize_t n = SysRead(fd, chunk, std::min(sizeof chunk, size - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// Signals the thread until the layer has counted one retry after a real EINTR.
bool InterruptUntilRetried(pthread_t thread) {
  for (int i = 0; i < 5000 && SysRetriesForTest() == 0; ++i) {
    pthread_kill(thread, SIGUSR1);
    usleep(2000);
  }
  return SysRetriesForTest() > 0;
}

TEST_F(CallsTest, RealInterruptionOfABlockedReadIsRetried) {
  int ends[2];
  SmallPipe(ends);
  std::string got(16, '\0');
  ssize_t result = -2;
  std::thread reader([&] { result = SysReadFull(ends[0], got.data(), 5); });
  EXPECT_TRUE(InterruptUntilRetried(reader.native_handle()));
  ASSERT_EQ(write(ends[1], "hello", 5), 5);
  reader.join();
  EXPECT_EQ(result, 5);
  EXPECT_EQ(got.substr(0, 5), "hello");
  EXPECT_GT(Caught.load(), 0);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(CallsTest, RealInterruptionOfAWriteToAFullPipeIsRetried) {
  int ends[2];
  SmallPipe(ends);
  const int capacity = fcntl(ends[1], F_GETPIPE_SZ);
  const std::string first = Pattern(static_cast<std::size_t>(capacity));
  ASSERT_EQ(SysWriteAll(ends[1], first.data(), first.size()), 0);  // the pipe is full
  const std::string more = Pattern(3 * static_cast<std::size_t>(capacity) + 17);
  int result = -2;
  std::size_t written = 0;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    result = SysWriteAll(ends[1], more.data(), more.size(), SysPoint::None, &written);
    done = true;
  });
  EXPECT_TRUE(InterruptUntilRetried(writer.native_handle()));
  const std::string got = Drain(ends[0], first.size() + more.size(), done);
  writer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(written, more.size());
  EXPECT_EQ(got, first + more);
  close(ends[0]);
  close(ends[1]);
}

// A megabyte through a one-page pipe while the writer is signalled again and again: writes
// cut short by a signal go on from where they stopped, the bytes arrive whole and in order.
TEST_F(CallsTest, SignalledWritesThroughASmallPipeArriveWholeInOrder) {
  int ends[2];
  SmallPipe(ends);
  const std::string bytes = Pattern(1 << 20);
  int result = -2;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    result = SysWriteAll(ends[1], bytes.data(), bytes.size());
    done = true;
  });
  std::string got;
  std::thread reader([&] { got = Drain(ends[0], bytes.size(), done); });
  while (!done) {
    pthread_kill(writer.native_handle(), SIGUSR1);
    usleep(200);
  }
  writer.join();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(got == bytes) << "got " << got.size() << " bytes, not the megabyte in order";
  close(ends[0]);
  close(ends[1]);
}

// Injected interruptions at the Nth attempts of each kind: made again, counted, the result
// as without them.
TEST_F(CallsTest, InjectedInterruptionsAreCounted) {
  ScratchDirectory dir("sysio-eintr");
  const std::string path = dir / "f";
  SysFaultsSetForTest(
      "sys-open=EINTR@1,sys-write=EINTR@1,sys-write=EINTR@2,sys-fsync=EINTR@1,"
      "sys-read=EINTR@1,sys-rename=EINTR@1,sys-flock=EINTR@1");
  const int fd = SysOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(SysRetriesForTest(), 1);
  EXPECT_EQ(SysFlock(fd, LOCK_EX), 0);
  EXPECT_EQ(SysWriteAll(fd, "abc", 3), 0);  // two attempts interrupted, the third writes
  EXPECT_EQ(SysFsync(fd), 0);
  char back[3];
  EXPECT_EQ(SysReadAt(fd, back, 3, 0), 3);
  EXPECT_EQ(std::string(back, 3), "abc");
  EXPECT_EQ(SysRename(path.c_str(), (dir / "g").c_str()), 0);
  EXPECT_EQ(SysRetriesForTest(), 7);
  EXPECT_EQ(SysClose(fd), 0);
  EXPECT_EQ(ReadFile(dir / "g"), "abc");
}

// Writes made to move less (SHORT) or nothing (ZERO) at chosen attempts.
TEST_F(CallsTest, ShortAndZeroWrites) {
  const struct {
    const char* rule;
    int result;           // SysWriteAll's result
    int error;            // errno when it fails
    std::size_t written;  // bytes written before the result
    const char* file;     // the file afterwards
  } rows[] = {
      {"sys-write=SHORT@1", 0, 0, 6, "abcdef"},  // one byte, then the rest
      {"sys-write=SHORT", 0, 0, 6, "abcdef"},    // a byte at a time, all six
      {"sys-write=SHORT@2", 0, 0, 6, "abcdef"},  // only one attempt: the second not made
      {"sys-write=ZERO@1", -1, EIO, 0, ""},      // a write of 0 is never made again
      {"sys-write=SHORT@1,sys-write=ZERO@2", -1, EIO, 1, "a"},
      {"sys-write=SHORT,sys-write=ZERO@4", -1, EIO, 3, "abc"},
      {"sys-write=SHORT,sys-write=ENOSPC@3", -1, ENOSPC, 2, "ab"},
      {"sys-write=SHORT,sys-write=EINTR@3", 0, 0, 6, "abcdef"},
      {"write=SHORT@1,write=ZERO@2", -1, EIO, 1, "a"},  // at the point as well
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    ScratchDirectory dir("sysio-short");
    const int fd = open((dir / "f").c_str(), O_WRONLY | O_CREAT, 0644);
    SysFaultsSetForTest(row.rule);
    std::size_t written = 99;
    errno = 0;
    EXPECT_EQ(SysWriteAllAt(fd, "abcdef", 6, 0, SysPoint::Write, &written), row.result);
    if (row.result != 0) {
      EXPECT_EQ(errno, row.error);
    }
    EXPECT_EQ(written, row.written);
    SysFaultsSetForTest(nullptr);
    close(fd);
    EXPECT_EQ(ReadFile(dir / "f"), row.file);
  }
}

TEST_F(CallsTest, ShortAndZeroReads) {
  ScratchDirectory dir("sysio-reads");
  dir.Write("f", "abcdef");
  const int fd = open((dir / "f").c_str(), O_RDONLY);
  char buffer[8] = {};
  SysFaultsSetForTest("sys-read=SHORT@1,sys-read=ZERO@2");
  EXPECT_EQ(SysRead(fd, buffer, 6), 1);      // a short read is a result
  EXPECT_EQ(SysRead(fd, buffer + 1, 5), 0);  // the end, as the switch says
  EXPECT_EQ(SysRead(fd, buffer + 1, 5), 5);
  EXPECT_EQ(std::string(buffer), "abcdef");
  SysFaultsSetForTest("sys-read=SHORT");
  char again[8] = {};
  EXPECT_EQ(SysReadFullAt(fd, again, 8, 0), 6);  // a byte at a time, to the end
  EXPECT_EQ(std::string(again), "abcdef");
  SysFaultsSetForTest("sys-read=SHORT@1,sys-read=EIO@2");
  char cut[8] = {};
  errno = 0;
  EXPECT_EQ(SysReadFullAt(fd, cut, 6, 0), -1);  // the byte before the failure not counted
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(std::string(cut), "a");
  close(fd);
}

// A full non-blocking pipe or socket: what fitted is written, the rest is the caller's.
TEST_F(CallsTest, FullNonBlockingDescriptorReturnsAgain) {
  int pipeEnds[2];
  SmallPipe(pipeEnds);
  int socketEnds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds), 0);
  const struct {
    const char* kind;
    int reader;
    int writer;
  } rows[] = {{"pipe", pipeEnds[0], pipeEnds[1]}, {"socket", socketEnds[0], socketEnds[1]}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    ASSERT_EQ(fcntl(row.writer, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(fcntl(row.reader, F_SETFL, O_NONBLOCK), 0);
    const std::string bytes = Pattern(8 << 20);
    std::size_t written = 0;
    errno = 0;
    EXPECT_EQ(SysWriteAll(row.writer, bytes.data(), bytes.size(), SysPoint::None, &written), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    std::string got(written, '\0');
    EXPECT_EQ(SysReadFull(row.reader, got.data(), written), static_cast<ssize_t>(written));
    EXPECT_TRUE(got == bytes.substr(0, written));
    char more;
    errno = 0;
    EXPECT_EQ(SysRead(row.reader, &more, 1), -1);  // nothing else was written
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
    EXPECT_EQ(SysRetriesForTest(), 0);
  }
  for (int fd : {pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1]}) close(fd);
}

TEST_F(CallsTest, ReadsAtTheEnd) {
  int ends[2];
  SmallPipe(ends);
  ASSERT_EQ(SysWriteAll(ends[1], "xy", 2), 0);
  close(ends[1]);
  char buffer[4];
  EXPECT_EQ(SysReadFull(ends[0], buffer, 4), 2);  // fewer only at the end
  EXPECT_EQ(SysRead(ends[0], buffer, 4), 0);
  EXPECT_EQ(SysWriteAll(ends[0], "", 0), 0);  // nothing to write: no call made
  close(ends[0]);
}

TEST_F(CallsTest, FailuresCarryTheKernelsErrno) {
  ScratchDirectory dir("sysio-errno");
  errno = 0;
  EXPECT_EQ(SysOpen((dir / "none").c_str(), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(SysRename((dir / "none").c_str(), (dir / "other").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(SysUnlink((dir / "none").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(SysWriteAll(-1, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(SysClose(-1), -1);
  EXPECT_EQ(errno, EBADF);
  int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    EXPECT_EQ(SysWriteAll(full, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    close(full);
  }
  EXPECT_EQ(SysRetriesForTest(), 0);
}

TEST_F(CallsTest, SleepLastsThroughSignals) {
  std::chrono::steady_clock::duration slept{};
  std::thread sleeper([&] {
    const auto start = std::chrono::steady_clock::now();
    SysSleep(0, 200'000'000);
    slept = std::chrono::steady_clock::now() - start;
  });
  EXPECT_TRUE(InterruptUntilRetried(sleeper.native_handle()));
  sleeper.join();
  EXPECT_GE(slept, std::chrono::milliseconds(200));  // the whole time, not cut by a signal
}

// A megabyte over a stream socket with send(2) while the sender is signalled: whole, in
// order; the reader takes it with recv(2).
TEST_F(CallsTest, SendAllOverASocketArrivesWholeInOrder) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string bytes = Pattern(1 << 20);
  int result = -2;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    result = SysSendAll(ends[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
    done = true;
  });
  std::string got;
  std::thread reader([&] {
    char chunk[1000];
    while (got.size() < bytes.size()) {
      const ssize_t n = SysRecv(ends[0], chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
  });
  while (!done) {
    pthread_kill(sender.native_handle(), SIGUSR1);
    usleep(200);
  }
  sender.join();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(got == bytes) << "got " << got.size() << " bytes, not the megabyte in order";
  close(ends[0]);
  close(ends[1]);
}

// Sending to a closed peer: EPIPE, and with MSG_NOSIGNAL no SIGPIPE ends the process; a
// full socket with MSG_DONTWAIT: what fitted, then EAGAIN; the switch reaches both calls.
TEST_F(CallsTest, SendAndRecvResults) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string bytes = Pattern(8 << 20);
  std::size_t written = 0;
  errno = 0;
  EXPECT_EQ(SysSendAll(ends[1], bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                       SysPoint::None, &written),
            -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, bytes.size());
  std::string got(written, '\0');
  SysFaultsSetForTest("sys-read=EINTR@1,sys-read=SHORT@2");
  EXPECT_EQ(SysRecv(ends[0], got.data(), written, 0), 1);  // interrupted, then one byte
  EXPECT_EQ(SysRetriesForTest(), 1);
  EXPECT_EQ(SysReadFull(ends[0], got.data() + 1, written - 1), static_cast<ssize_t>(written - 1));
  EXPECT_TRUE(got == bytes.substr(0, written));
  SysFaultsSetForTest("sys-write=EIO@1");
  EXPECT_EQ(SysSendAll(ends[1], "x", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EIO);
  SysFaultsSetForTest(nullptr);
  close(ends[0]);
  errno = 0;
  EXPECT_EQ(SysSendAll(ends[1], "x", 1, MSG_NOSIGNAL), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

}  // namespace
