// tests/e2e/tmux_support.cpp - a real terminal for the end-to-end tests: a tmux session and its
// cells.
#include "tests/e2e/tmux_support.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// ---- a real terminal: tmux

bool TmuxAvailable() {
  for (const char* dir : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"}) {
    if (::access(dir, X_OK) == 0) return true;
  }
  return false;
}

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

TmuxSession::TmuxSession(const std::string& dir) : dir_(dir), socket_(dir + "/tmux.sock") {}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
}

RunResult TmuxSession::Tmux(const std::vector<std::string>& args) {
  RunSpec spec;
  spec.program = "/usr/bin/tmux";
  if (::access(spec.program.c_str(), X_OK) != 0) spec.program = "/usr/local/bin/tmux";
  spec.args = {"-u", "-S", socket_, "-f", "/dev/null"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.extraEnv = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "SHELL=/bin/sh", "TERM=xterm"};
  spec.limit = std::chrono::seconds(20);
  return RunVortanex(spec);
}

bool TmuxSession::Start(const std::vector<std::string>& command, const std::string& preamble) {
  std::string line;
  for (const std::string& word : command) line += ShellQuote(word) + " ";
  const std::string d = ShellQuote(dir_);
  std::string script = "#!/bin/sh\n";
  script += "stty -g >" + d + "/stty.before\n";
  script += preamble + "\n";
  script += line + "\n";
  script += "echo $? >" + d + "/rc.tmp\n";
  script += "stty -g >" + d + "/stty.after\n";
  script += "mv " + d + "/rc.tmp " + d + "/rc\n";
  WriteFile(dir_ + "/run.sh", script, 0755);
  RunResult r =
      Tmux({"new-session", "-d", "-s", "vx", "-x", "80", "-y", "25", ShellQuote(dir_ + "/run.sh")});
  return r.exited && r.exitCode == 0;
}

std::vector<std::string> TmuxSession::Capture(bool escapes) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "vx"};
  if (escapes) args.push_back("-e");
  RunResult r = Tmux(args);
  std::vector<std::string> rows;
  std::istringstream in(r.out);
  std::string row;
  while (std::getline(in, row)) rows.push_back(row);
  rows.resize(25);
  return rows;
}

bool TmuxSession::WaitFor(const std::string& text, std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    for (const std::string& row : Capture()) {
      if (row.find(text) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TmuxSession::SendLiteral(const std::string& text) {
  Tmux({"send-keys", "-t", "vx", "-l", text});
}

void TmuxSession::SendKey(const std::string& keyName) {
  Tmux({"send-keys", "-t", "vx", keyName});
}

int TmuxSession::WaitForExit(std::chrono::milliseconds bound) {
  if (!WaitForFile(dir_ + "/rc", bound)) return -1;
  return std::atoi(ReadFile(dir_ + "/rc").c_str());
}

std::string TmuxSession::SttyBefore() const {
  return ReadFile(dir_ + "/stty.before");
}

std::string TmuxSession::SttyAfter() const {
  return ReadFile(dir_ + "/stty.after");
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < row.size();) {
    unsigned char c = static_cast<unsigned char>(row[i]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cells.push_back(row.substr(i, length));
    i += length;
  }
  return cells;
}

std::string CellsAt(const std::string& row, int column, int length) {
  std::vector<std::string> cells = Cells(row);
  std::string text;
  for (int c = column; c < column + length; ++c) {
    text += c >= 1 && static_cast<std::size_t>(c) <= cells.size()
                ? cells[static_cast<std::size_t>(c - 1)]
                : " ";
  }
  return text;
}

}  // namespace e2e
