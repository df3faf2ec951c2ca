// testsupport/scratch.cpp - scratch directories and raw file helpers, for every kind of test.
#include "testsupport/scratch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "sysio/calls.h"

namespace testsupport {

std::string MakeScratchDirectory(std::string_view label) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/vortanex-" + std::string(label) + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch directory from " + pattern);
  }
  return std::filesystem::canonical(buffer.data()).string();
}

namespace {

// Runs a program with its arguments, no shell; waits for it. Its outcome does not matter.
void RunQuietly(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    SysWaitPid(child, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

// Files a test made immutable (chattr +i) or read-only must not keep the tree alive: when
// the plain removal fails, both are undone first.
void RemoveTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (!error || !PathExists(path)) return;
  RunQuietly({"chattr", "-R", "-i", path});
  RunQuietly({"chmod", "-R", "u+rwx", path});
  std::filesystem::remove_all(path, error);
}

void WriteFile(const std::string& path, std::string_view bytes, unsigned mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::optional<std::string> ReadFileIfAny(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();  // a directory reads as nothing, without throwing
  return all.str();
}

std::string ReadFile(const std::string& path) {
  return ReadFileIfAny(path).value_or("");
}

std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = SysRead(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(got));
  return bytes;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

void MakeDirs(const std::string& path) {
  std::filesystem::create_directories(path);
}

ScratchDirectory::ScratchDirectory(std::string_view label) : path_(MakeScratchDirectory(label)) {}

ScratchDirectory::~ScratchDirectory() {
  RemoveTree(path_);
}

void ScratchDirectory::Write(std::string_view relative, std::string_view bytes,
                             unsigned mode) const {
  WriteFile(Path(relative), bytes, mode);
}

std::optional<std::string> ScratchDirectory::Read(std::string_view relative) const {
  return ReadFileIfAny(Path(relative));
}

void ScratchDirectory::MakeDirectory(std::string_view relative) const {
  MakeDirs(Path(relative));
}

}  // namespace testsupport
