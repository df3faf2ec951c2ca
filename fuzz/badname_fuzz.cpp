// fuzz/badname_fuzz.cpp - fuzzes the upload time credit and its BADNAME.PBS look-up.
//
// Input: line 1 "SPEED TOTALBYTES MULTIPLIER TIMEA TIMEB" (numbers; missing ones are 0,
// the multiplier is taken 1..99 as the run calls the credit only when it is not 0), line 2
// the caller's name (at most 35 bytes), then a line "--" and the bytes of BADNAME.PBS;
// without the "--" line there is no BADNAME.PBS.
// Worked out here: the caller is listed when a piece of the file (DOS text, at most 89
// bytes a piece) begins with the caller's whole name, ASCII letters compared without case
// (the credit's own choice); a listed caller gets no message and no change of time.
// Otherwise, all in signed 32-bit arithmetic that wraps: speed 0 is 14400; rate speed/10;
// whole minutes of whole seconds (two truncating divisions; a rate of 0, from 1 to 9
// bit/s, gives none, the credit's choice; a negative speed divides as it is); credit
// minutes*multiplier+1; capped at TimeQueryA; 0 when TimeQueryA < TimeQueryB; at least 0.
// Checks: the message is exactly "\n\x07\xFE You have been credited N minutes.\n",
// HostAdjustTime is called once with the same N, 0 <= N <= max(TimeQueryA, 0), and N is
// the modelled credit; nothing is written to the host's log.
#include <cctype>
#include <string>
#include <vector>

#include "batch/file_table.h"
#include "batch/time_credit.h"
#include "config/ini_settings.h"
#include "frame/fixed_text.h"
#include "frame/run.h"
#include "fuzz/fuzz_support.h"
#include "testhost/recording_host.h"

namespace {

std::vector<std::int64_t> Numbers(std::string_view line) {
  std::vector<std::int64_t> numbers;
  while (numbers.size() < 5) {
    while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    if (line.empty()) break;
    numbers.push_back(fuzz::LeadingNumber(line, 0));
    const std::size_t space = line.find(' ');
    line = space == std::string_view::npos ? std::string_view() : line.substr(space);
  }
  numbers.resize(5, 0);
  return numbers;
}

char Folded(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Listed(const std::string& file, const std::string& name) {
  for (const std::string& piece : fuzz::FgetsPieces(fuzz::DosTextDecode(file), 90)) {
    const std::string text = fuzz::CString(piece);
    if (text.size() < name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = Folded(text[i]) == Folded(name[i]);
    if (same) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> sections = fuzz::Sections(fuzz::AsText(data, size), 2);
  const std::vector<std::string_view> lines = fuzz::Lines(sections[0]);
  const std::vector<std::int64_t> n = Numbers(lines.empty() ? std::string_view() : lines[0]);
  const auto speed = static_cast<std::int32_t>(n[0]);
  const auto total = static_cast<std::int32_t>(n[1]);
  const auto multiplier = static_cast<std::int16_t>(1 + (n[2] % 99 + 99) % 99);
  const auto timeA = static_cast<std::int16_t>(n[3]);
  const auto timeB = static_cast<std::int16_t>(n[4]);
  const std::string name =
      fuzz::CString(lines.size() > 1 ? lines[1].substr(0, 35) : std::string_view());
  const bool haveFile = sections.size() > 1;

  RecordingHost host;
  IniSettings = IniSettingsRecord{};
  IniSettings.UploadMultiplier = multiplier;
  ResetFileTable();
  TotalBytes = total;
  CopyField(PexDirectory, "C:\\PB\\PEX\\");
  host.SetUser(name);
  host.SetConnectSpeed(speed);
  host.SetTimeFigures(timeA, timeB);
  if (haveFile) host.WriteFile("C:\\PB\\PEX\\BADNAME.PBS", sections[1]);
  const std::size_t printedBefore = host.Terminal().size();

  CreditUploadTime();

  const std::string printed = host.Terminal().substr(printedBefore);
  const std::vector<std::int16_t> adjusted = host.AdjustedTimes();
  FUZZ_CHECK(host.LogLines().empty(), "a log line: " + fuzz::Show(host.LogLines()[0]));
  if (haveFile && Listed(std::string(sections[1]), name)) {
    FUZZ_CHECK(printed.empty() && adjusted.empty(),
               "a listed caller was credited: " + fuzz::Show(printed));
    return 0;
  }
  FUZZ_CHECK(adjusted.size() == 1,
             "HostAdjustTime called " + std::to_string(adjusted.size()) + " times");
  const std::int16_t credit = adjusted[0];
  const std::string message =
      "\n\x07\xFE You have been credited " + std::to_string(credit) + " minutes.\n";
  FUZZ_CHECK(printed == message,
             "printed " + fuzz::Show(printed) + ", adjusted by " + std::to_string(credit));
  FUZZ_CHECK(credit >= 0 && credit <= std::max<std::int16_t>(timeA, 0),
             "credit " + std::to_string(credit) + " with TimeQueryA " + std::to_string(timeA));

  // 64-bit quotients and products, then cut to 32 bits: what a wrapping 32-bit machine gives.
  auto wrap = [](std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  };
  const std::int32_t line = speed == 0 ? 14400 : speed;
  const std::int32_t rate = line / 10;
  std::int32_t minutes = 0;
  if (rate != 0) minutes = wrap(wrap(std::int64_t{total} / rate) / 60);
  std::int32_t want = wrap(std::int64_t{minutes} * multiplier + 1);
  if (timeA < want) want = timeA;
  if (timeA < timeB) want = 0;
  if (want < 0) want = 0;
  FUZZ_CHECK(credit == want, "credit " + std::to_string(credit) + ", expected " +
                                 std::to_string(want) + " (speed " + std::to_string(speed) +
                                 ", bytes " + std::to_string(total) + ", multiplier " +
                                 std::to_string(multiplier) + ", A " + std::to_string(timeA) +
                                 ", B " + std::to_string(timeB) + ")");
  return 0;
}
