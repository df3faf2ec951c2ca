// hostcore/trace_text.h - the trace's text escaping and line form, shared by both hosts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// 0x20..0x7E as they are except '\', written "\\"; every other byte as \x and two
// lower-case hex digits.
std::string TraceEscape(std::string_view bytes);

// The fields joined by one TAB each (fields are given already escaped).
std::string TraceLine(std::initializer_list<std::string_view> fields);
