// frame/host.cpp - forwards the named host services to the installed table.
#include "frame/host.h"

namespace {
const HostServices* Installed = nullptr;
}

void InstallHostServices(const HostServices* services) {
  Installed = services;
}

const HostUserRecord* HostCurrentUser() {
  return Installed->CurrentUser;
}
std::int32_t HostConnectSpeed() {
  return Installed->ConnectSpeed;
}

// ---- terminal
void HostPrint(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  Installed->Print(format, values);
  va_end(values);
}
void HostSetColor(std::uint8_t colour) {
  Installed->SetColor(colour);
}
void HostGotoXY(std::int16_t column, std::int16_t row) {
  Installed->GotoXY(column, row);
}
void HostSetScreenColor(std::uint8_t attribute) {
  Installed->SetScreenColor(attribute);
}

// ---- keys
char HostWaitKey() {
  return Installed->WaitKey();
}
char HostWaitKeyFrom(const char* accepted) {
  return Installed->WaitKeyFrom(accepted);
}
void HostInputLine(char* buffer, std::int16_t maximum, std::int16_t mode) {
  Installed->InputLine(buffer, maximum, mode);
}
void HostPause(std::int32_t count) {
  Installed->Pause(count);
}

// ---- log and settings
void HostLog(std::int16_t level, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  Installed->Log(level, format, values);
  va_end(values);
}
void HostReadIni(const char* plugin, const char* key, char* destination, std::int16_t size) {
  Installed->ReadIni(plugin, key, destination, size);
}

// ---- programs
void HostRunMenuFunction(std::int16_t function, const char* data) {
  Installed->RunMenuFunction(function, data);
}
std::int16_t HostLastExitCode() {
  return Installed->LastExitCode();
}

// ---- time and work
void HostAdjustTime(std::int16_t minutes) {
  Installed->AdjustTime(minutes);
}
std::int16_t HostTimeQueryA() {
  return Installed->TimeQueryA();
}
std::int16_t HostTimeQueryB() {
  return Installed->TimeQueryB();
}
void HostBeginWork() {
  Installed->BeginWork();
}
void HostEndWork() {
  Installed->EndWork();
}

// ---- files
HostFile* HostFileOpen(const char* path, const char* mode) {
  return Installed->FileOpen(path, mode);
}
char* HostFileReadLine(char* buffer, std::int16_t limit, HostFile* file) {
  return Installed->FileReadLine(buffer, limit, file);
}
std::int16_t HostFileWrite(HostFile* file, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::int16_t written = Installed->FileWrite(file, format, values);
  va_end(values);
  return written;
}
void HostFileClose(HostFile* file) {
  Installed->FileClose(file);
}
std::int16_t HostFileExists(const char* path, std::int16_t mode) {
  return Installed->FileExists(path, mode);
}
std::int16_t HostFileDelete(const char* path) {
  return Installed->FileDelete(path);
}

// ---- memory
void* HostAllocate(std::size_t size) {
  return Installed->Allocate(size);
}
void HostRelease(void* block) {
  Installed->Release(block);
}

// ---- software interrupts
void HostInterrupt(std::int16_t number, const HostRegisters* in, HostRegisters* out) {
  Installed->Interrupt(number, in, out);
}
