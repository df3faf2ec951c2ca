// linuxhost/services/trace.cpp - writes the trace file, line by line.
#include "linuxhost/services/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include "hostcore/trace_text.h"
#include "linuxhost/files/output_file.h"
#include "sysio/calls.h"

// Joins fields into lines and hands each to a single write call on one descriptor, where -1 means
// inactive. A program's output takes a longer path: Add caps it, cuts it at line feeds and traces
// each finished piece, and Finish writes what is left.
TraceFile::~TraceFile() {
  Close();
}

bool TraceFile::Open(const std::string& nativePath) {
  Close();
  fd_ = OpenOutputFile(nativePath, O_TRUNC, openError_);
  return fd_ >= 0;
}

void TraceFile::Close() {
  if (fd_ >= 0) SysClose(fd_);
  fd_ = -1;
}

// A failed write (disk full) loses that line only; the run goes on.
void TraceFile::Line(std::initializer_list<std::string_view> fields) {
  if (fd_ < 0) return;
  std::string line = TraceLine(fields);
  line.push_back('\n');
  SysWriteAll(fd_, line.data(), line.size());
}

std::string TraceText(std::string_view bytes) {
  return TraceEscape(bytes);
}
std::string TraceNumber(std::int64_t value) {
  return std::to_string(value);
}
std::string TraceResult(std::string_view escaped) {
  return "=" + std::string(escaped);
}

void ProgramOutputLines::Add(std::string_view bytes) {
  // Cannot wrap, since kept_ never passes MaxKept. Line feeds count too: with 10 bytes of room, 25
  // arriving bytes keep 10 and add 15 to dropped_.
  const std::size_t room = MaxKept - kept_;
  if (bytes.size() > room) {
    dropped_ += bytes.size() - room;
    bytes = bytes.substr(0, room);
  }
  kept_ += bytes.size();
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t lf = pending_.find('\n'); lf != std::string::npos;
       lf = pending_.find('\n', start)) {
    trace_.Line({"ProgramOutput", TraceText(std::string_view(pending_).substr(start, lf - start))});
    start = lf + 1;
  }
  // Only the unfinished line stays: "o", then "ne\nt", traces "one" and leaves "t".
  pending_.erase(0, start);
}

void ProgramOutputLines::Finish() {
  if (!pending_.empty()) trace_.Line({"ProgramOutput", TraceText(pending_)});
  if (dropped_ > 0)
    trace_.Line({"ProgramOutputCut", TraceNumber(static_cast<std::int64_t>(dropped_))});
  // The next program starts with the full allowance.
  pending_.clear();
  kept_ = 0;
  dropped_ = 0;
}
