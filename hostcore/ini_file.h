// hostcore/ini_file.h - looks a key up in an INI file, the way both hosts read settings.
//
// Lines Key=Value; blanks around key and value trimmed; keys case-blind; the first
// occurrence wins; lines starting with ';' or '#' and [section] lines are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value, or nullopt when the file cannot be read or holds no such key.
std::optional<std::string> IniLookup(const std::string& nativePath, std::string_view key);
