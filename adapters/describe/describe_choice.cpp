// adapters/describe/describe_choice.cpp - which of several members of a wanted name is taken: the
// one nearest the archive's root, then by path, whatever the members' order (describe.h, Outranks).
#include <string_view>
#include <vector>

#include "adapters/describe/describe.h"

namespace describe {

namespace {

// The levels of PATH: its parts between '/' and '\', without empty and "." parts.
std::vector<std::string_view> Levels(std::string_view path) {
  std::vector<std::string_view> levels;
  while (!path.empty()) {
    const std::size_t slash = path.find_first_of("/\\");
    const std::string_view level = path.substr(0, slash);
    if (!level.empty() && level != ".") levels.push_back(level);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return levels;
}

// -1, 0 or 1 as A sorts before, with or after B, level by level, ASCII letters in upper case.
int CompareLevels(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const std::string_view x = a[i], y = b[i];
    for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
      unsigned char cx = static_cast<unsigned char>(x[k]), cy = static_cast<unsigned char>(y[k]);
      if (cx >= 'a' && cx <= 'z') cx = static_cast<unsigned char>(cx - 'a' + 'A');
      if (cy >= 'a' && cy <= 'z') cy = static_cast<unsigned char>(cy - 'a' + 'A');
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

bool Outranks(std::string_view candidate, std::string_view current) {
  const std::vector<std::string_view> a = Levels(candidate), b = Levels(current);
  if (a.size() != b.size()) return a.size() < b.size();
  return CompareLevels(a, b) < 0;
}

}  // namespace describe
