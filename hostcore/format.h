// hostcore/format.h - printf formatting into a std::string, for the hosts.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatText(const char* format, std::va_list values);
