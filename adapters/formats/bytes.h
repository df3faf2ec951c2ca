// adapters/formats/bytes.h - positioned reads of a file, little-endian fields read and written,
// and the padding a transfer leaves at a file's end, for the readers and writers of archive
// headers (a std::string or a std::vector<unsigned char> of bytes).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "sysio/calls.h"

namespace vxformats {

// Reads `size` bytes of `fd` at `offset` into `data` (sysio's read rules); returns how many it
// read: fewer at the end of the file, none on a read error.
inline std::size_t ReadInto(int fd, std::uint64_t offset, void* data, std::size_t size) {
  const ssize_t got = SysReadFullAt(fd, data, size, static_cast<off_t>(offset));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Up to `size` bytes of `fd` at `offset`; fewer at the end of the file or on a read error.
template <class Bytes>
Bytes ReadAt(int fd, std::uint64_t offset, std::size_t size) {
  Bytes bytes(size, typename Bytes::value_type{});
  bytes.resize(ReadInto(fd, offset, bytes.data(), size));
  return bytes;
}

// Exactly `size` bytes of `fd` at `offset` into `out` (resized to `size`); false when fewer
// could be read.
template <class Bytes>
bool ReadAt(int fd, std::uint64_t offset, std::size_t size, Bytes& out) {
  out.resize(size);
  return ReadInto(fd, offset, out.data(), size) == size;
}

// The `width` bytes at `at` as a little-endian number of type Value (the caller checks the bounds).
template <class Value, class Bytes>
Value LittleEndian(const Bytes& b, std::size_t at, int width) {
  Value value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = static_cast<Value>((value << 8) |
                               static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]));
  return value;
}

// Appends the `width` low bytes of `value`, least significant first.
template <class Bytes>
void PutLe(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    out.push_back(static_cast<typename Bytes::value_type>((value >> (8 * i)) & 0xFFu));
}

// True when the bytes from `at` to the end of the file are what a transfer pads a file with
// (XMODEM fills its last block): fewer than 1024, all SUB (0x1A) or all zero.
inline bool TransferPaddingToEnd(int fd, std::uint64_t at) {
  struct stat status {};
  const std::uint64_t size =
      fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (at >= size || size - at >= 1024) return false;
  unsigned char rest[1024];
  const std::size_t count = static_cast<std::size_t>(size - at);
  if (ReadInto(fd, at, rest, count) != count || (rest[0] != 0x1A && rest[0] != 0)) return false;
  for (std::size_t i = 1; i < count; ++i) {
    if (rest[i] != rest[0]) return false;
  }
  return true;
}

}  // namespace vxformats
