// hostcore/trace_text_test.cpp - tests of the trace's escaping and line form.
#include "hostcore/trace_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TraceEscape, PrintableAsTheyAreEverythingElseAsHex) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"plain text", "VORTANEX is beginning its work...", "VORTANEX is beginning its work..."},
      {"blank and tilde, the printable ends", " ~", " ~"},
      {"backslash doubled", "C:\\WORK\\", "C:\\\\WORK\\\\"},
      {"form feed", "\x0C", "\\x0c"},
      {"CR LF", "\r\n", "\\x0d\\x0a"},
      {"TAB is escaped, so fields stay apart", "a\tb", "a\\x09b"},
      {"colour bytes",
       "\x03"
       "Enter\x07",
       "\\x03Enter\\x07"},
      {"DEL", "\x7F", "\\x7f"},
      {"CP437 bullets and rules, lower-case hex", "\xFE\xF9\xC4\xDA", "\\xfe\\xf9\\xc4\\xda"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"byte 0x1F and 0x80", "\x1F\x80", "\\x1f\\x80"},
      {"a backslash before x stays unambiguous", "\\x41", "\\\\x41"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TraceEscape(c.bytes), c.expected);
  }
}

TEST(TraceEscape, EveryByteHasOneForm) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string escaped = TraceEscape(std::string(1, static_cast<char>(byte)));
    if (byte == '\\') {
      EXPECT_EQ(escaped, "\\\\");
    } else if (byte >= 0x20 && byte <= 0x7E) {
      EXPECT_EQ(escaped, std::string(1, static_cast<char>(byte)));
    } else {
      char expected[5];
      std::snprintf(expected, sizeof expected, "\\x%02x", byte);
      EXPECT_EQ(escaped, expected);
    }
  }
}

TEST(TraceLine, JoinsFieldsWithOneTab) {
  struct Case {
    const char* name;
    std::string got;
    std::string expected;
  } cases[] = {
      {"name only", TraceLine({"HostBeginWork"}), "HostBeginWork"},
      {"arguments and result",
       TraceLine({"HostReadIni", "VORTANEX", "WorkDirectory", "84", "=C:\\\\WORK\\\\"}),
       "HostReadIni\tVORTANEX\tWorkDirectory\t84\t=C:\\\\WORK\\\\"},
      {"empty result field kept", TraceLine({"HostFileReadLine", "90", "="}),
       "HostFileReadLine\t90\t="},
      {"empty middle field kept", TraceLine({"HostPrint", ""}), "HostPrint\t"},
      {"no fields", TraceLine({}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

}  // namespace
