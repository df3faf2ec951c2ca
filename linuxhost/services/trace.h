// linuxhost/services/trace.h - the host's trace file: one LF-ended line per service call.
//
// Each line is written with one write() as soon as it is complete, so a host that is
// killed leaves only whole lines. Besides the service lines, a program's captured output
// is written as lines named "ProgramOutput" (no service bears that name): one line per
// output line, right after the HostRunMenuFunction line that started the program, its
// text escaped like every trace text, without the LF that ended it. At most 1 MiB of one
// program's output is kept; when more came, one line "ProgramOutputCut<TAB><bytes dropped>"
// follows its output lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Creates (or empties) the file. False with errno set and OpenError() saying why when it
  // cannot be written or is no regular file (a FIFO, a device: refused, never waited on).
  bool Open(const std::string& nativePath);
  const std::string& OpenError() const { return openError_; }
  void Close();
  bool Active() const { return fd_ >= 0; }

  // One line: the fields, already escaped, joined by TABs, then LF. Nothing when inactive.
  void Line(std::initializer_list<std::string_view> fields);

 private:
  int fd_ = -1;
  std::string openError_;
};

// Field helpers: a text escaped for the trace, a number in decimal, a result field.
std::string TraceText(std::string_view bytes);
std::string TraceNumber(std::int64_t value);
std::string TraceResult(std::string_view escaped);  // "=" followed by the field

// Splits a program's output into its "ProgramOutput" lines as it arrives.
class ProgramOutputLines {
 public:
  static constexpr std::size_t MaxKept = 1 << 20;

  explicit ProgramOutputLines(TraceFile& trace) : trace_(trace) {}
  void Add(std::string_view bytes);  // whole lines are written at once
  void Finish();                     // the last line, when it had no LF, and the cut note
 private:
  TraceFile& trace_;
  std::string pending_;
  std::size_t kept_ = 0;
  std::size_t dropped_ = 0;
};
