// hostcore/format.h - printf formatting into a std::string, for the hosts.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

std::string FormatText(const char* format, std::va_list values);

// Formats into scratch, which grows as needed and is kept for the next call: a host that
// formats every call into the same scratch allocates only when a text is longer than any
// before it. The text is a view into scratch, valid until its next use. A null or invalid
// format gives the empty text.
std::string_view FormatInto(std::vector<char>& scratch, const char* format, std::va_list values);
