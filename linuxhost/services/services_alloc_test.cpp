// linuxhost/services/services_alloc_test.cpp - without a trace the read and log services allocate
// nothing per call. A program of its own: it counts every operator new of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "frame/host.h"
#include "linuxhost/services/services.h"
#include "testsupport/scratch.h"

namespace {
std::atomic<long> Allocations{0};
std::atomic<bool> Counting{false};
}  // namespace

// The replaced operators pair malloc with free; GCC takes the pairing for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Every form but the aligned ones (which the file layer pairs itself), so that all that is
// allocated by one of them is freed by one of them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (Counting) ++Allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

namespace {

// Reads a log of long lines piece by piece (limit 90, as the duplicate search does) and writes
// log lines with formatted texts longer than any small-string buffer, through the installed
// table. The allocations counted during the calls, after a few calls that let the host's kept
// buffers grow to size.
long AllocationsPerRun(bool traced) {
  testsupport::ScratchDirectory scratch;
  std::string log;
  for (int line = 0; line < 2000; ++line)
    log += "> 22-Dec-26 12:00:00 Caller number " + std::to_string(line) +
           " downloaded a file of many kilobytes from the area\r\n";
  testsupport::WriteFile(scratch.Path("C/PB/PROBOARD.LOG"), log);
  LinuxHostSetup setup;
  setup.drives.Map('C', scratch.Path("C"));
  setup.logPath = scratch.Path("host.log");
  if (traced) setup.tracePath = scratch.Path("trace.txt");
  setup.pauseSleeps = false;
  const int null = open("/dev/null", O_RDWR);
  setup.inputFd = setup.outputFd = setup.diagnosticsFd = null;
  std::string error;
  EXPECT_TRUE(StartLinuxHost(setup, error)) << error;
  HostFile* file = HostFileOpen("C:\\PB\\PROBOARD.LOG", "r");
  EXPECT_NE(file, nullptr);
  const std::string text(200, 'x');
  char piece[100];
  int pieces = 0;
  long counted = 0;
  for (int call = 0; file != nullptr && HostFileReadLine(piece, 90, file) != nullptr; ++call) {
    ++pieces;
    if (call % 20 == 0)
      HostLog(0, "Importing %s for UPLOAD%04d.ZIP %s", "FILE_ID.DIZ", call, text.c_str());
    if (call == 10) {  // the kept buffers have their size now
      Allocations = 0;
      Counting = true;
    }
  }
  Counting = false;
  counted = Allocations;
  if (file != nullptr) HostFileClose(file);
  StopLinuxHost();
  close(null);
  EXPECT_GT(pieces, 2000);
  return counted;
}

TEST(ServicesWithoutTrace, ReadingAndLoggingAllocateNothingPerCall) {
  EXPECT_EQ(AllocationsPerRun(false), 0);
  // The same calls with a trace build its lines: the count is seen (and the check can fail).
  EXPECT_GT(AllocationsPerRun(true), 2000);
}

}  // namespace
