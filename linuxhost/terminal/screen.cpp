// linuxhost/terminal/screen.cpp - terminal output gathered; a failed write is a hang-up.
#include "linuxhost/terminal/screen.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "linuxhost/terminal/offline.h"
#include "sysio/calls.h"

namespace {

struct Screen {
  int fd = -1;
  bool noCaller = true;
  std::string gathered;  // not yet written
};
Screen Terminal;

}  // namespace

void ScreenStart(int fd, bool noCaller) {
  Terminal.fd = fd;
  Terminal.noCaller = noCaller;
  Terminal.gathered.clear();
}

void ScreenStop() {
  ScreenFlush();
  Terminal = Screen{};
}

bool ScreenGone() {
  return Terminal.noCaller || LinuxHostOffline();
}

// Every byte goes out, whatever the interruptions; a closed terminal loses the bytes only,
// and so does a non-blocking one that is full.
void ScreenFlush() {
  if (Terminal.gathered.empty()) return;
  const bool written = ScreenGone() || SysWriteAll(Terminal.fd, Terminal.gathered.data(),
                                                   Terminal.gathered.size()) == 0;
  const int error = errno;
  Terminal.gathered.clear();
  if (!written && error != EAGAIN && error != EWOULDBLOCK) {
    const std::string why =
        std::string("the caller hung up (the terminal cannot be written: ") + std::strerror(error);
    LinuxHostGoOffline((why + ")").c_str());
  }
}

void ScreenAdd(std::string_view bytes) {
  if (ScreenGone()) return;
  Terminal.gathered.append(bytes);
  if (Terminal.gathered.size() >= 16384) ScreenFlush();
}
