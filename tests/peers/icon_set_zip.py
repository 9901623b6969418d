#!/usr/bin/env python3
"""Writes an icon-set archive with python's zipfile, optionally with damaged entries.

usage: icon_set_zip.py OUT.zip [--huge NAME] [--bomb NAME] [ENTRY=FILE ...]

ENTRY=FILE   adds FILE (deflated) as the entry ENTRY.
--huge NAME  adds NAME whose headers claim 4 GiB - 1 bytes (the data are a small SVG).
--bomb NAME  adds NAME holding 64 MiB of zeros whose headers claim 1 KiB.
"""
import struct
import sys
import zipfile

SVG = b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16"/></svg>'


def patch_size(path, name, size):
    data = bytearray(open(path, "rb").read())
    raw = name.encode()
    # Central directory headers: uncompressed size at +24, name at +46.
    pos = 0
    while True:
        pos = data.find(b"PK\x01\x02", pos)
        if pos < 0:
            break
        name_len = struct.unpack_from("<H", data, pos + 28)[0]
        if bytes(data[pos + 46:pos + 46 + name_len]) == raw:
            struct.pack_into("<I", data, pos + 24, size)
            local = struct.unpack_from("<I", data, pos + 42)[0]
            struct.pack_into("<I", data, local + 22, size)
        pos += 4
    open(path, "wb").write(bytes(data))


def main(argv):
    out = argv[1]
    huge, bomb, entries = [], [], []
    i = 2
    while i < len(argv):
        if argv[i] == "--huge":
            huge.append(argv[i + 1])
            i += 2
        elif argv[i] == "--bomb":
            bomb.append(argv[i + 1])
            i += 2
        else:
            entries.append(argv[i].split("=", 1))
            i += 1
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, source in entries:
            z.write(source, name)
        for name in huge:
            z.writestr(name, SVG)
        for name in bomb:
            z.writestr(name, bytes(64 * 1024 * 1024))
    for name in huge:
        patch_size(out, name, 0xFFFFFFFF)
    for name in bomb:
        patch_size(out, name, 1024)


if __name__ == "__main__":
    main(sys.argv)
