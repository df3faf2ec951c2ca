// adapters/formats/checksums.h - the checksums the archive formats store: CRC-32 (ZIP, ARJ, RAR)
// and LZH's CRC-16, each continued over pieces of data (0 to start).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxformats {

// CRC-32 (reflected polynomial 0xEDB88320, as ZIP, ARJ and RAR store it) of DATA, continued from
// CRC: Crc32(Crc32(0, a), b) == Crc32(0, a followed by b).
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// CRC-16 of LZH (reflected polynomial 0xA001, start value 0, no final inversion) of DATA,
// continued from CRC.
std::uint16_t Crc16(std::uint16_t crc, const void* data, std::size_t size);

}  // namespace vxformats
