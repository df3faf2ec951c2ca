// linuxhost/terminal/diagnostics.cpp - the one writer of the host's stderr lines.
#include "linuxhost/terminal/diagnostics.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "sysio/calls.h"

namespace {

std::atomic<int> LinesFd{STDERR_FILENO};
static_assert(std::atomic<int>::is_always_lock_free, "read by the signal handlers");

// A terminal whose output is not post-processed (raw mode) moves down without going back to
// the left margin on LF alone.
bool NeedsCarriageReturn(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;  // not a terminal
  return (mode.c_oflag & OPOST) == 0 || (mode.c_oflag & ONLCR) == 0;
}

void Put(std::string_view prefix, std::string_view text, std::string_view more) {
  const int fd = LinesFd.load();
  if (fd < 0) return;
  const int saved = errno;
  const std::string_view end = NeedsCarriageReturn(fd) ? "\r\n" : "\n";
  char line[1024];
  const std::size_t length = prefix.size() + text.size() + more.size() + end.size();
  if (length <= sizeof line) {
    std::size_t at = 0;
    for (std::string_view piece : {prefix, text, more, end}) {
      if (!piece.empty()) std::memcpy(line + at, piece.data(), piece.size());
      at += piece.size();
    }
    SysWriteAll(fd, line, length);
  } else {
    for (std::string_view piece : {prefix, text, more, end}) {
      if (SysWriteAll(fd, piece.data(), piece.size()) != 0) break;
    }
  }
  errno = saved;
}

}  // namespace

void SetDiagnosticsFd(int fd) {
  LinesFd.store(fd);
}

int DiagnosticsFd() {
  return LinesFd.load();
}

void DiagnosticLine(std::string_view text) {
  Put("vortanex: ", text, {});
}

void DiagnosticLine(std::string_view text, std::string_view more) {
  Put("vortanex: ", text, more);
}

void DiagnosticHint(std::string_view text) {
  Put({}, text, {});
}
