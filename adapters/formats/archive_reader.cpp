// adapters/formats/archive_reader.cpp - the libarchive reader (archive_reader.h).
#include "adapters/formats/archive_reader.h"

#include <clocale>
#include <initializer_list>

namespace vxformats {
namespace {

constexpr std::size_t kBlock = 65536;

}  // namespace

void UseUtf8Names() {
  // setlocale returns null for a locale the system lacks, so the next name is tried; when none is
  // installed, LC_CTYPE stays as it was. The setting belongs to the whole process, not to one
  // reader.
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) return;
  }
}

archive* OpenArchiveReader(ArchiveFormat format, int fd, bool& opened, ZipReading zip) {
  UseUtf8Names();
  archive* reader = archive_read_new();
  switch (format) {
    case ArchiveFormat::kZip:
      if (zip == ZipReading::kDirectory)
        archive_read_support_format_zip_seekable(reader);
      else
        archive_read_support_format_zip(reader);
      break;
    case ArchiveFormat::kRar:
      archive_read_support_format_rar(reader);
      archive_read_support_format_rar5(reader);
      break;
    case ArchiveFormat::kLzh:
      archive_read_support_format_lha(reader);
      break;
  }
  // libarchive does not close a descriptor opened this way, even in archive_read_free, so the
  // caller still closes FD itself, after freeing the reader.
  opened = archive_read_open_fd(reader, fd, kBlock) == ARCHIVE_OK;
  return reader;
}

}  // namespace vxformats
