// linuxhost/options_test.cpp - the command line: values, errors, the drop file, the drive map.
#include "linuxhost/options.h"

#include <gtest/gtest.h>

#include "testsupport/scratch.h"

namespace {

const char kDoorSys[] =
    "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\nY\r\nN\r\nN\r\nN\r\nJane "
    "Roe\r\nHamburg\r\n1\r\n2\r\nPW\r\n100\r\n"
    "12\r\n01/01/95\r\n1800\r\n30\r\nGR\r\n";

TEST(ParseOptions, Defaults) {
  const OptionsResult result = ParseOptions({});
  ASSERT_EQ(result.error, "");
  const HostOptions& o = result.options;
  EXPECT_TRUE(o.drives.empty());
  EXPECT_EQ(o.pex, "C:\\PB\\PEX\\VORTANEX.PEX");
  EXPECT_EQ(o.logPath, "PROBOARD.LOG");
  EXPECT_EQ(o.userName, "Sysop");
  EXPECT_EQ(o.speed, 0);
  EXPECT_EQ(o.timeLeft, 60);
  EXPECT_EQ(o.timeOnline, 0);
  EXPECT_FALSE(o.charset.has_value());
  EXPECT_EQ(o.multitasker, Multitasker::Dos);
  EXPECT_EQ(o.programTimeout, 300);
  EXPECT_EQ(o.tracePath, "");
  EXPECT_FALSE(o.check || o.help || o.version);
}

TEST(ParseOptions, Values) {
  testsupport::ScratchDirectory scratch;
  testsupport::MakeDirs(scratch.Path("board"));
  testsupport::MakeDirs(scratch.Path("tools"));
  const OptionsResult r = ParseOptions({"--drive",
                                        "c=" + scratch.Path("board") + "/",
                                        "--drive=D=" + scratch.Path(),
                                        "--pex",
                                        "D:\\X.PEX",
                                        "--log=/tmp/l.log",
                                        "--user",
                                        "John Doe",
                                        "--speed",
                                        "2147483647",
                                        "--time-left",
                                        "0",
                                        "--time-online=32767",
                                        "--charset",
                                        "utf8",
                                        "--multitasker",
                                        "os2",
                                        "--program-timeout",
                                        "86400",
                                        "--trace",
                                        "t.txt",
                                        "--tools",
                                        scratch.Path("tools"),
                                        "--check"});
  ASSERT_EQ(r.error, "");
  const HostOptions& o = r.options;
  ASSERT_EQ(o.drives.size(), 2u);
  EXPECT_EQ(o.drives[0], std::make_pair('C', scratch.Path("board")));
  EXPECT_EQ(o.drives[1], std::make_pair('D', scratch.Path()));
  EXPECT_EQ(o.pex, "D:\\X.PEX");
  EXPECT_EQ(o.logPath, "/tmp/l.log");
  EXPECT_EQ(o.userName, "John Doe");
  EXPECT_EQ(o.speed, 2147483647);
  EXPECT_EQ(o.timeLeft, 0);
  EXPECT_EQ(o.timeOnline, 32767);
  EXPECT_EQ(o.charset, Charset::Utf8);
  EXPECT_EQ(o.multitasker, Multitasker::Os2);
  EXPECT_EQ(o.programTimeout, 86400);
  EXPECT_EQ(o.tracePath, "t.txt");
  EXPECT_EQ(o.toolsDirectory, scratch.Path("tools"));
  EXPECT_TRUE(o.check);
  EXPECT_TRUE(ParseOptions({"--help"}).options.help);
  EXPECT_TRUE(ParseOptions({"-h"}).options.help);
  EXPECT_TRUE(ParseOptions({"--version"}).options.version);
}

TEST(ParseOptions, UnusableOptions) {
  testsupport::ScratchDirectory scratch;
  testsupport::WriteFile(scratch.Path("file"), "x");
  testsupport::WriteFile(scratch.Path("cut.sys"), "COM1:\r\n2400\r\n8\r\n");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
  };
  // clang-format off
  const Row rows[] = {
      {"unknown option", {"--bogus"}, "--bogus"},
      {"unknown short option", {"-z"}, "-z"},
      {"a stray argument", {"board"}, "board"},
      {"value missing at the end", {"--speed"}, "--speed"},
      {"drive map without '='", {"--drive", "D"}, "--drive"},
      {"drive map without a letter", {"--drive", "=" + scratch.Path()}, "drive letter"},
      {"drive letter a digit", {"--drive", "1=" + scratch.Path()}, "drive letter"},
      {"two letters", {"--drive", "CD=" + scratch.Path()}, "drive letter"},
      {"drive to a missing directory", {"--drive", "D=" + scratch.Path("no/such")}, "no/such"},
      {"drive to a file", {"--drive", "D=" + scratch.Path("file")}, "directory"},
      {"drive to nothing", {"--drive", "D="}, "directory"},
      {"speed not a number", {"--speed", "fast"}, "--speed"},
      {"speed with junk", {"--speed", "2400bps"}, "--speed"},
      {"speed negative", {"--speed", "-1"}, "--speed"},
      {"speed too large", {"--speed", "2147483648"}, "--speed"},
      {"speed empty", {"--speed="}, "--speed"},
      {"time left too large", {"--time-left", "32768"}, "--time-left"},
      {"time left not a number", {"--time-left", "soon"}, "--time-left"},
      {"time online negative", {"--time-online", "-1"}, "--time-online"},
      {"timeout zero", {"--program-timeout", "0"}, "--program-timeout"},
      {"timeout not a number", {"--program-timeout", "long"}, "--program-timeout"},
      {"timeout too long", {"--program-timeout", "86401"}, "--program-timeout"},
      {"charset unknown", {"--charset", "latin1"}, "latin1"},
      {"multitasker unknown", {"--multitasker", "amiga"}, "amiga"},
      {"user of 36 characters", {"--user", std::string(36, 'u')}, "35"},
      {"user empty", {"--user", ""}, "empty"},
      {"user with a line feed", {"--user", "A\nB"}, "control"},
      {"drop file missing", {"--dropfile", scratch.Path("DOOR.SYS")}, "DOOR.SYS"},
      {"drop file a directory", {"--dropfile", scratch.Path()}, "--dropfile"},
      {"drop file truncated", {"--dropfile", scratch.Path("cut.sys")}, "line 10"},
      {"tools not a directory", {"--tools", scratch.Path("file")}, "--tools"},
      {"help with a value", {"--help=yes"}, "--help"},
      {"empty pex", {"--pex", ""}, "--pex"},
      {"empty trace", {"--trace="}, "--trace"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OptionsResult result = ParseOptions(row.args);
    EXPECT_NE(result.error, "");
    EXPECT_NE(result.error.find(row.mentions), std::string::npos) << result.error;
  }
}

// The drop file fills what no option set; an explicit option wins wherever it stands.
TEST(ParseOptions, DropFileAndExplicitOptions) {
  testsupport::ScratchDirectory scratch;
  testsupport::WriteFile(scratch.Path("DOOR.SYS"), kDoorSys);
  const std::string drop = scratch.Path("DOOR.SYS");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* user;
    std::int32_t speed;
    std::int16_t minutes;
  };
  // clang-format off
  const Row rows[] = {
      {"drop file alone", {"--dropfile", drop}, "Jane Roe", 2400, 30},
      {"user after it", {"--dropfile", drop, "--user", "Bob"}, "Bob", 2400, 30},
      {"user before it", {"--user", "Bob", "--dropfile", drop}, "Bob", 2400, 30},
      {"speed and minutes explicit", {"--speed", "0", "--dropfile", drop, "--time-left", "5"}, "Jane Roe", 0, 5},
      {"the default is no explicit value", {"--dropfile", drop, "--time-online", "9"}, "Jane Roe", 2400, 30},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OptionsResult result = ParseOptions(row.args);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.userName, row.user);
    EXPECT_EQ(result.options.speed, row.speed);
    EXPECT_EQ(result.options.timeLeft, row.minutes);
  }
}

TEST(BuildDriveMap, DefaultsAndToolsDrive) {
  testsupport::ScratchDirectory scratch;
  HostOptions none;
  DriveMap plain = BuildDriveMap(none, "/cwd", "/tools");
  EXPECT_EQ(plain.Root('C'), std::optional<std::string>("/cwd"));
  EXPECT_EQ(plain.Root('T'), std::optional<std::string>("/tools"));
  EXPECT_EQ(plain.FirstDrive(), 'C') << "paths without a drive go to C:, not to the tools";

  HostOptions given;
  given.drives = {{'D', "/d"}, {'C', "/c"}};
  DriveMap mapped = BuildDriveMap(given, "/cwd", "/tools");
  EXPECT_EQ(mapped.Root('C'), std::optional<std::string>("/c"));
  EXPECT_EQ(mapped.FirstDrive(), 'D');
  EXPECT_EQ(mapped.Root('T'), std::optional<std::string>("/tools"));

  HostOptions ownTools;
  ownTools.drives = {{'C', "/c"}, {'T', "/mine"}};
  EXPECT_EQ(BuildDriveMap(ownTools, "/cwd", "/tools").Root('T'),
            std::optional<std::string>("/mine"));

  EXPECT_FALSE(BuildDriveMap(none, "/cwd", "").Root('T').has_value()) << "no tools, no T:";
  EXPECT_FALSE(BuildDriveMap(given, "/cwd", "/tools").Root('Z').has_value());

  DriveMap lost = BuildDriveMap(none, "", "/tools");
  EXPECT_FALSE(lost.Root('C').has_value()) << "an unknown current directory is never the root";
  EXPECT_EQ(lost.Resolve("C:\\PB\\PEX\\VORTANEX.INI"), std::nullopt);
}

TEST(DefaultToolsDirectory, BesideOrInLib) {
  testsupport::ScratchDirectory scratch;
  testsupport::MakeDirs(scratch.Path("build/adapters"));
  testsupport::MakeDirs(scratch.Path("prefix/bin"));
  testsupport::MakeDirs(scratch.Path("prefix/lib/vortanex/adapters"));
  testsupport::MakeDirs(scratch.Path("bare/bin"));
  EXPECT_EQ(DefaultToolsDirectory(scratch.Path("build")), scratch.Path("build/adapters"));
  EXPECT_EQ(DefaultToolsDirectory(scratch.Path("prefix/bin")),
            scratch.Path("prefix/lib/vortanex/adapters"));
  EXPECT_EQ(DefaultToolsDirectory(scratch.Path("bare/bin")), "");
  EXPECT_EQ(DefaultToolsDirectory(""), "");
  EXPECT_NE(ExecutableDirectory(), "");
}

TEST(HelpText, ShowsEveryOption) {
  const std::string help = HelpText();
  for (const char* option :
       {"--drive", "--pex", "--log", "--user", "--speed", "--time-left", "--time-online",
        "--dropfile", "--charset", "--multitasker", "--program-timeout", "--trace", "--tools",
        "--check", "--help", "--version"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(help.find(option), std::string::npos);
  }
  EXPECT_EQ(VersionText(), "vortanex 1.0\n");
}

}  // namespace
