// fuzz/keys_fuzz.cpp - fuzzes the Linux host's typed keys: line editing from a pipe or file.
//
// Input: byte 0 (bit 0: the utf8 charset, else cp437; the rest: the line maximum, 0..127),
// then the bytes the caller types. Lines are edited with HostInputLine's rules until the
// input ends, then one HostWaitKeyFrom("YN\r") is asked for.
// Worked out here for cp437 from the key rules the reader states: CR, LF and CR LF are one
// Enter; 0x08 and 0x7F are Backspace; NUL is no key; ESC starts a sequence read whole (ESC
// O and one byte; ESC [ up to a byte 0x40..0x7E, at most 32 bytes; a lone ESC); every other
// byte below 0x20 is a control key, ignored by the editor; printable keys (0x20..0x7E,
// 0x80..0xFF) are taken while the line is shorter than its maximum.
// Checks: every line holds only printable bytes and at most maximum of them; what was
// echoed, replayed on a line, gives the line; for cp437, every line is the modelled one;
// at the end of the input the wait for a key answers Enter, and reading never hangs.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "linuxhost/terminal/keys.h"

namespace {

bool Printable(unsigned char c) {
  return (c >= 0x20 && c <= 0x7e) || c >= 0x80;
}

// The cp437 lines the rules give (one per Enter, and the last one ended by the input's end).
std::vector<std::string> ModelLines(std::string_view bytes, std::size_t maximum) {
  std::vector<std::string> lines;
  std::string line;
  bool afterCr = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool wasCr = afterCr;
    afterCr = false;
    if (c == '\n' && wasCr) continue;
    if (c == '\r' || c == '\n') {
      afterCr = c == '\r';
      lines.push_back(line);
      line.clear();
    } else if (c == 0x08 || c == 0x7f) {
      if (!line.empty()) line.pop_back();
    } else if (c == 0x1b) {
      if (i + 1 >= bytes.size()) continue;
      const auto next = static_cast<unsigned char>(bytes[i + 1]);
      if (next == 'O') {
        i = std::min(i + 2, bytes.size() - 1);
      } else if (next == '[') {
        std::size_t j = i + 1;
        for (int k = 0; k < 32 && j + 1 < bytes.size(); ++k) {
          ++j;
          const auto b = static_cast<unsigned char>(bytes[j]);
          if (b >= 0x40 && b <= 0x7e) break;
        }
        i = j;
      }
    } else if (c >= 0x20 && line.size() < maximum) {
      line.push_back(static_cast<char>(c));
    }
  }
  lines.push_back(line);  // the end of the input ends the line being typed
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = data[0] & 1;
  const int maximum = (data[0] >> 1) & 0x7f;
  const std::string_view typed = fuzz::AsText(data + 1, size - 1);
  const std::string path = fuzz::ScratchFile("keys");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(typed.data(), static_cast<std::streamsize>(typed.size()));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "scratch file");
  KeyReader reader(fd, utf8 ? Charset::Utf8 : Charset::Cp437);

  const std::vector<std::string> expected = ModelLines(typed, static_cast<std::size_t>(maximum));
  std::vector<std::string> lines;
  // Every Enter ends a line, and the end of the input ends the last: at most bytes + 1.
  for (std::size_t call = 0; call <= typed.size(); ++call) {
    std::string echoed;
    const std::string line = reader.InputLine(maximum, [&](std::string_view bytes) {
      if (bytes == "\b \b") {
        FUZZ_CHECK(!echoed.empty(), "a backspace echoed over nothing");
        echoed.pop_back();
      } else {
        echoed.append(bytes);
      }
    });
    FUZZ_CHECK(
        line.size() <= static_cast<std::size_t>(maximum),
        "a line of " + std::to_string(line.size()) + " bytes, maximum " + std::to_string(maximum));
    for (unsigned char c : line)
      FUZZ_CHECK(Printable(c), "a byte not printable in " + fuzz::Show(line));
    FUZZ_CHECK(echoed == line,
               "echoed " + fuzz::Show(echoed) + " for the line " + fuzz::Show(line));
    lines.push_back(line);
    if (!utf8 && lines.size() == expected.size()) break;
  }
  if (!utf8) {
    FUZZ_CHECK(lines == expected,
               "line " + std::to_string(lines.size()) + ": " + fuzz::Show(lines.back()));
  }
  // The input has ended by now (cp437: every line taken; utf8: bytes + 1 lines asked for).
  const char key = reader.WaitKeyFrom("YN\r");
  FUZZ_CHECK(key == '\r',
             std::string("at the end the wait answered ") + fuzz::Show(std::string(1, key)));
  close(fd);
  return 0;
}
