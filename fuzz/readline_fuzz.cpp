// fuzz/readline_fuzz.cpp - fuzzes the DOS text file layer against a model of C's text mode.
//
// Input: byte 0 flags (bit 0: put the content right at the end of the first 256 KiB, the
// size of one read-ahead buffer, so that CR LF pairs and Ctrl-Z straddle a refill), bytes
// 1-2 a shift of that position, byte 3 the number of read limits (1 to 8), then the limits
// (one byte each, 0 to 255; flag bit 1 multiplies them by 64), then the file's bytes.
//
// Reading: every dosfile::ReadLine call must give what fgets gives over the file after the
// text-mode rules (a Ctrl-Z ends the file, CR LF becomes LF, a lone CR stays): at most
// limit-1 bytes, ending after an LF; nullptr at the end and for a limit below 2. The buffer
// handed in is exactly limit bytes, so a write beyond it is caught by AddressSanitizer.
// Writing: WriteText and WriteFormatted ("w", then "a") must put exactly the bytes given on
// disk with each LF as CR LF, and the file must read back as what was written.
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hostcore/dos_path.h"
#include "hostcore/file_service.h"
#include "testsupport/scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t ReadAhead = dosfile::ReadBufferSize;  // one read buffer of the file layer

struct Scratch {
  std::string directory;
  DriveMap drives;
};

Scratch* TheScratch = nullptr;

Scratch& GetScratch() {
  if (TheScratch == nullptr) {
    TheScratch = new Scratch{testsupport::MakeScratchDirectory("fuzz-readline"), {}};
    TheScratch->drives.Map('C', TheScratch->directory);
    std::atexit([] { testsupport::RemoveTree(TheScratch->directory); });
  }
  return *TheScratch;
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines of 98 'x' and CR LF, then 'y' up to the length: no CR or Ctrl-Z of its own.
std::string Padding(std::size_t length) {
  std::string pad;
  pad.reserve(length);
  while (pad.size() + 100 <= length) pad.append(98, 'x').append("\r\n");
  pad.append(length - pad.size(), 'y');
  return pad;
}

std::int16_t Formatted(HostFile* file, const char* format, ...) {
  std::va_list values;
  va_start(values, format);
  std::int16_t count = dosfile::WriteFormatted(file, format, values);
  va_end(values);
  return count;
}

// Reads dosPath with the limits in turn and compares each call with fgets over decoded.
// Before decoded offset skipTo, reads with a limit of 4096 (the padding, quickly).
void CheckReads(const DriveMap& drives, const char* dosPath, const std::string& decoded,
                const std::vector<int>& limits, std::size_t skipTo = 0) {
  HostFile* file = dosfile::Open(drives, dosPath, "r");
  FUZZ_CHECK(file != nullptr, "an existing file does not open for reading");
  std::size_t at = 0;
  std::size_t calls = 0;
  const std::size_t most = (decoded.size() + 2) * limits.size() + 8;
  // One buffer of exactly its limit's size per limit, so AddressSanitizer sees an overrun.
  std::vector<std::vector<char>> buffers;
  for (int limit : limits) buffers.emplace_back(static_cast<std::size_t>(limit > 0 ? limit : 1));
  std::vector<char> quick(4096);
  while (at < skipTo) {
    char* got = dosfile::ReadLine(quick.data(), 4096, file);
    const std::size_t lf = decoded.find('\n', at);
    const std::size_t length =
        std::min<std::size_t>(lf == std::string::npos ? decoded.size() - at : lf + 1 - at, 4095);
    FUZZ_CHECK(
        got != nullptr && std::memcmp(got, decoded.data() + at, length) == 0 && got[length] == '\0',
        "padding misread at decoded offset " + std::to_string(at));
    at += length;
  }
  for (;; ++calls) {
    FUZZ_CHECK(calls <= most, "reading does not come to an end");
    const int limit = limits[calls % limits.size()];
    std::vector<char>& buffer = buffers[calls % limits.size()];
    char* got = dosfile::ReadLine(buffer.data(), static_cast<std::int16_t>(limit), file);
    if (limit < 2) {
      FUZZ_CHECK(got == nullptr, "limit " + std::to_string(limit) + " gave a line");
      bool anyUsable = false;
      for (int l : limits) anyUsable |= l >= 2;
      if (!anyUsable) break;
      continue;
    }
    std::size_t length = 0;
    const std::size_t room = static_cast<std::size_t>(limit) - 1;
    while (at + length < decoded.size() && length < room) {
      if (decoded[at + length++] == '\n') break;
    }
    auto where = [&] {
      return " at decoded offset " + std::to_string(at) + ", limit " + std::to_string(limit);
    };
    if (length == 0) {
      FUZZ_CHECK(got == nullptr,
                 "a line after the end" + where() + ": " + fuzz::Show(got ? got : ""));
      break;
    }
    FUZZ_CHECK(got == buffer.data(), "no line (or not the buffer given)" + where());
    const std::string_view expected(decoded.data() + at, length);
    const std::string_view actual(buffer.data(), length);
    FUZZ_CHECK(
        actual == expected && buffer[length] == '\0',
        "got " + fuzz::Show(std::string_view(buffer.data(), std::min(buffer.size(), length + 1))) +
            ", expected " + fuzz::Show(expected) + where());
    at += length;
  }
  dosfile::Close(file);
}

// Writes text with "w" (WriteText) and its C-string part with "a" (WriteFormatted "%s").
void CheckWrites(const Scratch& scratch, const std::string& text) {
  const std::string path = scratch.directory + "/out.txt";  // created as spelt below
  HostFile* file = dosfile::Open(scratch.drives, "C:\\out.txt", "w");
  FUZZ_CHECK(file != nullptr, "a new file does not open for writing");
  FUZZ_CHECK(dosfile::WriteText(file, text.data(), text.size()), "WriteText failed");
  dosfile::Close(file);
  const std::string first = fuzz::DosTextEncode(text);
  FUZZ_CHECK(ReadRaw(path) == first,
             "\"w\" wrote " + fuzz::Show(ReadRaw(path)) + ", expected " + fuzz::Show(first));

  file = dosfile::Open(scratch.drives, "C:\\OUT.TXT", "a");
  FUZZ_CHECK(file != nullptr, "an existing file does not open for appending");
  const std::string part = fuzz::CString(text);
  const std::int16_t count = Formatted(file, "%s", part.c_str());
  dosfile::Close(file);
  FUZZ_CHECK(count >= 0, "WriteFormatted failed");
  if (part.size() <= 32767)
    FUZZ_CHECK(static_cast<std::size_t>(count) == part.size(), "count " + std::to_string(count));
  const std::string both = first + fuzz::DosTextEncode(part);
  FUZZ_CHECK(ReadRaw(path) == both,
             "\"a\" left " + fuzz::Show(ReadRaw(path)) + ", expected " + fuzz::Show(both));

  // Read back: exactly what was written, up to a Ctrl-Z.
  std::string expected = text + part;
  CheckReads(scratch.drives, "C:\\OUT.TXT", expected.substr(0, expected.find('\x1a')), {32767});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const unsigned flags = data[0];
  const std::size_t shift = static_cast<std::size_t>(data[1] | (data[2] << 8));
  const std::size_t count = 1 + data[3] % 8;
  if (size < 4 + count) return 0;
  std::vector<int> limits;
  for (std::size_t i = 0; i < count; ++i) limits.push_back(data[4 + i] * ((flags & 2) ? 64 : 1));
  const std::string content(fuzz::AsText(data + 4 + count, size - 4 - count));

  Scratch& scratch = GetScratch();
  std::string file;
  if (flags & 1) file = Padding(ReadAhead - shift % 512);
  // The padding decodes to 99 bytes a line; the last 1024 of them are read with the limits.
  const std::size_t padDecoded = file.size() - file.size() / 100;
  const std::size_t skipTo = padDecoded > 1024 ? padDecoded - 1024 : 0;
  file += content;
  WriteRaw(scratch.directory + "/FILE.TXT", file);
  CheckReads(scratch.drives, "C:\\FILE.TXT", fuzz::DosTextDecode(file), limits, skipTo);
  CheckWrites(scratch, content);
  return 0;
}
