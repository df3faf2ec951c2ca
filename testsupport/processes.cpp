// testsupport/processes.cpp - processes a test started, found again by a marker in /proc.
#include "testsupport/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "testsupport/scratch.h"

namespace testsupport {

namespace {

// A /proc file's text; empty when the process has gone meanwhile (a read then fails).
std::string ProcText(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text = ReadAll(fd);
  close(fd);
  return text;
}

}  // namespace

std::string ProcessMarker() {
  std::random_device random;
  return "1000." + std::to_string(getpid()) + std::to_string(random() % 1000000 + 1000000);
}

std::vector<pid_t> MarkedProcesses(const std::string& marker) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ProcText("/proc/" + name + "/cmdline").find(marker) == std::string::npos) continue;
    const std::string stat = ProcText("/proc/" + name + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  closedir(proc);
  return found;
}

std::vector<pid_t> MarkedSurvivors(const std::string& marker) {
  std::vector<pid_t> left;
  for (int i = 0; i < 50; ++i) {
    left = MarkedProcesses(marker);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (pid_t pid : left) kill(pid, SIGKILL);
  return left;
}

}  // namespace testsupport
