#!/usr/bin/env python3
"""tests/adapters/rename_member.py - a copy of a real archive with one member renamed.

    rename_member.py ARCHIVE OUTPUT NEW_NAME

Renames the first regular-file member of ARCHIVE (ZIP, LZH with level 0, 1 or 2 headers, or RAR
1.5 to 4) to NEW_NAME, keeping its packed bytes, its method and every other member as they are,
and writes the result to OUTPUT; prints the member's old path. So a FILE_ID.DIZ can be made of
a member packed by a method or written by a system that no tool here writes (implode, shrink,
Deflate64, -lh1-, -lh4-, -lz5-, Amiga and OS/2 headers, RAR 1.5 and 2.0). Exit status 1 when the
archive is none of these or has no regular member.
"""
import struct
import sys
import zlib


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rename_zip(data, new):
    end = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    shift = end - size - offset  # a stub before the archive
    entries, at = [], end - size
    for _ in range(count):
        fields = list(struct.unpack_from("<4s6H3I5H2I", data, at))
        name_len, extra_len, comment_len = fields[10], fields[11], fields[12]
        name = data[at + 46:at + 46 + name_len]
        rest = data[at + 46 + name_len:at + 46 + name_len + extra_len + comment_len]
        entries.append([fields, name, rest])
        at += 46 + name_len + extra_len + comment_len
    starts = sorted(e[0][16] + shift for e in entries) + [end - size]
    chosen = next(i for i, e in enumerate(entries) if not e[1].endswith(b"/"))
    old = entries[chosen][1]
    out = bytearray(data[:min(starts)])
    moved = {}
    for index, e in enumerate(entries):
        local = e[0][16] + shift
        following = min(s for s in starts if s > local)
        name_len, extra_len = struct.unpack_from("<HH", data, local + 26)
        name = new if index == chosen else data[local + 30:local + 30 + name_len]
        moved[index] = len(out) - shift
        out += data[local:local + 26] + struct.pack("<HH", len(name), extra_len) + name
        out += data[local + 30 + name_len:following]
    directory = len(out)
    for index, e in enumerate(entries):
        fields, name, rest = e
        if index == chosen:
            name = new
        fields[10] = len(name)
        fields[16] = moved[index]
        out += struct.pack("<4s6H3I5H2I", *fields) + name + rest
    tail = bytearray(data[end:])
    struct.pack_into("<II", tail, 12, len(out) - directory, directory - shift)
    return bytes(out + tail), old


def rename_lzh(data, new):
    out, at, old = bytearray(), 0, None
    while at < len(data) and data[at] != 0:
        level = data[at + 20]
        method = data[at + 2:at + 7]
        if level in (0, 1):
            total = data[at] + 2
            header = bytearray(data[at:at + total])
            name_len = header[21]
            # Level 1 counts its extended headers, which follow, among the packed bytes.
            packed = struct.unpack_from("<I", header, 7)[0]
            name = header[22:22 + name_len]
            extended = bytearray()
            if level == 1:
                following = struct.unpack_from("<H", header, total - 2)[0]
                while following:
                    extended += data[at + total + len(extended):at + total + len(extended) + following]
                    following = struct.unpack_from("<H", extended, len(extended) - 2)[0]
            if old is None and method != b"-lhd-":
                old = bytes(name)
                header[21:22 + name_len] = bytes([len(new)]) + new
                header[0] = len(header) - 2
                header[1] = sum(header[2:]) & 0xFF
                # An extended header 0x00 holds the CRC-16 of all the headers.
                pos = 0
                while pos < len(extended):
                    size = struct.unpack_from("<H", header if pos == 0 else extended,
                                              len(header) - 2 if pos == 0 else pos - 2)[0]
                    if extended[pos] == 0x00:
                        extended[pos + 1:pos + 3] = b"\0\0"
                        struct.pack_into("<H", extended, pos + 1, crc16(header + extended))
                    pos += size
            out += header + extended
            data_at = at + total + len(extended)
            size = packed - len(extended)
        elif level == 2:
            total = struct.unpack_from("<H", data, at)[0]
            header = bytearray(data[at:at + total])
            size = struct.unpack_from("<I", header, 7)[0]
            fields, pos, following = [], 26, struct.unpack_from("<H", header, 24)[0]
            while following:
                fields.append(bytearray(header[pos:pos + following - 2]))
                pos += following
                following = struct.unpack_from("<H", header, pos - 2)[0]
            if old is None and method != b"-lhd-":
                named = [f for f in fields if f[0] == 0x01]
                old = bytes(named[0][1:]) if named else b""
                fields = [f for f in fields if f[0] != 0x01] + [bytearray(b"\x01" + new)]
                rebuilt = bytearray(header[:24])
                rebuilt += struct.pack("<H", len(fields[0]) + 2)
                for i, f in enumerate(fields):
                    if f[0] == 0x00:
                        f[1:3] = b"\0\0"
                    rebuilt += f + struct.pack("<H", len(fields[i + 1]) + 2 if i + 1 < len(fields) else 0)
                rebuilt += header[pos:]  # padding after the extended headers, if any
                struct.pack_into("<H", rebuilt, 0, len(rebuilt))
                for i, f in enumerate(fields):
                    if f[0] == 0x00:
                        place = 26 + sum(len(g) + 2 for g in fields[:i])
                        struct.pack_into("<H", rebuilt, place + 1, crc16(rebuilt))
                header = rebuilt
            out += header
            data_at = at + total
        else:
            raise SystemExit("rename_member: LZH header level %d" % level)
        out += data[data_at:data_at + size]
        at = data_at + size
    out += data[at:]
    return bytes(out), old


def rename_rar(data, new):
    at = data.find(b"Rar!\x1a\x07\x00") + 7
    out, old = bytearray(data[:at]), None
    while at + 7 <= len(data):
        crc, kind, flags, size = struct.unpack_from("<HBHH", data, at)
        added = struct.unpack_from("<I", data, at + 7)[0] if flags & 0x8000 else 0
        block = bytearray(data[at:at + size])
        if kind == 0x74 and old is None and not (flags & 0xE0) == 0xE0:
            name_at = 40 if flags & 0x100 else 32
            name_len = struct.unpack_from("<H", block, 26)[0]
            old = bytes(block[name_at:name_at + name_len]).split(b"\0")[0]
            block[name_at:name_at + name_len] = new
            struct.pack_into("<H", block, 26, len(new))
            struct.pack_into("<H", block, 3, flags & ~0x200)
            struct.pack_into("<H", block, 5, len(block))
            struct.pack_into("<H", block, 0, zlib.crc32(bytes(block[2:])) & 0xFFFF)
        out += block + data[at + size:at + size + added]
        at += size + added
        if kind == 0x7B:
            break
    out += data[at:]
    return bytes(out), old


def main():
    archive, output, new = sys.argv[1], sys.argv[2], sys.argv[3].encode()
    with open(archive, "rb") as f:
        data = f.read()
    if b"PK\x05\x06" in data[-65557:]:
        result, old = rename_zip(data, new)
    elif data.startswith(b"Rar!\x1a\x07\x00"):
        result, old = rename_rar(data, new)
    elif len(data) > 21 and data[2:3] == b"-" and data[6:7] == b"-":
        result, old = rename_lzh(data, new)
    else:
        raise SystemExit("rename_member: %s is not a ZIP, LZH or RAR 4 archive" % archive)
    if old is None:
        raise SystemExit("rename_member: %s holds no regular member" % archive)
    with open(output, "wb") as f:
        f.write(result)
    sys.stdout.buffer.write(old + b"\n")


if __name__ == "__main__":
    main()
