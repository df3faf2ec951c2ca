// adapters/describe/describe_libarchive.cpp - reads ZIP, RAR 4/5 and LZH in-process with
// libarchive.
//
// One pass over the members: of the regular-file members whose base name is a wanted name, the
// one nearest the archive's root is taken for it (Outranks); its bytes go into a private
// temporary file in the target and are kept only when libarchive has read the member to its end
// and found its checksum right (a member that a better one follows is dropped again). Members
// are never written under their own path, and nothing but the member's bytes is ever read.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/describe/describe.h"
#include "adapters/formats/archive_reader.h"
#include "adapters/formats/checksums.h"
#include "adapters/formats/rar.h"
#include "sysio/calls.h"

namespace describe {
namespace {

constexpr std::size_t kChunk = 65536;

std::string_view KindName(Format format) {
  switch (format) {
    case Format::Zip:
      return "ZIP";
    case Format::Rar:
      return "RAR";
    case Format::Lzh:
      return "LZH";
    case Format::Arj:
      return "ARJ";
  }
  return "";
}

std::string ErrorOf(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? std::string(text) : std::string("no message");
}

std::string TooLargeText(const Job& job, std::string_view name) {
  return std::string(name) + " in " + job.archive + " is larger than " + std::to_string(job.limit) +
         " bytes; not extracted";
}

// The CRC-32 a member's bytes must have, when the extractor checks it itself (RAR).
struct Check {
  bool own = false;    // the extractor compares the CRC-32 (else libarchive does)
  bool known = false;  // the header gave one
  std::uint32_t crc = 0;
};

// Copies the current member into a temporary file; PICK gets the outcome. False when the
// archive can no longer be read (libarchive's fatal state).
bool TakeMember(const Job& job, archive* reader, archive_entry* entry, const Check& check,
                Pick& pick) {
  const std::string& member = pick.path;
  if (archive_entry_is_encrypted(entry)) {
    PickFailed(pick, member + " in " + job.archive + " is encrypted; not extracted");
    return true;
  }
  if (check.own && !check.known) {
    PickFailed(pick,
               member + " in " + job.archive + " carries no CRC-32 to check it by; not extracted");
    return true;
  }
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) > job.limit) {
    PickTooLarge(pick, TooLargeText(job, member));
    return true;
  }
  std::string temp;
  const int fd = CreateTemp(temp);
  if (fd < 0) {
    PickHostFault(pick, "cannot make a file in " + job.target + ": " + std::strerror(errno));
    return true;
  }
  static char buffer[kChunk];
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  bool whole = false, readable = true, written = true, large = false;
  int write_error = 0;
  std::string failure;
  for (;;) {
    CheckStop();
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) {
      whole = true;
      break;
    }
    if (n < 0) {
      // A checksum that does not match is reported here, after the last bytes; so is a
      // method libarchive does not decode.
      failure = member + " in " + job.archive + " could not be extracted: " + ErrorOf(reader);
      readable = n != ARCHIVE_FATAL;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    crc = vxformats::Crc32(crc, buffer, static_cast<std::size_t>(n));
    if (total > job.limit) {
      large = true;
      break;
    }
    if (!WriteMemberBytes(fd, buffer, static_cast<std::size_t>(n))) {
      written = false;
      write_error = errno;
      break;
    }
  }
  if (SysClose(fd) != 0 && written) {
    written = false;
    write_error = errno;
  }
  if (whole && check.own && crc != check.crc) {
    // libarchive 3.6 decodes some good RAR members wrongly: the format's tool may do better.
    failure = member + " in " + job.archive + " could not be extracted: its CRC-32 does not match";
    whole = false;
  }
  if (whole && written) {
    PickStaged(pick, temp);
    return readable;
  }
  DropTemp(temp);
  if (large) {
    PickTooLarge(pick, TooLargeText(job, member));
  } else if (!written) {
    PickHostFault(pick, "cannot write in " + job.target + ": " + std::strerror(write_error));
  } else {
    PickFailed(pick, failure);
  }
  return readable;
}

}  // namespace

bool ReadWithLibarchive(const Job& job, int archive_fd, Picks& picks, std::string& message) {
  bool opened = false;
  // (An ARJ never comes here: the extractor reads its headers itself, describe_arj.cpp.)
  const vxformats::ArchiveFormat format = job.format == Format::Zip ? vxformats::ArchiveFormat::kZip
                                          : job.format == Format::Rar
                                              ? vxformats::ArchiveFormat::kRar
                                              : vxformats::ArchiveFormat::kLzh;
  archive* reader = vxformats::OpenArchiveReader(format, archive_fd, opened);
  if (!opened) {
    message = job.archive + " is not a readable " + std::string(KindName(job.format)) +
              " archive: " + ErrorOf(reader);
    archive_read_free(reader);
    return false;
  }
  bool any_header = false;
  bool unnamed = false;  // a member whose name libarchive could not give
  // RAR: the headers' own CRC-32 values, member by member in archive order.
  // (Read as far as they can be: a member past where the walk stopped carries no CRC-32 to
  // check it by.)
  std::vector<vxformats::RarFileHeader> rar_headers;
  if (job.format == Format::Rar) vxformats::ReadRarFileHeaders(archive_fd, rar_headers);
  std::size_t number = 0;  // members read so far
  archive_entry* entry = nullptr;
  int result = ARCHIVE_OK;
  // Every header is read: a member nearer the root may come after the first of its name.
  for (;;) {
    CheckStop();
    result = archive_read_next_header(reader, &entry);
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) break;
    any_header = true;
    ++number;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) path = archive_entry_pathname_utf8(entry);
    if (path == nullptr) {
      // A name libarchive could not convert may be a description's: the tool reads the bytes.
      unnamed = true;
      continue;
    }
    const int index = WantedIndex(BaseName(path));
    if (index < 0 || !job.wanted[index]) continue;
    // Only a regular file can be a description: directories, links and devices are passed by.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_symlink(entry) != nullptr) {
      continue;
    }
    Pick& pick = picks[index];
    if (pick.chosen && !Outranks(path, pick.path)) continue;
    DropPick(pick);
    pick.chosen = true;
    pick.path = path;
    Check check;
    if (job.format == Format::Rar) {
      check.own = true;
      // The header must be the same member's: its base name is the same.
      if (number <= rar_headers.size() &&
          WantedIndex(BaseName(rar_headers[number - 1].name)) == index) {
        check.known = rar_headers[number - 1].has_crc;
        check.crc = rar_headers[number - 1].crc;
      }
    }
    if (!TakeMember(job, reader, entry, check, pick)) {
      // The member could not be read, nor can anything after it.
      message = job.archive + " is damaged: " + ErrorOf(reader);
      archive_read_free(reader);
      return false;
    }
    result = ARCHIVE_OK;
  }
  bool read = result == ARCHIVE_EOF;
  if (read && unnamed) {
    read = false;
    message = job.archive + ": the name of a member could not be read";
  } else if (!read) {
    message = any_header ? job.archive + " is damaged: " + ErrorOf(reader)
                         : job.archive + " is not a readable " + std::string(KindName(job.format)) +
                               " archive: " + ErrorOf(reader);
  }
  archive_read_free(reader);
  // A member that failed may be one libarchive cannot decode: the format's tool is asked.
  for (const Pick& pick : picks) {
    if (pick.verdict == Pick::Verdict::kFailed) return false;
  }
  return read;
}

}  // namespace describe
