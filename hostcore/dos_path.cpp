// hostcore/dos_path.cpp - DOS paths on native directories: drive map, separators, case.
#include "hostcore/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "hostcore/dos_case.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

// Drops trailing slashes, keeping a lone "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The fully resolved form of an existing path, or nullopt when it cannot be resolved
// (missing target, dangling link, loop).
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// True when path is base itself or lies below it.
bool IsInside(const std::string& path, const std::string& base) {
  if (path == base) return true;
  if (base == "/") return !path.empty() && path[0] == '/';
  return path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
         path[base.size()] == '/';
}

// The entry of directory that matches name case-blind; of several, the lowest in byte
// order, so the choice does not depend on the directory's order. nullopt when none does.
std::optional<std::string> FindCaseBlind(const std::string& directory, std::string_view name) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (!SameCaseBlind(candidate, name)) continue;
    if (!found || candidate < *found) found = std::string(candidate);
  }
  return found;
}

// Splits the part after the drive into components, resolving '.' and '..' lexically. A
// '..' at the drive's directory stays there (as "/.." does on a Unix root), so no path
// climbs above the drive.
std::vector<std::string_view> SplitComponents(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t stop = rest.find_first_of("\\/", start);
    if (stop == std::string_view::npos) stop = rest.size();
    std::string_view part = rest.substr(start, stop - start);
    start = stop + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

// The drive letter of a DOS path (the first drive for a path without one) and the rest.
char DriveOf(std::string_view dosPath, char firstDrive, std::string_view& rest) {
  rest = dosPath;
  if (dosPath.size() >= 2 && dosPath[1] == ':' && IsAsciiLetter(dosPath[0])) {
    rest = dosPath.substr(2);
    return AsciiUpper(dosPath[0]);
  }
  return firstDrive;
}

bool StartsWithParts(const std::vector<std::string_view>& parts,
                     const std::vector<std::string>& prefix) {
  if (prefix.empty() || parts.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!SameCaseBlind(parts[i], prefix[i])) return false;
  }
  return true;
}

}  // namespace

bool DriveMap::MapView(std::string_view dosDirectory, std::string nativeDirectory) {
  if (dosDirectory.find('\0') != std::string_view::npos || nativeDirectory.empty()) return false;
  std::string_view rest;
  const char letter = DriveOf(dosDirectory, FirstDrive(), rest);
  if (!Root(letter)) return false;
  const std::vector<std::string_view> parts = SplitComponents(rest);
  if (parts.empty()) return false;  // a drive's root: the view would hide the whole drive
  viewDrive_ = letter;
  viewParts_.assign(parts.begin(), parts.end());
  viewDirectory_ = WithoutTrailingSlash(std::move(nativeDirectory));
  return true;
}

void DriveMap::ClearView() {
  viewDrive_ = 0;
  viewParts_.clear();
  viewDirectory_.clear();
}

bool DriveMap::InView(std::string_view dosPath) const {
  if (viewDrive_ == 0 || dosPath.find('\0') != std::string_view::npos) return false;
  std::string_view rest;
  const char letter = DriveOf(dosPath, FirstDrive(), rest);
  return letter == viewDrive_ && StartsWithParts(SplitComponents(rest), viewParts_);
}

bool DriveMap::Map(char letter, std::string nativeDirectory) {
  // An empty directory (one that could not be found out) is refused: its paths would start
  // at the file system's root.
  if (!IsAsciiLetter(letter) || nativeDirectory.empty()) return false;
  letter = AsciiUpper(letter);
  nativeDirectory = WithoutTrailingSlash(std::move(nativeDirectory));
  for (auto& drive : drives_) {
    if (drive.first == letter) {
      drive.second = std::move(nativeDirectory);
      return true;
    }
  }
  drives_.emplace_back(letter, std::move(nativeDirectory));
  return true;
}

std::optional<std::string> DriveMap::Root(char letter) const {
  letter = AsciiUpper(letter);
  for (const auto& drive : drives_) {
    if (drive.first == letter) return drive.second;
  }
  return std::nullopt;
}

char DriveMap::FirstDrive() const {
  return drives_.empty() ? 0 : drives_.front().first;
}

// Walks the components from the drive's directory: each existing one is found as written,
// else case-blind; from the first missing one on, the spelling is kept. A component that
// is a symbolic link is followed only when its target lies inside the drive's directory;
// a link that leads out, or cannot be resolved, refuses the whole path.
std::optional<std::string> DriveMap::Resolve(std::string_view dosPath) const {
  if (dosPath.empty() || dosPath.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view rest;
  const char letter = DriveOf(dosPath, FirstDrive(), rest);
  std::optional<std::string> root = Root(letter);
  if (!root) return std::nullopt;
  std::vector<std::string_view> parts = SplitComponents(rest);
  // A path in the view starts at the view's directory, and its links must stay inside that.
  if (letter == viewDrive_ && StartsWithParts(parts, viewParts_)) {
    root = viewDirectory_;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(viewParts_.size()));
  }

  const std::string base = RealPath(*root).value_or(*root);
  std::string current = base;
  bool missing = false;
  for (std::string_view part : parts) {
    std::string candidate = (current == "/" ? "" : current) + "/" + std::string(part);
    if (missing) {
      current = std::move(candidate);
      continue;
    }
    struct stat info {};
    if (lstat(candidate.c_str(), &info) != 0) {
      std::optional<std::string> name = FindCaseBlind(current, part);
      if (!name || lstat(((current == "/" ? "" : current) + "/" + *name).c_str(), &info) != 0) {
        current = std::move(candidate);
        missing = true;
        continue;
      }
      candidate = (current == "/" ? "" : current) + "/" + *name;
    }
    if (S_ISLNK(info.st_mode)) {
      std::optional<std::string> target = RealPath(candidate);
      if (!target || !IsInside(*target, base)) return std::nullopt;
      candidate = std::move(*target);
    }
    current = std::move(candidate);
  }
  return current;
}

std::optional<std::string> DriveMap::ToDos(std::string_view nativePath) const {
  std::string path = WithoutTrailingSlash(std::string(nativePath));
  if (viewDrive_ != 0) {
    const std::string bases[2] = {viewDirectory_,
                                  RealPath(viewDirectory_).value_or(viewDirectory_)};
    for (const std::string& base : bases) {
      if (!IsInside(path, base)) continue;
      std::string dos = std::string(1, viewDrive_) + ":";
      for (const std::string& part : viewParts_) dos += "\\" + part;
      std::string rest = path.substr(base.size());
      for (char& c : rest) {
        if (c == '/') c = '\\';
      }
      return dos + rest;
    }
  }
  for (const auto& drive : drives_) {
    std::string bases[2] = {drive.second, RealPath(drive.second).value_or(drive.second)};
    for (const std::string& base : bases) {
      if (!IsInside(path, base)) continue;
      std::string rest = path.substr(base == "/" ? 1 : base.size());
      if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
      for (char& c : rest) {
        if (c == '/') c = '\\';
      }
      return std::string(1, drive.first) + ":\\" + rest;
    }
  }
  return std::nullopt;
}
