// hostcore/dos_path.h - DOS paths on native directories: drive map, separators, case.
//
// Shared by both hosts. A DOS path X:\DIR\FILE is resolved through the drive map; '\' and
// '/' both separate; '.' and '..' stay inside the drive; a path without a drive letter is
// taken on the first mapped drive; components are looked up as written, then case-blind.
// A '..' at the drive's directory stays there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DriveMap {
 public:
  // Maps drive letter (either case) to a native directory; a later mapping of the same
  // letter replaces the earlier one. Returns false (nothing mapped) for a letter outside
  // A..Z and for an empty directory.
  bool Map(char letter, std::string nativeDirectory);
  // The native directory of a drive, when mapped.
  std::optional<std::string> Root(char letter) const;
  // The first drive mapped (upper case), or 0 when none is.
  char FirstDrive() const;
  // Resolves a DOS path to a native path inside its drive's directory. Each existing
  // component is found case-blind; components that do not exist keep their spelling.
  // nullopt for an unmapped drive or an empty path.
  std::optional<std::string> Resolve(std::string_view dosPath) const;
  // Reverse: a native path inside one of the drives as a DOS path (X:\...), if it is.
  std::optional<std::string> ToDos(std::string_view nativePath) const;

  // A view: the DOS directory dosDirectory (a drive and at least one component, e.g.
  // "C:\WORK\") is served from nativeDirectory in place of its own directory on the drive.
  // Every path inside it resolves below nativeDirectory ('..' is resolved first, so a path
  // that climbs out of it is out of the view), and ToDos gives such paths back under
  // dosDirectory. One view at most; a later one replaces it. False (no view) for a drive's
  // root, an unmapped drive or an empty native directory.
  bool MapView(std::string_view dosDirectory, std::string nativeDirectory);
  void ClearView();
  // Whether the DOS path lies in the view (the view's directory itself included).
  bool InView(std::string_view dosPath) const;

 private:
  std::vector<std::pair<char, std::string>> drives_;  // in the order mapped
  char viewDrive_ = 0;                                // 0: no view
  std::vector<std::string> viewParts_;                // the view's components on its drive
  std::string viewDirectory_;                         // native
};
