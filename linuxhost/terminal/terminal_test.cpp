// linuxhost/terminal/terminal_test.cpp - the CP437 table and the ANSI bytes of the terminal
// services.
#include "linuxhost/terminal/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace {

TEST(Cp437Table, KnownGlyphs) {
  struct Row {
    unsigned char byte;
    const char* utf8;
    const char* name;
  };
  // clang-format off
  const Row rows[] = {
      {0xF9, "\xE2\x88\x99", "bullet operator"},    // the small bullet of the screens
      {0xFE, "\xE2\x96\xA0", "black square"},       // the big bullet
      {0xC4, "\xE2\x94\x80", "horizontal rule"},    //
      {0xDA, "\xE2\x94\x8C", "rule corner"},        //
      {0x80, "\xC3\x87", "C cedilla"},              // first of the upper half
      {0xE1, "\xC3\x9F", "sharp s"},                // CP437 beta is the German sharp s
      {0xFF, "\xC2\xA0", "no-break space"},         // last byte
      {0xB0, "\xE2\x96\x91", "light shade"},        //
      {0xDB, "\xE2\x96\x88", "full block"},         //
      {0x9E, "\xE2\x82\xA7", "peseta"},             //
      {0xE6, "\xC2\xB5", "micro"},                  //
      {0xF0, "\xE2\x89\xA1", "identical to"},       //
      {0x01, "\xE2\x98\xBA", "smiley"},             // PC glyphs of the control bytes
      {0x0F, "\xE2\x98\xBC", "sun"},                //
      {0x1B, "\xE2\x86\x90", "left arrow"},         //
      {0x7F, "\xE2\x8C\x82", "house"},              //
      {0x41, "A", "ASCII"},                         //
      {0x5C, "\\", "backslash"},                    //
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Cp437ToUtf8(row.byte), row.utf8);
  }
}

// Every byte has its own code point, ASCII is itself, and the way back gives the byte.
TEST(Cp437Table, RoundTripsEveryByte) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<unsigned char>(b);
    const char32_t cp = Cp437CodePoint(byte);
    EXPECT_TRUE(seen.insert(cp).second) << "code point used twice";
    ASSERT_EQ(UnicodeToCp437(cp), std::optional<unsigned char>(byte));
    if (b >= 0x20 && b <= 0x7E) {
      EXPECT_EQ(Cp437ToUtf8(byte), std::string(1, static_cast<char>(b)));
    }
    if (b >= 0x80) {
      EXPECT_GE(Cp437ToUtf8(byte).size(), 2u);
    }
  }
}

TEST(Cp437Table, CharactersOutsideTheCodePageHaveNoByte) {
  for (char32_t cp : {char32_t{0x20AC}, char32_t{0x00E3}, char32_t{0x4E2D}, char32_t{0x1F600}}) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_FALSE(UnicodeToCp437(cp).has_value());
  }
}

TEST(RenderPrint, ControlBytesAndCharsets) {
  struct Row {
    const char* name;
    std::string text;
    Charset charset;
    std::string expected;
  };
  // clang-format off
  const Row rows[] = {
      {"LF becomes CR LF", "A\nB", Charset::Cp437, "A\r\nB"},
      {"CR passes", "A\rB", Charset::Cp437, "A\rB"},
      {"form feed clears and homes", "\x0c", Charset::Utf8, "\x1b[2J\x1b[H"},
      {"colour 7", "\x07" "x", Charset::Cp437, "\x1b[0;37mx"},
      {"colour 3 inside a text", "Press [\x03" "Enter\x07]", Charset::Cp437,
       "Press [\x1b[0;96mEnter\x1b[0;37m]"},
      {"colour 5 as a PC attribute", "\x05", Charset::Cp437, "\x1b[0;35;40m"},
      {"cp437 bytes raw", "\xFE \xF9\xC4", Charset::Cp437, "\xFE \xF9\xC4"},
      {"utf8 translated", "\xFE \xF9", Charset::Utf8, "\xE2\x96\xA0 \xE2\x88\x99"},
      {"ESC never raw in cp437", "\x1b[2J", Charset::Cp437, "?[2J"},
      {"ESC shown as its glyph in utf8", "\x1b[2J", Charset::Utf8, "\xE2\x86\x90[2J"},
      {"other control byte raw in cp437", "\x01", Charset::Cp437, "\x01"},
      {"other control byte as glyph in utf8", "\x01", Charset::Utf8, "\xE2\x98\xBA"},
      {"backspace and tab pass", "a\bb\tc", Charset::Utf8, "a\bb\tc"},
      {"empty text", "", Charset::Utf8, ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RenderPrint(row.text, row.charset), row.expected);
  }
}

TEST(RenderScreenColor, PcAttributeToSgr) {
  struct Row {
    std::uint8_t attribute;
    const char* expected;
    const char* name;
  };
  // clang-format off
  const Row rows[] = {
      {0x07, "\x1b[0;37;40m", "light grey on black"},
      {0x08, "\x1b[0;90;40m", "dark grey: bright black"},
      {0x0F, "\x1b[0;97;40m", "white"},
      {0x87, "\x1b[0;37;40;5m", "blinking light grey"},
      {0x1E, "\x1b[0;93;44m", "yellow on blue"},
      {0x4F, "\x1b[0;97;41m", "white on red"},
      {0x70, "\x1b[0;30;47m", "black on light grey"},
      {0x02, "\x1b[0;32;40m", "green keeps its number"},
      {0x03, "\x1b[0;36;40m", "PC cyan is ANSI 6"},
      {0x01, "\x1b[0;34;40m", "PC blue is ANSI 4"},
      {0xFF, "\x1b[0;97;47;5m", "every bit"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RenderScreenColor(row.attribute), row.expected);
  }
}

TEST(RenderSetColor, RunningTextColoursAreDistinctAndOthersAreAttributes) {
  std::set<std::string> seen;
  for (std::uint8_t colour : {1, 3, 6, 7}) {
    SCOPED_TRACE(colour);
    const std::string sgr = RenderSetColor(colour);
    EXPECT_EQ(sgr.rfind("\x1b[0;", 0), 0u);
    EXPECT_EQ(sgr.back(), 'm');
    EXPECT_TRUE(seen.insert(sgr).second);
  }
  EXPECT_EQ(RenderSetColor(7), "\x1b[0;37m");
  EXPECT_EQ(RenderSetColor(8), RenderScreenColor(8));
  EXPECT_EQ(RenderSetColor(0x87), RenderScreenColor(0x87));
}

TEST(RenderGotoXY, RowThenColumnFromOne) {
  EXPECT_EQ(RenderGotoXY(27, 1), "\x1b[1;27H");
  EXPECT_EQ(RenderGotoXY(80, 25), "\x1b[25;80H");
  EXPECT_EQ(RenderGotoXY(0, -3), "\x1b[1;1H");
}

TEST(RenderEcho, TypedCharactersAndBackspace) {
  EXPECT_EQ(RenderEcho("a\xE1", Charset::Cp437), "a\xE1");
  EXPECT_EQ(RenderEcho("a\xE1", Charset::Utf8), "a\xC3\x9F");
  EXPECT_EQ(RenderEcho("\b \b", Charset::Utf8), "\b \b");
  EXPECT_EQ(RenderEcho("\x1b\x01", Charset::Utf8), "") << "no control byte is echoed";
}

// On a terminal the locale decides; a locale named in the environment but not installed
// (LANG=en_US.UTF-8 on a machine without it) still says what the terminal shows.
TEST(DefaultCharset, TerminalFollowsTheLocaleNamedInTheEnvironment) {
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  struct Row {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    Charset expected;
  };
  // clang-format off
  const Row rows[] = {
      {nullptr, nullptr, "C.UTF-8", Charset::Utf8},
      {nullptr, nullptr, "xx_YY.UTF-8", Charset::Utf8},       // not installed
      {"", "", "zz_ZZ.utf8", Charset::Utf8},                  // empty ones are skipped
      {nullptr, "xx_YY.UTF-8", "C", Charset::Utf8},
      {nullptr, nullptr, "C", Charset::Cp437},
      {nullptr, nullptr, "xx_YY.ISO-8859-1", Charset::Cp437},
      {"C", nullptr, "xx_YY.UTF-8", Charset::Cp437},          // LC_ALL wins
      {nullptr, nullptr, nullptr, Charset::Cp437},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " +
                 (row.lcCtype ? row.lcCtype : "-") + " " + (row.lang ? row.lang : "-"));
    const char* values[] = {row.lcAll, row.lcCtype, row.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    EXPECT_EQ(DefaultCharset(terminal), row.expected);
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
  close(controller);
  close(terminal);
}

TEST(DefaultCharset, PipeIsCp437) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(DefaultCharset(ends[1]), Charset::Cp437);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
