// fuzz/ini_file_fuzz.cpp - fuzzes the INI file look-up both hosts read settings with.
//
// Input: line 1 the key to look up, then the INI file's bytes. Worked out here from the
// rules: the file is DOS text (a Ctrl-Z ends it, lines end in LF or CR LF); blanks (space,
// tab) around key and value are not part of them; keys are compared with ASCII letters
// case-blind; lines starting with ';', '#' or '[' (after blanks) are passed over, and so
// is a line without '='; the first line of the key wins.
// Checks: the value found is exactly the modelled one (or none when the model finds
// none), it holds no LF, and it neither begins nor ends with a blank.

#include <fstream>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hostcore/ini_file.h"

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
    const char y = (b[i] >= 'a' && b[i] <= 'z') ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string> Model(std::string_view file, std::string_view key) {
  key = Trim(key);
  if (key.empty()) return std::nullopt;
  file = file.substr(0, file.find('\x1a'));
  for (std::string_view line : fuzz::Lines(file)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !SameKey(Trim(line.substr(0, equals)), key)) continue;
    return std::string(Trim(line.substr(equals + 1)));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::size_t lf = input.find('\n');
  const std::string key(input.substr(0, lf));
  const std::string_view file =
      lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);
  const std::string path = fuzz::ScratchFile("ini");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));

  const std::optional<std::string> got = IniLookup(path, key);
  const std::optional<std::string> expected = Model(file, key);
  FUZZ_CHECK(got == expected, "key " + fuzz::Show(key) + " gave " +
                                  (got ? fuzz::Show(*got) : "nothing") + ", expected " +
                                  (expected ? fuzz::Show(*expected) : "nothing"));
  if (got) {
    FUZZ_CHECK(got->find('\n') == std::string::npos, "a value with a line end");
    FUZZ_CHECK(got->empty() || (!Blank(got->front()) && !Blank(got->back())), "an untrimmed value");
  }
  return 0;
}
