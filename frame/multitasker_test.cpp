// frame/multitasker_test.cpp - the presence tests, their order and the one shared register record.
#include "frame/multitasker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "frame/host.h"
#include "testhost/recording_host.h"

namespace {

std::uint8_t Low(std::uint16_t word) {
  return static_cast<std::uint8_t>(word & 0xFF);
}
std::uint8_t High(std::uint16_t word) {
  return static_cast<std::uint8_t>(word >> 8);
}

// What one call of the detection is expected to load, and what the test answers.
struct Answer {
  std::optional<std::uint16_t> ax;  // AX after the call; nullopt leaves it as loaded
};

struct Scenario {
  const char* name;
  std::vector<Answer> answers;  // one per call the detection is expected to make
  std::int16_t kind;
};

// Checks the registers loaded for each call: the named ones set, all others as the
// previous call left them (BX carries a marker set by the handler on every call).
void CheckLoaded(int call, std::int16_t number, const HostRegisters& loaded,
                 const HostRegisters& left) {
  SCOPED_TRACE("call " + std::to_string(call + 1));
  EXPECT_EQ(loaded.BX, call == 0 ? 0 : 0x1000 + call) << "the record is shared between the calls";
  EXPECT_EQ(loaded.SI, left.SI);
  EXPECT_EQ(loaded.DI, left.DI);
  switch (call) {
    case 0:
      EXPECT_EQ(number, 0x21);
      EXPECT_EQ(loaded.AX, 0x2B01);
      EXPECT_EQ(loaded.CX, 0x4445);
      EXPECT_EQ(loaded.DX, 0x5351);
      break;
    case 1:
      EXPECT_EQ(number, 0x21);
      EXPECT_EQ(High(loaded.AX), 0x30);
      EXPECT_EQ(Low(loaded.AX), Low(left.AX)) << "AL keeps what the first test returned";
      EXPECT_EQ(loaded.CX, left.CX);
      EXPECT_EQ(loaded.DX, left.DX);
      break;
    case 2:
      EXPECT_EQ(number, 0x2F);
      EXPECT_EQ(loaded.AX, 0x4680);
      EXPECT_EQ(loaded.CX, left.CX);
      EXPECT_EQ(loaded.DX, left.DX);
      break;
    case 3:
      EXPECT_EQ(number, 0x2F);
      EXPECT_EQ(loaded.AX, 0x1600);
      EXPECT_EQ(loaded.CX, left.CX);
      EXPECT_EQ(loaded.DX, left.DX);
      break;
    default:
      ADD_FAILURE() << "more than four calls";
  }
}

TEST(DetectMultitasker_Answers, TestsInOrderOnOneRecordAndStopsAtTheFirstThatDecides) {
  const Scenario scenarios[] = {
      // AL = FFh refuses the date, version 7, 4680h and 1600h unanswered (AL stays 00h).
      {"plain DOS", {{0x2BFF}, {0x3007}, {}, {}}, 1},
      // Only AL counts for the date test: AH may be anything.
      {"DOS with AH changed by the date call", {{0x12FF}, {0x3006}, {}, {0x0000}}, 1},
      {"DESQview stops after the first test", {{0x2B00}}, 4},
      {"DESQview answering with AL = 1", {{0x0001}}, 4},
      {"DOS version 9 goes on to the Windows tests", {{0x2BFF}, {0x3009}, {}, {0x1600}}, 1},
      {"DOS version 10 is OS/2", {{0x2BFF}, {0x300A}}, 2},
      {"DOS version 20 is OS/2", {{0x2BFF}, {0x3014}}, 2},
      {"version 128 is compared without sign", {{0x2BFF}, {0x3080}}, 2},
      {"version query unanswered keeps AL = FFh: 255", {{0x2BFF}, {}}, 2},
      {"4680h answering AX = 0 is Windows", {{0x2BFF}, {0x3007}, {0x0000}}, 3},
      {"4680h answering AX = 0080h goes on", {{0x2BFF}, {0x3007}, {0x0080}, {0x1600}}, 1},
      {"1600h AL = 00h is DOS", {{0x2BFF}, {0x3007}, {}, {0x1600}}, 1},
      {"1600h AL = 80h is DOS", {{0x2BFF}, {0x3007}, {}, {0x1680}}, 1},
      {"1600h AL = FFh is DOS", {{0x2BFF}, {0x3007}, {}, {0x16FF}}, 1},
      {"1600h AL = 03h is Windows", {{0x2BFF}, {0x3007}, {}, {0x1603}}, 3},
      {"1600h AL = 04h with AH = 0 is Windows", {{0x2BFF}, {0x3007}, {}, {0x0004}}, 3},
      {"1600h AL = 00h with AH = 3 is DOS", {{0x2BFF}, {0x3007}, {}, {0x0300}}, 1},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    RecordingHost host;
    int calls = 0;
    HostRegisters left{};  // what the previous call left in the record
    host.SetInterruptHandler([&](std::int16_t number, HostRegisters& registers) {
      CheckLoaded(calls, number, registers, left);
      if (calls < static_cast<int>(s.answers.size()) && s.answers[calls].ax) {
        registers.AX = *s.answers[calls].ax;
      }
      registers.BX = static_cast<std::uint16_t>(0x1000 + calls + 1);
      registers.SI = static_cast<std::uint16_t>(0x2000 + calls);
      registers.DI = static_cast<std::uint16_t>(0x3000 + calls);
      left = registers;
      ++calls;
    });
    MultitaskerKind = 1;
    EXPECT_EQ(DetectMultitasker(), s.kind);
    EXPECT_EQ(MultitaskerKind, s.kind);
    EXPECT_EQ(calls, static_cast<int>(s.answers.size()));
    EXPECT_EQ(host.CallsNamed("HostInterrupt").size(), s.answers.size());
  }
}

TEST(DetectMultitasker_Presets, GiveTheKindOfEachEnvironment) {
  struct Case {
    const char* name;
    RecordingHost::Multitasker environment;
    std::int16_t kind;
    std::size_t calls;
  };
  const Case cases[] = {
      {"dos", RecordingHost::Multitasker::Dos, 1, 4},
      {"desqview", RecordingHost::Multitasker::DesqView, 4, 1},
      {"os2", RecordingHost::Multitasker::Os2, 2, 2},
      {"windows", RecordingHost::Multitasker::Windows, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    host.SetMultitasker(c.environment);
    MultitaskerKind = c.kind == 1 ? 4 : 1;
    EXPECT_EQ(DetectMultitasker(), c.kind);
    EXPECT_EQ(MultitaskerKind, c.kind);
    EXPECT_EQ(host.CallsNamed("HostInterrupt").size(), c.calls);
  }
  MultitaskerKind = 1;
}

// ---- the record itself: one and the same object in and out

struct SeenCall {
  std::int16_t number;
  const HostRegisters* in;
  HostRegisters* out;
};
std::vector<SeenCall> Seen;

void RecordPointers(std::int16_t number, const HostRegisters* in, HostRegisters* out) {
  Seen.push_back({number, in, out});
  out->AX = 0x00FF;  // refuses the date, version 255 would be OS/2: two calls
}

TEST(DetectMultitasker_Record, IsOneObjectPassedAsBothInAndOut) {
  HostServices services{};
  services.Interrupt = RecordPointers;
  Seen.clear();
  InstallHostServices(&services);
  const std::int16_t kind = DetectMultitasker();
  InstallHostServices(nullptr);
  EXPECT_EQ(kind, 2);
  ASSERT_EQ(Seen.size(), 2u);
  for (const SeenCall& call : Seen) {
    EXPECT_EQ(static_cast<const void*>(call.in), static_cast<const void*>(call.out));
    EXPECT_EQ(static_cast<const void*>(call.in), static_cast<const void*>(Seen[0].in));
  }
  MultitaskerKind = 1;
}

}  // namespace
