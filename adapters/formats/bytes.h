// adapters/formats/bytes.h - positioned reads of a file and little-endian fields, for the readers
// of archive headers (a std::string or a std::vector<unsigned char> of bytes).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vxformats {

// Reads `size` bytes of `fd` at `offset` into `data`, again after an interruption; returns how
// many it read (fewer at the end of the file or on a read error).
inline std::size_t ReadInto(int fd, std::uint64_t offset, void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, static_cast<unsigned char*>(data) + done, size - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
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

}  // namespace vxformats
