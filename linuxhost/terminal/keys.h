// linuxhost/terminal/keys.h - the caller's keys: raw terminal mode, typed keys from a terminal or a
// pipe.
//
// Bytes from stdin are keys. CR, LF and CR LF are one Enter; 0x08 and 0x7F are Backspace;
// escape sequences (cursor keys) are read whole and count as one non-printable key; in
// utf8 mode typed UTF-8 characters become their CP437 bytes (those the table lacks are
// dropped). At the end of the input every wait returns as if Enter was pressed. Control
// bytes are keys like any other (Ctrl-C is 0x03): the terminal sends no signal for them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "linuxhost/terminal/terminal.h"

enum class KeyKind {
  Printable,  // 0x20..0x7E, 0x80..0xFF
  Enter,      // CR, LF or CR LF
  Backspace,  // 0x08 or 0x7F
  Control,    // any other key (control byte, escape sequence)
  End,        // end of the input (and every read after it)
};

struct Key {
  KeyKind kind;
  unsigned char byte;  // the CP437 byte (0x1B for an escape sequence)
};

class KeyReader {
 public:
  KeyReader(int fd, Charset charset) : fd_(fd), charset_(charset) {}

  // Offline (offline() true): no wait waits any more; only keys already typed are taken,
  // then each wait returns as at the end of the input. wakeFd, when readable, ends a wait
  // so that offline() is looked at again (-1: none).
  void StopWaitingWhen(bool (*offline)(), int wakeFd) {
    offline_ = offline;
    wakeFd_ = wakeFd;
  }
  // After a stop signal (stopped() true) no key is read at all, not even one already typed:
  // keys typed before it stay where they were typed (a line being typed ends with what it
  // holds), and keys typed after it never become an answer of a later wait. Every wait then
  // returns as at the end of the input.
  void StopReadingWhen(bool (*stopped)()) { stopped_ = stopped; }
  // Whether the input has ended (end of file or a read error), and the error (0: the end).
  bool Ended() const { return ended_; }
  int EndError() const { return endError_; }

  // The next key; never blocks once the input has ended.
  Key Next();
  // HostWaitKey: the key's byte, '\r' for Enter and at the end of the input.
  char WaitKey();
  // HostWaitKeyFrom: waits for one of the accepted keys (letters case-blind) and returns
  // it as accepted spells it. At the end of the input: '\r' when accepted holds it, else
  // the first accepted key ('\r' for an empty list), so no wait can hang.
  char WaitKeyFrom(std::string_view accepted);
  // HostInputLine: edits a line of at most maximum printable characters until Enter (or the
  // end of the input). echo gets the CP437 bytes to show; 0x08 there moves back a column.
  std::string InputLine(int maximum, const std::function<void(std::string_view)>& echo);

 private:
  // One byte; timeoutMs < 0 waits as long as it takes. false at the end or on timeout.
  bool ReadByte(unsigned char& byte, int timeoutMs);
  bool Refill(int timeoutMs);
  bool Offline() const { return offline_ != nullptr && offline_(); }
  bool Stopped() const { return stopped_ != nullptr && stopped_(); }
  void UnreadByte() { --position_; }
  void SkipEscapeSequence();
  bool DecodeUtf8(unsigned char lead, unsigned char& byte);

  int fd_;
  Charset charset_;
  bool ended_ = false;
  int endError_ = 0;
  bool (*offline_)() = nullptr;
  bool (*stopped_)() = nullptr;
  int wakeFd_ = -1;
  bool afterCr_ = false;  // the last key was a CR: a LF right after it belongs to it
  unsigned char buffer_[512];
  std::size_t position_ = 0;
  std::size_t length_ = 0;
};

// Puts a terminal on fd into raw mode as cfmakeraw sets it (no line editing, no echo, no
// CR/LF translation either way, 8 bits, and no signals from keys: Ctrl-C, Ctrl-\ and Ctrl-Z
// arrive as 0x03, 0x1C and 0x1A) and remembers its mode for every exit path. False when fd
// is no terminal (nothing changed).
bool EnterRawMode(int fd);
