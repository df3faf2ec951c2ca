// testsupport/scratch.h - scratch directories and raw file helpers, for every kind of test.
//
// The one home of the test suite's file support: unit tests, the recording host, the
// end-to-end and fault tests and the fuzz targets all make their directories here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh directory "<TMPDIR or /tmp>/vortanex-<label>-XXXXXX", as its real path (links
// resolved). Throws std::runtime_error when none can be made. The caller removes it.
std::string MakeScratchDirectory(std::string_view label);

// Removes path and everything below it, also immutable or read-only files in it; a missing
// path is no error.
void RemoveTree(const std::string& path);

// ---- raw bytes at native paths
// Writes bytes as they are, making the directories on the way, and sets the mode; throws
// std::runtime_error when the file cannot be written.
void WriteFile(const std::string& path, std::string_view bytes, unsigned mode = 0644);
// The file's bytes; the empty text when it cannot be read.
std::string ReadFile(const std::string& path);
// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> ReadFileIfAny(const std::string& path);
bool PathExists(const std::string& path);  // lstat: a dangling link exists too
void MakeDirs(const std::string& path);
// What a descriptor gives from where it stands to its end (a pipe: until its writers have
// closed it); it stays open.
std::string ReadAll(int fd);

// A scratch directory that is removed with everything in it when it goes.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view label = "test");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  std::string operator/(std::string_view relative) const { return Path(relative); }

  // The same helpers, at paths relative to the directory.
  void Write(std::string_view relative, std::string_view bytes, unsigned mode = 0644) const;
  std::optional<std::string> Read(std::string_view relative) const;
  void MakeDirectory(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace testsupport
