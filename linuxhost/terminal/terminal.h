// linuxhost/terminal/terminal.h - what the Linux host sends to the terminal: ANSI sequences, CP437
// or UTF-8.
//
// The plug-in's texts are code page 437 bytes. The terminal gets them either raw (cp437) or
// translated to UTF-8 through a complete table of the 256 characters. The procedures here
// only build the bytes to send; the host writes them to stdout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Charset { Cp437, Utf8 };

// ---- the code page 437 table
// The Unicode code point of a CP437 byte (0x01..0x1F and 0x7F as their PC glyphs).
char32_t Cp437CodePoint(unsigned char byte);
// The UTF-8 bytes of that code point.
std::string_view Cp437ToUtf8(unsigned char byte);
// The CP437 byte of a code point, when the table holds it.
std::optional<unsigned char> UnicodeToCp437(char32_t codePoint);

// ---- terminal output
// The bytes for one HostPrint text: 0x03, 0x05, 0x07 switch colours, 0x0C clears the screen
// and homes the cursor, LF becomes CR LF, everything else is shown (see terminal.cpp).
std::string RenderPrint(std::string_view text, Charset charset);
// One typed character echoed back (0x08 moves back one column).
std::string RenderEcho(std::string_view bytes, Charset charset);
// HostSetColor: the colour numbers of the running text.
std::string RenderSetColor(std::uint8_t colour);
// HostGotoXY: ESC [ row ; column H (positions from 1).
std::string RenderGotoXY(std::int16_t column, std::int16_t row);
// HostSetScreenColor: a PC text attribute as an SGR sequence.
std::string RenderScreenColor(std::uint8_t attribute);

// The default charset: utf8 when fd is a terminal and the locale's code set is UTF-8.
Charset DefaultCharset(int fd);
