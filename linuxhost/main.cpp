// linuxhost/main.cpp - vortanex: hosts the plug-in on Linux for one run (or checks a board).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/run.h"
#include "linuxhost/check.h"
#include "linuxhost/keys.h"
#include "linuxhost/options.h"
#include "linuxhost/output_file.h"
#include "linuxhost/services.h"
#include "linuxhost/signals.h"
#include "linuxhost/work_view.h"

namespace {

// A closed stdin, stdout or stderr is opened on /dev/null first: otherwise the first file the
// host opens (the trace, the log) would take its number and get the terminal's bytes.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) close(opened);
    }
  }
}

int Unusable(const std::string& why) {
  std::fprintf(stderr, "vortanex: %s\nTry 'vortanex --help'.\n", why.c_str());
  return 2;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

LinuxHostSetup MakeSetup(const HostOptions& options, const std::string& tools) {
  LinuxHostSetup setup;
  setup.drives = BuildDriveMap(options, CurrentDirectory(), tools);
  const char* path = std::getenv("PATH");
  setup.lookup.searchPath = path ? path : "/usr/local/bin:/usr/bin:/bin";
  setup.lookup.toolsDirectory = tools;
  setup.argument0 = options.pex;
  setup.logPath = options.logPath;
  setup.tracePath = options.tracePath;
  setup.userName = options.userName;
  setup.connectSpeed = options.speed;
  setup.timeLeft = options.timeLeft;
  setup.timeOnline = options.timeOnline;
  setup.charset = options.charset ? *options.charset : DefaultCharset(STDOUT_FILENO);
  setup.multitasker = options.multitasker;
  setup.programTimeoutSeconds = options.programTimeout;
  setup.pauseSleeps = isatty(STDOUT_FILENO) == 1;
  return setup;
}

// The log must take lines before the plug-in starts: a run whose log lines would be lost
// is refused like any unusable option.
std::string CheckLogWritable(const std::string& path) {
  std::string why;
  const int fd = OpenOutputFile(path, O_APPEND, why);
  if (fd < 0) return "--log: " + why;
  close(fd);
  return {};
}

int Check(const LinuxHostSetup& setup) {
  std::string error;
  if (!StartLinuxHost(setup, error)) return Unusable(error);
  const int result = RunConfigurationCheck(stdout, setup.charset);
  std::fflush(stdout);
  StopLinuxHost();
  return result;
}

// One run of the plug-in: argument 0 is the --pex path. The terminal is raw while it runs
// and restored afterwards (and on every other way out, see signals.h).
int Run(const LinuxHostSetup& setup) {
  std::string error = CheckLogWritable(setup.logPath);
  if (!error.empty()) return Unusable(error);
  if (!StartLinuxHost(setup, error)) return Unusable(error);
  InstallExitCleanup();
  StartRunWorkView(STDERR_FILENO);  // this run's own WorkDirectory, removed on every way out
  const bool colourTerminal = isatty(STDOUT_FILENO) == 1;
  ResetColoursOnExit(colourTerminal);
  EnterRawMode(STDIN_FILENO);

  std::vector<char> argument0(setup.argument0.begin(), setup.argument0.end());
  argument0.push_back('\0');
  char* arguments[] = {argument0.data(), nullptr};
  PexMain(1, arguments);

  StopLinuxHost();  // writes what the plug-in printed last, before the colours are reset
  RemoveWorkView();
  RestoreTerminal();
  if (colourTerminal) {
    static const char reset[] = "\x1b[0m";
    ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
    (void)ignored;
  }
  ResetColoursOnExit(false);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  KeepStandardDescriptors();
  std::signal(SIGCHLD, SIG_DFL);  // an inherited SIG_IGN would reap the programs before the host
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const OptionsResult parsed = ParseOptions(arguments);
  if (!parsed.error.empty()) return Unusable(parsed.error);
  const HostOptions& options = parsed.options;
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  const std::string tools = options.toolsDirectory.empty()
                                ? DefaultToolsDirectory(ExecutableDirectory())
                                : options.toolsDirectory;
  // Without --drive, C: is the current directory: one that cannot be found out (removed
  // under the host) is refused, never taken as the file system's root.
  if (options.drives.empty() && CurrentDirectory().empty())
    return Unusable(std::string("the current directory cannot be found out (") +
                    std::strerror(errno) + "); map drive C: with --drive C=DIR");
  const LinuxHostSetup setup = MakeSetup(options, tools);
  return options.check ? Check(setup) : Run(setup);
}
