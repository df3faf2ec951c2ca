// sysio/faults.cpp - the fault switch: VORTANEX_FAULTS_FOR_TEST parsed once, counted per name.
#include "sysio/faults.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int PointCount = 7;  // SysPoint's values, None included
constexpr int CallCount = 12;  // SysCall's values
constexpr int RulesMost = 32;

struct Rule {
  int name;   // a point (0..PointCount-1) or PointCount + a call
  int code;   // an errno, SysInjectZero or SysInjectShort
  long only;  // 0: every attempt; else the attempt with this number
};

struct Name {
  const char* text;
  int name;
};

constexpr Name Names[] = {
    {"journal", 1},
    {"reserve", 2},
    {"write", 3},
    {"fsync", 4},
    {"description-read", 5},
    {"describe-write", 6},
    {"sys-open", PointCount + 0},
    {"sys-read", PointCount + 1},
    {"sys-write", PointCount + 2},
    {"sys-fsync", PointCount + 3},
    {"sys-rename", PointCount + 4},
    {"sys-flock", PointCount + 5},
    {"sys-close", PointCount + 6},
    {"sys-truncate", PointCount + 7},
    {"sys-reserve", PointCount + 8},
    {"sys-unlink", PointCount + 9},
    {"sys-waitpid", PointCount + 10},
    {"sys-poll", PointCount + 11},
};

struct Code {
  const char* text;
  int code;
};

const Code Codes[] = {
    {"ENOSPC", ENOSPC},        {"EIO", EIO},       {"EFBIG", EFBIG},
    {"EINTR", EINTR},          {"EAGAIN", EAGAIN}, {"ZERO", SysInjectZero},
    {"SHORT", SysInjectShort},
};

// Written once by Parse (before State says ready), read-only after.
Rule Rules[RulesMost];
int RuleCount = 0;
std::atomic<int> State{0};  // 0 not read, 1 being read, 2 ready
std::atomic<long> Counts[PointCount + CallCount];
std::atomic<long> Retries{0};

bool Same(const char* text, std::size_t length, const char* word) {
  return std::strlen(word) == length && std::memcmp(text, word, length) == 0;
}

// The item text[0..length): one rule, or false when it does not parse.
bool ParseItem(const char* text, std::size_t length, Rule& rule) {
  const char* equals = static_cast<const char*>(std::memchr(text, '=', length));
  if (equals == nullptr) return false;
  const char* end = text + length;
  const char* at = static_cast<const char*>(std::memchr(equals, '@', end - equals));
  const char* codeEnd = at == nullptr ? end : at;
  rule = Rule{-1, 0, 0};
  for (const Name& name : Names) {
    if (Same(text, equals - text, name.text)) rule.name = name.name;
  }
  for (const Code& code : Codes) {
    if (Same(equals + 1, codeEnd - equals - 1, code.text)) rule.code = code.code;
  }
  if (rule.name < 0 || rule.code == 0) return false;
  if (at != nullptr) {
    if (at + 1 == end) return false;
    for (const char* digit = at + 1; digit < end; ++digit) {
      if (*digit < '0' || *digit > '9' || rule.only > (LONG_MAX - 9) / 10) return false;
      rule.only = rule.only * 10 + (*digit - '0');
    }
    if (rule.only == 0) return false;
  }
  return rule.code != EINTR || rule.only != 0;
}

void Parse(const char* text) {
  RuleCount = 0;
  for (auto& count : Counts) count.store(0, std::memory_order_relaxed);
  Retries.store(0, std::memory_order_relaxed);
  if (text == nullptr) return;
  while (*text != '\0') {
    const char* comma = std::strchr(text, ',');
    const std::size_t length = comma == nullptr ? std::strlen(text) : comma - text;
    Rule rule;
    if (RuleCount < RulesMost && ParseItem(text, length, rule)) Rules[RuleCount++] = rule;
    text += length;
    if (*text == ',') ++text;
  }
}

// True once the rules can be read; false while another context is reading them.
bool Ready() {
  int state = State.load(std::memory_order_acquire);
  if (state == 2) return true;
  if (state == 0 && State.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) {
    Parse(std::getenv("VORTANEX_FAULTS_FOR_TEST"));
    State.store(2, std::memory_order_release);
    return true;
  }
  return false;  // a handler that interrupted the reading itself: nothing injected
}

// The code for this attempt of name (its count advances): the first rule for this very
// attempt, else the first for every attempt, else 0.
int Consult(int name) {
  const long attempt = Counts[name].fetch_add(1, std::memory_order_relaxed) + 1;
  int every = 0;
  for (int i = 0; i < RuleCount; ++i) {
    const Rule& rule = Rules[i];
    if (rule.name != name) continue;
    if (rule.only == attempt) return rule.code;
    if (rule.only == 0 && every == 0) every = rule.code;
  }
  return every;
}

// Read before main, so that no signal handler is ever the first to ask.
const bool ReadAtStart = (Ready(), true);

}  // namespace

void SysFaultsInit() {
  Ready();
}

int SysFaultForTest(SysPoint point) {
  if (!Ready() || RuleCount == 0 || point == SysPoint::None) return 0;
  const int code = Consult(static_cast<int>(point));
  return code > 0 ? code : 0;
}

int SysInjected(SysPoint point, SysCall call) {
  if (!Ready() || RuleCount == 0) return 0;
  const int atPoint = point == SysPoint::None ? 0 : Consult(static_cast<int>(point));
  const int atCall = Consult(PointCount + static_cast<int>(call));
  return atPoint != 0 ? atPoint : atCall;
}

void SysCountRetry() {
  Retries.fetch_add(1, std::memory_order_relaxed);
}

long SysRetriesForTest() {
  return Retries.load(std::memory_order_relaxed);
}

void SysFaultsSetForTest(const char* text) {
  State.store(1, std::memory_order_release);
  Parse(text);
  State.store(2, std::memory_order_release);
}
