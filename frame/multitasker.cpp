// frame/multitasker.cpp - detects DESQview, OS/2 or Windows through DOS interrupts.
#include "frame/multitasker.h"

#include "frame/host.h"

std::int16_t MultitaskerKind = 1;

namespace {
constexpr std::int16_t KindMsDos = 1;
constexpr std::int16_t KindOs2 = 2;
constexpr std::int16_t KindWindows = 3;
constexpr std::int16_t KindDesqView = 4;

std::uint8_t LowByte(std::uint16_t word) {
  return static_cast<std::uint8_t>(word & 0xFFu);
}

// Sets AH and keeps AL.
void SetHighByte(std::uint16_t& word, std::uint8_t high) {
  word = static_cast<std::uint16_t>((word & 0x00FFu) | (static_cast<unsigned>(high) << 8));
}

// Raises the interrupt with the one record as both the registers in and out.
void Raise(std::int16_t number, HostRegisters& registers) {
  HostInterrupt(number, &registers, &registers);
}

// The four presence tests in order; the first that decides gives the kind. The record is
// shared by all of them: each call sees what the previous one left, and only the named
// registers are set before a call.
std::int16_t FindEnvironment() {
  HostRegisters registers{};
  // DESQview: the set-date call with an impossible date; plain DOS refuses with AL = FFh.
  registers.AX = 0x2B01;
  registers.CX = 0x4445;
  registers.DX = 0x5351;
  Raise(0x21, registers);
  if (LowByte(registers.AX) != 0xFF) return KindDesqView;
  // OS/2: the DOS version query; a major version of 10 or more is an OS/2 DOS box.
  SetHighByte(registers.AX, 0x30);
  Raise(0x21, registers);
  if (LowByte(registers.AX) >= 10) return KindOs2;
  // Windows in real or standard mode answers AX = 0.
  registers.AX = 0x4680;
  Raise(0x2F, registers);
  if (registers.AX == 0) return KindWindows;
  // Windows in enhanced mode: AL other than 00h, 80h, FFh.
  registers.AX = 0x1600;
  Raise(0x2F, registers);
  const std::uint8_t al = LowByte(registers.AX);
  if (al == 0x00 || al == 0x80 || al == 0xFF) return KindMsDos;
  return KindWindows;
}
}  // namespace

// Runs the presence tests, stores the kind in MultitaskerKind and returns it.
std::int16_t DetectMultitasker() {
  MultitaskerKind = FindEnvironment();
  return MultitaskerKind;
}
