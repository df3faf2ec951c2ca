// fuzz/ini_numbers_fuzz.cpp - fuzzes the INI settings: the number rule, the ranges, the checks.
//
// Input: the values of the 18 keys in reading order, one per line (a missing line is an
// absent key); the line "--" and what follows it is also handed to IniNumber as one text.
// The recording host answers HostReadIni with each value cut to the read size less one.
// Worked out here from the values alone:
// - a number: blanks (space, tab), a sign, digits up to the first non-digit, no digits 0,
//   held at the 32-bit limits; then out of its range -> the key's out-of-range value; then
//   an empty text -> the key's empty value;
// - a text: stored exactly as the host gave it;
// - the first required text found empty, checked in reading order right after the key it
//   depends on was read.
// Checks: IniNumber on the text; CheckIniSettings's record, report and result;
// ReadIniSettings's record, and that it ends the run (at the first missing key, after
// reading no further key) exactly when a required text is missing; every numeric field in
// its range in every case.
#include <cstring>
#include <string>
#include <vector>

#include "config/ini_settings.h"
#include "fuzz/fuzz_support.h"
#include "testhost/recording_host.h"

namespace {

enum class Kind { Text, Flag0, Flag1, Conversion, Multiplier, MaxDescription };

struct Key {
  const char* name;
  int readSize;
  Kind kind;
  int switchIndex;  // a text required when the number key at this index is not 0; -2 always, -1
                    // never
};

const Key Keys[IniKeyCount] = {
    {"WorkDirectory", 84, Kind::Text, -2},
    {"SystemDirectory", 84, Kind::Text, -2},
    {"THDDirectory", 85, Kind::Text, 3},
    {"UseTHDPRO", 3, Kind::Flag0, -1},
    {"SkullchkDirectory", 85, Kind::Text, 5},
    {"UseSKULLCHK", 3, Kind::Flag0, -1},
    {"ArchiveConversion", 3, Kind::Conversion, -1},
    {"ARJDirectory", 85, Kind::Text, -2},
    {"PKUNZIPDirectory", 85, Kind::Text, -2},
    {"RARDirectory", 85, Kind::Text, -2},
    {"LHADirectory", 85, Kind::Text, -2},
    {"Uploader", 85, Kind::Text, -1},
    {"Scan", 3, Kind::Flag0, -1},
    {"UploadMultiplier", 3, Kind::Multiplier, -1},
    {"FilesBBSName", 13, Kind::Text, -2},
    {"MaxDescription", 5, Kind::MaxDescription, -1},
    {"ShowResult", 3, Kind::Flag1, -1},
    {"UpdateFilebase", 3, Kind::Flag1, -1},
};

// The field of key index in the record: its text, or its number.
const char* TextOf(const IniSettingsRecord& r, int index) {
  const char* const texts[IniKeyCount] = {r.WorkDirectory,
                                          r.SystemDirectory,
                                          r.THDDirectory,
                                          nullptr,
                                          r.SkullchkDirectory,
                                          nullptr,
                                          nullptr,
                                          r.ARJDirectory,
                                          r.PKUNZIPDirectory,
                                          r.RARDirectory,
                                          r.LHADirectory,
                                          r.Uploader,
                                          nullptr,
                                          nullptr,
                                          r.FilesBBSName,
                                          nullptr,
                                          nullptr,
                                          nullptr};
  return texts[index];
}

std::int16_t NumberOf(const IniSettingsRecord& r, int index) {
  const std::int16_t numbers[IniKeyCount] = {0,
                                             0,
                                             0,
                                             r.UseTHDPRO,
                                             0,
                                             r.UseSKULLCHK,
                                             r.ArchiveConversion,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0,
                                             r.Scan,
                                             r.UploadMultiplier,
                                             0,
                                             r.MaxDescription,
                                             r.ShowResult,
                                             r.UpdateFilebase};
  return numbers[index];
}

std::int32_t NumberRule(std::string_view text) {
  const std::int64_t value = fuzz::LeadingNumber(text, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::int16_t Effective(Kind kind, const std::string& text) {
  const std::int32_t v = NumberRule(text);
  std::int32_t out = v;
  switch (kind) {
    case Kind::Flag0:
      out = (v == 0 || v == 1) ? v : 0;
      if (text.empty()) out = 0;
      break;
    case Kind::Flag1:
      out = (v == 0 || v == 1) ? v : 1;
      if (text.empty()) out = 1;
      break;
    case Kind::Conversion:
      out = (v >= 0 && v <= 4) ? v : 0;
      if (text.empty()) out = 0;
      break;
    case Kind::Multiplier:
      out = v >= 0 ? v : 0;
      if (text.empty()) out = 0;
      break;
    case Kind::MaxDescription:
      out = (v >= 1 && v <= 100) ? v : 100;
      if (text.empty()) out = 100;
      break;
    case Kind::Text:
      break;
  }
  return static_cast<std::int16_t>(out);
}

bool InRange(Kind kind, std::int16_t v) {
  switch (kind) {
    case Kind::Flag0:
    case Kind::Flag1:
      return v == 0 || v == 1;
    case Kind::Conversion:
      return v >= 0 && v <= 4;
    case Kind::Multiplier:
      return v >= 0 && v <= 99;
    case Kind::MaxDescription:
      return v >= 1 && v <= 100;
    case Kind::Text:
      return true;
  }
  return false;
}

struct Model {
  std::string text[IniKeyCount];  // what the host gives for each key
  std::int16_t value[IniKeyCount] = {};
  int firstMissing = -1;            // key index
  int stopAfter = IniKeyCount - 1;  // the last key read by ReadIniSettings
};

Model Work(const std::vector<std::string>& values) {
  Model m;
  for (int i = 0; i < IniKeyCount; ++i) {
    std::string given =
        i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)] : "";
    given = fuzz::CString(given.substr(0, static_cast<std::size_t>(Keys[i].readSize - 1)));
    m.text[i] = given;
    if (Keys[i].kind != Kind::Text) m.value[i] = Effective(Keys[i].kind, given);
  }
  for (int after = 0; after < IniKeyCount && m.firstMissing < 0; ++after) {
    for (int i = 0; i < IniKeyCount; ++i) {
      if (Keys[i].kind != Kind::Text || !m.text[i].empty()) continue;
      const bool checkedNow = (Keys[i].switchIndex == -2 && i == after) ||
                              (Keys[i].switchIndex == after && m.value[after] != 0);
      if (checkedNow) {
        m.firstMissing = i;
        m.stopAfter = after;
        break;
      }
    }
  }
  return m;
}

void CheckRecord(const IniSettingsRecord& r, const Model& m, int lastRead, const char* who) {
  for (int i = 0; i < IniKeyCount; ++i) {
    const std::string where = std::string(who) + " " + Keys[i].name + ": ";
    if (Keys[i].kind == Kind::Text) {
      const char* field = TextOf(r, i);
      FUZZ_CHECK(std::memchr(field, '\0', 85) != nullptr, where + "not terminated");
      const std::string want = i <= lastRead ? m.text[i] : "";
      FUZZ_CHECK(field == want, where + fuzz::Show(field) + ", expected " + fuzz::Show(want));
    } else {
      const std::int16_t got = NumberOf(r, i);
      FUZZ_CHECK(i > lastRead || InRange(Keys[i].kind, got),
                 where + "out of range: " + std::to_string(got));
      const std::int16_t want = i <= lastRead ? m.value[i] : 0;
      FUZZ_CHECK(got == want, where + std::to_string(got) + ", expected " + std::to_string(want) +
                                  " from " + fuzz::Show(m.text[i]));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = fuzz::Sections(fuzz::AsText(data, size), 2);
  std::vector<std::string> values;
  for (std::string_view line : fuzz::Lines(sections[0])) values.emplace_back(line);

  // The number rule alone, on any text (up to its first NUL).
  if (sections.size() > 1) {
    const std::string text = fuzz::CString(sections[1]);
    FUZZ_CHECK(IniNumber(text.c_str()) == NumberRule(text),
               "IniNumber(" + fuzz::Show(text) + ") = " + std::to_string(IniNumber(text.c_str())));
  }

  RecordingHost host;
  for (int i = 0; i < IniKeyCount; ++i) {
    if (i < static_cast<int>(values.size())) {
      host.SetIni(Keys[i].name, values[static_cast<std::size_t>(i)]);
    } else {
      host.ClearIni(Keys[i].name);
    }
  }
  const Model m = Work(values);

  IniKeyReport report[IniKeyCount];
  const int missing = CheckIniSettings("VORTANEX", report);
  FUZZ_CHECK(missing == m.firstMissing, "CheckIniSettings gave " + std::to_string(missing) +
                                            ", expected " + std::to_string(m.firstMissing));
  CheckRecord(IniSettings, m, IniKeyCount - 1, "CheckIniSettings");
  for (int i = 0; i < IniKeyCount; ++i) {
    const IniKeyReport& line = report[i];
    const std::string where = std::string("report ") + Keys[i].name + ": ";
    FUZZ_CHECK(line.Key != nullptr && std::strcmp(line.Key, Keys[i].name) == 0,
               where + "wrong key");
    FUZZ_CHECK(std::memchr(line.Text, '\0', sizeof line.Text) != nullptr && line.Text == m.text[i],
               where + "text " + fuzz::Show(line.Text));
    FUZZ_CHECK(line.IsNumber == (Keys[i].kind != Kind::Text), where + "kind");
    if (line.IsNumber)
      FUZZ_CHECK(line.Value == m.value[i], where + "value " + std::to_string(line.Value));
    const bool required = Keys[i].kind == Kind::Text &&
                          (Keys[i].switchIndex == -2 ||
                           (Keys[i].switchIndex >= 0 && m.value[Keys[i].switchIndex] != 0));
    FUZZ_CHECK(line.Required == required, where + "required " + std::to_string(line.Required));
  }

  IniSettings = IniSettingsRecord{};
  const std::size_t readsBefore = host.CallsNamed("HostReadIni").size();
  bool ended = false;
  try {
    ReadIniSettings("VORTANEX");
  } catch (...) {  // EndRun's unwinding, which only the entry routine catches in a run
    ended = true;
  }
  FUZZ_CHECK(ended == (m.firstMissing >= 0),
             "ReadIniSettings ended the run: " + std::to_string(ended));
  const std::size_t reads = host.CallsNamed("HostReadIni").size() - readsBefore;
  FUZZ_CHECK(reads == static_cast<std::size_t>(m.stopAfter + 1),
             "ReadIniSettings read " + std::to_string(reads) + " keys, expected " +
                 std::to_string(m.stopAfter + 1));
  CheckRecord(IniSettings, m, m.stopAfter, "ReadIniSettings");
  return 0;
}
