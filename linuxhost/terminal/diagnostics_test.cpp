// linuxhost/terminal/diagnostics_test.cpp - the host's stderr lines: prefix, line end, whole lines.
#include "linuxhost/terminal/diagnostics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testsupport/scratch.h"

namespace {

// Lines written to a pipe, read back when it is closed.
std::string WrittenToPipe(void (*write)()) {
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  const int before = DiagnosticsFd();
  SetDiagnosticsFd(ends[1]);
  write();
  SetDiagnosticsFd(before);
  close(ends[1]);
  std::string bytes = testsupport::ReadAll(ends[0]);
  close(ends[0]);
  return bytes;
}

TEST(Diagnostics, LinesCarryThePrefixAndEndWithLFOffATerminal) {
  EXPECT_EQ(WrittenToPipe([] {
              DiagnosticLine("no cut batch to finish");
              DiagnosticLine("the caller hung up (end of the input)",
                             ": every wait is answered with Enter");
              DiagnosticHint("Try 'vortanex --help'.");
            }),
            "vortanex: no cut batch to finish\n"
            "vortanex: the caller hung up (end of the input): every wait is answered with Enter\n"
            "Try 'vortanex --help'.\n");
}

// A line longer than the one-write buffer still arrives whole, in its order.
TEST(Diagnostics, ALongLineArrivesWhole) {
  static const std::string text(5000, 'x');
  EXPECT_EQ(WrittenToPipe([] { DiagnosticLine(text, "!"); }), "vortanex: " + text + "!\n");
}

// A closed stderr loses the line; errno is as it was (the handlers call the writer).
TEST(Diagnostics, AClosedOrNoStderrLosesTheLineAndKeepsErrno) {
  const int before = DiagnosticsFd();
  for (const int fd : {-1, 1000}) {
    SetDiagnosticsFd(fd);
    errno = ERANGE;
    DiagnosticLine("lost");
    EXPECT_EQ(errno, ERANGE) << fd;
  }
  SetDiagnosticsFd(before);
}

// On a terminal: LF where the terminal turns it into CR LF itself, CR LF where it does not (the
// caller's terminal in raw mode), so that every line starts at the left margin.
TEST(Diagnostics, ARawTerminalGetsCRLF) {
  struct Row {
    const char* what;
    bool raw;
    const char* seen;  // at the far end of the terminal
  };
  for (const Row& row : {Row{"cooked (LF made CR LF by the terminal)", false, "vortanex: x\r\n"},
                         Row{"raw", true, "vortanex: x\r\n"}}) {
    int controller = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(terminal, &mode), 0);
    mode.c_lflag &= static_cast<tcflag_t>(~ECHO);
    if (row.raw) cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);
    const int before = DiagnosticsFd();
    SetDiagnosticsFd(terminal);
    DiagnosticLine("x");
    SetDiagnosticsFd(before);
    char bytes[64];
    const ssize_t got = read(controller, bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), row.seen)
        << row.what;
    close(terminal);
    close(controller);
  }
}

}  // namespace
