// adapters/formats/archive_reader.h - the libarchive reader the extractor and the scanner open an
// upload with: one format's readers, names in UTF-8, the same block size.
//
// Names are bytes: libarchive converts a member's name (UTF-16 in RAR, UTF-8 or a code page in
// ZIP, CP932 in LZH) to the character set of the locale, and in the C locale that fails for
// every byte above 127. A UTF-8 locale takes them all; a name it still cannot convert is a
// warning, and the raw name is read all the same.
#pragma once

#include <archive.h>

namespace vxformats {

enum class ArchiveFormat { kZip, kRar, kLzh };

// kStreamingOrDirectory: a ZIP is read by its central directory when libarchive finds one, else
// from its local headers; kDirectory: by its central directory alone (the scanner, which has
// checked the directory against the local headers itself).
enum class ZipReading { kStreamingOrDirectory, kDirectory };

// LC_CTYPE in UTF-8 (C.UTF-8, else C.utf8, else en_US.UTF-8), as the readers need it.
void UseUtf8Names();

// A reader of FORMAT (RAR: RAR 4 and RAR 5) opened on the regular file FD, after UseUtf8Names.
// Returns the reader also when it could not be opened (OPENED false: archive_error_string says
// why); the caller frees it with archive_read_free.
archive* OpenArchiveReader(ArchiveFormat format, int fd, bool& opened,
                           ZipReading zip = ZipReading::kStreamingOrDirectory);

}  // namespace vxformats
