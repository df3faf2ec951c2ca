// adapters/scan/zip_directory.cpp - the central directory, the end records and the local
// headers of a ZIP, read with pread and compared.
#include "adapters/scan/zip_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "adapters/formats/bytes.h"

namespace vxscan {
namespace {

using Bytes = std::string;

constexpr std::uint32_t kLocal = 0x04034b50, kCentral = 0x02014b50, kEnd = 0x06054b50,
                        kEnd64 = 0x06064b50, kLocator64 = 0x07064b50, kDescriptor = 0x08074b50;
constexpr std::uint64_t kMaxEntries = 1u << 20;

Bytes ReadAt(int fd, std::uint64_t offset, std::size_t size) {
  return vxformats::ReadAt<Bytes>(fd, offset, size);
}

std::uint64_t Le(const Bytes& b, std::size_t at, int width) {
  return vxformats::LittleEndian<std::uint64_t>(b, at, width);
}

// The ZIP64 extra field's values for the fields the record left at their maximum.
bool Zip64Extra(const Bytes& extra, ZipEntry& entry, bool central, bool offsetToo,
                std::uint64_t& offset) {
  const bool needOriginal = entry.original == 0xFFFFFFFFu;
  const bool needPacked = entry.packed == 0xFFFFFFFFu;
  const bool needOffset = central && offsetToo;
  if (!needOriginal && !needPacked && !needOffset) return true;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint64_t id = Le(extra, at, 2);
    const std::size_t length = static_cast<std::size_t>(Le(extra, at + 2, 2));
    if (at + 4 + length > extra.size()) return false;
    if (id == 0x0001) {
      std::size_t p = at + 4;
      const std::size_t end = p + length;
      if (needOriginal) {
        if (p + 8 > end) return false;
        entry.original = Le(extra, p, 8);
        p += 8;
      }
      if (needPacked) {
        if (p + 8 > end) return false;
        entry.packed = Le(extra, p, 8);
        p += 8;
      }
      if (needOffset) {
        if (p + 8 > end) return false;
        offset = Le(extra, p, 8);
      }
      return true;
    }
    at += 4 + length;
  }
  return false;
}

bool HasZip64Extra(const Bytes& extra) {
  for (std::size_t at = 0; at + 4 <= extra.size(); at += 4 + Le(extra, at + 2, 2)) {
    if (Le(extra, at, 2) == 0x0001) return true;
  }
  return false;
}

// True when the bytes are what a transfer pads a file with: fewer than 1024 (XMODEM-1K's block),
// all SUB (0x1A) or all zero.
bool TransferPadding(const Bytes& bytes, std::size_t from) {
  if (bytes.size() - from >= 1024) return false;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != bytes[from] || (bytes[i] != '\x1A' && bytes[i] != '\0')) return false;
  }
  return true;
}

// The end record that is the archive's own: the last one whose comment reaches exactly to the
// end of the file, or to the padding a transfer added (unzip and PKUNZIP read past that).
bool FindEnd(int fd, std::uint64_t size, std::uint64_t& at, Bytes& record) {
  const std::size_t span = static_cast<std::size_t>(size < 65557 + 1024 ? size : 65557 + 1024);
  const std::uint64_t from = size - span;
  const Bytes tail = ReadAt(fd, from, span);
  if (tail.size() != span || span < 22) return false;
  for (std::size_t i = span - 22 + 1; i-- > 0;) {
    if (Le(tail, i, 4) != kEnd) continue;
    const std::size_t end = i + 22 + static_cast<std::size_t>(Le(tail, i + 20, 2));
    if (end > span || (end < span && !TransferPadding(tail, end))) continue;
    at = from + i;
    record = tail.substr(i, 22);
    return true;
  }
  return false;
}

}  // namespace

bool ZipEntry::Directory() const {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ZipEntry::Link() const {
  const unsigned host = versionMadeBy >> 8;
  const unsigned type = (externalAttributes >> 16) & 0170000u;
  return (host == 3 || host == 19) && type == 0120000u;
}

bool LibarchiveDecodesZipMethod(unsigned method) {
  return method == 0 || method == 8 || method == 12 || method == 14 || method == 95;
}

std::string ReadZipDirectory(int fd, std::vector<ZipEntry>& entries) {
  entries.clear();
  struct stat status {};
  if (fstat(fd, &status) != 0) return "the archive cannot be read";
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  std::uint64_t endAt = 0;
  Bytes end;
  if (!FindEnd(fd, size, endAt, end))
    return "the archive has no end record of its own at its end (it is truncated, or its "
           "comment is cut or followed by other bytes)";
  std::uint64_t count = Le(end, 10, 2);
  std::uint64_t directorySize = Le(end, 12, 4);
  std::uint64_t directoryAt = Le(end, 16, 4);
  std::uint64_t directoryEnd = endAt;  // where the central directory must end
  const bool maxed = count == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryAt == 0xFFFFFFFFu;
  const Bytes locator = endAt >= 20 ? ReadAt(fd, endAt - 20, 20) : Bytes();
  if (locator.size() == 20 && Le(locator, 0, 4) == kLocator64) {
    // A ZIP64 end record before the end record (zip writes one whenever it streams): the
    // central directory ends where it begins.
    const std::uint64_t at64 = Le(locator, 8, 8);
    const Bytes end64 = ReadAt(fd, at64, 56);
    if (end64.size() != 56 || Le(end64, 0, 4) != kEnd64 ||
        at64 + 12 + Le(end64, 4, 8) != endAt - 20)
      return "the archive's ZIP64 end record is not where its locator says";
    directoryEnd = at64;
    if (maxed) {
      count = Le(end64, 32, 8);
      directorySize = Le(end64, 40, 8);
      directoryAt = Le(end64, 48, 8);
    }
  } else if (maxed) {
    return "the archive's ZIP64 end is missing";
  }
  if (directoryAt > directoryEnd || directoryEnd - directoryAt != directorySize)
    return "the archive's end record does not point at a central directory right before it "
           "(the archive is truncated, or the end record is another archive's)";
  if (count > kMaxEntries) return "the archive names too many members";
  const Bytes directory = ReadAt(fd, directoryAt, static_cast<std::size_t>(directorySize));
  if (directory.size() != directorySize) return "the archive's central directory cannot be read";
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    if (at + 46 > directory.size() || Le(directory, at, 4) != kCentral)
      return "the archive's central directory is damaged";
    ZipEntry entry;
    entry.versionMadeBy = static_cast<unsigned>(Le(directory, at + 4, 2));
    entry.versionNeeded = static_cast<unsigned>(Le(directory, at + 6, 2));
    entry.flags = static_cast<unsigned>(Le(directory, at + 8, 2));
    entry.method = static_cast<unsigned>(Le(directory, at + 10, 2));
    entry.dosTime = static_cast<unsigned>(Le(directory, at + 12, 4));
    entry.crc = static_cast<std::uint32_t>(Le(directory, at + 16, 4));
    entry.packed = Le(directory, at + 20, 4);
    entry.original = Le(directory, at + 24, 4);
    const std::size_t nameLength = static_cast<std::size_t>(Le(directory, at + 28, 2));
    const std::size_t extraLength = static_cast<std::size_t>(Le(directory, at + 30, 2));
    const std::size_t commentLength = static_cast<std::size_t>(Le(directory, at + 32, 2));
    const std::uint64_t disk = Le(directory, at + 34, 2);
    entry.externalAttributes = static_cast<std::uint32_t>(Le(directory, at + 38, 4));
    entry.localAt = Le(directory, at + 42, 4);
    if (at + 46 + nameLength + extraLength + commentLength > directory.size())
      return "the archive's central directory is damaged";
    if (disk != 0 && disk != 0xFFFF) return "the archive is one part of a split or spanned ZIP";
    entry.name = directory.substr(at + 46, nameLength);
    const Bytes extra = directory.substr(at + 46 + nameLength, extraLength);
    if (!Zip64Extra(extra, entry, true, entry.localAt == 0xFFFFFFFFu, entry.localAt))
      return "the archive's central directory is damaged (a ZIP64 field is missing)";
    at += 46 + nameLength + extraLength + commentLength;
    // The local header, as unzip reads it before the member's bytes.
    const Bytes local = ReadAt(fd, entry.localAt, 30);
    if (local.size() != 30 || Le(local, 0, 4) != kLocal)
      return "member " + entry.name + " has no local header where the central directory says";
    const std::size_t localName = static_cast<std::size_t>(Le(local, 26, 2));
    const std::size_t localExtra = static_cast<std::size_t>(Le(local, 28, 2));
    const Bytes localBytes = ReadAt(fd, entry.localAt + 30, localName + localExtra);
    if (localBytes.size() != localName + localExtra)
      return "the archive is truncated (in member " + entry.name + ")";
    if (localBytes.compare(0, localName, entry.name) != 0 || localName != entry.name.size())
      return "member " + entry.name + ": its local header names another file";
    if (Le(local, 8, 2) != entry.method)
      return "member " + entry.name + ": its local header gives another method";
    const unsigned localFlags = static_cast<unsigned>(Le(local, 6, 2));
    // (Whether a data descriptor follows, unzip takes from the local header alone.)
    if ((localFlags & 0x01) != (entry.flags & 0x01))
      return "member " + entry.name + ": its local header disagrees on its encryption";
    entry.dataAt = entry.localAt + 30 + localName + localExtra;
    std::uint64_t dataEnd = entry.dataAt + entry.packed;
    if (dataEnd > directoryAt || dataEnd < entry.dataAt)
      return "member " + entry.name + " runs into the central directory (the archive is damaged)";
    ZipEntry stated;
    stated.crc = static_cast<std::uint32_t>(Le(local, 14, 4));
    stated.packed = Le(local, 18, 4);
    stated.original = Le(local, 22, 4);
    std::uint64_t unused = 0;
    const bool statedHere = (localFlags & 0x08) == 0;
    if (statedHere && !Zip64Extra(localBytes.substr(localName), stated, false, false, unused))
      return "member " + entry.name + ": its local header lacks its ZIP64 sizes";
    if (!statedHere) {
      // The data descriptor after the bytes: CRC-32 and sizes, with or without its signature.
      const bool wide = stated.packed == 0xFFFFFFFFu || entry.packed >= 0xFFFFFFFFu ||
                        entry.original >= 0xFFFFFFFFu ||
                        HasZip64Extra(localBytes.substr(localName));
      const Bytes descriptor = ReadAt(fd, dataEnd, wide ? 24 : 16);
      const std::size_t fields = 4 + (wide ? 16 : 8);
      // With its signature when it has one and the fields after it agree; else without.
      std::size_t p = 0;
      if (descriptor.size() >= 4 + fields && Le(descriptor, 0, 4) == kDescriptor &&
          Le(descriptor, 4, 4) == entry.crc)
        p = 4;
      const std::size_t need = p + fields;
      if (descriptor.size() < need)
        return "the archive is truncated (in member " + entry.name + "'s data descriptor)";
      stated.crc = static_cast<std::uint32_t>(Le(descriptor, p, 4));
      stated.packed = Le(descriptor, p + 4, wide ? 8 : 4);
      stated.original = Le(descriptor, p + 4 + (wide ? 8 : 4), wide ? 8 : 4);
      dataEnd += need;
      if (dataEnd > directoryAt)
        return "member " + entry.name + " runs into the central directory (the archive is damaged)";
    }
    if (stated.crc != entry.crc || stated.packed != entry.packed ||
        stated.original != entry.original)
      return "member " + entry.name +
             ": its local header and the central directory disagree on its CRC-32 or sizes";
    entries.push_back(std::move(entry));
  }
  if (at != directory.size()) return "the archive's central directory is damaged";
  return {};
}

}  // namespace vxscan
