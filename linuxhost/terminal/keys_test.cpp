// linuxhost/terminal/keys_test.cpp - typed keys from a pipe, line editing, raw mode and its
// restoring.
#include "linuxhost/terminal/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "linuxhost/exit/signals.h"
#include "linuxhost/terminal/diagnostics.h"
#include "linuxhost/terminal/offline.h"
#include "linuxhost/terminal/terminal_mode.h"

namespace {

// A reader over a pipe that holds bytes and is then closed: the bytes are the typed keys,
// its end is the end of the input.
class PipedKeys {
 public:
  PipedKeys(const std::string& bytes, Charset charset) {
    int ends[2];
    if (pipe(ends) != 0) return;
    ssize_t wrote = write(ends[1], bytes.data(), bytes.size());
    EXPECT_EQ(wrote, static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    fd_ = ends[0];
    reader_ = std::make_unique<KeyReader>(fd_, charset);
  }
  ~PipedKeys() {
    if (fd_ >= 0) close(fd_);
  }
  KeyReader& Reader() { return *reader_; }
  std::string Line(int maximum) {
    return reader_->InputLine(maximum, [this](std::string_view shown) { echo += shown; });
  }
  std::string echo;

 private:
  int fd_ = -1;
  std::unique_ptr<KeyReader> reader_;
};

TEST(KeyReader, EnterIsCrLfOrCrLf) {
  PipedKeys keys("\r\n\n\r\r\nx\n\r", Charset::Cp437);
  std::string got;
  for (int i = 0; i < 7; ++i) got.push_back(keys.Reader().WaitKey());
  // CR LF, LF, CR, CR LF, x, LF CR (two Enters: a LF before a CR is no pair), end.
  EXPECT_EQ(got, std::string("\r\r\r\rx\r\r"));
  EXPECT_EQ(keys.Reader().Next().kind, KeyKind::End);
}

TEST(KeyReader, InputLineRules) {
  struct Row {
    const char* name;
    std::string typed;
    Charset charset;
    int maximum;
    std::vector<std::string> lines;  // lines read one after the other
    std::string echo;                // what all of them echoed
  };
  // clang-format off
  const Row rows[] = {
      {"plain line", "Hello\r", Charset::Cp437, 40, {"Hello"}, "Hello"},
      {"LF ends a line", "Hi\nrest\n", Charset::Cp437, 40, {"Hi", "rest"}, "Hirest"},
      {"CR LF is one Enter", "a\r\nb\r\n\r\n", Charset::Cp437, 40, {"a", "b", ""}, "ab"},
      {"backspace 0x08", "abc\x08" "d\r", Charset::Cp437, 40, {"abd"}, "abc\b \bd"},
      {"backspace 0x7F", "abc\x7F\x7F\r", Charset::Cp437, 40, {"a"}, "abc\b \b\b \b"},
      {"backspace on an empty line", "\x08\x7F" "x\r", Charset::Cp437, 40, {"x"}, "x"},
      {"non-printables dropped", "a\x01\x02\tb\x1b\r", Charset::Cp437, 40, {"ab"}, "ab"},
      {"Ctrl-C, Ctrl-\\, Ctrl-Z dropped", "a\x03\x1c\x1a" "b\r", Charset::Cp437, 40, {"ab"}, "ab"},
      {"cursor key dropped whole", "a\x1b[Ab\x1b[1;5Cc\r", Charset::Cp437, 40, {"abc"}, "abc"},
      {"function key dropped whole", "a\x1bOPb\r", Charset::Cp437, 40, {"ab"}, "ab"},
      {"ESC then a letter keeps the letter", "a\x1b" "z\r", Charset::Cp437, 40, {"az"}, "az"},
      {"at most the maximum", "abcdefgh\r", Charset::Cp437, 5, {"abcde"}, "abcde"},
      {"full, backspace, one more", "abcdef\x08g\r", Charset::Cp437, 5, {"abcdg"}, "abcde\b \bg"},
      {"maximum 0 takes nothing", "abc\r", Charset::Cp437, 0, {""}, ""},
      {"end of input ends the line", "abc", Charset::Cp437, 40, {"abc", ""}, "abc"},
      {"nothing typed at all", "", Charset::Cp437, 40, {"", ""}, ""},
      {"cp437 bytes as they are", "\xE1\xFE\r", Charset::Cp437, 40, {"\xE1\xFE"}, "\xE1\xFE"},
      {"utf8 typed as CP437", "\xC3\x9F\xE2\x96\xA0\r", Charset::Utf8, 40, {"\xE1\xFE"}, "\xE1\xFE"},
      {"utf8 outside the code page dropped", "a\xE2\x82\xAC" "b\r", Charset::Utf8, 40, {"ab"}, "ab"},
      {"utf8 malformed dropped", "a\xC3" "b\xBF" "c\r", Charset::Utf8, 40, {"abc"}, "abc"},
      {"utf8 glyph of a control byte dropped", "a\xE2\x98\xBA" "b\r", Charset::Utf8, 40, {"ab"}, "ab"},
      {"utf8 character counts once", "\xC3\x9F\xC3\x9F\xC3\x9F\r", Charset::Utf8, 2, {"\xE1\xE1"}, "\xE1\xE1"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PipedKeys keys(row.typed, row.charset);
    for (const std::string& expected : row.lines) EXPECT_EQ(keys.Line(row.maximum), expected);
    EXPECT_EQ(keys.echo, row.echo);
  }
}

TEST(KeyReader, EveryByteTypedInUtf8ComesBackAsItsByte) {
  std::string typed;
  std::string expected;
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;  // Backspace
    typed += Cp437ToUtf8(static_cast<unsigned char>(b));
    expected.push_back(static_cast<char>(b));
  }
  PipedKeys keys(typed + "\r", Charset::Utf8);
  EXPECT_EQ(keys.Line(1000), expected);
}

TEST(KeyReader, EndOfInputNeverHangs) {
  PipedKeys keys("", Charset::Cp437);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys.Reader().WaitKey(), '\r');
    EXPECT_EQ(keys.Reader().WaitKeyFrom("\r"), '\r');
    EXPECT_EQ(keys.Reader().WaitKeyFrom("YN"), 'Y') << "the first accepted key";
    EXPECT_EQ(keys.Line(40), "");
  }
  KeyReader broken(-1, Charset::Cp437);
  EXPECT_EQ(broken.WaitKey(), '\r') << "a descriptor that cannot be read is the end";
}

// A stdin left non-blocking by whoever started the host (read gives EAGAIN while nothing is
// typed) is waited on, never taken for the end of the input.
TEST(KeyReader, NonBlockingInputIsWaitedFor) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread typist([writer = ends[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ssize_t wrote = write(writer, "k", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wrote += write(writer, "ab\r", 3);
    EXPECT_EQ(wrote, 4);
    close(writer);
  });
  KeyReader reader(ends[0], Charset::Cp437);
  EXPECT_EQ(reader.WaitKey(), 'k');
  EXPECT_EQ(reader.InputLine(40, [](std::string_view) {}), "ab");
  typist.join();
  EXPECT_EQ(reader.WaitKey(), '\r') << "the end of the input";
  close(ends[0]);
}

TEST(KeyReader, WaitKeyFromSkipsOtherKeys) {
  struct Row {
    const char* name;
    std::string typed;
    const char* accepted;
    char expected;
  };
  // clang-format off
  const Row rows[] = {
      {"Enter among others", "abc\r", "\r", '\r'},
      {"LF is Enter", "x\n", "\r", '\r'},
      {"letters case-blind, spelt as accepted", "xy", "YN", 'Y'},
      {"first accepted wins", "qNY", "YN", 'N'},
      {"none accepted before the end", "abc", "\r", '\r'},
      {"empty list takes any key", "z", "", 'z'},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PipedKeys keys(row.typed, Charset::Cp437);
    EXPECT_EQ(keys.Reader().WaitKeyFrom(row.accepted), row.expected);
  }
}

TEST(KeyReader, WaitKeyGivesTheTypedByte) {
  PipedKeys keys("a\xFE\x08\x1b[A\x01\x03\x1c\x1a", Charset::Cp437);
  EXPECT_EQ(keys.Reader().WaitKey(), 'a');
  EXPECT_EQ(keys.Reader().WaitKey(), '\xFE');
  EXPECT_EQ(keys.Reader().WaitKey(), '\x08');
  EXPECT_EQ(keys.Reader().WaitKey(), '\x1b') << "a cursor key is one key";
  EXPECT_EQ(keys.Reader().WaitKey(), '\x01');
  EXPECT_EQ(keys.Reader().WaitKey(), '\x03') << "Ctrl-C";
  EXPECT_EQ(keys.Reader().WaitKey(), '\x1c') << "Ctrl-\\";
  EXPECT_EQ(keys.Reader().WaitKey(), '\x1a') << "Ctrl-Z";
  EXPECT_EQ(keys.Reader().WaitKey(), '\r');
}

// ---- offline: no wait waits

bool OfflineForTest = false;
bool IsOfflineForTest() {
  return OfflineForTest;
}

// Offline, what is typed already is taken; then every wait returns at once, and the reader
// is not at the end of its input (the pipe stays open: nobody closed it).
TEST(KeyReader, OfflineTakesWhatIsTypedAndWaitsNoMore) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "ab", 2), 2);
  KeyReader reader(ends[0], Charset::Cp437);
  reader.StopWaitingWhen(IsOfflineForTest, -1);
  OfflineForTest = true;
  EXPECT_EQ(reader.InputLine(40, [](std::string_view) {}), "ab");
  EXPECT_EQ(reader.WaitKey(), '\r');
  EXPECT_EQ(reader.WaitKeyFrom("YN"), 'Y');
  EXPECT_FALSE(reader.Ended());
  OfflineForTest = false;
  close(ends[0]);
  close(ends[1]);
}

// A line being typed when the run goes offline ends with what it holds: the wake descriptor
// ends the wait, whatever moment the flag was set at.
TEST(KeyReader, GoingOfflineEndsTheLineBeingTyped) {
  int keys[2], wake[2];
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(pipe(wake), 0);
  KeyReader reader(keys[0], Charset::Cp437);
  reader.StopWaitingWhen(IsOfflineForTest, wake[0]);
  std::thread caller([&] {
    EXPECT_EQ(write(keys[1], "Half a li", 9), 9);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    OfflineForTest = true;
    EXPECT_EQ(write(wake[1], "!", 1), 1);
  });
  EXPECT_EQ(reader.InputLine(40, [](std::string_view) {}), "Half a li");
  caller.join();
  OfflineForTest = false;
  for (int fd : {keys[0], keys[1], wake[0], wake[1]}) close(fd);
}

bool StoppedForTest = false;
bool IsStoppedForTest() {
  return StoppedForTest;
}

// After a stop signal no key is taken, not even one typed already: the line being typed
// ends with what it holds, every later wait returns at once, and the keys stay unread in
// the input (the next reader of the terminal gets them, never a later wait of this run).
TEST(KeyReader, AfterAStopSignalNoKeyIsRead) {
  struct Row {
    const char* name;
    const char* before;  // taken into the line before the signal
    const char* after;   // typed after it (or typed ahead, still unread)
  };
  const Row rows[] = {
      {"typed after the signal", "Half a li", "ne\rThe next upload\r"},
      {"Enter after the signal", "Whole", "\r"},
      {"nothing typed before", "", "Typed late\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int keys[2], wake[2];
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(wake), 0);
    KeyReader reader(keys[0], Charset::Cp437);
    reader.StopWaitingWhen(IsOfflineForTest, wake[0]);
    reader.StopReadingWhen(IsStoppedForTest);
    const std::string before = row.before;
    const std::string after = row.after;
    std::thread caller([&] {
      EXPECT_EQ(write(keys[1], before.data(), before.size()), static_cast<ssize_t>(before.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      StoppedForTest = true;  // as the handler sets it: offline and stopped
      OfflineForTest = true;
      EXPECT_EQ(write(keys[1], after.data(), after.size()), static_cast<ssize_t>(after.size()));
      EXPECT_EQ(write(wake[1], "!", 1), 1);
    });
    EXPECT_EQ(reader.InputLine(40, [](std::string_view) {}), before);
    caller.join();
    EXPECT_EQ(reader.InputLine(40, [](std::string_view) {}), "") << "the next upload's line";
    EXPECT_EQ(reader.WaitKey(), '\r');
    EXPECT_EQ(reader.WaitKeyFrom("YN"), 'Y');
    EXPECT_FALSE(reader.Ended());
    StoppedForTest = false;
    OfflineForTest = false;
    // Every byte typed after the signal is still in the pipe.
    close(keys[1]);
    std::string left;
    char byte;
    while (read(keys[0], &byte, 1) == 1) left.push_back(byte);
    EXPECT_EQ(left, after);
    for (int fd : {keys[0], wake[0], wake[1]}) close(fd);
  }
}

// ---- raw mode on a pseudo terminal

struct Pty {
  Pty() { ok = openpty(&master, &slave, nullptr, nullptr, nullptr) == 0; }
  ~Pty() {
    if (ok) {
      close(master);
      close(slave);
    }
  }
  termios Mode() const {
    termios mode{};
    tcgetattr(slave, &mode);
    return mode;
  }
  bool ok = false;
  int master = -1;
  int slave = -1;
};

TEST(RawMode, SetOnATerminalAndRestored) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  const termios before = pty.Mode();
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(EnterRawMode(pty.slave));
  const termios raw = pty.Mode();
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_iflag & ICRNL) << "Enter arrives as CR";
  EXPECT_FALSE(raw.c_lflag & ISIG) << "Ctrl-C, Ctrl-\\ and Ctrl-Z are keys, not signals";
  termios expected = before;
  cfmakeraw(&expected);
  EXPECT_EQ(raw.c_iflag, expected.c_iflag);
  EXPECT_EQ(raw.c_oflag, expected.c_oflag);
  EXPECT_EQ(raw.c_cflag, expected.c_cflag);
  EXPECT_EQ(raw.c_lflag, expected.c_lflag);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // The caller's control keys reach the reader as bytes.
  ASSERT_EQ(write(pty.master, "\x03\x1c\x1a\r", 4), 4);
  KeyReader reader(pty.slave, Charset::Cp437);
  EXPECT_EQ(reader.WaitKey(), '\x03');
  EXPECT_EQ(reader.WaitKey(), '\x1c');
  EXPECT_EQ(reader.WaitKey(), '\x1a');
  EXPECT_EQ(reader.WaitKey(), '\r');
  RestoreTerminal();
  const termios after = pty.Mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(RawMode, RefusedForAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(EnterRawMode(ends[0]));
  close(ends[0]);
  close(ends[1]);
}

// A stop signal does not end the host: it goes offline (the child goes on to its own
// exit). A second SIGTERM or SIGINT ends it by that signal, the terminal as it was found.
// SIGHUP never ends it: a hang-up often brings two.
TEST(RawMode, RestoredWhenTheHostIsStopped) {
  struct Row {
    const char* name;
    std::vector<int> sent;  // in this order, each handled before the next
    int endedBy;            // 0: the child's own exit (status 5)
  };
  const Row rows[] = {
      {"SIGTERM", {SIGTERM}, 0},
      {"SIGINT", {SIGINT}, 0},
      {"SIGHUP twice", {SIGHUP, SIGHUP}, 0},
      {"SIGTERM twice", {SIGTERM, SIGTERM}, SIGTERM},
      {"SIGINT twice", {SIGINT, SIGINT}, SIGINT},
      {"SIGTERM then SIGINT", {SIGTERM, SIGINT}, SIGINT},
      {"SIGHUP then SIGTERM twice", {SIGHUP, SIGTERM, SIGTERM}, SIGTERM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pty pty;
    ASSERT_TRUE(pty.ok);
    const termios before = pty.Mode();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int devNull = open("/dev/null", O_WRONLY);
      SetDiagnosticsFd(devNull);
      InstallExitCleanup();
      if (!EnterRawMode(pty.slave)) _exit(3);
      termios raw{};
      tcgetattr(pty.slave, &raw);
      if (raw.c_lflag & ICANON) _exit(4);
      for (int number : row.sent) kill(getpid(), number);  // delivered before kill returns
      std::exit(LinuxHostOffline() ? 5 : 6);               // atexit restores
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (row.endedBy == 0) {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 5) << "offline, and going on";
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 128 + row.endedBy);
    }
    const termios after = pty.Mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

TEST(RawMode, RestoredOnAFault) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  const termios before = pty.Mode();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGSEGV, SIG_DFL);  // no sanitizer report in this child
    InstallExitCleanup();
    if (!EnterRawMode(pty.slave)) _exit(3);
    raise(SIGSEGV);
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
  EXPECT_EQ(pty.Mode().c_lflag, before.c_lflag);
}

// Started under nohup (or with SIGTERM ignored), the host stays deaf to them.
TEST(ExitCleanup, IgnoredSignalStaysIgnored) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    InstallExitCleanup();
    for (int i = 0; i < 2; ++i) {
      kill(getpid(), SIGHUP);
      kill(getpid(), SIGTERM);
    }
    _exit(LinuxHostOffline() ? 8 : 7);  // deaf to them: not even offline
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(RawMode, RestoredOnExit) {
  Pty pty;
  ASSERT_TRUE(pty.ok);
  const termios before = pty.Mode();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallExitCleanup();
    if (!EnterRawMode(pty.slave)) _exit(3);
    std::exit(0);  // atexit restores
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(pty.Mode().c_lflag, before.c_lflag);
}

}  // namespace
