// fuzz/fuzz_support.h - what the fuzz targets share: checks, input sections, DOS text models.
//
// The models here are written from the rules of DOS text and of the readers, not from the
// code under test, so a target can compare what the code did with what the rules give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Prints what was expected and what was found, then aborts: libFuzzer keeps the input.
[[noreturn]] void Fail(const char* condition, const std::string& detail, const char* file,
                       int line);

#define FUZZ_CHECK(condition, detail)                                         \
  do {                                                                        \
    if (!(condition)) ::fuzz::Fail(#condition, (detail), __FILE__, __LINE__); \
  } while (0)

// The input as text.
std::string_view AsText(const std::uint8_t* data, std::size_t size);

// Splits the input at each line "--" (a line of its own, ending in LF), at most count
// sections; the last one takes the rest. The LF before a separator line belongs to it, so
// "A\n--\n--\nB" is "A", "", "B". A section not present at all is missing from the result.
std::vector<std::string_view> Sections(std::string_view input, std::size_t count);

// Splits text at '\n' (the '\n' dropped); a final piece without '\n' is kept when not empty.
std::vector<std::string_view> Lines(std::string_view text);

// A number at the start of text (blanks, sign, digits), as a 64-bit value saturated at the
// 64-bit limits; `fallback` when no digits follow.
std::int64_t LeadingNumber(std::string_view text, std::int64_t fallback);

// ---- DOS text
// Reading in text mode: a Ctrl-Z ends the file, CR LF becomes LF, every other byte is kept.
std::string DosTextDecode(std::string_view raw);
// Writing in text mode: LF becomes CR LF.
std::string DosTextEncode(std::string_view text);
// What fgets gives, call after call, with one limit over a decoded stream: pieces of at most
// limit-1 bytes, a piece ends after its LF.
std::vector<std::string> FgetsPieces(std::string_view decoded, int limit);
// A piece as the C string the plug-in sees: up to its first NUL.
std::string CString(std::string_view piece);

// A scratch file made once per process under /tmp (named after `target`) and removed at
// exit: the targets that must hand a path to the code under test rewrite it per input.
const std::string& ScratchFile(const char* target);

// Byte strings made printable for a report.
std::string Show(std::string_view bytes);

// The 32-bit two's-complement sum and difference (what a 32-bit register gives).
std::int32_t Add32(std::int32_t a, std::int64_t b);

}  // namespace fuzz
