// hostcore/multitasker_answers_test.cpp - what each simulated environment answers to the presence
// tests.
#include "hostcore/multitasker_answers.h"

#include <gtest/gtest.h>

namespace {

TEST(SimulateInterrupt, PresenceTestAnswers) {
  struct Row {
    const char* name;
    Multitasker kind;
    std::int16_t number;
    std::uint16_t ax;
    std::uint16_t expected;
  };
  using M = Multitasker;
  // clang-format off
  const Row rows[] = {
      {"dos refuses the date", M::Dos, 0x21, 0x2B01, 0x2BFF},
      {"desqview answers the date", M::DesqView, 0x21, 0x2B01, 0x2B00},
      {"os2 refuses the date", M::Os2, 0x21, 0x2B01, 0x2BFF},
      {"windows refuses the date", M::Windows, 0x21, 0x2B01, 0x2BFF},
      {"dos version 7", M::Dos, 0x21, 0x30FF, 0x3007},
      {"os2 version 20", M::Os2, 0x21, 0x30FF, 0x3014},
      {"desqview version 7", M::DesqView, 0x21, 0x3000, 0x3007},
      {"windows version 7", M::Windows, 0x21, 0x30FF, 0x3007},
      {"4680h unchanged under dos", M::Dos, 0x2F, 0x4680, 0x4680},
      {"4680h unchanged under windows", M::Windows, 0x2F, 0x4680, 0x4680},
      {"1600h under dos", M::Dos, 0x2F, 0x1600, 0x1600},
      {"1600h under windows", M::Windows, 0x2F, 0x1600, 0x1603},
      {"1600h under os2", M::Os2, 0x2F, 0x1600, 0x1600},
      {"another DOS call", M::Windows, 0x21, 0x4C00, 0x4C00},
      {"2B01h on another interrupt", M::DesqView, 0x10, 0x2B01, 0x2B01},
      {"1600h on INT 21h", M::Windows, 0x21, 0x1600, 0x1600},
      {"2B02h is no presence test", M::DesqView, 0x21, 0x2B02, 0x2B02},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HostRegisters in{row.ax, 0x1111, 0x4445, 0x5351, 0x2222, 0x3333, 1, 0x0202};
    HostRegisters out{};
    SimulateInterrupt(row.kind, row.number, in, out);
    EXPECT_EQ(out.AX, row.expected);
    EXPECT_EQ(out.BX, 0x1111);
    EXPECT_EQ(out.CX, 0x4445);
    EXPECT_EQ(out.DX, 0x5351);
    EXPECT_EQ(out.SI, 0x2222);
    EXPECT_EQ(out.DI, 0x3333);
    EXPECT_EQ(out.CarryFlag, 1);
    EXPECT_EQ(out.Flags, 0x0202);
  }
}

TEST(SimulateInterrupt, OneRecordInAndOut) {
  HostRegisters registers{0x2B01, 0, 0x4445, 0x5351, 0, 0, 0, 0};
  SimulateInterrupt(Multitasker::Dos, 0x21, registers, registers);
  EXPECT_EQ(registers.AX, 0x2BFF);
  registers.AX = static_cast<std::uint16_t>(0x3000 | (registers.AX & 0xFF));  // AH=30h, AL kept
  SimulateInterrupt(Multitasker::Os2, 0x21, registers, registers);
  EXPECT_EQ(registers.AX & 0xFF, 20);
}

}  // namespace
