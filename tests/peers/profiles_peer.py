#!/usr/bin/env python3
"""Reads a mail client's profiles.ini (or installs.ini) as the client's own tools would: configparser with
interpolation and strict checks off.

  profiles_peer.py FILE ENCODING   prints [[section, [[key, value], ...]], ...] as JSON, in file order
"""
import configparser
import json
import sys


def main():
    path, encoding = sys.argv[1], sys.argv[2]
    p = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=",))
    p.optionxform = str
    with open(path, encoding=encoding) as f:
        p.read_file(f)
    out = [[s, [[k, v] for k, v in p.items(s)]] for s in p.sections()]
    sys.stdout.write(json.dumps(out, ensure_ascii=True))


if __name__ == "__main__":
    main()
