// linuxhost/terminal/terminal.cpp - the CP437 table and the ANSI bytes of the terminal services.
#include "linuxhost/terminal/terminal.h"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ---- the 256 characters of code page 437, as a PC screen shows them
// 0x01..0x1F and 0x7F are the PC's glyphs for those bytes (what the video memory shows).
constexpr std::array<char32_t, 256> CodePoints = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Utf8Glyph {
  char bytes[4];
  unsigned char length;
};

constexpr Utf8Glyph EncodeUtf8(char32_t cp) {
  Utf8Glyph glyph{};
  if (cp < 0x80) {
    glyph.bytes[0] = static_cast<char>(cp);
    glyph.length = 1;
  } else if (cp < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    glyph.length = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = EncodeUtf8(CodePoints[i]);
  return glyphs;
}
constexpr std::array<Utf8Glyph, 256> Glyphs = MakeGlyphs();

// PC colour order (blue, green, cyan, red, ...) to ANSI order (red, green, yellow, blue, ...).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Appends one displayable byte: raw in cp437, its glyph in utf8.
void AppendShown(std::string& out, unsigned char byte, Charset charset) {
  if (charset == Charset::Cp437) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.append(Cp437ToUtf8(byte));
  }
}

}  // namespace

char32_t Cp437CodePoint(unsigned char byte) {
  return CodePoints[byte];
}

std::string_view Cp437ToUtf8(unsigned char byte) {
  const Utf8Glyph& glyph = Glyphs[byte];
  return {glyph.bytes, glyph.length};
}

std::optional<unsigned char> UnicodeToCp437(char32_t codePoint) {
  for (std::size_t i = 0; i < CodePoints.size(); ++i) {
    if (CodePoints[i] == codePoint) return static_cast<unsigned char>(i);
  }
  return std::nullopt;
}

// The bytes of a HostPrint text. Interpreted, never shown: 0x03/0x05/0x07 (colours), 0x0C
// (clear and home), LF (sent as CR LF), and the cursor controls CR, BS and TAB, which pass
// as they are. 0x00 cannot occur in a text. ESC never reaches the terminal as a control:
// a text from outside (a description) must not be able to send escape sequences, so it is
// shown as its glyph in utf8 and as '?' in cp437. Every other byte below 0x20, and 0x7F, is
// shown: its PC glyph in utf8, the byte itself in cp437 (a CP437 terminal shows the glyph).
std::string RenderPrint(std::string_view text, Charset charset) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case 0x03:
      case 0x05:
      case 0x07:
        out += RenderSetColor(byte);
        break;
      case 0x0C:
        out += "\x1b[2J\x1b[H";
        break;
      case 0x0A:
        out += "\r\n";
        break;
      case 0x0D:
      case 0x08:
      case 0x09:
        out.push_back(c);
        break;
      case 0x1B:
        if (charset == Charset::Cp437) {
          out.push_back('?');
        } else {
          out.append(Cp437ToUtf8(byte));
        }
        break;
      default:
        AppendShown(out, byte, charset);
        break;
    }
  }
  return out;
}

std::string RenderEcho(std::string_view bytes, Charset charset) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x08) {
      out.push_back('\b');
    } else if (byte >= 0x20 && byte != 0x7F) {
      AppendShown(out, byte, charset);
    }
  }
  return out;
}

// The running-text colours (the host's choice): 7 light grey, the normal text; 3 light cyan
// for headings, file names and key names; 6 yellow for notices and passed scans; 1 light red
// for failed scans (dark blue on black is hard to read). Any other number is taken as a PC
// attribute, as HostSetScreenColor does.
std::string RenderSetColor(std::uint8_t colour) {
  switch (colour) {
    case 7:
      return "\x1b[0;37m";
    case 3:
      return "\x1b[0;96m";
    case 6:
      return "\x1b[0;93m";
    case 1:
      return "\x1b[0;91m";
    default:
      return RenderScreenColor(colour);
  }
}

// Positions below 1 are sent as 1 (the terminal's first row and column).
std::string RenderGotoXY(std::int16_t column, std::int16_t row) {
  const int c = column < 1 ? 1 : column;
  const int r = row < 1 ? 1 : row;
  return "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
}

// Low four bits the foreground (8..15 bright, sent as 90..97), next three the background,
// the top bit blink. The background is always set, black included, as a PC screen has it.
std::string RenderScreenColor(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string out = "\x1b[0;";
  out += std::to_string(foreground < 8 ? 30 + AnsiColour[foreground]
                                       : 90 + AnsiColour[foreground - 8]);
  out += ";";
  out += std::to_string(40 + AnsiColour[background]);
  if (attribute & 0x80) out += ";5";
  out += "m";
  return out;
}

namespace {

// The locale the environment names for characters: LC_ALL, else LC_CTYPE, else LANG (the
// first that is set and not empty), as the C library chooses it.
const char* LocaleNameForCharacters() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

// "UTF-8" or "utf8" in any case, as locale names spell the code set.
bool NamesUtf8(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

// Reads the code set of the user's locale, then goes back to the "C" locale so that no
// library call of the host (case tests, formatting) depends on the user's locale. A locale
// that is named but not installed here still tells what the terminal shows: its name is
// read then (en_US.UTF-8 is a UTF-8 terminal whether or not this machine has that locale).
Charset DefaultCharset(int fd) {
  if (isatty(fd) != 1) return Charset::Cp437;
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && NamesUtf8(codeset);
  } else if (const char* name = LocaleNameForCharacters()) {
    utf8 = NamesUtf8(name);
  }
  std::setlocale(LC_ALL, "C");
  return utf8 ? Charset::Utf8 : Charset::Cp437;
}
