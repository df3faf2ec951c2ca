// fuzz/dos_path_fuzz.cpp - fuzzes DOS path resolution: no path ever leaves its drive.
//
// Input: a DOS path. The drives lie in a scratch tree made once per process: C: with
// directories of mixed case, links that stay inside and links that lead out, beside a
// sibling "C2" whose name starts like C:'s root (a plain string-prefix test would let it
// pass), and E: mapped to a directory inside C:. Checks for every resolved path: it is
// already normal (no ".", "..", empty or trailing components), it lies inside the root of
// its drive by whole components, what it names on disk (links followed) lies inside the
// root too, and the reverse mapping leads back to the same native path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "hostcore/dos_path.h"
#include "testsupport/scratch.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  std::string base;  // the scratch directory, real path
  DriveMap drives;
};

void Touch(const fs::path& path) {
  std::ofstream(path) << "x";
}

Tree* MakeTree() {
  auto* tree = new Tree;
  tree->base = testsupport::MakeScratchDirectory("fuzz-dospath");
  const fs::path base(tree->base);
  fs::create_directories(base / "C" / "PB" / "PEX");
  fs::create_directories(base / "C" / "Files" / "Uploads");
  fs::create_directories(base / "C" / "UP");
  fs::create_directories(base / "C" / "Up");
  fs::create_directories(base / "C" / "work");
  fs::create_directories(base / "C2" / "SECRET");
  fs::create_directories(base / "outside");
  fs::create_directories(base / "D");
  Touch(base / "C" / "PB" / "PEX" / "VORTANEX.INI");
  Touch(base / "C" / "readme.TXT");
  Touch(base / "C2" / "SECRET" / "KEY");
  Touch(base / "outside" / "PASSWD");
  fs::create_directory_symlink("../../outside", base / "C" / "PB" / "out");
  fs::create_directory_symlink("../Files", base / "C" / "PB" / "in");
  fs::create_directory_symlink(base / "C2", base / "C" / "abs");
  fs::create_symlink("loop", base / "C" / "loop");
  fs::create_symlink("../C2/SECRET/KEY", base / "C" / "key");
  tree->drives.Map('C', (base / "C").string());
  tree->drives.Map('d', (base / "D").string() + "/");
  tree->drives.Map('E', (base / "C" / "PB").string());
  return tree;
}

Tree* TheTreeMade = nullptr;

// Made on first use, removed at exit (a crash leaves it in /tmp).
Tree& TheTree() {
  if (TheTreeMade == nullptr) {
    TheTreeMade = MakeTree();
    std::atexit([] { testsupport::RemoveTree(TheTreeMade->base); });
  }
  return *TheTreeMade;
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whole-component containment.
bool Inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Tree& tree = TheTree();
  const std::string_view dosPath = fuzz::AsText(data, size);
  const std::optional<std::string> resolved = tree.drives.Resolve(dosPath);
  if (!resolved) return 0;

  char letter = tree.drives.FirstDrive();
  if (dosPath.size() >= 2 && dosPath[1] == ':' && IsAsciiLetter(dosPath[0])) {
    letter = static_cast<char>(dosPath[0] & ~0x20);
  }
  const std::optional<std::string> root = tree.drives.Root(letter);
  FUZZ_CHECK(root.has_value(), "resolved on an unmapped drive: " + fuzz::Show(dosPath));
  const std::string realRoot = fs::canonical(*root).string();
  const std::string& path = *resolved;
  const std::string detail =
      fuzz::Show(dosPath) + " gave " + fuzz::Show(path) + ", root " + realRoot;

  FUZZ_CHECK(fs::path(path).lexically_normal().string() == path, "not normal: " + detail);
  FUZZ_CHECK(Inside(path, realRoot), "outside its drive: " + detail);

  std::error_code error;
  const fs::path onDisk = fs::canonical(path, error);
  if (!error)
    FUZZ_CHECK(Inside(onDisk.string(), realRoot), "names " + onDisk.string() + ": " + detail);

  const std::optional<std::string> back = tree.drives.ToDos(path);
  FUZZ_CHECK(back.has_value(), "no DOS form for " + detail);
  const std::optional<std::string> again = tree.drives.Resolve(*back);
  FUZZ_CHECK(again == resolved, "DOS form " + fuzz::Show(*back) + " resolves to " +
                                    fuzz::Show(again.value_or("(nothing)")) + ": " + detail);
  return 0;
}
