// linuxhost/state/run_state.h - the run's state: its setup, the drives in use, the caller, the INI,
// the log.
//
// One record for the process, made when the host starts (StartLinuxHost, services.h) and read
// by every part of the host: the service table serves the plug-in from it; the claim and the
// recovery of batches change the caller and the drives; the work view replaces the drives; the
// check and the board's settings read the drives and the INI. Nothing here serves the plug-in.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "frame/host.h"
#include "hostcore/dos_path.h"
#include "hostcore/multitasker_answers.h"
#include "linuxhost/processes/programs.h"
#include "linuxhost/terminal/terminal.h"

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

struct RunState {
  LinuxHostSetup setup;  // as given, but for setup.drives: the map in use
  DriveMap boardDrives;  // the map as given (the run's private work view aside)
  HostUserRecord user{};
  // The table as installed: the service table's entries and the host variables of this run
  // (CurrentUser points at user; ConnectSpeed is the caller's).
  HostServices table{};
  std::int16_t timeLeft = 0;  // the caller's minutes, adjusted by the plug-in
  bool recovering = false;    // a cut batch finished for its caller: no key, no time credited
  bool logFailed = false;     // the log's failure is reported once
  std::string logLine;        // the log line being written, kept for the next
};

// The running host's record: made by StartRunState, gone at StopRunState. Only the host's
// parts read it, and only while a host runs.
RunState& CurrentRun();
bool RunStateActive();
// A fresh record from setup, its table the entries given; false with the reason when the
// caller's name does not fit (nothing is made then).
bool StartRunState(const LinuxHostSetup& setup, const HostServices& entries, std::string& error);
void StopRunState();

// ---- the caller
// The caller the plug-in sees (HostCurrentUser's name, HostConnectSpeed); false, nothing
// changed, when the name does not fit. Restore goes back to the setup's caller.
std::string LinuxHostCallerName();
std::int32_t LinuxHostCallerSpeed();
bool LinuxHostSetCaller(const std::string& name, std::int32_t speed);
void LinuxHostRestoreCaller();
std::int16_t LinuxHostTimeLeft();

// ---- a cut batch finished without its caller
// Offline (offline.h), and no key is read (every wait is Enter, typed lines are empty) and
// no time is credited; the log and the files are written as always. false goes back.
void LinuxHostSetOffline(bool offline);

// ---- the drives and the plug-in's INI
const DriveMap& LinuxHostDrives();
// The drives as the setup mapped them, before the run's private work view: where the board's
// directories lie for the sysop (what the check shows).
const DriveMap& LinuxHostBoardDrives();
const ProgramLookup& LinuxHostLookup();
// The drive map every part resolves with from now on (the run's private work view).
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

// ---- the host's log and its own lines
// One line of the host's log, appended whole; its first failure is told on stderr.
void LinuxHostLogLine(std::string_view text);
// One line of the host's own on stderr ("vortanex: " and the text), after what the terminal
// is still to get.
void LinuxHostDiagnose(std::string_view text);

// One line of the host's log as written: "YYYY-MM-DD HH:MM:SS text" CR LF, local time.
std::string FormatLogLine(std::time_t when, const std::string& text);
// The same line in place of line's content (its storage kept: no allocation once it is large
// enough).
void FormatLogLineInto(std::string& line, std::time_t when, std::string_view text);
