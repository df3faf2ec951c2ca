// tests/adapters/make_archive.cpp - writes small stored archives (ZIP, ARJ, LZH, RAR 4, RAR 5) for
// the adapter tests.
//
//   make_archive FORMAT OUTPUT NAME SOURCE [NAME SOURCE ...]
//
// FORMAT is zip, arj, lzh0 (LZH level-0 header), lzh1 (level-1 header), rar4 or rar5, rar4u (RAR 4
// with each name, given in UTF-8, also stored in UTF-16 as WinRAR stores a name that is not
// ASCII), or rar4-volume or rar5-volume: the first volume of a RAR volume set (its archive header
// says "volume", and for RAR 4 "first volume"; the members are whole all the same). Each member
// NAME (written into the archive exactly as given, so "../../EVIL" stays what it is) takes its
// bytes from the file SOURCE. Every member is stored (no compression), which each format documents,
// so the tests can make archives that no Debian tool writes (LZH, RAR) and member names that the
// archivers refuse to store. Exit status 0 when the archive was written, 2 for bad arguments, 1 for
// I/O errors.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Member {
  std::string name;  // name stored in the archive, as given
  Bytes data;        // the member's bytes
};

// ---------------------------------------------------------------------------------------------
// Checksums

// CRC-32 as used by ZIP, ARJ and RAR (reflected polynomial 0xEDB88320).
std::uint32_t Crc32(const Bytes& bytes, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::uint32_t crc = 0xFFFFFFFFu;
  if (to > bytes.size()) to = bytes.size();
  for (std::size_t i = from; i < to; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

// CRC-16 as used by LHA (reflected polynomial 0xA001, start value 0).
std::uint16_t Crc16(const Bytes& bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                       : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

// ---------------------------------------------------------------------------------------------
// Little-endian writers

void Put8(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
}
void Put16(Bytes& out, unsigned value) {
  Put8(out, value);
  Put8(out, value >> 8);
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFFu);
  Put16(out, value >> 16);
}
void PutText(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}
void PutBytes(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// RAR 5 variable-length integer: 7 bits per byte, high bit set on every byte but the last.
void PutVint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80u) {
    Put8(out, static_cast<unsigned>((value & 0x7Fu) | 0x80u));
    value >>= 7;
  }
  Put8(out, static_cast<unsigned>(value));
}

// A fixed DOS date and time (1996-05-17 12:30:00) so that archives are reproducible.
constexpr std::uint32_t kDosTime = (12u << 11) | (30u << 5);
constexpr std::uint32_t kDosDate = ((1996u - 1980u) << 9) | (5u << 5) | 17u;
constexpr std::uint32_t kDosStamp = (kDosDate << 16) | kDosTime;
constexpr std::uint32_t kUnixTime = 832335000u;  // the same moment, seconds since 1970

std::string WithBackslashes(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// ---------------------------------------------------------------------------------------------
// ZIP: local headers, central directory, end record (APPNOTE), method 0.

Bytes WriteZip(const std::vector<Member>& members) {
  Bytes out;
  std::vector<std::uint32_t> offsets;
  for (const Member& m : members) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    Put32(out, 0x04034B50u);
    Put16(out, 10);  // version needed
    Put16(out, 0);   // flags
    Put16(out, 0);   // stored
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, Crc32(m.data));
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    Put16(out, static_cast<unsigned>(m.name.size()));
    Put16(out, 0);  // no extra field
    PutText(out, m.name);
    PutBytes(out, m.data);
  }
  const std::uint32_t directory = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    Put32(out, 0x02014B50u);
    Put16(out, 20);  // made by MS-DOS, version 2.0
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, Crc32(m.data));
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    Put32(out, static_cast<std::uint32_t>(m.data.size()));
    Put16(out, static_cast<unsigned>(m.name.size()));
    Put16(out, 0);     // extra
    Put16(out, 0);     // comment
    Put16(out, 0);     // disk
    Put16(out, 0);     // internal attributes
    Put32(out, 0x20);  // external attributes: archive bit
    Put32(out, offsets[i]);
    PutText(out, m.name);
  }
  const std::uint32_t directory_size = static_cast<std::uint32_t>(out.size()) - directory;
  Put32(out, 0x06054B50u);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<unsigned>(members.size()));
  Put16(out, static_cast<unsigned>(members.size()));
  Put32(out, directory_size);
  Put32(out, directory);
  Put16(out, 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// ARJ: main header, one local header per file, end marker (ARJ technical notes), method 0.

// One basic header: id, size, the bytes from first_hdr_size to the comment's zero, CRC, no
// extension.
void PutArjHeader(Bytes& out, const Bytes& basic) {
  Put8(out, 0x60);
  Put8(out, 0xEA);
  Put16(out, static_cast<unsigned>(basic.size()));
  PutBytes(out, basic);
  Put32(out, Crc32(basic));
  Put16(out, 0);  // no extended header
}

Bytes WriteArj(const std::vector<Member>& members) {
  Bytes out;
  Bytes main;
  Put8(main, 30);    // first_hdr_size
  Put8(main, 11);    // archiver version
  Put8(main, 1);     // minimum version to extract
  Put8(main, 0);     // host OS: MS-DOS
  Put8(main, 0x10);  // flags: path separators stored as '/'
  Put8(main, 0);     // security version
  Put8(main, 2);     // file type: main header
  Put8(main, 0);     // reserved
  Put32(main, kDosStamp);
  Put32(main, kDosStamp);
  Put32(main, 0);  // archive size
  Put32(main, 0);  // security envelope position
  Put16(main, 0);  // filespec position
  Put16(main, 0);  // security envelope length
  Put8(main, 0);   // encryption version
  Put8(main, 0);   // last chapter
  PutText(main, "TEST.ARJ");
  Put8(main, 0);
  Put8(main, 0);  // empty comment
  PutArjHeader(out, main);
  for (const Member& m : members) {
    const std::size_t slash = m.name.find_last_of('/');
    const unsigned filespec = slash == std::string::npos ? 0u : static_cast<unsigned>(slash + 1);
    Bytes local;
    Put8(local, 30);
    Put8(local, 11);
    Put8(local, 1);
    Put8(local, 0);     // MS-DOS
    Put8(local, 0x10);  // path separators stored as '/'
    Put8(local, 0);     // method: stored
    Put8(local, 0);     // binary file
    Put8(local, 0);
    Put32(local, kDosStamp);
    Put32(local, static_cast<std::uint32_t>(m.data.size()));
    Put32(local, static_cast<std::uint32_t>(m.data.size()));
    Put32(local, Crc32(m.data));
    Put16(local, filespec);
    Put16(local, 0x20);  // access mode: archive bit
    Put8(local, 0);
    Put8(local, 0);
    PutText(local, m.name);
    Put8(local, 0);
    Put8(local, 0);  // empty comment
    PutArjHeader(out, local);
    PutBytes(out, m.data);
  }
  Put8(out, 0x60);
  Put8(out, 0xEA);
  Put16(out, 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// LZH: level-0 or level-1 headers, method -lh0- (stored), end byte 0.

Bytes WriteLzh(const std::vector<Member>& members, int level) {
  Bytes out;
  for (const Member& m : members) {
    const std::string name = WithBackslashes(m.name);
    Bytes header;  // from the method id to the end of the header
    PutText(header, "-lh0-");
    Put32(header, static_cast<std::uint32_t>(
                      m.data.size()));  // packed size (level 1: plus extensions, none)
    Put32(header, static_cast<std::uint32_t>(m.data.size()));
    Put32(header, kDosStamp);
    Put8(header, 0x20);  // attribute (level 1: reserved, 0x20)
    Put8(header, static_cast<unsigned>(level));
    Put8(header, static_cast<unsigned>(name.size()));
    PutText(header, name);
    Put16(header, Crc16(m.data));
    if (level == 1) {
      Put8(header, 'M');  // OS id: MS-DOS
      Put16(header, 0);   // no extended header
    }
    unsigned sum = 0;
    for (std::uint8_t byte : header) sum += byte;
    Put8(out, static_cast<unsigned>(header.size()));
    Put8(out, sum & 0xFFu);
    PutBytes(out, header);
    PutBytes(out, m.data);
  }
  Put8(out, 0);
  return out;
}

// ---------------------------------------------------------------------------------------------
// RAR 4: marker, archive header, file headers (method 0x30: store), end of archive.

// Writes a block whose header CRC is the low 16 bits of the CRC-32 of the bytes after the CRC
// field.
void PutRar4Block(Bytes& out, const Bytes& after_crc) {
  Put16(out, Crc32(after_crc) & 0xFFFFu);
  PutBytes(out, after_crc);
}

// A name given in UTF-8 as RAR 4 stores it beside its ASCII form (flag 0x0200): a zero, then the
// high byte every character shares (0 here), then per four characters a byte of 2-bit
// operations (2: the character's low and high byte follow) and the characters.
Bytes Rar4UnicodeName(const std::string& name) {
  std::vector<unsigned> units;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    unsigned code = c;
    std::size_t length = 1;
    if (c >= 0xF0) {
      code = c & 0x07u, length = 4;
    } else if (c >= 0xE0) {
      code = c & 0x0Fu, length = 3;
    } else if (c >= 0xC0) {
      code = c & 0x1Fu, length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < name.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3Fu);
    units.push_back(code & 0xFFFFu);  // the names of the tests stay in the basic plane
    i += length;
  }
  Bytes out;
  for (char c : name)
    Put8(out, (static_cast<unsigned char>(c) < 0x80) ? static_cast<unsigned char>(c) : '_');
  Put8(out, 0);
  Put8(out, 0);  // the high byte
  for (std::size_t i = 0; i < units.size(); i += 4) {
    const std::size_t group = std::min<std::size_t>(4, units.size() - i);
    unsigned flags = 0;
    for (std::size_t k = 0; k < group; ++k) flags |= 2u << (6 - 2 * k);
    Put8(out, flags);
    for (std::size_t k = 0; k < group; ++k) {
      Put8(out, units[i + k] & 0xFFu);
      Put8(out, units[i + k] >> 8);
    }
  }
  return out;
}

Bytes WriteRar4(const std::vector<Member>& members, bool volume, bool unicode = false) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Bytes archive;
  Put8(archive, 0x73);
  Put16(archive, volume ? 0x0101u : 0u);  // MHD_VOLUME | MHD_FIRSTVOLUME
  Put16(archive, 13);
  Put16(archive, 0);
  Put32(archive, 0);
  PutRar4Block(out, archive);
  for (const Member& m : members) {
    const std::string plain = WithBackslashes(m.name);
    const Bytes encoded = unicode ? Rar4UnicodeName(plain) : Bytes(plain.begin(), plain.end());
    const std::string name(encoded.begin(), encoded.end());
    Bytes file;
    Put8(file, 0x74);
    Put16(file, unicode ? 0x8200 : 0x8000);  // long block: the packed data follows; UTF-16 name
    Put16(file, static_cast<unsigned>(32 + name.size()));
    Put32(file, static_cast<std::uint32_t>(m.data.size()));
    Put32(file, static_cast<std::uint32_t>(m.data.size()));
    Put8(file, 0);  // host OS: MS-DOS
    Put32(file, Crc32(m.data));
    Put32(file, kDosStamp);
    Put8(file, 20);    // version needed: 2.0
    Put8(file, 0x30);  // method: store
    Put16(file, static_cast<unsigned>(name.size()));
    Put32(file, 0x20);  // attributes: archive bit
    PutText(file, name);
    PutRar4Block(out, file);
    PutBytes(out, m.data);
  }
  Bytes end;
  Put8(end, 0x7B);
  Put16(end, 0x4000);
  Put16(end, 7);
  PutRar4Block(out, end);
  return out;
}

// ---------------------------------------------------------------------------------------------
// RAR 5: signature, main header, file headers (compression method 0: store), end header.

// A RAR 5 header: CRC-32 of (size vint + body), then the size vint, then the body.
void PutRar5Header(Bytes& out, const Bytes& body) {
  Bytes sized;
  PutVint(sized, body.size());
  PutBytes(sized, body);
  Put32(out, Crc32(sized));
  PutBytes(out, sized);
}

Bytes WriteRar5(const std::vector<Member>& members, bool volume) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
  Bytes main;
  PutVint(main, 1);               // main archive header
  PutVint(main, 0);               // header flags
  PutVint(main, volume ? 1 : 0);  // archive flags: 0x0001 volume (the first has no number field)
  PutRar5Header(out, main);
  for (const Member& m : members) {
    Bytes file;
    PutVint(file, 2);                // file header
    PutVint(file, 0x0002);           // a data area follows
    PutVint(file, m.data.size());    // data size
    PutVint(file, 0x0002 | 0x0004);  // file flags: time and CRC-32 present
    PutVint(file, m.data.size());    // unpacked size
    PutVint(file, 0x20);             // attributes
    Put32(file, kUnixTime);
    Put32(file, Crc32(m.data));
    PutVint(file, 0);  // compression: version 0, method 0 (store)
    PutVint(file, 0);  // host OS: Windows
    PutVint(file, m.name.size());
    PutText(file, m.name);
    PutRar5Header(out, file);
    PutBytes(out, m.data);
  }
  Bytes end;
  PutVint(end, 5);  // end of archive
  PutVint(end, 0);
  PutVint(end, 0);
  PutRar5Header(out, end);
  return out;
}

// ---------------------------------------------------------------------------------------------

bool ReadFile(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Usage() {
  std::cerr
      << "usage: make_archive zip|arj|lzh0|lzh1|rar4|rar4u|rar5|rar4-volume|rar5-volume OUTPUT "
         "NAME SOURCE "
         "[NAME SOURCE ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 3) % 2 != 0) return Usage();
  const std::string format = argv[1];
  std::vector<Member> members;
  for (int i = 3; i + 1 < argc; i += 2) {
    Member m{argv[i], {}};
    if (m.name.empty() || m.name.size() > 250) return Usage();
    if (!ReadFile(argv[i + 1], m.data)) {
      std::cerr << "make_archive: cannot read " << argv[i + 1] << "\n";
      return 1;
    }
    members.push_back(std::move(m));
  }
  Bytes archive;
  if (format == "zip") {
    archive = WriteZip(members);
  } else if (format == "arj") {
    archive = WriteArj(members);
  } else if (format == "lzh0" || format == "lzh1") {
    archive = WriteLzh(members, format == "lzh0" ? 0 : 1);
  } else if (format == "rar4" || format == "rar4-volume" || format == "rar4u") {
    archive = WriteRar4(members, format == "rar4-volume", format == "rar4u");
  } else if (format == "rar5" || format == "rar5-volume") {
    archive = WriteRar5(members, format == "rar5-volume");
  } else {
    return Usage();
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(archive.data()),
            static_cast<std::streamsize>(archive.size()));
  out.close();
  if (!out) {
    std::cerr << "make_archive: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
