// linuxhost/batches/report.cpp - the batch report in JSON Lines, written with nlohmann-json.
#include "linuxhost/batches/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "linuxhost/terminal/terminal.h"
#include "sysio/calls.h"

namespace {

// Turns a batch's upload records into JSON Lines and puts them in a file. PrepareReport empties
// the file ahead of the run, and WriteReport later formats the whole summary through FormatReport
// and truncates the file again before writing. All text passes through the CP437 and UTF-8 helpers
// here or is fixed ASCII-like wording from the records, since the JSON library refuses strings
// that are not UTF-8. Both file functions report failure as a text and success as an empty string.
std::string Cp437Text(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out.append(Cp437ToUtf8(static_cast<unsigned char>(c)));
  return out;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      // Leads C0 and C1 are already refused, as they could only encode points below 0x80, so the
      // two-byte form needs no check for overlong forms further down.
      length = 2;
      point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before its missing bytes are
    // read: E2 82 alone needs three bytes and has two.
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // The lead byte alone does not settle the range: F4 90 80 80 adds up to 0x110000, past the
    // last code point, and ED A0 80 to 0xD800, a surrogate.
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Control bytes of a name as their PC glyphs too: a name is CP437 through and through.
nlohmann::ordered_json Name(const std::string& bytes) {
  return bytes.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Cp437Text(bytes));
}

nlohmann::ordered_json NativePath(const std::string& path) {
  if (path.empty()) return nullptr;
  return IsUtf8(path) ? path : Cp437Text(path);
}

std::string Reason(int error) {
  return std::strerror(error);
}

}  // namespace

std::string FormatReport(const BatchSummary& summary) {
  std::string out;
  for (const UploadRecord& upload : summary.uploads) {
    // ordered_json keeps the order of insertion, so the assignments below fix the order of the
    // keys in the line.
    nlohmann::ordered_json line = nlohmann::ordered_json::object();
    line["name"] = Cp437Text(upload.name);
    line["path"] = NativePath(upload.nativePath);
    line["size"] = upload.size;
    line["outcome"] = OutcomeName(upload.outcome);
    line["description"] = upload.description.empty() ? nlohmann::ordered_json(nullptr)
                                                     : nlohmann::ordered_json(upload.description);
    line["listed_as"] = Name(upload.listedAs);
    // Why it is not listed, or why a listed upload's description is not its own.
    const std::string& reason =
        upload.outcome == UploadOutcome::Listed ? upload.descriptionFault : upload.reason;
    // dump() throws on a string that is not UTF-8, and a reason may quote a native path in other
    // bytes.
    if (!reason.empty()) line["reason"] = IsUtf8(reason) ? reason : Cp437Text(reason);
    // dump() without an indent writes one line and escapes line feeds inside strings, so the LF
    // added next is the only one per upload.
    out += line.dump();
    out += '\n';
  }
  return out;
}

std::string PrepareReport(const std::string& path) {
  const int fd = SysOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "--report: cannot write " + path + ": " + Reason(errno);
  SysClose(fd);
  return {};
}

std::string WriteReport(const std::string& path, const BatchSummary& summary) {
  const std::string bytes = FormatReport(summary);
  const int fd = SysOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot write the report " + path + ": " + Reason(errno);
  if (SysWriteAll(fd, bytes.data(), bytes.size()) != 0) {
    // Kept before SysClose, which may set errno itself.
    const int error = errno;
    SysClose(fd);
    return "cannot write the report " + path + ": " + Reason(error);
  }
  // Some file systems report a failed write only at close, so this result counts as well.
  if (SysClose(fd) != 0) return "cannot write the report " + path + ": " + Reason(errno);
  return {};
}
