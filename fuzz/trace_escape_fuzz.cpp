// fuzz/trace_escape_fuzz.cpp - fuzzes the trace's text escaping: printable, decodable, exact.
//
// Input: any bytes. TraceEscape must give only printable ASCII (0x20..0x7E, so never a TAB
// that would split a trace field), decode back to the input, and agree byte for byte with
// the rule: 0x20..0x7E as they are except '\' as "\\", every other byte as \x and two
// lower-case hex digits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hostcore/trace_text.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case digits are not the form
}

// Reverses the escaping; nullopt when the text is not in the escaped form.
std::optional<std::string> Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const int high = HexValue(text[i + 2]);
    const int low = HexValue(text[i + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 3;
  }
  return out;
}

std::string Expected(std::string_view bytes) {
  constexpr char Hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c <= 0x7e) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(Hex[c >> 4]);
      out.push_back(Hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::string escaped = TraceEscape(input);
  for (unsigned char c : escaped) {
    FUZZ_CHECK(c >= 0x20 && c <= 0x7e, "byte outside printable ASCII in " + fuzz::Show(escaped));
  }
  const std::optional<std::string> decoded = Unescape(escaped);
  FUZZ_CHECK(decoded.has_value(), "not in the escaped form: " + fuzz::Show(escaped));
  FUZZ_CHECK(*decoded == input,
             "decodes to " + fuzz::Show(*decoded) + ", input " + fuzz::Show(input));
  const std::string expected = Expected(input);
  FUZZ_CHECK(escaped == expected,
             "got " + fuzz::Show(escaped) + ", expected " + fuzz::Show(expected));
  return 0;
}
