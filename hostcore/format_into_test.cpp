// hostcore/format_into_test.cpp - tests of printf formatting into a kept scratch buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostcore/format.h"

namespace {

std::string FormatWith(std::vector<char>& scratch, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  const std::string_view text = FormatInto(scratch, format, values);
  va_end(values);
  return std::string(text);
}

// One scratch through texts of every length in turn: each text whole and alone, whatever
// the scratch held before it.
TEST(FormatInto, OneScratchGivesEveryTextWhole) {
  const std::string longText(5000, 'x');
  const std::string y511(511, 'y');
  const std::string z512(512, 'z');
  struct Case {
    const char* name;
    const char* format;
    const char* argument;
    std::string expected;
  } cases[] = {
      {"short", "%s!", "abc", "abc!"},
      {"longer than the scratch", "%s|end", longText.c_str(), longText + "|end"},
      {"short after long", "<%s>", "a", "<a>"},
      {"empty", "%s", "", ""},
      {"511 bytes", "%s", y511.c_str(), y511},
      {"512 bytes", "%s", z512.c_str(), z512},
      {"bytes above 0x7F", "%s\xFE", "\xF9", "\xF9\xFE"},
  };
  std::vector<char> scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatWith(scratch, c.format, c.argument), c.expected);
  }
}

TEST(FormatInto, NullFormatGivesTheEmptyText) {
  std::vector<char> scratch;
  EXPECT_EQ(FormatWith(scratch, nullptr), "");
}

// The scratch is kept: a text no longer than one before it formats in place.
TEST(FormatInto, KeepsItsScratchForTheNextCall) {
  std::vector<char> scratch;
  FormatWith(scratch, "%s", std::string(2000, 'a').c_str());
  const char* kept = scratch.data();
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(FormatWith(scratch, "line %d", i), "line " + std::to_string(i));
  EXPECT_EQ(scratch.data(), kept);
}

}  // namespace
