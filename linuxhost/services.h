// linuxhost/services.h - the Linux host's service table: terminal, keys, log, INI, programs, files.
//
// StartLinuxHost fills one HostServices table from a setup and installs it; the plug-in's
// calls then reach the real terminal (stdout, stdin), the log file, the INI file beside
// argument 0, real programs and the files of the mapped drives. With a trace file every
// call is also written there as one line (see trace.h for the ProgramOutput lines).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostcore/dos_path.h"
#include "linuxhost/interrupts.h"
#include "linuxhost/offline.h"  // LinuxHostGoOffline, LinuxHostOffline: a run without its caller
#include "linuxhost/programs.h"
#include "linuxhost/terminal.h"

struct LinuxHostSetup {
  DriveMap drives;
  ProgramLookup lookup;
  std::string argument0 = "C:\\PB\\PEX\\VORTANEX.PEX";  // DOS path of the plug-in's own file
  std::string logPath = "PROBOARD.LOG";                 // native
  std::string tracePath;                                // native; empty: no trace
  std::string userName = "Sysop";                       // at most 35 characters
  std::int32_t connectSpeed = 0;
  std::int16_t timeLeft = 60;
  std::int16_t timeOnline = 0;
  Charset charset = Charset::Cp437;
  Multitasker multitasker = Multitasker::Dos;
  int programTimeoutSeconds = 300;
  int inputFd = 0;          // the caller's keys
  int outputFd = 1;         // the caller's terminal
  int diagnosticsFd = 2;    // the host's own messages
  bool pauseSleeps = true;  // HostPause holds the run (false when nobody watches the screen)
  // A run without a caller (--offline): nothing is written to the terminal, no key is read,
  // every wait is Enter and the typed lines come from typedText: each line asked for gets
  // the next piece that fits (broken at a blank where one is), then empty lines. Nothing of
  // it is a hang-up.
  bool noCaller = false;
  std::string typedText;  // CP437, printable bytes only
};

// Opens the trace file and installs the table. False with the reason when the trace file
// cannot be written (nothing is installed then).
bool StartLinuxHost(const LinuxHostSetup& setup, std::string& error);
// Uninstalls the table and closes the trace file.
void StopLinuxHost();

// ---- a cut batch finished without its caller
// Offline (offline.h), and no key is read (every wait is Enter, typed lines are empty) and
// no time is credited; the log and the files are written as always. false goes back.
void LinuxHostSetOffline(bool offline);
// The caller the plug-in sees (HostCurrentUser's name, HostConnectSpeed); false, nothing
// changed, when the name does not fit. Restore goes back to the setup's caller.
std::string LinuxHostCallerName();
std::int32_t LinuxHostCallerSpeed();
bool LinuxHostSetCaller(const std::string& name, std::int32_t speed);
void LinuxHostRestoreCaller();
// The files-list entries the plug-in wrote whole in this process so far, in their order: the
// upload's name (the entry's first word) and the entry's first line (at most 4 KiB of it).
// Kept after the host stops.
const std::vector<std::pair<std::string, std::string>>& LinuxHostCommittedEntries();
// One line of the host's own on stderr ("vortanex: " and the text).
void LinuxHostDiagnose(const std::string& text);

// ---- what the running host holds (for the check and for tests)
std::int16_t LinuxHostTimeLeft();
const DriveMap& LinuxHostDrives();
const ProgramLookup& LinuxHostLookup();
// The drive map the services resolve with from now on (the run's private work view).
void LinuxHostUseDrives(const DriveMap& drives);
// The DOS path of the plug-in's INI file for a plug-in name: "<name>.INI" in the directory
// of argument 0.
std::string LinuxHostIniDosPath(const std::string& plugin);
// Its native path, when it exists (found case-blind).
std::optional<std::string> LinuxHostIniPath(const std::string& plugin);
// A text setting of the plug-in's INI as the plug-in's settings hold it: the value cut to
// the 84 characters of its field; "" when the file or the key is missing. Read without a
// trace line (the host's own look-up, not the plug-in's).
std::string LinuxHostIniText(const std::string& plugin, const std::string& key);

// One line of the host's log as written: "YYYY-MM-DD HH:MM:SS text" CR LF, local time.
std::string FormatLogLine(std::time_t when, const std::string& text);
// The same line in place of line's content (its storage kept: no allocation once it is large
// enough).
void FormatLogLineInto(std::string& line, std::time_t when, std::string_view text);
