// adapters/formats/checksums.cpp - CRC-32 by zlib (already in every process that links
// libarchive, and faster than a table), LZH's CRC-16 by a table.
#include "adapters/formats/checksums.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace vxformats {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong value = crc;
  // zlib takes at most a uInt at a time.
  while (size > 0) {
    const std::size_t piece = std::min<std::size_t>(size, 1u << 30);
    value = crc32(value, bytes, static_cast<uInt>(piece));
    bytes += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(value);
}

std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size) {
  static const std::array<std::uint16_t, 256> kTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
      table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
  }();
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i)
    crc = static_cast<std::uint16_t>(kTable[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8));
  return crc;
}

}  // namespace vxformats
