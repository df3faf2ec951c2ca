// hostcore/ini_file.cpp - looks a key up in an INI file, the way both hosts read settings.
#include "hostcore/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostcore/dos_case.h"
#include "sysio/calls.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The value of one line when it is "Key=Value" for key; nullopt for every other line.
std::optional<std::string_view> ValueOfLine(std::string_view line, std::string_view key) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[')
    return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (!SameCaseBlind(Trim(line.substr(0, equals)), key)) return std::nullopt;
  return Trim(line.substr(equals + 1));
}

// The whole content of a regular file; nullopt when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& nativePath) {
  const int descriptor = SysOpen(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
    content.emplace();
    char chunk[8192];
    ssize_t got;
    while ((got = SysRead(descriptor, chunk, sizeof chunk)) > 0)
      content->append(chunk, static_cast<std::size_t>(got));
    if (got < 0) content.reset();
  }
  SysClose(descriptor);
  return content;
}

}  // namespace

// The file is DOS text: lines end in CR LF or LF, and a Ctrl-Z ends it.
std::optional<std::string> IniLookup(const std::string& nativePath, std::string_view key) {
  key = Trim(key);
  if (key.empty()) return std::nullopt;
  const std::optional<std::string> content = ReadWhole(nativePath);
  if (!content) return std::nullopt;
  std::string_view rest(*content);
  if (const std::size_t z = rest.find('\x1A'); z != std::string_view::npos)
    rest = rest.substr(0, z);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest = (lf == std::string_view::npos) ? std::string_view() : rest.substr(lf + 1);
    if (std::optional<std::string_view> value = ValueOfLine(line, key)) return std::string(*value);
  }
  return std::nullopt;
}
