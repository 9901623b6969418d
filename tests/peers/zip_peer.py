#!/usr/bin/env python3
"""Reads a zip archive with python's zipfile and prints what it found as JSON: the result of testzip (the
first bad entry or null) and, per entry, the decoded name, the UTF-8 flag, whether it is a folder, its size,
method and the SHA-256 of its data (empty for folders)."""
import hashlib
import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    entries = []
    for info in z.infolist():
        digest = hashlib.sha256()
        if not info.is_dir():
            with z.open(info) as member:
                for piece in iter(lambda: member.read(1 << 20), b""):
                    digest.update(piece)
        entries.append({
            "name": info.filename,
            "utf8": bool(info.flag_bits & 0x800),
            "dir": info.is_dir(),
            "size": info.file_size,
            "method": info.compress_type,
            "sha": digest.hexdigest() if not info.is_dir() else "",
        })
    print(json.dumps({"bad": bad, "count": len(entries), "entries": entries if len(entries) < 1000 else []}))
