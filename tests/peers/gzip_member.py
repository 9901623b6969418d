#!/usr/bin/env python3
"""Reads the suite's gzip members and encrypted plain copies independently of the suite.

usage: gzip_member.py header FILE            prints flags, os, xlen, sizes, key mode, name (UTF-8), mtime
       gzip_member.py decrypt FILE PASSWORD  writes the plain contents of an encrypted member or copy to stdout
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import winzip_aes  # noqa: E402


def parse(data):
    assert data[:3] == b"\x1f\x8b\x08", "not a gzip member"
    flags, mtime, _xfl, os_byte = data[3], *struct.unpack("<IBB", data[4:10])
    xlen = struct.unpack("<H", data[10:12])[0]
    extra, pos = data[12:12 + xlen], 12 + xlen
    sizes, key_mode, i = None, -1, 0
    while i + 4 <= len(extra):
        sub, length = extra[i:i + 2], struct.unpack("<H", extra[i + 2:i + 4])[0]
        body = extra[i + 4:i + 4 + length]
        if sub == b"\x01\x00":
            sizes = struct.unpack("<QQ", body)
        elif sub == b"KT":
            key_mode = struct.unpack("<H", body)[0]
        i += 4 + length
    name = b""
    if flags & 0x08:
        end = data.index(b"\0", pos)
        name, pos = data[pos:end], end + 1
    text = name.decode("utf-8" if os_byte == 11 else "latin-1")
    crc, isize = struct.unpack("<II", data[-8:])
    return dict(flags=flags, mtime=mtime, os=os_byte, xlen=xlen, sizes=sizes, key_mode=key_mode, name=text,
                body=data[pos:-8], crc=crc, isize=isize)


def main():
    command, name = sys.argv[1], sys.argv[2]
    with open(name, "rb") as f:
        data = f.read()
    if command == "header":
        m = parse(data)
        print(f"flags={m['flags']:#x} os={m['os']} xlen={m['xlen']} sizes={m['sizes'][0]},{m['sizes'][1]} "
              f"keymode={m['key_mode']} body={len(m['body'])} crc={m['crc']:#x} isize={m['isize']} mtime={m['mtime']}")
        sys.stdout.buffer.write(("name=" + m["name"] + "\n").encode("utf-8"))
        return
    password = sys.argv[3].encode("utf-8")
    if data[:3] == b"KTE":
        mode = (data[3] >> 3) & 3
        assert data[3] & 0xE6 == ord("B") and data[3] & 1, "not an encrypted copy"
        plain = winzip_aes.decrypt(mode, password, data[10:], name)
    else:
        m = parse(data)
        assert m["flags"] & 0x20 and m["crc"] == 0
        plain = zlib.decompress(winzip_aes.decrypt(m["key_mode"], password, m["body"], name), -15)
        assert len(plain) & 0xFFFFFFFF == m["isize"]
    sys.stdout.buffer.write(plain)


if __name__ == "__main__":
    main()
