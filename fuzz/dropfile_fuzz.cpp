// fuzz/dropfile_fuzz.cpp - fuzzes the DOOR.SYS and DOOR32.SYS readers of the Linux host.
//
// Input: the drop file's bytes. Worked out here from the format rules the reader states:
// lines end in CR LF or LF, a Ctrl-Z ends the file; blanks (space, tab) around a value are
// not part of it; line 1 "COMn:" (case-blind, colon optional, n 0..99) makes a DOOR.SYS:
// speed from line 2 unless COM0 (a local caller, speed 0), name line 10, minutes line 19;
// line 1 "0", "1" or "2" makes a DOOR32.SYS: speed from line 3 unless comm type 0, name line
// 6 (line 7 when 6 is empty), minutes line 9. Numbers are decimal digits only (speed up to
// 2147483647, minutes up to 32767); a name is 1 to 35 bytes without control bytes.
// Checks: exactly one of a caller and an error; an accepted caller is exactly the modelled
// one, its name usable as a caller name (no byte below 0x20, so it cannot break a line of
// the files list), speed >= 0, minutes 0..32767; a file the model accepts is accepted;
// reading the same bytes from a file gives the same caller.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "linuxhost/board/dropfile.h"

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> FileLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view line = bytes.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = stop + 1;
  }
  return lines;
}

// A count is 1 to 12 decimal digits and at most `most`. Worked out on the digits as text:
// without the leading zeros, a number is larger exactly when it has more digits, or as many
// and sorts after.
std::optional<std::int64_t> Digits(std::string_view text, std::int64_t most) {
  text = Trim(text);
  if (text.empty() || text.size() > 12) return std::nullopt;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const std::size_t first = text.find_first_not_of('0');
  const std::string_view significant = first == std::string_view::npos ? "0" : text.substr(first);
  const std::string limit = std::to_string(most);
  if (significant.size() > limit.size()) return std::nullopt;
  if (significant.size() == limit.size() && significant > std::string_view(limit))
    return std::nullopt;
  return std::stoll(std::string(significant));
}

std::optional<std::int64_t> Port(std::string_view text) {
  text = Trim(text);
  if (text.size() < 4) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if ((text[static_cast<std::size_t>(i)] & ~0x20) != "COM"[i]) return std::nullopt;
  }
  text.remove_prefix(3);
  if (text.back() == ':') text.remove_suffix(1);
  return Digits(text, 99);
}

bool UsableName(std::string_view name) {
  if (name.empty() || name.size() > 35) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<DropFileCaller> Model(std::string_view bytes) {
  const std::vector<std::string_view> lines = FileLines(bytes);
  if (lines.empty()) return std::nullopt;
  DropFileCaller caller{};
  std::string_view name, minutes;
  if (std::optional<std::int64_t> port = Port(lines[0])) {
    if (lines.size() < 19) return std::nullopt;
    caller.kind = DropFileKind::DoorSys;
    if (*port != 0) {
      std::optional<std::int64_t> baud = Digits(lines[1], INT32_MAX);
      if (!baud) return std::nullopt;
      caller.speed = static_cast<std::int32_t>(*baud);
    }
    name = Trim(lines[9]);
    minutes = lines[18];
  } else {
    const std::string_view type = Trim(lines[0]);
    if (type != "0" && type != "1" && type != "2") return std::nullopt;
    if (lines.size() < 9) return std::nullopt;
    caller.kind = DropFileKind::Door32Sys;
    if (type != "0") {
      std::optional<std::int64_t> baud = Digits(lines[2], INT32_MAX);
      if (!baud) return std::nullopt;
      caller.speed = static_cast<std::int32_t>(*baud);
    }
    name = Trim(lines[5]);
    if (name.empty()) name = Trim(lines[6]);
    minutes = lines[8];
  }
  if (!UsableName(name)) return std::nullopt;
  std::optional<std::int64_t> left = Digits(minutes, 32767);
  if (!left) return std::nullopt;
  caller.name = std::string(name);
  caller.minutesLeft = static_cast<std::int16_t>(*left);
  return caller;
}

std::string Describe(const DropFileCaller& c) {
  return std::string(c.kind == DropFileKind::DoorSys ? "DOOR.SYS" : "DOOR32.SYS") + " name " +
         fuzz::Show(c.name) + " speed " + std::to_string(c.speed) + " minutes " +
         std::to_string(c.minutesLeft);
}

bool Same(const DropFileCaller& a, const DropFileCaller& b) {
  return a.kind == b.kind && a.name == b.name && a.speed == b.speed &&
         a.minutesLeft == b.minutesLeft;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const DropFileResult result = ParseDropFile(bytes);
  const std::optional<DropFileCaller> expected = Model(bytes);

  FUZZ_CHECK(result.caller.has_value() != !result.error.empty(),
             "caller and error: " + std::to_string(result.caller.has_value()) + " " +
                 fuzz::Show(result.error));
  if (result.caller) {
    const DropFileCaller& got = *result.caller;
    FUZZ_CHECK(UsableName(got.name), "unusable name taken: " + Describe(got));
    FUZZ_CHECK(got.speed >= 0 && got.minutesLeft >= 0, "negative figures: " + Describe(got));
  }
  FUZZ_CHECK(result.caller.has_value() == expected.has_value(),
             "accepted " + std::to_string(result.caller.has_value()) + " (" +
                 fuzz::Show(result.error) + "), expected " +
                 (expected ? Describe(*expected) : std::string("a refusal")));
  if (expected)
    FUZZ_CHECK(Same(*result.caller, *expected),
               Describe(*result.caller) + ", expected " + Describe(*expected));

  const std::string path = fuzz::ScratchFile("dropfile");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const DropFileResult fromFile = ReadDropFile(path);
  FUZZ_CHECK(fromFile.caller.has_value() == result.caller.has_value() &&
                 (!fromFile.caller || Same(*fromFile.caller, *result.caller)),
             "the file read differs: " + fuzz::Show(fromFile.error));
  return 0;
}
