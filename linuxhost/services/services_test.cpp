// linuxhost/services/services_test.cpp - the Linux host's table: trace forms, terminal bytes, log,
// INI, time.
#include "linuxhost/services/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>

#include "frame/host.h"
#include "frame/multitasker.h"
#include "testsupport/scratch.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// getline drops the newline and gives no extra element for a newline at the end, so the size of
// the result is the number of lines. Empty text gives an empty vector.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "YYYY-MM-DD HH:MM:SS " + text + CR LF.
bool IsStampedLine(const std::string& line, const std::string& text) {
  const std::string form = "dddd-dd-dd dd:dd:dd ";
  // A line shorter than the 20 characters of the form fails here: substr then returns it whole,
  // and the text and CR LF make the right side longer. The loop below can therefore index the line
  // without a length check.
  if (line != line.substr(0, form.size()) + text + "\r\n") return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // A d in the form stands for a digit and any other character for itself. The ranges are not
    // checked: month 99 would pass.
    if (form[i] == 'd' ? !digit : line[i] != form[i]) return false;
  }
  return true;
}

// A Linux host over a scratch board: drive C:, tools on T:, keys, terminal and diagnostics
// on pipes, a log and a trace file.
class LinuxHostTest : public ::testing::Test {
 protected:
  // This fills the setup without starting the host, so a test can still change the log path, the
  // trace or the charset before it calls Start.
  void SetUp() override {
    testsupport::MakeDirs(scratch.Path("C/UP"));
    testsupport::MakeDirs(scratch.Path("tools"));
    // The same key appears twice in different case, the first with blanks around its value, and
    // UploadMultiplier has a commented line above the real one. The rows of
    // IniLookupBesideArgumentZero depend on these details.
    WriteFile(scratch.Path("C/PB/PEX/vortanex.ini"),
              "; the plug-in's settings\r\n[VORTANEX]\r\n  WorkDirectory = C:\\WORK\\ "
              "\r\nworkdirectory=second\r\n"
              "#UploadMultiplier=3\r\nUploadMultiplier=2\r\n");
    // The script writes its first argument to stdout and its second to stderr, ends without a
    // newline and exits with 4. That covers both streams, an unfinished last line and an exit code
    // that is neither 0 nor 127.
    WriteFile(scratch.Path("tools/say"),
              "#!/bin/sh\nprintf 'said %s\\n' \"$1\"\nprintf 'err %s\\n' \"$2\" >&2\nprintf "
              "'tail'\nexit 4\n",
              0755);
    setup.drives.Map('C', scratch.Path("C"));
    setup.drives.Map('T', scratch.Path("tools"));
    setup.lookup.searchPath = "/usr/bin:/bin";
    setup.lookup.toolsDirectory = scratch.Path("tools");
    setup.logPath = scratch.Path("log.txt");
    setup.tracePath = scratch.Path("trace.txt");
    setup.userName = "John Doe";
    setup.connectSpeed = 2400;
    setup.timeLeft = 60;
    setup.timeOnline = 5;
    // Without this, HostPause(2) could sleep 200 milliseconds.
    setup.pauseSleeps = false;
  }

  // The keys are written before the host exists to read them, so they must fit in the pipe's
  // buffer. A failed assertion here returns from Start alone, not from the test that called it.
  void Start(const std::string& typed) {
    ASSERT_EQ(pipe(keys), 0);
    ASSERT_EQ(pipe(screen), 0);
    ASSERT_EQ(pipe(diagnostics), 0);
    ASSERT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // With the write end closed, a read past the typed bytes finds the end of the input instead of
    // blocking.
    close(keys[1]);
    setup.inputFd = keys[0];
    setup.outputFd = screen[1];
    setup.diagnosticsFd = diagnostics[1];
    std::string error;
    ASSERT_TRUE(StartLinuxHost(setup, error)) << error;
    started = true;
  }

  // A second call does nothing, so a test may stop the host early to look at its output and
  // TearDown can still call this.
  void Stop() {
    if (!started) return;
    StopLinuxHost();
    started = false;
    // The host must stop first, since it writes its remaining screen output then. The write ends
    // must be closed before ReadAll, which would otherwise wait for an end of file that never
    // comes.
    close(screen[1]);
    close(diagnostics[1]);
    terminal = testsupport::ReadAll(screen[0]);
    diagnosed = testsupport::ReadAll(diagnostics[0]);
    close(screen[0]);
    close(diagnostics[0]);
    close(keys[0]);
  }

  void TearDown() override { Stop(); }

  std::vector<std::string> Trace() const { return SplitLines(ReadFile(scratch.Path("trace.txt"))); }

  testsupport::ScratchDirectory scratch;
  LinuxHostSetup setup;
  int keys[2] = {-1, -1};
  int screen[2] = {-1, -1};
  int diagnostics[2] = {-1, -1};
  bool started = false;
  // Both strings stay empty until Stop has read the pipes, so checks of them belong after it.
  std::string terminal;
  std::string diagnosed;
};

// Every service, one line each, in the forms the tests outside the project parse.
TEST_F(LinuxHostTest, TraceFormOfEveryService) {
  // The x answers HostWaitKey, the first Enter answers HostWaitKeyFrom, and the rest up to the
  // next Enter is the line for HostInputLine.
  Start("x\rTyped line\r\n");
  char line[100];
  HostPrint("%s=%d\n", "a\\b", 5);
  HostSetColor(3);
  HostGotoXY(27, 1);
  HostSetScreenColor(0x87);
  HostWaitKey();
  HostWaitKeyFrom("\r");
  HostInputLine(line, 40, 0);
  EXPECT_STREQ(line, "Typed line");
  HostPause(2);
  HostLog(0, "Log %s", "line");
  HostReadIni("VORTANEX", "WorkDirectory", line, 84);
  HostRunMenuFunction(5, "menu");
  HostLastExitCode();
  HostRunMenuFunction(7, "*Q *Z T:\\SAY.EXE two words *N");
  HostLastExitCode();
  HostAdjustTime(15);
  HostTimeQueryA();
  HostTimeQueryB();
  HostBeginWork();
  HostEndWork();
  HostFile* file = HostFileOpen("C:\\UP\\NEW.TXT", "w");
  HostFileWrite(file, "%s\n", "line");
  HostFileClose(file);
  file = HostFileOpen("c:\\up\\new.txt", "r");
  HostFileReadLine(line, 90, file);
  // The file has one line, so this read meets the end: the service returns null, traced as an
  // empty result.
  HostFileReadLine(line, 90, file);
  HostFileClose(file);
  HostFileExists("C:\\UP\\NEW.TXT", 0);
  HostFileDelete("C:\\UP\\NEW.TXT");
  HostFileExists("C:\\UP\\NEW.TXT", 0);
  HostFileOpen("Z:\\NOWHERE", "r");
  HostRelease(HostAllocate(16));
  // One record serves as input and output. The trace shows the registers in decimal: AX goes in as
  // 0x2B01 (11009) and comes back as 0x2BFF (11263), the other three unchanged.
  HostRegisters registers{0x2B01, 0, 0x4445, 0x5351, 0, 0, 0, 0};
  HostInterrupt(0x21, &registers, &registers);
  Stop();

  // Fields are parted by tabs and a result starts with an equals sign. Backslashes are doubled and
  // control bytes written in hex. Opening and allocating give 0 or -1 rather than a pointer, which
  // would differ between runs.
  const std::vector<std::string> expected = {
      "HostPrint\ta\\\\b=5\\x0a",
      "HostSetColor\t3",
      "HostGotoXY\t27\t1",
      "HostSetScreenColor\t135",
      "HostWaitKey\t=x",
      "HostWaitKeyFrom\t\\x0d\t=\\x0d",
      "HostInputLine\t40\t0\t=Typed line",
      "HostPause\t2",
      "HostLog\t0\tLog line",
      "HostReadIni\tVORTANEX\tWorkDirectory\t84\t=C:\\\\WORK\\\\",
      "HostRunMenuFunction\t5\tmenu",
      "HostLastExitCode\t=0",
      "HostRunMenuFunction\t7\t*Q *Z T:\\\\SAY.EXE two words *N",
      "ProgramOutput\tsaid two",
      "ProgramOutput\terr words",
      "ProgramOutput\ttail",
      "HostLastExitCode\t=4",
      "HostAdjustTime\t15",
      "HostTimeQueryA\t=75",
      "HostTimeQueryB\t=5",
      "HostBeginWork",
      "HostEndWork",
      "HostFileOpen\tC:\\\\UP\\\\NEW.TXT\tw\t=0",
      "HostFileWrite\tline\\x0a\t=5",
      "HostFileClose",
      "HostFileOpen\tc:\\\\up\\\\new.txt\tr\t=0",
      "HostFileReadLine\t90\t=line\\x0a",
      "HostFileReadLine\t90\t=",
      "HostFileClose",
      "HostFileExists\tC:\\\\UP\\\\NEW.TXT\t0\t=0",
      "HostFileDelete\tC:\\\\UP\\\\NEW.TXT\t=0",
      "HostFileExists\tC:\\\\UP\\\\NEW.TXT\t0\t=-1",
      "HostFileOpen\tZ:\\\\NOWHERE\tr\t=-1",
      "HostAllocate\t16\t=0",
      "HostRelease",
      "HostInterrupt\t33\t11009\t0\t17477\t21329\t=11263\t0\t17477\t21329",
  };
  EXPECT_EQ(Trace(), expected);
  // The terminal got the screen bytes and the echo, never the program's output.
  EXPECT_EQ(terminal, "a\\b=5\r\n\x1b[0;96m\x1b[1;27H\x1b[0;37;40;5mTyped line");
  EXPECT_EQ(diagnosed, "");
}

TEST_F(LinuxHostTest, CallerRecordAndSpeed) {
  Start("");
  ASSERT_NE(HostCurrentUser(), nullptr);
  // Going through raw bytes checks where the name lies in the record, 4 bytes from its start, as
  // well as its text.
  const char* record = reinterpret_cast<const char*>(HostCurrentUser());
  EXPECT_STREQ(record + 4, "John Doe");
  EXPECT_EQ(HostConnectSpeed(), 2400);
}

TEST_F(LinuxHostTest, AdjustedTimeIsKeptWithinSixteenBits) {
  Start("");
  EXPECT_EQ(HostTimeQueryA(), 60);
  HostAdjustTime(41);
  EXPECT_EQ(HostTimeQueryA(), 101);
  EXPECT_EQ(LinuxHostTimeLeft(), 101);
  // 101 + 32767 is 32868, which is clamped to 32767 instead of wrapping to a negative number.
  HostAdjustTime(32767);
  EXPECT_EQ(HostTimeQueryA(), 32767);
  // The first call brings 32767 down to -1; the second would reach -32769 and is clamped to
  // -32768.
  HostAdjustTime(-32768);
  HostAdjustTime(-32768);
  EXPECT_EQ(HostTimeQueryA(), -32768);
  EXPECT_EQ(HostTimeQueryB(), 5) << "the minutes online do not change";
}

TEST_F(LinuxHostTest, LogLinesAreAppendedWhole) {
  WriteFile(scratch.Path("log.txt"), "earlier line\r\n");
  Start("");
  HostLog(0, "VORTANEX is beginning its work...");
  HostLog(0, "%s %d", "Two", 2);
  Stop();
  const std::string log = ReadFile(scratch.Path("log.txt"));
  const std::string first = "earlier line\r\n";
  ASSERT_EQ(log.rfind(first, 0), 0u) << log;
  const std::string added = log.substr(first.size());
  const std::size_t split = added.find("\r\n") + 2;
  EXPECT_TRUE(IsStampedLine(added.substr(0, split), "VORTANEX is beginning its work...")) << log;
  // The whole remainder is compared, so this also shows that nothing follows the second line.
  EXPECT_TRUE(IsStampedLine(added.substr(split), "Two 2")) << log;
}

// A signal that would end the host or take it offline, sent while a files-list entry is
// being written, is held until the entry is closed: the list then holds the entry whole, and
// the signal acts after it (here with its default action: the process ends by it).
TEST_F(LinuxHostTest, EndingSignalsWaitForTheEntrysClose) {
  WriteFile(scratch.Path("C/UP/FILES.BBS"), "OLD.ZIP old\r\n");
  Start("");
  for (const int number : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(number));
    // The child writes to the same scratch directory, so the list is put back before the next
    // signal.
    WriteFile(scratch.Path("C/UP/FILES.BBS"), "OLD.ZIP old\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child inherits the running host through fork. Changing the action here leaves the
      // parent's handling alone.
      std::signal(number, SIG_DFL);
      HostFile* entry = HostFileOpen("C:\\UP\\FILES.BBS", "a");
      if (entry == nullptr) _exit(3);
      HostFileWrite(entry, "%s\n", "A.ZIP first line");
      // The signal is blocked since the open, so it stays pending and the second write still runs.
      // Closing the entry restores the old mask, and the signal ends the process before _exit(4).
      kill(getpid(), number);
      HostFileWrite(entry, "%s\n", "+second line");
      HostFileClose(entry);
      _exit(4);  // the held signal did not come
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that exits normally tells why by its code: 3 when the entry did not open, 4 when the
    // signal never acted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_EQ(ReadFile(scratch.Path("C/UP/FILES.BBS")),
              "OLD.ZIP old\r\nA.ZIP first line\r\n+second line\r\n");
  }
  Stop();
}

TEST(FormatLogLine, LocalTimeStamp) {
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  // -1 lets mktime find out whether daylight saving applies, so the expected local time holds in
  // whatever zone the test runs.
  when.tm_isdst = -1;
  EXPECT_EQ(FormatLogLine(std::mktime(&when), "text \xFE"), "2024-03-05 07:08:09 text \xFE\r\n");
}

TEST_F(LinuxHostTest, IniLookupBesideArgumentZero) {
  struct Row {
    const char* name;
    std::string argument0;
    const char* key;
    std::int16_t size;
    const char* expected;
  };
  // clang-format off
  const Row rows[] = {
      {"first occurrence, trimmed", "C:\\PB\\PEX\\VORTANEX.PEX", "WorkDirectory", 84, "C:\\WORK\\"},
      {"key case-blind", "C:\\PB\\PEX\\VORTANEX.PEX", "WORKDIRECTORY", 84, "C:\\WORK\\"},
      {"comment lines skipped", "C:\\PB\\PEX\\VORTANEX.PEX", "UploadMultiplier", 3, "2"},
      {"cut to size - 1", "C:\\PB\\PEX\\VORTANEX.PEX", "WorkDirectory", 4, "C:\\"},
      {"size 1 gives empty", "C:\\PB\\PEX\\VORTANEX.PEX", "WorkDirectory", 1, ""},
      {"missing key", "C:\\PB\\PEX\\VORTANEX.PEX", "Scan", 3, ""},
      {"directories case-blind", "c:\\pb\\pex\\vortanex.pex", "WorkDirectory", 84, "C:\\WORK\\"},
      {"INI elsewhere: none", "C:\\UP\\VORTANEX.PEX", "WorkDirectory", 84, ""},
      {"unmapped drive: none", "Q:\\PB\\PEX\\VORTANEX.PEX", "WorkDirectory", 84, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The argument reaches the host through the setup, so each row needs a host of its own.
    setup.argument0 = row.argument0;
    Start("");
    char value[100];
    // With the buffer full of X, the zero that ends the value must be the service's own: size 4
    // leaves three characters and the zero.
    std::memset(value, 'X', sizeof value);
    HostReadIni("VORTANEX", row.key, value, row.size);
    EXPECT_STREQ(value, row.expected);
    Stop();
  }
}

TEST_F(LinuxHostTest, ProgramThatCannotStartGives127AndTellsStderr) {
  Start("");
  HostRunMenuFunction(7, "*Q *Z *N C:\\BIN\\NOSUCH.EXE C:\\UP\\A.ZIP");
  EXPECT_EQ(HostLastExitCode(), 127);
  // The script exists and would exit with 4, so 127 here shows that it was not run.
  HostRunMenuFunction(7, "*Q *Z *N T:\\SAY.EXE Q:\\UNMAPPED\\");
  EXPECT_EQ(HostLastExitCode(), 127) << "an argument off the drives is refused";
  HostRunMenuFunction(6, "T:\\SAY.EXE");
  EXPECT_EQ(HostLastExitCode(), 127) << "other menu functions leave the exit code";
  Stop();
  EXPECT_EQ(terminal, "");
  EXPECT_NE(diagnosed.find("vortanex: cannot start"), std::string::npos) << diagnosed;
  EXPECT_NE(diagnosed.find("NOSUCH"), std::string::npos) << diagnosed;
}

TEST_F(LinuxHostTest, WithoutTraceProgramOutputIsDiscarded) {
  setup.tracePath.clear();
  Start("");
  HostRunMenuFunction(7, "T:\\SAY.EXE a b");
  EXPECT_EQ(HostLastExitCode(), 4);
  Stop();
  EXPECT_EQ(terminal, "");
  EXPECT_FALSE(testsupport::PathExists(scratch.Path("trace.txt")));
}

TEST_F(LinuxHostTest, Utf8TerminalAndTypedCharacters) {
  setup.charset = Charset::Utf8;
  // The literal is split because a hex escape would take the following a as another digit. The two
  // UTF-8 bytes are a sharp s, which the plug-in receives as the single byte 0xE1.
  Start(
      "\xC3\x9F"
      "a\r");
  char line[100];
  HostPrint("\xFE ");
  HostInputLine(line, 40, 0);
  Stop();
  EXPECT_STREQ(line,
               "\xE1"
               "a");
  EXPECT_EQ(terminal,
            "\xE2\x96\xA0 \xC3\x9F"
            "a");
  // The trace holds the byte given to the plug-in, not the UTF-8 that was typed.
  EXPECT_EQ(Trace().back(), "HostInputLine\t40\t0\t=\\xe1a");
}

TEST_F(LinuxHostTest, MultitaskerAnswersAsDetectedByThePlugIn) {
  struct Row {
    Multitasker kind;
    std::int16_t detected;
  };
  const Row rows[] = {{Multitasker::Dos, 1},
                      {Multitasker::Os2, 2},
                      {Multitasker::Windows, 3},
                      {Multitasker::DesqView, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.detected);
    setup.multitasker = row.kind;
    Start("");
    EXPECT_EQ(DetectMultitasker(), row.detected);
    Stop();
  }
}

TEST_F(LinuxHostTest, UnwritableTraceIsRefused) {
  setup.tracePath = scratch.Path("no/such/dir/trace.txt");
  std::string error;
  // StartLinuxHost is called directly because Start asserts success. The started flag stays false,
  // so TearDown has nothing to stop.
  EXPECT_FALSE(StartLinuxHost(setup, error));
  EXPECT_NE(error.find("trace"), std::string::npos);
  // The trace is opened before the run's state is made, so its path must be cleared for the second
  // call to get as far as the 36-character name.
  setup.tracePath.clear();
  setup.userName = std::string(36, 'n');
  EXPECT_FALSE(StartLinuxHost(setup, error));
}

TEST_F(LinuxHostTest, UnwritableLogIsReportedOnceOnStderr) {
  setup.logPath = scratch.Path("no/such/dir/log.txt");
  Start("");
  HostLog(0, "one");
  HostLog(0, "two");
  Stop();
  // Both log calls fail to write, yet a single line is told.
  EXPECT_EQ(SplitLines(diagnosed).size(), 1u) << diagnosed;
  EXPECT_NE(diagnosed.find("log"), std::string::npos);
  EXPECT_EQ(terminal, "");
}

}  // namespace
