// adapters/src/describe_libarchive.cpp - reads ZIP, RAR 4/5 and LZH in-process with libarchive.
//
// One pass over the members: the first regular-file member whose base name is a wanted name is
// taken for it; its bytes go into a private temporary file in the target and are kept only when
// libarchive has read the member to its end and found its checksum right. Members are never
// written under their own path, and nothing but the member's bytes is ever read from it.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/src/describe.h"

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

void RefuseLarge(const Job& job, std::string_view name) {
  Warn(std::string(name) + " in " + job.archive + " is larger than " + std::to_string(job.limit) +
       " bytes; not extracted");
  NoteRefusal();
}

// The CRC-32 a member's bytes must have, when the extractor checks it itself (RAR).
struct Check {
  bool own = false;    // the extractor compares the CRC-32 (else libarchive does)
  bool known = false;  // the header gave one
  std::uint32_t crc = 0;
};

// Copies the current member into a temporary file and stages it; false when the archive can
// no longer be read (libarchive's fatal state).
bool TakeMember(const Job& job, archive* reader, archive_entry* entry, int index,
                const Check& check) {
  const std::string_view wanted = kWantedNames[index];
  const char* path = archive_entry_pathname(entry);
  const std::string member = path != nullptr ? std::string(path) : std::string(wanted);
  if (archive_entry_is_encrypted(entry)) {
    Warn(member + " in " + job.archive + " is encrypted; not extracted");
    NoteFailure();
    return true;
  }
  if (check.own && !check.known) {
    Warn(member + " in " + job.archive + " carries no CRC-32 to check it by; not extracted");
    NoteFailure();
    return true;
  }
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
      static_cast<std::uint64_t>(archive_entry_size(entry)) > job.limit) {
    RefuseLarge(job, member);
    return true;
  }
  std::string temp;
  const int fd = CreateTemp(temp);
  if (fd < 0) {
    Warn("cannot make a file in " + job.target + ": " + std::strerror(errno));
    NoteHostFault();
    return true;
  }
  static char buffer[kChunk];
  std::uint64_t total = 0;
  std::uint32_t crc = 0;
  bool whole = false, readable = true, written = true;
  int write_error = 0;
  for (;;) {
    CheckStop();
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) {
      whole = true;
      break;
    }
    if (n < 0) {
      // A checksum that does not match is reported here, after the last bytes.
      Warn(member + " in " + job.archive + " could not be extracted: " + ErrorOf(reader));
      NoteFailure();
      readable = n != ARCHIVE_FATAL;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    crc = Crc32(crc, buffer, static_cast<std::size_t>(n));
    if (total > job.limit) {
      RefuseLarge(job, member);
      break;
    }
    if (!WriteMemberBytes(fd, buffer, static_cast<std::size_t>(n))) {
      written = false;
      write_error = errno;
      break;
    }
  }
  if (close(fd) != 0 && written) {
    written = false;
    write_error = errno;
  }
  if (whole && check.own && crc != check.crc) {
    Warn(member + " in " + job.archive + " could not be extracted: its CRC-32 does not match");
    NoteFailure();
    whole = false;
  }
  if (!written) {
    Warn("cannot write " + job.target + std::string(wanted) + ": " + std::strerror(write_error));
    NoteHostFault();
  }
  if (whole && written) {
    Stage(index, temp);
  } else {
    DropTemp(temp);
  }
  return readable;
}

}  // namespace

void ReadWithLibarchive(const Job& job, int archive_fd) {
  archive* reader = archive_read_new();
  switch (job.format) {
    case Format::Zip:
      archive_read_support_format_zip(reader);
      break;
    case Format::Rar:
      archive_read_support_format_rar(reader);
      archive_read_support_format_rar5(reader);
      break;
    case Format::Lzh:
      archive_read_support_format_lha(reader);
      break;
    case Format::Arj:
      break;
  }
  if (archive_read_open_fd(reader, archive_fd, kChunk) != ARCHIVE_OK) {
    Warn(job.archive + " is not a readable " + std::string(KindName(job.format)) +
         " archive: " + ErrorOf(reader));
    archive_read_free(reader);
    Finish(kStatusDamaged);
  }
  bool taken[kWantedCount] = {};
  int remaining = 0;
  for (bool wanted : job.wanted) remaining += wanted ? 1 : 0;
  bool any_header = false;
  // RAR: the headers' own CRC-32 values, member by member in archive order.
  std::vector<RarFileHeader> rar_headers;
  if (job.format == Format::Rar) rar_headers = RarFileHeaders(archive_fd);
  std::size_t number = 0;  // members read so far
  archive_entry* entry = nullptr;
  int result = ARCHIVE_OK;
  while (remaining > 0) {
    CheckStop();
    result = archive_read_next_header(reader, &entry);
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) break;
    any_header = true;
    ++number;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) path = archive_entry_pathname_utf8(entry);
    if (path == nullptr) continue;
    const int index = WantedIndex(BaseName(path));
    if (index < 0 || !job.wanted[index] || taken[index]) continue;
    // Only a regular file can be a description: directories, links and devices are passed by.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr ||
        archive_entry_symlink(entry) != nullptr) {
      continue;
    }
    taken[index] = true;
    --remaining;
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
    if (!TakeMember(job, reader, entry, index, check)) {
      // Said already: the member could not be read, nor can anything after it.
      archive_read_free(reader);
      return;
    }
    result = ARCHIVE_OK;
  }
  if (result != ARCHIVE_OK && result != ARCHIVE_EOF) {
    if (any_header) {
      Warn(job.archive + " is damaged: " + ErrorOf(reader));
    } else {
      Warn(job.archive + " is not a readable " + std::string(KindName(job.format)) +
           " archive: " + ErrorOf(reader));
    }
    NoteFailure();
  }
  archive_read_free(reader);
}

}  // namespace describe
