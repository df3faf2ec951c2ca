// linuxhost/board/dropfile.cpp - reads DOOR.SYS and DOOR32.SYS drop files.
#include "linuxhost/board/dropfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "sysio/calls.h"

namespace {

constexpr std::size_t MaxDropFileBytes = 64 * 1024;  // both formats are a few hundred bytes

// Strips only blanks and tabs. Other control bytes stay, to be refused later by the digit or name
// check.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The lines, without their CR LF or LF; a Ctrl-Z ends the file.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  // The first Ctrl-Z counts wherever it stands, even inside a line; nothing behind it is read.
  const std::size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this break lf + 1 would wrap to 0, nothing would be removed and the loop would never
    // end. A closing LF adds no empty line: "a\nb\n" and "a\nb" both give two lines.
    if (lf == std::string_view::npos) break;
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

// Decimal digits only (after trimming), at most maximum.
std::optional<std::int64_t> ParseCount(std::string_view text, std::int64_t maximum) {
  text = Trim(text);
  // Twelve digits reach at most 999999999999, so the multiplication below cannot overflow 64 bits.
  // Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > maximum) return std::nullopt;
  return value;
}

// "COMn:" (case-blind, the colon optional): the port number n.
std::optional<std::int64_t> ComPort(std::string_view text) {
  text = Trim(text);
  if (text.size() < 4 || std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(text[2])) != 'M') {
    return std::nullopt;
  }
  // At least one character is left after COM, so back() has something to read. "COM0:" gives 0,
  // "com2" gives 2, and "COM:" gives no port because no digit remains.
  text.remove_prefix(3);
  if (text.back() == ':') text.remove_suffix(1);
  return ParseCount(text, 99);
}

struct LineRule {
  std::size_t number;  // from 1
  const char* what;
};

DropFileResult Refuse(std::string text) {
  return {std::nullopt, std::move(text)};
}

// Names the first needed line the file does not reach, or gives the empty text.
std::string MissingLine(const char* format, const std::vector<std::string_view>& lines,
                        std::initializer_list<LineRule> needed) {
  // The rules must be in rising order for the first missing line to be the one named: a DOOR.SYS
  // of 12 lines passes 2 and 10 and is refused for 19.
  for (const LineRule& rule : needed) {
    if (lines.size() < rule.number) {
      return std::string(format) + " is truncated: it has " + std::to_string(lines.size()) +
             " lines, line " + std::to_string(rule.number) + " (" + rule.what + ") is missing";
    }
  }
  return {};
}

// The common end of both formats. The name must come in trimmed, and nameLine is the line it was
// really taken from, so that the message points there. The limit of 32767 lets the minutes fit
// their 16-bit field.
DropFileResult Finish(DropFileKind kind, const char* format, std::string_view name,
                      std::size_t nameLine, std::int32_t speed, std::string_view minutesText,
                      std::size_t minutesLine) {
  const std::string nameProblem = CheckCallerName(name);
  if (!nameProblem.empty()) {
    return Refuse(std::string(format) + " line " + std::to_string(nameLine) +
                  ": the caller's name " + nameProblem);
  }
  std::optional<std::int64_t> minutes =
      ParseCount(minutesText, std::numeric_limits<std::int16_t>::max());
  if (!minutes) {
    return Refuse(std::string(format) + " line " + std::to_string(minutesLine) +
                  ": the minutes left are not a number from 0 to 32767");
  }
  return {DropFileCaller{kind, std::string(name), speed, static_cast<std::int16_t>(*minutes)}, {}};
}

// The chosen one of two name lines (numbered from 1); the other when it is empty or missing.
std::pair<std::string_view, std::size_t> ChosenName(const std::vector<std::string_view>& lines,
                                                    std::size_t chosen, std::size_t other) {
  // The chosen line may lie past the end of the file, but the other one is indexed unchecked and
  // must be a line MissingLine has already required. When both are empty, the other line's number
  // is reported.
  std::string_view name = lines.size() >= chosen ? Trim(lines[chosen - 1]) : std::string_view();
  if (!name.empty()) return {name, chosen};
  return {Trim(lines[other - 1]), other};
}

DropFileResult ParseDoorSys(const std::vector<std::string_view>& lines, DropFileName which) {
  std::string missing =
      MissingLine("DOOR.SYS", lines,
                  {{2, "baud rate"}, {10, "the caller's full name"}, {19, "minutes remaining"}});
  if (!missing.empty()) return Refuse(missing);
  std::int32_t speed = 0;
  // The port is known to be valid here, as ParseDropFile tested it. For COM0 the baud line must
  // exist, but its text is not looked at.
  if (ComPort(lines[0]) != 0) {
    std::optional<std::int64_t> baud =
        ParseCount(lines[1], std::numeric_limits<std::int32_t>::max());
    if (!baud) return Refuse("DOOR.SYS line 2: the baud rate is not a number");
    speed = static_cast<std::int32_t>(*baud);
  }
  const auto [name, nameLine] =
      which == DropFileName::Alias ? ChosenName(lines, 36, 10) : ChosenName(lines, 10, 10);
  return Finish(DropFileKind::DoorSys, "DOOR.SYS", name, nameLine, speed, lines[18], 19);
}

DropFileResult ParseDoor32Sys(const std::vector<std::string_view>& lines, DropFileName which) {
  std::string missing = MissingLine("DOOR32.SYS", lines,
                                    {{3, "baud rate"},
                                     {6, "the caller's real name"},
                                     {7, "the caller's alias"},
                                     {9, "time left in minutes"}});
  if (!missing.empty()) return Refuse(missing);
  std::int32_t speed = 0;
  if (Trim(lines[0]) != "0") {
    std::optional<std::int64_t> baud =
        ParseCount(lines[2], std::numeric_limits<std::int32_t>::max());
    if (!baud) return Refuse("DOOR32.SYS line 3: the baud rate is not a number");
    speed = static_cast<std::int32_t>(*baud);
  }
  const auto [name, nameLine] =
      which == DropFileName::Alias ? ChosenName(lines, 7, 6) : ChosenName(lines, 6, 7);
  return Finish(DropFileKind::Door32Sys, "DOOR32.SYS", name, nameLine, speed, lines[8], 9);
}

}  // namespace

std::string CheckCallerName(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.size() > 35) return "is longer than 35 characters";
  for (char c : name) {
    // Where char is signed, a CP437 letter such as 0x81 would be negative and pass for a control
    // byte without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "holds a control character";
  }
  return {};
}

DropFileResult ParseDropFile(std::string_view bytes, DropFileName which) {
  const std::vector<std::string_view> lines = SplitLines(bytes);
  if (lines.empty()) return Refuse("the drop file is empty");
  // A valid port of 0 still counts as true here, because the test asks whether there is a port,
  // not for its number.
  if (ComPort(lines[0])) return ParseDoorSys(lines, which);
  const std::string_view type = Trim(lines[0]);
  if (type == "0" || type == "1" || type == "2") return ParseDoor32Sys(lines, which);
  return Refuse(
      "not a DOOR.SYS (line 1 a COM port such as COM1:) nor a DOOR32.SYS (line 1 a comm type 0, 1 "
      "or 2)");
}

DropFileResult ReadDropFile(const std::string& nativePath, DropFileName which) {
  const int fd = SysOpen(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return Refuse("cannot read the drop file " + nativePath + ": " + std::strerror(errno));
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = SysRead(fd, chunk, sizeof chunk);
    if (got < 0) {
      // Closing may change errno, so it is kept for the message first.
      const int error = errno;
      SysClose(fd);
      return Refuse("cannot read the drop file " + nativePath + ": " + std::strerror(error));
    }
    if (got == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
    // Tested after each chunk, so an endless file stops soon after 64 KB; exactly 65536 bytes
    // still pass.
    if (bytes.size() > MaxDropFileBytes) {
      SysClose(fd);
      return Refuse("the drop file " + nativePath + " is too large for a DOOR.SYS or DOOR32.SYS");
    }
  }
  SysClose(fd);
  DropFileResult result = ParseDropFile(bytes, which);
  // ParseDropFile knows no path, so it is put before its message here; the refusals above already
  // name it.
  if (!result.caller) result.error = nativePath + ": " + result.error;
  return result;
}
