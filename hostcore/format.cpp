// hostcore/format.cpp - printf formatting into a std::string, for the hosts.
#include "hostcore/format.h"

#include <cstdio>

// Formats into a small stack buffer first; a longer text is formatted a second time from a
// copy of the values taken before the first pass. An invalid format gives the empty text.
std::string FormatText(const char* format, std::va_list values) {
  if (format == nullptr) return {};
  std::va_list again;
  va_copy(again, values);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, values);
  if (length < 0) {
    va_end(again);
    return {};
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    va_end(again);
    return std::string(small, static_cast<std::size_t>(length));
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string_view FormatInto(std::vector<char>& scratch, const char* format, std::va_list values) {
  if (format == nullptr) return {};
  if (scratch.size() < 512) scratch.resize(512);
  std::va_list again;
  va_copy(again, values);
  const int length = std::vsnprintf(scratch.data(), scratch.size(), format, values);
  if (length < 0) {
    va_end(again);
    return {};
  }
  const auto needed = static_cast<std::size_t>(length);
  if (needed >= scratch.size()) {
    scratch.resize(needed + 1);
    std::vsnprintf(scratch.data(), scratch.size(), format, again);
  }
  va_end(again);
  return std::string_view(scratch.data(), needed);
}
