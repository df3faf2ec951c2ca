// linuxhost/processes/programs_test.cpp - the program runner: flags, paths, lookup, literal
// arguments, exits.
#include "linuxhost/processes/programs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/scratch.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Tests command handling from outside: a command text goes in, and the argument list, the error or
// the exit of a real process is compared. The word tests need no files. The Runner fixture builds
// a drive tree, a tools directory and a PATH directory before each of its tests and hands them to
// BuildProgramCommand as drive map and lookup. The RunProgram tests start real processes, mostly
// /bin/sh through RunShell, and check exit codes, output and what /proc still shows afterwards.
const char kScript[] = "#!/bin/sh\nexit 0\n";
// Prints each argument followed by a zero byte: exactly what it was given.
const char kArgvScript[] = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n";

// Drive C: with programs in C:\BIN, a tools directory and a PATH directory.
class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.Path("C");
    tools = scratch.Path("tools");
    bin = scratch.Path("bin");
    // The files stand for lookup cases: "lower" is found from LOWER.EXE once the DOS ending is
    // dropped, NOTEXEC.EXE exists without the execute bit, and Mixed beside mixed shows which
    // spelling is tried first.
    WriteFile(root + "/BIN/PROG.EXE", kScript, 0755);
    WriteFile(root + "/BIN/lower", kScript, 0755);
    WriteFile(root + "/BIN/NOTEXEC.EXE", kScript, 0644);
    WriteFile(root + "/BIN/ARGV.EXE", kArgvScript, 0755);
    testsupport::MakeDirs(root + "/WORK");
    testsupport::MakeDirs(root + "/UP");
    WriteFile(tools + "/pkunzip", kScript, 0755);
    WriteFile(tools + "/thdpro", kScript, 0755);
    WriteFile(tools + "/argv", kArgvScript, 0755);
    WriteFile(bin + "/pbutil", kScript, 0755);
    WriteFile(bin + "/Mixed", kScript, 0755);
    WriteFile(bin + "/mixed", kScript, 0755);
    WriteFile(bin + "/plain.txt", "not a program", 0644);
    drives.Map('C', root);
    // The tools directory is a drive as well as the lookup's last resort, so its scripts can be
    // reached both as T:\PKUNZIP.EXE and as a bare name.
    drives.Map('T', tools);
    lookup.searchPath = "relative/dir::" + bin;  // the relative and empty entries are skipped
    lookup.toolsDirectory = tools;
  }

  std::vector<std::string> Arguments(const std::string& text) {
    return BuildProgramCommand(text, drives, lookup).arguments;
  }

  // Runs the command through the runner and gives the arguments the program received.
  std::vector<std::string> Received(const std::string& text) {
    ProgramCommand command = BuildProgramCommand(text, drives, lookup);
    EXPECT_FALSE(command.arguments.empty()) << command.error;
    // EXPECT_FALSE records a failure but does not stop the test, so an empty list must return here
    // before RunProgram gets it.
    if (command.arguments.empty()) return {};
    std::string output;
    ProgramRun how;
    how.output = [&output](std::string_view bytes) { output += bytes; };
    ProgramOutcome outcome = RunProgram(command.arguments, how);
    EXPECT_EQ(outcome.exitCode, 0);
    std::vector<std::string> got;
    // Cuts the output at its zero bytes: "a\0b\0" gives "a" at 0, "b" at 2 and ends at 4. An empty
    // argument is a lone zero byte and stays visible as an empty string.
    for (std::size_t at = 0; at < output.size();) {
      std::size_t zero = output.find('\0', at);
      // Output without a final zero byte still yields its tail as the last argument; at then
      // passes the size and the loop ends.
      if (zero == std::string::npos) zero = output.size();
      got.push_back(output.substr(at, zero - at));
      at = zero + 1;
    }
    return got;
  }

  // Inside C: or T:, also after following every link of the part that exists.
  bool OnTheDrives(const std::string& native) const {
    std::filesystem::path path = native;
    while (!path.empty() && !testsupport::PathExists(path.string())) path = path.parent_path();
    // canonical() throws for a path that does not exist, which is why the loop above first climbs
    // to the nearest existing parent.
    const std::string real = std::filesystem::canonical(path).string();
    // Both views must agree: the path as text starts with the base, and its resolved form is the
    // base or lies below it. The added "/" keeps a sibling such as C2 from passing as C. The bases
    // are compared unresolved, so the scratch path itself must not run through a link.
    for (const std::string& base : {root, tools}) {
      if (native.rfind(base, 0) == 0 && (real == base || real.rfind(base + "/", 0) == 0))
        return true;
    }
    return false;
  }

  testsupport::ScratchDirectory scratch;
  std::string root, tools, bin;
  DriveMap drives;
  ProgramLookup lookup;
};

TEST(ProgramWords, HostFlags) {
  struct Row {
    const char* word;
    bool flag;
  };
  // The false rows each miss one condition: length two, a star in front, a capital letter behind
  // it.
  const Row rows[] = {{"*Q", true},  {"*Z", true},  {"*P", true},  {"*A", true},
                      {"*q", false}, {"*", false},  {"**", false}, {"*QQ", false},
                      {"Q", false},  {"*1", false}, {"/Q", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.word);
    EXPECT_EQ(IsHostFlag(row.word), row.flag);
  }
}

TEST(ProgramWords, SplitAtBlanksWithFlagsDropped) {
  struct Row {
    const char* text;
    std::vector<std::string> words;
  };
  // clang-format off
  const Row rows[] = {
      {"*Q *Z *N PKUNZIP A B", {"PKUNZIP", "A", "B"}},
      {"*Q *X *N THDPRO X TOZIP *P", {"THDPRO", "X", "TOZIP"}},  // a flag at the end
      {"*Q prog *Z a *N", {"prog", "a"}},                        // flags anywhere
      {"  a   b  ", {"a", "b"}},
      {"*Q\t*X\tprog\targ", {"prog", "arg"}},
      {"*q prog", {"*q", "prog"}},  // not a host flag: a lower-case letter
      {"", {}},
      {"*Q *Z", {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Runs of blanks, also at the start and end, must give no empty words, and a tab separates
    // like a space.
    EXPECT_EQ(CommandWords(row.text), row.words);
  }
}

TEST_F(Runner, CommandTextBecomesArguments) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> arguments;
  };
  // clang-format off
  const Row rows[] = {
      {"archiver command", "*Q *Z *N C:\\BIN\\PROG.EXE C:\\UP\\GAMES.ZIP FILE_ID.DIZ DESC.SDI C:\\WORK\\",
       {root + "/BIN/PROG.EXE", root + "/UP/GAMES.ZIP", "FILE_ID.DIZ", "DESC.SDI", root + "/WORK/"}},
      {"flags anywhere, *P included", "*Q *X C:\\BIN\\PROG.EXE *P C:\\UP\\A.ARJ TOZIP *P",
       {root + "/BIN/PROG.EXE", root + "/UP/A.ARJ", "TOZIP"}},
      {"case-blind path", "c:\\bin\\prog.exe c:\\up\\x", {root + "/BIN/PROG.EXE", root + "/UP/x"}},
      {"forward slashes", "C:/BIN/PROG.EXE C:/UP/", {root + "/BIN/PROG.EXE", root + "/UP/"}},
      {"the drive's root with a trailing backslash", "C:\\BIN\\PROG.EXE C:\\", {root + "/BIN/PROG.EXE", root + "/"}},
      {"a path without a drive letter", "C:\\BIN\\PROG.EXE \\WORK\\", {root + "/BIN/PROG.EXE", root + "/WORK/"}},
      {"switches pass as they are", "C:\\BIN\\PROG.EXE /.ZIP -c- -ems- TOLHA x.y",
       {root + "/BIN/PROG.EXE", "/.ZIP", "-c-", "-ems-", "TOLHA", "x.y"}},
      {".EXE stripped when missing", "C:\\BIN\\LOWER.EXE", {root + "/BIN/lower"}},
      {".COM stripped", "C:\\BIN\\LOWER.COM", {root + "/BIN/lower"}},
      {".bat stripped, case-blind", "C:\\BIN\\Lower.bat", {root + "/BIN/lower"}},
      {"the tools drive", "*Q *Z *N T:\\PKUNZIP.EXE C:\\UP\\G.ZIP", {tools + "/pkunzip", root + "/UP/G.ZIP"}},
      {"bare name on PATH in lower case", "*Q *Z *N PBUTIL FI", {bin + "/pbutil", "FI"}},
      {"bare name as written first", "Mixed", {bin + "/Mixed"}},
      {"bare name without .EXE, in the tools", "THDPRO.EXE C:\\UP\\G.ZIP TOZIP",
       {tools + "/thdpro", root + "/UP/G.ZIP", "TOZIP"}},
      {"a long command text", "C:\\BIN\\PROG.EXE " + std::string(300, 'x'), {root + "/BIN/PROG.EXE", std::string(300, 'x')}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramCommand command = BuildProgramCommand(row.text, drives, lookup);
    EXPECT_EQ(command.error, "");
    EXPECT_EQ(command.arguments, row.arguments);
  }
}

// One argument that cannot be mapped refuses the whole command, even when its program is fine.
// Directories usually carry execute bits too, so C:\BIN shows that the mode alone does not make a
// program.
TEST_F(Runner, CommandsThatCannotStartAreRefused) {
  struct Row {
    const char* name;
    const char* text;
  };
  // clang-format off
  const Row rows[] = {
      {"empty text", ""},
      {"flags only", "*Q *Z *N"},
      {"program on an unmapped drive", "Z:\\PROG.EXE"},
      {"argument on an unmapped drive", "C:\\BIN\\PROG.EXE Z:\\WORK\\"},
      {"no such program", "C:\\BIN\\NOSUCH.EXE"},
      {"no such bare name", "NOSUCHPROGRAM"},
      {"not executable", "C:\\BIN\\NOTEXEC.EXE"},
      {"a directory", "C:\\BIN"},
      {"not executable on PATH", "plain.txt"},
      {"dot-dot as a bare name", ".."},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramCommand command = BuildProgramCommand(row.text, drives, lookup);
    EXPECT_TRUE(command.arguments.empty());
    EXPECT_NE(command.error, "");
  }
}

// Security: shell syntax in a file name is one literal argument; nothing it says happens.
TEST_F(Runner, ShellMetacharactersStayOneLiteralArgument) {
  const std::string marker = scratch.Path("PWNED");
  // Four shell constructs in one file name would each create a marker file if a shell read them:
  // ";" makes 1, "$( )" 2, backticks 3 and ">" 4. ${IFS} stands in for the space, because a real
  // blank would split the name into several words before the program saw it.
  const std::string name = "G;touch${IFS}" + marker + "1|$(touch${IFS}" + marker +
                           "2)&`touch${IFS}" + marker + "3`>" + marker + "4<x'\"*?.ZIP";
  // T:\ARGV.EXE is found as tools/argv, which prints back what it received, so the comparison
  // covers the real process start and not just the list built for it.
  const std::vector<std::string> received =
      Received("*Q *Z *N T:\\ARGV.EXE C:\\UP\\" + name + " ;id $(id) `id` a|b c&d >out *.* $HOME");
  const std::vector<std::string> expected = {
      root + "/UP/" + name, ";id", "$(id)", "`id`", "a|b", "c&d", ">out", "*.*", "$HOME"};
  EXPECT_EQ(received, expected);
  for (int i = 1; i <= 4; ++i)
    EXPECT_FALSE(testsupport::PathExists(marker + std::to_string(i))) << i;
  // The word ">out" taken as a redirection would have left this file in the working directory.
  EXPECT_FALSE(testsupport::PathExists("out"));
}

// Security: whatever its "..", "/" or case, a DOS path maps into its drive or not at all.
TEST_F(Runner, NoDosPathLeavesTheDrives) {
  WriteFile(scratch.Path("outside/secret"), "x");
  // A path through LINK keeps a text below the C: root while its target lies outside, a case that
  // comparing the text alone cannot detect.
  symlink(scratch.Path("outside").c_str(), (root + "/LINK").c_str());
  const char* paths[] = {"C:\\..\\outside\\secret",
                         "C:\\..\\..\\..\\..\\etc\\passwd",
                         "C:/../outside/",
                         "C:\\BIN\\..\\..\\outside",
                         "C:\\BIN\\..\\..\\..\\x",
                         "\\..\\outside",
                         "..\\outside\\secret",
                         "C:..\\outside",
                         "c:\\Bin\\.\\..\\..\\OUTSIDE\\SECRET",
                         "C:\\LINK\\secret",
                         "C:\\link\\",
                         "T:\\..\\C\\BIN\\PROG.EXE"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    std::optional<std::string> native = MapDosArgument(path, drives);
    if (!native) continue;  // refused: fine
    EXPECT_TRUE(OnTheDrives(*native)) << *native;
  }
  // The same as programs: nothing outside the drives is started.
  WriteFile(scratch.Path("outside/EVIL.EXE"), kScript, 0755);
  // EVIL.EXE is executable, so a refusal cannot come from its mode bits. A refused command passes;
  // one that yields arguments must name a program on the drives.
  for (const char* program :
       {"C:\\..\\outside\\EVIL.EXE", "C:\\LINK\\EVIL.EXE", "..\\outside\\EVIL"}) {
    SCOPED_TRACE(program);
    ProgramCommand command = BuildProgramCommand(program, drives, lookup);
    if (!command.arguments.empty()) {
      EXPECT_TRUE(OnTheDrives(command.arguments[0])) << command.arguments[0];
    }
  }
}

// ---- running

ProgramOutcome RunShell(const std::string& script, std::string* output = nullptr, int timeout = 30,
                        int grace = 2000) {
  ProgramRun how;
  how.timeoutSeconds = timeout;
  how.graceMilliseconds = grace;
  // Without an output pointer the callback stays empty, which is the runner's discard mode.
  if (output) how.output = [output](std::string_view bytes) { *output += bytes; };
  // The shell is here the program under test: the script reaches it as a single argument after -c.
  return RunProgram({"/bin/sh", "-c", script}, how);
}

TEST(RunProgram, ExitCodes) {
  struct Row {
    const char* name;
    const char* script;
    int exitCode;
  };
  // clang-format off
  const Row rows[] = {
      {"success", "exit 0", 0},
      {"exit status", "exit 3", 3},
      {"high exit status", "exit 255", 255},
      {"killed by SIGKILL", "kill -9 $$", 128 + SIGKILL},
      {"killed by SIGTERM", "kill -TERM $$", 128 + SIGTERM},
      {"killed by SIGSEGV", "kill -SEGV $$", 128 + SIGSEGV},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramOutcome outcome = RunShell(row.script);
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, row.exitCode);
  }
}

TEST(RunProgram, NotStartedIs127) {
  testsupport::ScratchDirectory scratch;
  WriteFile(scratch.Path("noexec"), kScript, 0644);
  // The execute bit is set but there is no interpreter line, so the kernel refuses the file;
  // execvp would then have tried /bin/sh.
  WriteFile(scratch.Path("noshebang"), "exit 0\n", 0755);  // never handed to a shell
  for (const std::string& program : {std::string("/nonexistent/program"), scratch.Path("noexec"),
                                     scratch.Path("noshebang"), scratch.Path("")}) {
    SCOPED_TRACE(program);
    const ProgramOutcome outcome = RunProgram({program}, ProgramRun{});
    // A program can itself exit with 127, so started and error are what tell a failed start apart.
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 127);
    EXPECT_NE(outcome.error, "");
  }
  // An empty list has no arguments[0] to start and must be answered with the same code.
  EXPECT_EQ(RunProgram({}, ProgramRun{}).exitCode, 127);
}

TEST(RunProgram, StdinIsDevNullAndBothOutputsAreCaptured) {
  std::string output;
  // cat returns at once because /dev/null is at end of file; ls then shows the link behind the
  // stdin it inherited.
  const ProgramOutcome outcome =
      RunShell("cat; echo out; echo err >&2; ls -l /proc/self/fd/0", &output);
  EXPECT_EQ(outcome.exitCode, 0);
  // The prefix also fixes the order: what was written to stdout first must arrive before the later
  // stderr line.
  EXPECT_EQ(output.rfind("out\nerr\n", 0), 0u) << output;
  EXPECT_NE(output.find("/dev/null"), std::string::npos) << output;
}

TEST(RunProgram, OwnProcessGroup) {
  std::string output;
  RunShell("cat /proc/$$/stat", &output);  // pid (comm) state ppid pgrp ...
  std::istringstream fields(output);
  long pid = 0, parent = 0, group = 0;
  std::string comm, state;
  // Splitting at blanks works because the command name here has none: "123 (cat) R 120 123" gives
  // pid 123 and group 123, which makes the process its group's leader.
  fields >> pid >> comm >> state >> parent >> group;
  EXPECT_EQ(group, pid) << output;
  // Were the group shared, a signal to the program's group would hit the test process as well.
  EXPECT_NE(group, static_cast<long>(getpgrp()));
}

// Polls up to 100 times with 20 ms between, about two seconds, since a killed process may take a
// moment to vanish. A zombie counts as gone: it has ended and waits to be reaped. The state letter
// is sought after the last ')', because a command name may hold blanks or parentheses; in "12 (sh)
// Z" that is index 6, and the state is at 8.
bool ProcessGone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t paren = text.rfind(')');
    if (text.empty() ||
        (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z'))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The timeout stops the program and everything it started.
TEST(RunProgram, TimeoutKillsTheWholeGroup) {
  testsupport::ScratchDirectory scratch;
  const std::string pidFile = scratch.Path("pid");
  struct Row {
    const char* name;
    std::string script;
    int exitCode;
  };
  // clang-format off
  const Row rows[] = {
      {"stops on SIGTERM", "sleep 30 & echo $! > " + pidFile + "; wait", 128 + SIGTERM},
      {"ignores SIGTERM: SIGKILL", "trap '' TERM; sleep 30 & echo $! > " + pidFile + "; wait; wait", 128 + SIGKILL},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    // One second of timeout and 300 ms of grace: the stubborn row should take about 1.3 seconds,
    // far below the 10 allowed and the 30 of the sleep.
    const ProgramOutcome outcome = RunShell(row.script, nullptr, 1, 300);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, row.exitCode);
    EXPECT_LT(took, std::chrono::seconds(10));
    // The leading "0" turns an empty pid file into 0 instead of an exception from stol, and leaves
    // a real pid unchanged, as "0123" reads as 123 in base ten.
    const pid_t background = static_cast<pid_t>(std::stol("0" + ReadFile(pidFile)));
    // ProcessGone would report true for pid 0, which has no /proc entry, so the test must stop
    // here.
    ASSERT_GT(background, 0);
    EXPECT_TRUE(ProcessGone(background));
  }
}

TEST(RunProgram, NothingOfAProgramOutlivesIt) {
  testsupport::ScratchDirectory scratch;
  const std::string pidFile = scratch.Path("pid");
  // The background sleep inherits the program's output. With capture on, a runner waiting for end
  // of file would hang on it long after the shell had exited, so both modes are tried.
  for (bool keepOutput : {true, false}) {
    SCOPED_TRACE(keepOutput);
    std::string output;
    const ProgramOutcome outcome =
        RunShell("sleep 30 & echo $! > " + pidFile + "; echo bye", keepOutput ? &output : nullptr);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(outcome.timedOut);
    if (keepOutput) {
      EXPECT_EQ(output, "bye\n");
    }
    EXPECT_TRUE(ProcessGone(static_cast<pid_t>(std::stol("0" + ReadFile(pidFile)))));
  }
}

TEST(RunProgram, LargeOutputDoesNotBlock) {
  std::string output;
  // A million bytes is more than a Linux pipe holds by default (65,536), so the runner must read
  // while the program runs; waiting for the exit first would leave head blocked in its write.
  const ProgramOutcome outcome = RunShell("head -c 1000000 /dev/zero", &output);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(output.size(), 1000000u);
  // Discarded output has to be drained or sent elsewhere too: a full pipe would block head, and a
  // closed one would end it with SIGPIPE.
  EXPECT_EQ(RunShell("head -c 1000000 /dev/zero").exitCode, 0) << "discarded output";
}

}  // namespace
