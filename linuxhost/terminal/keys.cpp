// linuxhost/terminal/keys.cpp - reads the caller's keys from stdin, on a terminal in raw mode.
#include "linuxhost/terminal/keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "linuxhost/terminal/terminal_mode.h"
#include "sysio/calls.h"

namespace {

// How long the rest of an escape sequence or of a UTF-8 character may take to arrive.
constexpr int SequenceTimeoutMs = 30;

bool IsPrintable(unsigned char byte) {
  return (byte >= 0x20 && byte <= 0x7E) || byte >= 0x80;
}

bool SameKey(char accepted, char typed) {
  if (accepted == typed) return true;
  const auto a = static_cast<unsigned char>(accepted);
  const auto t = static_cast<unsigned char>(typed);
  return a < 0x80 && t < 0x80 && std::isalpha(a) && std::toupper(a) == std::toupper(t);
}

}  // namespace

// Takes a byte from the buffer, refilling it from fd. An error counts as the end of the
// input, so no later wait can block on a broken descriptor. After a stop signal nothing is
// taken, from the buffer or from fd.
bool KeyReader::ReadByte(unsigned char& byte, int timeoutMs) {
  if (Stopped()) return false;
  if (position_ == length_ && (ended_ || !Refill(timeoutMs))) return false;
  if (Stopped()) return false;  // the signal came while the bytes were read
  byte = buffer_[position_++];
  return true;
}

// Waits for bytes from fd (timeoutMs < 0: as long as it takes) and reads them; false on
// timeout, at the end of the input, and offline when nothing is typed yet. The wake
// descriptor ends a wait when the run goes offline; EAGAIN (a descriptor left non-blocking
// with nothing typed yet) is waited out, never taken for the end.
bool KeyReader::Refill(int timeoutMs) {
  if (fd_ < 0) {  // poll would skip it and wait for nothing
    ended_ = true;
    endError_ = EBADF;
    return false;
  }
  for (;;) {
    const bool offline = Offline();
    pollfd wanted[2] = {{fd_, POLLIN, 0}, {offline ? -1 : wakeFd_, POLLIN, 0}};
    const int ready = poll(wanted, 2, offline ? 0 : timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return false;
    if (Stopped()) return false;  // woken by a stop signal: what came meanwhile stays unread
    if (ready > 0 && wanted[0].revents == 0) continue;  // woken: offline now
    const ssize_t got = SysRead(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      position_ = 0;
      length_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    ended_ = true;
    endError_ = got < 0 ? errno : 0;
    return false;
  }
}

// After ESC: a CSI ("ESC [" ... final byte) or SS3 ("ESC O" x) sequence is read whole; any
// other byte after ESC is left as a key of its own.
void KeyReader::SkipEscapeSequence() {
  unsigned char byte;
  if (!ReadByte(byte, SequenceTimeoutMs)) return;
  if (byte == 'O') {
    ReadByte(byte, SequenceTimeoutMs);
    return;
  }
  if (byte != '[') {
    UnreadByte();
    return;
  }
  for (int i = 0; i < 32; ++i) {
    if (!ReadByte(byte, SequenceTimeoutMs)) return;
    if (byte >= 0x40 && byte <= 0x7E) return;
  }
}

// Decodes one UTF-8 character that starts with lead into its CP437 byte. False for a
// malformed sequence (its bytes are dropped; a byte that starts a new character is kept)
// and for a character the table does not hold.
bool KeyReader::DecodeUtf8(unsigned char lead, unsigned char& byte) {
  int more;
  char32_t codePoint;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    codePoint = lead & 0x07;
  } else {
    return false;
  }
  for (int i = 0; i < more; ++i) {
    unsigned char next;
    if (!ReadByte(next, SequenceTimeoutMs)) return false;
    if ((next & 0xC0) != 0x80) {
      UnreadByte();
      return false;
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < 0x80) return false;  // an overlong form of an ASCII byte
  std::optional<unsigned char> mapped = UnicodeToCp437(codePoint);
  if (!mapped) return false;
  byte = *mapped;
  return true;
}

Key KeyReader::Next() {
  for (;;) {
    unsigned char byte;
    if (!ReadByte(byte, -1)) return {KeyKind::End, '\r'};
    const bool wasCr = afterCr_;
    afterCr_ = false;
    if (byte == '\n' && wasCr) continue;  // the LF of a CR LF
    if (byte == '\r') {
      afterCr_ = true;
      return {KeyKind::Enter, '\r'};
    }
    if (byte == '\n') return {KeyKind::Enter, '\r'};
    if (byte == 0x08 || byte == 0x7F) return {KeyKind::Backspace, byte};
    if (byte == 0x00) continue;  // no key of its own (a terminal's prefix of a special key)
    if (byte == 0x1B) {
      SkipEscapeSequence();
      return {KeyKind::Control, 0x1B};
    }
    if (byte < 0x20) return {KeyKind::Control, byte};
    if (byte < 0x80 || charset_ == Charset::Cp437) return {KeyKind::Printable, byte};
    unsigned char decoded;
    if (DecodeUtf8(byte, decoded)) {
      return {IsPrintable(decoded) ? KeyKind::Printable : KeyKind::Control, decoded};
    }
  }
}

char KeyReader::WaitKey() {
  const Key key = Next();
  if (key.kind == KeyKind::Enter || key.kind == KeyKind::End) return '\r';
  return static_cast<char>(key.byte);
}

char KeyReader::WaitKeyFrom(std::string_view accepted) {
  if (accepted.empty()) return WaitKey();
  for (;;) {
    const Key key = Next();
    if (key.kind == KeyKind::End) {
      return accepted.find('\r') != std::string_view::npos ? '\r' : accepted.front();
    }
    const char typed = key.kind == KeyKind::Enter ? '\r' : static_cast<char>(key.byte);
    for (char a : accepted) {
      if (SameKey(a, typed)) return a;
    }
  }
}

std::string KeyReader::InputLine(int maximum, const std::function<void(std::string_view)>& echo) {
  std::string line;
  const std::size_t limit = maximum > 0 ? static_cast<std::size_t>(maximum) : 0;
  for (;;) {
    const Key key = Next();
    switch (key.kind) {
      case KeyKind::Printable:
        if (line.size() < limit) {
          line.push_back(static_cast<char>(key.byte));
          echo(line.substr(line.size() - 1));
        }
        break;
      case KeyKind::Backspace:
        if (!line.empty()) {
          line.pop_back();
          echo("\b \b");
        }
        break;
      case KeyKind::Enter:
      case KeyKind::End:
        return line;
      case KeyKind::Control:
        break;
    }
  }
}

bool EnterRawMode(int fd) {
  termios original{};
  if (isatty(fd) != 1 || tcgetattr(fd, &original) != 0) return false;
  termios raw = original;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  RememberTerminal(fd, original, raw);
  // TCSANOW keeps what the caller typed ahead.
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    RestoreTerminal();
    return false;
  }
  return true;
}
