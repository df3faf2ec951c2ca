// testhost/recording_host.h - the recording test host: scripted input, recorded output.
//
// One RecordingHost at a time installs its service table for the plug-in. Files live in a
// real temporary directory under a drive map (C: is mapped to <temp>/C). Every service
// call is recorded in order as a trace line, in the same form as the Linux host's trace.
// An 80x25 virtual screen of characters and attributes follows HostGotoXY,
// HostSetScreenColor, HostSetColor, HostPrint and the form feed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/host.h"
#include "hostcore/dos_path.h"
#include "hostcore/multitasker_answers.h"

class RecordingHost {
 public:
  static constexpr const char* DefaultArgument0 = "C:\\PB\\PEX\\VORTANEX.PEX";

  RecordingHost();   // makes the temporary directory, maps C:, installs the table
  ~RecordingHost();  // uninstalls the table, removes the temporary directory
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // ---- the run
  // Calls the plug-in's entry routine with argument 0 and returns what it returned.
  std::int16_t Run(const std::string& argument0 = DefaultArgument0);

  // ---- files (DOS paths through the drive map)
  std::string MapDrive(char letter);  // maps letter to <temp>/<letter>, returns that directory
  std::string TempDirectory() const;
  std::string NativePath(const std::string& dosPath) const;  // resolved, or "" when it cannot be
  void WriteFile(const std::string& dosPath, std::string_view bytes);  // raw bytes; makes dirs
  void MakeDirectory(const std::string& dosPath);
  std::optional<std::string> ReadFile(const std::string& dosPath) const;  // raw bytes on disk
  bool Exists(const std::string& dosPath) const;
  const DriveMap& Drives() const;
  // Files the plug-in opened and has not closed yet (the destructor closes them).
  int OpenFileCount() const;

  // ---- settings: HostReadIni answers from these (keys case-blind), cut to size-1
  void SetIni(const std::string& key, const std::string& value);
  void ClearIni(const std::string& key);
  // The INI values a working board needs, on C: (WORK, SYSTEM, UP directories created).
  void SetWorkingIni();

  // ---- the caller
  void SetUser(const std::string& name);  // at most 35 characters
  void SetConnectSpeed(std::int32_t bitsPerSecond);
  void SetTimeFigures(std::int16_t queryA, std::int16_t queryB);

  // ---- scripted input
  void QueueKeys(std::string_view keys);  // for HostWaitKey and HostWaitKeyFrom
  void QueueLine(std::string_view line);  // for HostInputLine
  // With nothing queued: HostWaitKey gives '\r', HostWaitKeyFrom the first accepted key,
  // HostInputLine the empty line. Each such default is counted.
  int UnscriptedWaits() const;
  // Queued keys that HostWaitKeyFrom took and passed over (not among the accepted ones).
  const std::string& SkippedKeys() const;

  // ---- scripted programs (HostRunMenuFunction with function 7)
  // An action sees the host and the command text and may create, rename or delete files.
  using ProgramAction = std::function<void(RecordingHost& host, const std::string& command)>;
  struct ProgramResult {
    std::int16_t exitCode = 0;
    ProgramAction action;  // may be empty
  };
  void QueueProgram(ProgramResult result);  // answers the next run, in order
  // When nothing is queued, this handler answers (it returns the exit code); without one,
  // a run does nothing and exits with 0.
  void SetProgramHandler(std::function<std::int16_t(RecordingHost&, const std::string&)> handler);
  const std::vector<std::string>& Programs() const;  // every command text run, in order

  // ---- interrupts
  using Multitasker = ::Multitasker;
  void SetMultitasker(Multitasker kind);  // the answers both hosts give
  // Replaces those answers: gets the interrupt number and the registers as loaded, edits them.
  void SetInterruptHandler(
      std::function<void(std::int16_t number, HostRegisters& registers)> handler);

  // ---- faults
  void FailAllocation(bool fail);
  void FailOpen(const std::string& dosPath);  // HostFileOpen of this path gives nullptr
  // A file opened under this path (in any spelling) takes `writes` HostFileWrite calls, then
  // every later one gives -1 and writes nothing: a disk that fills in the middle of an entry.
  // Set again for the same path, the count is replaced.
  void FailWritesAfter(const std::string& dosPath, int writes);

  // ---- what was recorded
  const std::vector<std::string>& Calls() const;  // one trace line per service call
  std::vector<std::string> CallsNamed(std::string_view service) const;
  const std::vector<std::string>& LogLines() const;  // HostLog texts, formatted
  const std::string& Terminal() const;               // every HostPrint text, concatenated
  std::vector<std::int16_t> AdjustedTimes() const;   // HostAdjustTime arguments in order
  int BeginWorkCount() const;
  int EndWorkCount() const;
  int AllocatedBlocks() const;  // blocks allocated and not yet released

  // ---- the virtual screen (columns 1..80, rows 1..25)
  char ScreenChar(int column, int row) const;
  std::uint8_t ScreenAttribute(int column, int row) const;
  std::string ScreenText(int column, int row, int length) const;
  std::string ScreenRow(int row) const;  // 80 characters
  int CursorColumn() const;
  int CursorRow() const;

  struct State;  // the implementation's

 private:
  State* state_;
};
