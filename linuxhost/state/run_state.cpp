// linuxhost/state/run_state.cpp - the run's state record and what reads and changes it.
#include "linuxhost/state/run_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "hostcore/ini_file.h"
#include "linuxhost/files/output_file.h"
#include "linuxhost/terminal/diagnostics.h"
#include "linuxhost/terminal/offline.h"
#include "linuxhost/terminal/screen.h"
#include "sysio/calls.h"

namespace {

std::unique_ptr<RunState> Run;

}  // namespace

RunState& CurrentRun() {
  return *Run;
}

bool RunStateActive() {
  return Run != nullptr;
}

bool StartRunState(const LinuxHostSetup& setup, const HostServices& entries, std::string& error) {
  auto run = std::make_unique<RunState>();
  run->setup = setup;
  run->boardDrives = setup.drives;
  if (!CopyField(run->user.Name, setup.userName.c_str())) {
    error = "the caller's name is longer than 35 characters";
    return false;
  }
  run->timeLeft = setup.timeLeft;
  run->table = entries;
  run->table.CurrentUser = &run->user;
  run->table.ConnectSpeed = setup.connectSpeed;
  Run = std::move(run);
  return true;
}

void StopRunState() {
  Run.reset();
}

// ---------------------------------------------------------------- the caller

std::string LinuxHostCallerName() {
  const char* name = Run->user.Name;
  const void* end = std::memchr(name, '\0', sizeof Run->user.Name);
  const std::size_t length =
      end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : sizeof Run->user.Name;
  return std::string(name, length);
}

std::int32_t LinuxHostCallerSpeed() {
  return Run->table.ConnectSpeed;
}

bool LinuxHostSetCaller(const std::string& name, std::int32_t speed) {
  HostUserRecord user{};
  if (name.find('\0') != std::string::npos || !CopyField(user.Name, name.c_str())) return false;
  Run->user = user;
  Run->table.ConnectSpeed = speed;
  return true;
}

void LinuxHostRestoreCaller() {
  LinuxHostSetCaller(Run->setup.userName, Run->setup.connectSpeed);
}

std::int16_t LinuxHostTimeLeft() {
  return Run->timeLeft;
}

// A cut batch finished by a later run: offline (offline.h), and besides it reads no key and
// credits no time; the log and the files are written as always. Back to the caller after
// it, unless a hang-up or a stop signal came in the meantime.
void LinuxHostSetOffline(bool offline) {
  if (offline) {
    ScreenFlush();
    LinuxHostGoOffline(nullptr);
    Run->recovering = true;
  } else {
    Run->recovering = false;
    LinuxHostBackOnline();
  }
}

// ---------------------------------------------------------------- the drives and the INI

const DriveMap& LinuxHostDrives() {
  return Run->setup.drives;
}

const DriveMap& LinuxHostBoardDrives() {
  return Run->boardDrives;
}

const ProgramLookup& LinuxHostLookup() {
  return Run->setup.lookup;
}

void LinuxHostUseDrives(const DriveMap& drives) {
  Run->setup.drives = drives;
}

// The directory of argument 0 is everything up to its last '\' or '/'; without one, the
// drive ("C:") or, without that too, the first drive's root.
std::string LinuxHostIniDosPath(const std::string& plugin) {
  const std::string& argument0 = Run->setup.argument0;
  std::string directory;
  const std::size_t last = argument0.find_last_of("\\/");
  if (last != std::string::npos) {
    directory = argument0.substr(0, last + 1);
  } else if (argument0.size() >= 2 && argument0[1] == ':') {
    directory = argument0.substr(0, 2);
  }
  return directory + plugin + ".INI";
}

std::optional<std::string> LinuxHostIniPath(const std::string& plugin) {
  std::optional<std::string> native = Run->setup.drives.Resolve(LinuxHostIniDosPath(plugin));
  struct stat info {};
  if (!native || stat(native->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return native;
}

std::string LinuxHostIniText(const std::string& plugin, const std::string& key) {
  constexpr std::size_t TextField = sizeof(IniSettingsRecord::WorkDirectory);  // 85 bytes
  const std::optional<std::string> path = LinuxHostIniPath(plugin);
  std::string value = path ? IniLookup(*path, key).value_or("") : std::string();
  if (value.size() > TextField - 1) value.resize(TextField - 1);
  return value;
}

// ---------------------------------------------------------------- the log and stderr

// Opened for each line with O_APPEND: every line lands at the end in one write, even when
// another process writes the same log, and a crash never leaves half a line behind.
void LinuxHostLogLine(std::string_view text) {
  std::string& line = Run->logLine;
  FormatLogLineInto(line, std::time(nullptr), text);
  std::string why;  // a log swapped for a FIFO or a device since the start is never waited on
  const int fd = OpenOutputFile(Run->setup.logPath, O_APPEND, why);
  const bool written = fd >= 0 && SysWriteAll(fd, line.data(), line.size()) == 0;
  const int error = errno;
  if (fd >= 0) SysClose(fd);
  if (!written && !Run->logFailed) {
    Run->logFailed = true;
    LinuxHostDiagnose(fd < 0 ? "the log is not written: " + why
                             : "cannot write the log " + Run->setup.logPath + ": " +
                                   std::strerror(error));
  }
}

void LinuxHostDiagnose(std::string_view text) {
  ScreenFlush();
  DiagnosticLine(text);
}

std::string FormatLogLine(std::time_t when, const std::string& text) {
  std::string line;
  FormatLogLineInto(line, when, text);
  return line;
}

void FormatLogLineInto(std::string& line, std::time_t when, std::string_view text) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  line.assign(stamp, length);
  line.push_back(' ');
  line.append(text);
  line.append("\r\n");
}
