// linuxhost/files/output_file_test.cpp - the log and the trace are regular files, never waited on.
#include "linuxhost/files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "testsupport/scratch.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDirectory;
using testsupport::WriteFile;

// A socket file at path (bound, never listened on); its descriptor, -1 when none can be made.
int BindSocket(const std::string& path) {
  sockaddr_un address{};
  // The path and its closing zero must both fit into sun_path; a scratch path that is too long
  // gives -1, and the tests then skip their socket row.
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // bind makes the socket file at the path, and closing the descriptor later does not remove it.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Runs each kind of path through one open with O_APPEND, then looks at the files to see that the
// bytes went where they should and nowhere else.
TEST(OpenOutputFile, TakesRegularFilesAndDevNullRefusesTheRestAtOnce) {
  ScratchDirectory scratch;
  WriteFile(scratch.Path("old.log"), "kept\n");
  WriteFile(scratch.Path("target.log"), "");
  // Writing through link.log must end up in target.log, which is read at the end.
  ASSERT_EQ(symlink(scratch.Path("target.log").c_str(), scratch.Path("link.log").c_str()), 0);
  ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(scratch.Path("read-fifo").c_str(), 0600), 0);
  // With a reader present, opening this FIFO for writing succeeds, so the refusal has to come from
  // the file type check after the open. The other FIFO has no reader and fails in the open itself.
  // O_NONBLOCK lets this open return without a writer.
  const int reader = open(scratch.Path("read-fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  testsupport::MakeDirs(scratch.Path("dir"));
  const int socketFd = BindSocket(scratch.Path("sock"));
  struct Row {
    const char* name;
    std::string path;
    bool taken;
    const char* why;  // a part of the reason given when refused
  } rows[] = {
      {"an existing regular file", scratch.Path("old.log"), true, ""},
      {"a file not there yet: created", scratch.Path("new.log"), true, ""},
      {"a link to a regular file", scratch.Path("link.log"), true, ""},
      {"/dev/null", "/dev/null", true, ""},
      {"a FIFO without a reader", scratch.Path("fifo"), false, "is a FIFO, not a regular file"},
      {"a FIFO with a reader", scratch.Path("read-fifo"), false, "is a FIFO"},
      {"a directory", scratch.Path("dir"), false, "is a directory"},
      {"a character device", "/dev/zero", false, "is a character device"},
      {"a socket", scratch.Path("sock"), false, "is a socket"},
      {"a missing directory", scratch.Path("none/x.log"), false, "No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Where no socket could be bound there is no file at that path, so the row would test
    // something else.
    if (std::string(row.name) == "a socket" && socketFd < 0) continue;
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    const int fd = OpenOutputFile(row.path, O_APPEND, why);
    // The open should return at once; two seconds leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(fd >= 0, row.taken) << why;
    if (fd >= 0) {
      // The flag must be gone from the descriptor handed back, or later writes could fail instead
      // of waiting.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking again once taken";
      EXPECT_EQ(write(fd, "x\n", 2), 2);
      close(fd);
    } else {
      EXPECT_NE(why.find(row.why), std::string::npos) << why;
      // The reason must name the path as well as the fault, whichever branch made it.
      EXPECT_NE(why.find(row.path), std::string::npos) << why;
    }
  }
  // "kept\n" was there before and "x\n" came from the row's write; an open that emptied the file
  // would leave only the second.
  EXPECT_EQ(ReadFile(scratch.Path("old.log")), "kept\nx\n") << "appended to, not emptied";
  EXPECT_EQ(ReadFile(scratch.Path("new.log")), "x\n");
  EXPECT_EQ(ReadFile(scratch.Path("target.log")), "x\n");
  char byte = 0;
  // Gives 0 when no writer is left and -1 when there is nothing to read yet; a byte that got
  // through would give 1.
  EXPECT_LE(read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  close(reader);
  if (socketFd >= 0) close(socketFd);
}

// The counterpart to the append case: the caller's O_TRUNC must reach the open, so the old text is
// gone before anything is written.
TEST(OpenOutputFile, TruncatesWhenAsked) {
  ScratchDirectory scratch;
  WriteFile(scratch.Path("trace.txt"), "an older trace\n");
  std::string why;
  const int fd = OpenOutputFile(scratch.Path("trace.txt"), O_TRUNC, why);
  ASSERT_GE(fd, 0) << why;
  close(fd);
  EXPECT_EQ(ReadFile(scratch.Path("trace.txt")), "");
}

}  // namespace

namespace {

// What --check says of a path is what a run's open says, and the check makes nothing: the
// same refusal, in the same words, for each kind of path; no file is created or changed.
TEST(OutputFileProblem, SameVerdictAsTheOpenWithoutCreatingAnything) {
  // Each row first asks the check, then makes the real open on the same path and compares the two
  // answers.
  ScratchDirectory scratch;
  WriteFile(scratch.Path("old.log"), "kept\n");
  ASSERT_EQ(mkfifo(scratch.Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(scratch.Path("dir").c_str(), 0755), 0);
  const int socketFd = BindSocket(scratch.Path("sock"));
  struct Row {
    const char* name;
    std::string path;
    const char* refusal;  // part of the reason; "" when the path is taken
  };
  const Row rows[] = {
      {"an existing regular file", scratch.Path("old.log"), ""},
      {"a new file in a writable directory", scratch.Path("new.log"), ""},
      {"/dev/null", "/dev/null", ""},
      {"a FIFO without a reader", scratch.Path("fifo"), "is a FIFO, not a regular file"},
      {"a directory", scratch.Path("dir"), "is a directory, not a regular file"},
      {"a socket", scratch.Path("sock"), "is a socket, not a regular file"},
      {"in a directory that does not exist", scratch.Path("none/new.log"), "cannot write"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without a bound socket the path is missing, and a missing path in a writable directory would
    // be accepted.
    if (row.path == scratch.Path("sock") && socketFd < 0) continue;
    const std::string problem = OutputFileProblem(row.path);
    // An empty refusal marks a path that must be accepted, so the whole answer has to be empty.
    if (row.refusal[0] == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(row.refusal), std::string::npos) << problem;
      EXPECT_NE(problem.find(row.path), std::string::npos) << problem;
    }
    // Has to stand before the open below, which does create new.log in its row. The unlink at the
    // end of each round clears it again, so this holds for the rows that follow.
    EXPECT_FALSE(testsupport::PathExists(scratch.Path("new.log"))) << "the check created it";
    EXPECT_EQ(ReadFile(scratch.Path("old.log")), "kept\n");
    // The open a run makes agrees with the check.
    std::string why;
    const int fd = OpenOutputFile(row.path, O_APPEND, why);
    // An empty problem must go with a descriptor, and any reason with a refusal.
    EXPECT_EQ(fd >= 0, problem.empty()) << why;
    if (fd >= 0) close(fd);
    if (!problem.empty()) {
      // Compares the whole text, not a part. For the missing directory the check gets its error
      // from access and the run from open, and both must report the same one.
      EXPECT_EQ(why, problem);
    }
    ::unlink(scratch.Path("new.log").c_str());
  }
  if (socketFd >= 0) close(socketFd);
}

}  // namespace
