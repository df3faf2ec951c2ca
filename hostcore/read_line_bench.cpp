// hostcore/read_line_bench.cpp - measures dosfile::ReadLine over a large host log.
//
// Usage: hostcore_read_line_bench [MiB] [directory]
// Writes a PROBOARD.LOG-like file of MiB mebibytes (default 256) in the directory (default
// the temporary directory), then reads it three ways and prints the figures:
//   ReadLine   - dosfile::ReadLine with limit 90, as the duplicate search reads the log;
//   memchr     - read(2) into a 256 KiB buffer and count LFs, the floor for any reader;
//   grep -c    - the system's grep counting "DUPE" lines, when grep is there.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostcore/dos_path.h"
#include "hostcore/file_service.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Log lines of 40 to 130 characters, some with "DUPE", CR LF ended.
bool WriteLog(const std::string& path, std::size_t bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  std::size_t written = 0;
  unsigned seed = 12345;
  while (written < bytes) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t length = 40 + (seed >> 16) % 91;
    std::string line =
        (seed % 97 == 0) ? "! 01-Jan-26 12:00:00 DUPE upload GAMES.ZIP " : "> 01-Jan-26 12:00:00 ";
    while (line.size() < length) line += static_cast<char>('a' + (line.size() * 7 + seed) % 26);
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const std::string directory =
      argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string path = directory + "/PROBOARD.LOG";
  if (!WriteLog(path, mebibytes << 20)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  const double size = static_cast<double>(mebibytes);

  DriveMap drives;
  drives.Map('C', directory);
  const int rounds = 3;  // the best of three, as other work shares the machine
  double best = 1e30;
  std::size_t pieces = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    HostFile* file = dosfile::Open(drives, "C:\\PROBOARD.LOG", "r");
    if (file == nullptr) return 1;
    char piece[90];
    pieces = 0;
    while (dosfile::ReadLine(piece, sizeof piece, file) != nullptr) ++pieces;
    dosfile::Close(file);
    best = std::min(best, Seconds(start));
  }
  std::printf("ReadLine  %8.3f s %9.1f MiB/s  %zu pieces\n", best, size / best, pieces);

  best = 1e30;
  std::size_t lines = 0;
  std::vector<char> buffer(dosfile::ReadBufferSize);
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const int descriptor = open(path.c_str(), O_RDONLY);
    lines = 0;
    for (ssize_t got; (got = read(descriptor, buffer.data(), buffer.size())) > 0;) {
      const char* end = buffer.data() + got;
      for (const char* p = buffer.data();
           (p = static_cast<const char*>(
                std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;
           ++p)
        ++lines;
    }
    close(descriptor);
    best = std::min(best, Seconds(start));
  }
  std::printf("memchr    %8.3f s %9.1f MiB/s  %zu lines\n", best, size / best, lines);

  // Through a pipe: GNU grep stops at the first match when its output is /dev/null.
  const std::string grep = "grep -c DUPE '" + path + "' | cat >/dev/null";
  best = 1e30;
  int status = 0;
  for (int round = 0; round < rounds && status == 0; ++round) {
    const auto start = std::chrono::steady_clock::now();
    status = std::system(grep.c_str());
    best = std::min(best, Seconds(start));
  }
  if (status == 0) std::printf("grep -c   %8.3f s %9.1f MiB/s\n", best, size / best);

  unlink(path.c_str());
  return 0;
}
