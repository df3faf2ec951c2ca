// fuzz/fuzz_support.cpp - checks, input sections and the DOS text models of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void Fail(const char* condition, const std::string& detail, const char* file, int line) {
  std::fprintf(stderr, "\n==== invariant broken at %s:%d\n  check: %s\n  %s\n", file, line,
               condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

std::vector<std::string_view> Sections(std::string_view input, std::size_t count) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;  // where the current section begins
  for (std::size_t line = 0; line < input.size() && sections.size() + 1 < count;) {
    if (input.compare(line, 3, "--\n") == 0) {
      // The LF before the separator line ends the section's last line: it is not kept.
      const std::size_t end = line > start ? line - 1 : start;
      sections.push_back(input.substr(start, end - start));
      start = line + 3;
      line = start;
      continue;
    }
    const std::size_t lf = input.find('\n', line);
    if (lf == std::string_view::npos) break;
    line = lf + 1;
  }
  sections.push_back(input.substr(std::min(start, input.size())));
  return sections;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t at = text.find('\n');
    if (at == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  return lines;
}

std::int64_t LeadingNumber(std::string_view text, std::int64_t fallback) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return fallback;
  constexpr std::int64_t Cap = INT64_MAX / 10 - 10;
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (value < Cap) value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

std::string DosTextDecode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1a') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out.push_back(raw[i]);
  }
  return out;
}

std::string DosTextEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> FgetsPieces(std::string_view decoded, int limit) {
  std::vector<std::string> pieces;
  if (limit < 2) return pieces;
  const std::size_t most = static_cast<std::size_t>(limit) - 1;
  while (!decoded.empty()) {
    std::size_t length = 0;
    while (length < decoded.size() && length < most) {
      if (decoded[length++] == '\n') break;
    }
    pieces.emplace_back(decoded.substr(0, length));
    decoded.remove_prefix(length);
  }
  return pieces;
}

std::string CString(std::string_view piece) {
  return std::string(piece.substr(0, piece.find('\0')));
}

std::string Show(std::string_view bytes) {
  std::string out = "\"";
  constexpr char Hex[] = "0123456789abcdef";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(Hex[c >> 4]);
      out.push_back(Hex[c & 15]);
    }
  }
  return out + "\"";
}

std::int32_t Add32(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

const std::string& ScratchFile(const char* target) {
  static std::string made;
  if (made.empty()) {
    std::string pattern = std::string("/tmp/vortanex-fuzz-") + target + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    made = pattern;
    std::atexit([] { std::remove(made.c_str()); });
  }
  return made;
}

}  // namespace fuzz
