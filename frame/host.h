// frame/host.h - the host-service table: the plug-in's one seam to the outside world.
//
// The plug-in reaches the terminal, the keys, the host's log, its settings, external
// programs, files, memory and the DOS interrupts only through the services below. A host
// (the recording test host or the Linux host) fills one HostServices table, installs it
// with InstallHostServices and then calls the entry routine. Plug-in code calls the
// services by their names (HostPrint, HostLog, ...), never the table directly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The current caller's record, as the host keeps it. Only the name is read by the
// plug-in; it lies at byte offset 4, zero-terminated.
struct HostUserRecord {
  std::uint8_t Header[4];  // the host's own bookkeeping
  char Name[36];           // the caller's name, at most 35 characters
  char Reserved[88];       // further fields of the host's record, unused here
};
static_assert(offsetof(HostUserRecord, Name) == 4, "the caller's name lies at byte offset 4");

// Register record of the software-interrupt service: eight 16-bit words.
struct HostRegisters {
  std::uint16_t AX;
  std::uint16_t BX;
  std::uint16_t CX;
  std::uint16_t DX;
  std::uint16_t SI;
  std::uint16_t DI;
  std::uint16_t CarryFlag;
  std::uint16_t Flags;
};
static_assert(sizeof(HostRegisters) == 16, "eight 16-bit words");

// An open file of the host's file service; opaque to the plug-in.
struct HostFile;

// The table. Every entry must be set by a host; formats arrive unformatted with their
// values, the host formats them (printf rules).
struct HostServices {
  // ---- terminal
  void (*Print)(const char* format, std::va_list values);
  void (*SetColor)(std::uint8_t colour);
  void (*GotoXY)(std::int16_t column, std::int16_t row);
  void (*SetScreenColor)(std::uint8_t attribute);
  // ---- keys
  char (*WaitKey)();
  char (*WaitKeyFrom)(const char* accepted);
  void (*InputLine)(char* buffer, std::int16_t maximum, std::int16_t mode);
  void (*Pause)(std::int32_t count);
  // ---- log and settings
  void (*Log)(std::int16_t level, const char* format, std::va_list values);
  void (*ReadIni)(const char* plugin, const char* key, char* destination, std::int16_t size);
  // ---- programs
  void (*RunMenuFunction)(std::int16_t function, const char* data);
  std::int16_t (*LastExitCode)();
  // ---- the caller's time and the host's work brackets
  void (*AdjustTime)(std::int16_t minutes);
  std::int16_t (*TimeQueryA)();
  std::int16_t (*TimeQueryB)();
  void (*BeginWork)();
  void (*EndWork)();
  // ---- files (DOS paths, DOS text)
  HostFile* (*FileOpen)(const char* path, const char* mode);
  char* (*FileReadLine)(char* buffer, std::int16_t limit, HostFile* file);
  std::int16_t (*FileWrite)(HostFile* file, const char* format, std::va_list values);
  void (*FileClose)(HostFile* file);
  std::int16_t (*FileExists)(const char* path, std::int16_t mode);
  std::int16_t (*FileDelete)(const char* path);
  // ---- memory
  void* (*Allocate)(std::size_t size);
  void (*Release)(void* block);
  // ---- software interrupts
  void (*Interrupt)(std::int16_t number, const HostRegisters* in, HostRegisters* out);
  // ---- host variables, set before the plug-in starts
  const HostUserRecord* CurrentUser;  // the caller
  std::int32_t ConnectSpeed;          // bit/s, 0 for a local caller
};

// Whether a table sets every service: a host's table, filled in one constant, is checked
// with static_assert, so a service left out does not compile.
constexpr bool AllHostServicesSet(const HostServices& s) {
  return s.Print != nullptr && s.SetColor != nullptr && s.GotoXY != nullptr &&
         s.SetScreenColor != nullptr && s.WaitKey != nullptr && s.WaitKeyFrom != nullptr &&
         s.InputLine != nullptr && s.Pause != nullptr && s.Log != nullptr && s.ReadIni != nullptr &&
         s.RunMenuFunction != nullptr && s.LastExitCode != nullptr && s.AdjustTime != nullptr &&
         s.TimeQueryA != nullptr && s.TimeQueryB != nullptr && s.BeginWork != nullptr &&
         s.EndWork != nullptr && s.FileOpen != nullptr && s.FileReadLine != nullptr &&
         s.FileWrite != nullptr && s.FileClose != nullptr && s.FileExists != nullptr &&
         s.FileDelete != nullptr && s.Allocate != nullptr && s.Release != nullptr &&
         s.Interrupt != nullptr;
}

// Installs the table the services below forward to (nullptr uninstalls). The table must
// outlive every call; it is the host's.
void InstallHostServices(const HostServices* services);

// ---- host variables
// The current caller's record (name at byte offset 4) and the connection speed.
const HostUserRecord* HostCurrentUser();
std::int32_t HostConnectSpeed();

// ---- terminal
void HostPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void HostSetColor(std::uint8_t colour);
void HostGotoXY(std::int16_t column, std::int16_t row);
void HostSetScreenColor(std::uint8_t attribute);
// ---- keys
char HostWaitKey();
char HostWaitKeyFrom(const char* accepted);
void HostInputLine(char* buffer, std::int16_t maximum, std::int16_t mode);
void HostPause(std::int32_t count);
// ---- log and settings
void HostLog(std::int16_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void HostReadIni(const char* plugin, const char* key, char* destination, std::int16_t size);
// ---- programs
void HostRunMenuFunction(std::int16_t function, const char* data);
std::int16_t HostLastExitCode();
// ---- time and work
void HostAdjustTime(std::int16_t minutes);
std::int16_t HostTimeQueryA();
std::int16_t HostTimeQueryB();
void HostBeginWork();
void HostEndWork();
// ---- files
HostFile* HostFileOpen(const char* path, const char* mode);
char* HostFileReadLine(char* buffer, std::int16_t limit, HostFile* file);
std::int16_t HostFileWrite(HostFile* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void HostFileClose(HostFile* file);
std::int16_t HostFileExists(const char* path, std::int16_t mode);
std::int16_t HostFileDelete(const char* path);
// ---- memory
void* HostAllocate(std::size_t size);
void HostRelease(void* block);
// ---- software interrupts
void HostInterrupt(std::int16_t number, const HostRegisters* in, HostRegisters* out);
