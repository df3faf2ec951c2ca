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
  EXPECT_EQ(o.logPath, "") << "the default: SystemDirectory's PROBOARD.LOG, found at the run";
  EXPECT_TRUE(o.uploads.empty());
  EXPECT_EQ(o.reportPath, "");
  EXPECT_FALSE(o.aliasName);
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

// Arguments that are no options are the uploads, in order; "--" ends the options, so an
// upload may start with '-'.
TEST(ParseOptions, UploadsAfterTheOptions) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> uploads;
    std::string user;
  };
  const Row rows[] = {
      {"none", {"--user", "Ann"}, {}, "Ann"},
      {"after the options", {"--user", "Ann", "a.zip", "b.zip"}, {"a.zip", "b.zip"}, "Ann"},
      {"options between them", {"a.zip", "--user=Ann", "b.zip"}, {"a.zip", "b.zip"}, "Ann"},
      {"an option's value is no upload", {"--user", "a.zip"}, {}, "a.zip"},
      {"after --", {"--", "--user", "-x.zip"}, {"--user", "-x.zip"}, "Sysop"},
      {"a lone dash is an upload", {"-"}, {"-"}, "Sysop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OptionsResult r = ParseOptions(row.args);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.uploads, row.uploads);
    EXPECT_EQ(r.options.userName, row.user);
  }
  const OptionsResult report = ParseOptions({"--report", "/tmp/r.jsonl", "--uploader-name=alias"});
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.options.reportPath, "/tmp/r.jsonl");
  EXPECT_TRUE(report.options.aliasName);
  EXPECT_FALSE(ParseOptions({"--uploader-name", "real"}).options.aliasName);
}

// --uploader-name picks the drop file's name line, wherever it stands; --user still wins.
TEST(ParseOptions, UploaderNameChoosesTheDropFilesLine) {
  testsupport::ScratchDirectory scratch;
  std::string door32 = "2\r\n0\r\n38400\r\nSynchronet\r\n7\r\nJane Roe\r\nJR\r\n100\r\n45\r\n";
  testsupport::WriteFile(scratch.Path("DOOR32.SYS"), door32);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* user;
  };
  const Row rows[] = {
      {"default: the real name", {}, "Jane Roe"},
      {"real", {"--uploader-name", "real"}, "Jane Roe"},
      {"alias", {"--uploader-name", "alias"}, "JR"},
      {"alias given after the drop file", {"--uploader-name=alias"}, "JR"},
      {"--user wins", {"--uploader-name", "alias", "--user", "Sysop"}, "Sysop"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"--dropfile", scratch.Path("DOOR32.SYS")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const OptionsResult r = ParseOptions(args);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.userName, row.user);
  }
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
      {"an upload with --check", {"--check", "board"}, "board"},
      {"an empty upload", {"--", ""}, "empty"},
      {"uploader name unknown", {"--uploader-name", "handle"}, "handle"},
      {"empty report", {"--report="}, "--report"},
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

// Synchronet: the caller from the user record of %1 in the data directory (%j or SBBSDATA),
// the typed description from the node directory (%n), which also makes the run offline.
TEST(ParseOptions, SynchronetUserAndNode) {
  testsupport::ScratchDirectory scratch;
  auto record = [](const std::string& fields) {
    std::string r = fields;
    r.resize(999, '\t');
    return r + "\n";
  };
  testsupport::WriteFile(scratch.Path("data/user/user.tab"),
                         record("1\tSysop\tThe Sysop") + record("2\tCash Flow\tJane Roe"));
  testsupport::WriteFile(scratch.Path("node1/sbbsfile.des"), "Typed before the transfer\r\n");
  testsupport::WriteFile(scratch.Path("DOOR32.SYS"),
                         "2\r\n0\r\n38400\r\nX\r\n7\r\nD\r\nD\r\n1\r\n45\r\n");
  const std::string data = scratch.Path("data");
  const std::string node = scratch.Path("node1/");
  const std::string up = scratch.Path("UP.ZIP");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* environment;  // SBBSDATA
    const char* user;         // nullptr: refused
    const char* error;        // part of the reason
  };
  const Row rows[] = {
      {"the real name by default",
       {"--sbbs-user", "2", "--sbbs-data", data},
       nullptr,
       "Jane Roe",
       ""},
      {"the alias",
       {"--uploader-name", "alias", "--sbbs-user=2", "--sbbs-data", data},
       nullptr,
       "Cash Flow",
       ""},
      {"the data directory from SBBSDATA",
       {"--sbbs-user", "1", "--uploader-name=alias"},
       data.c_str(),
       "Sysop",
       ""},
      {"--sbbs-data wins over SBBSDATA",
       {"--sbbs-user", "1", "--sbbs-data", data},
       "/nowhere",
       "The Sysop",
       ""},
      {"--user wins", {"--user", "Op", "--sbbs-user", "2", "--sbbs-data", data}, nullptr, "Op", ""},
      {"no data directory", {"--sbbs-user", "2"}, nullptr, nullptr, "SBBSDATA"},
      {"a user beyond the file",
       {"--sbbs-user", "3", "--sbbs-data", data},
       nullptr,
       nullptr,
       "user 3 is not in"},
      {"user 0", {"--sbbs-user", "0", "--sbbs-data", data}, nullptr, nullptr, "user number"},
      {"a name, not a number",
       {"--sbbs-user", "Cash", "--sbbs-data", data},
       nullptr,
       nullptr,
       "user number"},
      {"and a drop file",
       {"--sbbs-user", "2", "--dropfile", scratch.Path("DOOR32.SYS")},
       data.c_str(),
       nullptr,
       "both name the caller"},
      {"a data directory that is none",
       {"--sbbs-user", "2", "--sbbs-data", up},
       nullptr,
       nullptr,
       "not an existing directory"},
      {"the node without an upload", {"--sbbs-node", node}, nullptr, nullptr, "exactly one upload"},
      {"the node with two uploads",
       {"--sbbs-node", node, up, up},
       nullptr,
       nullptr,
       "exactly one upload"},
      {"--offline for --check", {"--offline", "--check"}, nullptr, nullptr, "not for --check"},
      {"--offline takes no value", {"--offline=yes"}, nullptr, nullptr, "takes no value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OptionsResult r = ParseOptions(row.args, row.environment);
    if (row.user == nullptr) {
      EXPECT_NE(r.error.find(row.error), std::string::npos) << r.error;
    } else {
      ASSERT_EQ(r.error, "");
      EXPECT_EQ(r.options.userName, row.user);
      EXPECT_FALSE(r.options.offline) << "the user record alone leaves the caller on line";
    }
  }
  const OptionsResult tester = ParseOptions({"--sbbs-node", node, up});
  ASSERT_EQ(tester.error, "");
  EXPECT_TRUE(tester.options.offline) << "a testable-file command never has a caller";
  EXPECT_EQ(tester.options.typedDescription, "Typed before the transfer");
  EXPECT_EQ(tester.options.sbbsNode, node);
  EXPECT_TRUE(ParseOptions({"--offline"}).options.offline);
  EXPECT_FALSE(ParseOptions({}).options.offline);
}

TEST(HelpText, ShowsEveryOption) {
  const std::string help = HelpText();
  for (const char* option :
       {"--drive",           "--pex",         "--log",       "--user",      "--speed",
        "--time-left",       "--time-online", "--dropfile",  "--charset",   "--multitasker",
        "--program-timeout", "--trace",       "--tools",     "--check",     "--help",
        "--version",         "--offline",     "--sbbs-user", "--sbbs-data", "--sbbs-node"}) {
    SCOPED_TRACE(option);
    EXPECT_NE(help.find(option), std::string::npos);
  }
  EXPECT_EQ(VersionText(), "vortanex 1.0\n");
}

}  // namespace
