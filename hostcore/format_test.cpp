// hostcore/format_test.cpp - tests of printf formatting into a std::string.
#include "hostcore/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Format(const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::string text = FormatText(format, values);
  va_end(values);
  return text;
}

TEST(FormatText, FormatsShortAndLongTexts) {
  const std::string long_text(5000, 'x');
  struct Case {
    const char* name;
    std::string got;
    std::string expected;
  } cases[] = {
      {"plain", Format("abc"), "abc"},
      {"empty", Format("%s", ""), ""},
      {"numbers", Format("%d %ld %-5d|", -3, 2147483647L, 42), "-3 2147483647 42   |"},
      {"texts and bytes", Format("%s\xFE%c", "a", 'b'),
       "a\xFE"
       "b"},
      {"longer than the first pass's buffer", Format("%s|%d|%s", long_text.c_str(), 7, "end"),
       long_text + "|7|end"},
      {"exactly 511 and 512 bytes",
       Format("%s", std::string(511, 'y').c_str()) + Format("%s", std::string(512, 'z').c_str()),
       std::string(511, 'y') + std::string(512, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(FormatText, NullFormatGivesTheEmptyText) {
  EXPECT_EQ(Format(nullptr), "");
}

}  // namespace
