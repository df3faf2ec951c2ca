// adapters/scan/zip_directory.h - a ZIP's central directory read in-process and checked
// against the archive's own end and its local headers, as unzip (and PKUNZIP) see them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxscan {

struct ZipEntry {
  std::string name;  // the bytes the central directory holds
  unsigned versionMadeBy = 0;
  unsigned versionNeeded = 0;
  unsigned flags = 0;
  unsigned method = 0;
  unsigned dosTime = 0;  // time in the low 16 bits, date in the high 16 bits
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;
  std::uint64_t original = 0;
  std::uint32_t externalAttributes = 0;
  std::uint64_t localAt = 0;  // the local header
  std::uint64_t dataAt = 0;   // the member's packed bytes

  bool Directory() const;
  bool Link() const;  // a symbolic link (made on Unix)
  bool Encrypted() const { return (flags & 0x01) != 0; }
};

// Reads the central directory of the ZIP open as fd into entries. Empty when the archive is
// whole as unzip reads it: its end record is its own (at the end of the file, followed by
// nothing but its comment and at most the padding of a transfer, under 1024 bytes all SUB or all
// zero; a ZIP64 end where it says so) and points at a central directory
// right before it; every entry's local header is where the entry says, and agrees with it on
// name, method, flags, CRC-32 and sizes (or its data descriptor does); every member's bytes lie
// before the central directory. Otherwise the reason. A whole archive that begins with the
// single-segment marker PK00 is read as any other.
std::string ReadZipDirectory(int fd, std::vector<ZipEntry>& entries);

// True when the method is one libarchive decodes here (stored, deflate, bzip2, LZMA, XZ).
bool LibarchiveDecodesZipMethod(unsigned method);

}  // namespace vxscan
