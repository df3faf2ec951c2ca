// hostcore/multitasker_answers.cpp - answers the multitasker presence tests as the chosen
// environment.
#include "hostcore/multitasker_answers.h"

namespace {

void SetAl(HostRegisters& registers, std::uint8_t value) {
  registers.AX = static_cast<std::uint16_t>((registers.AX & 0xFF00) | value);
}

// INT 21h: AX=2B01h is the DESQview test (plain DOS refuses the date with AL=FFh), AH=30h
// the DOS version (AL = major: 7 for DOS, 20 in an OS/2 DOS box).
void Interrupt21(Multitasker kind, HostRegisters& registers) {
  if (registers.AX == 0x2B01) {
    SetAl(registers, kind == Multitasker::DesqView ? 0x00 : 0xFF);
  } else if ((registers.AX >> 8) == 0x30) {
    SetAl(registers, kind == Multitasker::Os2 ? 20 : 7);
  }
}

// INT 2Fh: AX=4680h (Windows real/standard mode) is left unchanged by every environment
// here; AX=1600h (enhanced mode) gives AL=3 under Windows and AL=0 elsewhere.
void Interrupt2F(Multitasker kind, HostRegisters& registers) {
  if (registers.AX == 0x1600) SetAl(registers, kind == Multitasker::Windows ? 3 : 0);
}

}  // namespace

void SimulateInterrupt(Multitasker kind, std::int16_t number, const HostRegisters& in,
                       HostRegisters& out) {
  HostRegisters registers = in;
  if (number == 0x21) Interrupt21(kind, registers);
  if (number == 0x2F) Interrupt2F(kind, registers);
  out = registers;
}
