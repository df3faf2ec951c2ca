#!/usr/bin/env python3
# tests/adapters/archive_fixtures.py - archive edits and archives Python writes, for the scan tests.
#
#   archive_fixtures.py utf8-zip OUT              ZIP with UTF-8 names (the language-encoding flag)
#   archive_fixtures.py methods-zip OUT           ZIP with bzip2 and LZMA members
#   archive_fixtures.py streamed-zip OUT          ZIP written to a pipe (data descriptors)
#   archive_fixtures.py nested-zip OUT            ZIP whose last member is a stored ZIP
#   archive_fixtures.py zip64 OUT                 ZIP with ZIP64 records for small members
#   archive_fixtures.py pk00 IN OUT               IN behind the single-segment marker PK00
#   archive_fixtures.py edit-central IN OUT FIELD the first central-directory entry changed:
#                                                 FIELD name, method, crc, packed, original
#   archive_fixtures.py edit-local IN OUT FIELD   the first local header changed: name, crc
#   archive_fixtures.py zero-date-arj IN OUT      every ARJ file header's date field 0 (CRC fixed)
#   archive_fixtures.py flip-crc IN OUT           a bit of the first member's data CRC flipped
#                                                 (ZIP, LZH, RAR 1.5 to 4)
#   archive_fixtures.py central-start IN          where the central directory of the ZIP IN starts
#   archive_fixtures.py rename IN OUT OLD NEW     every occurrence of the name OLD made NEW (of
#                                                 the same length; LZH header checksums fixed)
#   archive_fixtures.py zip-link IN OUT           the first central-directory entry made a Unix
#                                                 symbolic link
#   archive_fixtures.py lzh-reserved IN OUT       the byte level-1 LZH headers hold as 0x20 made 0,
#                                                 as OS/2's LH2 writes it (libarchive refuses it)
import io
import struct
import sys
import zipfile
import zlib

TEXT = b"".join(b"line %d of a text that packs well\r\n" % i for i in range(400))


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def end_record(data):
    at = data.rfind(b"PK\x05\x06")
    if at < 0:
        raise SystemExit("no end record")
    return at


def central_start(data):
    return struct.unpack_from("<I", data, end_record(data) + 16)[0]


def first_local(data):
    return 4 if data.startswith(b"PK00") else 0


def lzh_checksums(data):
    """The checksums of level-0 and level-1 LZH headers, made right again."""
    if data[2:3] != b"-" or data[6:7] != b"-":
        return
    at = 0
    while at < len(data) and data[at] != 0 and data[at + 20] in (0, 1):
        size = data[at]
        data[at + 1] = sum(data[at + 2:at + 2 + size]) & 0xFF
        at += size + 2 + struct.unpack_from("<I", data, at + 7)[0]


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "utf8-zip":
        with zipfile.ZipFile(args[0], "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("FILE_ID.DIZ", b"UTF-8 names\r\n")
            z.writestr("\u00dcber/\u00e4\u00f6\u00fc.txt", TEXT)
            z.writestr("\u65e5\u672c\u8a9e.txt", b"Japanese name\r\n")
            z.writestr("\u0442\u0435\u0441\u0442.txt", b"Cyrillic name\r\n")
    elif command == "methods-zip":
        with zipfile.ZipFile(args[0], "w") as z:
            z.writestr("FILE_ID.DIZ", b"bzip2 and LZMA\r\n", zipfile.ZIP_BZIP2)
            z.writestr("BZIP2.TXT", TEXT, zipfile.ZIP_BZIP2)
            z.writestr("LZMA.TXT", TEXT, zipfile.ZIP_LZMA)
    elif command == "streamed-zip":

        class Pipe(io.RawIOBase):  # a file that cannot seek, as a pipe

            def __init__(self):
                self.data = bytearray()

            def writable(self):
                return True

            def write(self, b):
                self.data += b
                return len(b)

        pipe = Pipe()
        with zipfile.ZipFile(pipe, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in (("FILE_ID.DIZ", b"streamed\r\n"), ("README.TXT", TEXT), ("EMPTY.TXT", b"")):
                with z.open(name, "w") as member:
                    member.write(data)
        write(args[0], bytes(pipe.data))
    elif command == "zip64":
        with zipfile.ZipFile(args[0], "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in (("FILE_ID.DIZ", b"ZIP64 records\r\n"), ("README.TXT", TEXT)):
                with z.open(name, "w", force_zip64=True) as member:
                    member.write(data)
    elif command == "nested-zip":
        inner = io.BytesIO()
        with zipfile.ZipFile(inner, "w", zipfile.ZIP_STORED) as z:
            z.writestr("INNER.TXT", TEXT)
        with zipfile.ZipFile(args[0], "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("FILE_ID.DIZ", b"a ZIP inside\r\n")
            z.writestr("README.TXT", TEXT)
            z.writestr("INNER.ZIP", inner.getvalue(), zipfile.ZIP_STORED)
    elif command == "pk00":
        data = bytearray(read(args[0]))
        end = end_record(data)
        count, size, start = struct.unpack_from("<HII", data, end + 10)
        at = start
        for _ in range(count):
            struct.pack_into("<I", data, at + 42, struct.unpack_from("<I", data, at + 42)[0] + 4)
            n, e, c = struct.unpack_from("<HHH", data, at + 28)
            at += 46 + n + e + c
        struct.pack_into("<I", data, end + 16, start + 4)
        write(args[1], b"PK00" + bytes(data))
    elif command == "edit-central":
        data = bytearray(read(args[0]))
        at = central_start(data)
        field = args[2]
        if field == "name":
            data[at + 46] ^= 0x01
        elif field == "method":
            struct.pack_into("<H", data, at + 10, 0 if struct.unpack_from("<H", data, at + 10)[0] else 8)
        else:
            offset = {"crc": 16, "packed": 20, "original": 24}[field]
            struct.pack_into("<I", data, at + offset, struct.unpack_from("<I", data, at + offset)[0] + 1)
        write(args[1], bytes(data))
    elif command == "edit-local":
        data = bytearray(read(args[0]))
        at = first_local(data)
        if args[2] == "name":
            data[at + 30] ^= 0x01
        else:
            data[at + 14] ^= 0x01
        write(args[1], bytes(data))
    elif command == "zero-date-arj":
        data = bytearray(read(args[0]))
        at = data.find(b"\x60\xea")
        first = True
        while at >= 0 and at + 4 <= len(data):
            size = struct.unpack_from("<H", data, at + 2)[0]
            if size == 0:
                break
            basic = at + 4
            if not first:
                struct.pack_into("<I", data, basic + 8, 0)
                struct.pack_into("<I", data, basic + size, zlib.crc32(bytes(data[basic:basic + size])))
            packed = 0 if first else struct.unpack_from("<I", data, basic + 12)[0]
            at = basic + size + 4
            while True:
                extended = struct.unpack_from("<H", data, at)[0]
                at += 2
                if extended == 0:
                    break
                at += extended + 4
            at += packed
            first = False
        write(args[1], bytes(data))
    elif command == "flip-crc":
        data = bytearray(read(args[0]))
        if data[first_local(data):first_local(data) + 4] == b"PK\x03\x04":
            data[first_local(data) + 14] ^= 0x01
        elif data[2:3] == b"-" and data[6:7] == b"-":
            level = data[20]
            data[21 if level == 2 else 22 + data[21]] ^= 0x01
        elif b"Rar!\x1a\x07\x00" in data[:1 << 20]:
            at = data.find(b"Rar!\x1a\x07\x00") + 7
            at += struct.unpack_from("<H", data, at + 5)[0]  # the archive header
            while True:  # the first file header that is no directory
                flags, size = struct.unpack_from("<HH", data, at + 3)
                if data[at + 2] == 0x74 and flags & 0xE0 != 0xE0:
                    break
                has_data = flags & 0x8000 or data[at + 2] == 0x74
                at += size + (struct.unpack_from("<I", data, at + 7)[0] if has_data else 0)
            data[at + 16] ^= 0x01
        elif data[0:3] == b"RE~":  # RAR 1.4
            raise SystemExit("RAR 1.4 is not handled")
        else:
            raise SystemExit("unknown format")
        write(args[1], bytes(data))
    elif command == "rename":
        data = bytearray(read(args[0]))
        old, new = args[2].encode(), args[3].encode()
        assert len(old) == len(new)
        data = bytearray(bytes(data).replace(old, new))
        lzh_checksums(data)
        write(args[1], bytes(data))
    elif command == "zip-link":
        data = bytearray(read(args[0]))
        at = central_start(data)
        data[at + 5] = 3  # made on Unix
        struct.pack_into("<I", data, at + 38, 0o120777 << 16)
        write(args[1], bytes(data))
    elif command == "lzh-reserved":
        data = bytearray(read(args[0]))
        at = 0
        while at < len(data) and data[at] != 0:
            data[at + 19] = 0
            at += data[at] + 2 + struct.unpack_from("<I", data, at + 7)[0]
        lzh_checksums(data)
        write(args[1], bytes(data))
    elif command == "central-start":
        print(central_start(read(args[0])))
    else:
        raise SystemExit("unknown command " + command)


main()
