// tests/e2e/tmux_support.h - a real terminal for the end-to-end tests: a tmux session and its
// cells.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

// ---- a real terminal: tmux

// Whether a tmux program can be run here.
bool TmuxAvailable();
std::string ShellQuote(const std::string& word);

// A detached 80x25 tmux session on its own socket in `dir`, running one command in a UTF-8
// locale through a wrapper that records `stty -g` before and after it and its exit status.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& dir);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs `preamble` (shell text, e.g. output that fills the screen) before the command.
  bool Start(const std::vector<std::string>& command, const std::string& preamble = "");
  // The pane's 25 rows as UTF-8 text (trailing blanks dropped); with escapes, tmux's own
  // SGR sequences for the cells' attributes are included.
  std::vector<std::string> Capture(bool escapes = false);
  // Polls the pane (bounded) until some row holds the text.
  bool WaitFor(const std::string& text, std::chrono::milliseconds bound);
  void SendLiteral(const std::string& text);
  void SendKey(const std::string& keyName);  // "Enter", "x", ...
  // Polls (bounded) until the command has ended; its exit status, -1 when it did not end.
  int WaitForExit(std::chrono::milliseconds bound);
  std::string SttyBefore() const;
  std::string SttyAfter() const;

 private:
  RunResult Tmux(const std::vector<std::string>& args);
  std::string dir_;
  std::string socket_;
};

// The cells of a UTF-8 row, one text per column (a column past the end is " ").
std::vector<std::string> Cells(const std::string& row);
// The text of `length` cells from `column` (1-based) of a row.
std::string CellsAt(const std::string& row, int column, int length);

}  // namespace e2e
