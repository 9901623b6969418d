#!/usr/bin/env python3
"""Independent reader and writer of ini files for the tests.

  ini_peer.py dump FILE   prints [[section, [[key, value], ...]], ...] of FILE as JSON, in file order and with
                          the letter case of names (encoding from the byte order mark, UTF-8 without one)
  ini_peer.py write FILE  reads such JSON from standard input and writes FILE in UTF-16LE with byte order mark
                          and CRLF line ends
"""
import configparser
import json
import sys


def parser():
    p = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=(";",), strict=True,
                                     empty_lines_in_values=False)
    p.optionxform = str
    return p


def decode(data):
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        return data.decode("utf-16")
    return data.decode("utf-8-sig")


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "dump":
        with open(path, "rb") as f:
            text = decode(f.read())
        p = parser()
        p.read_string(text)
        out = [[s, [[k, v] for k, v in p.items(s)]] for s in p.sections()]
        sys.stdout.write(json.dumps(out, ensure_ascii=True))
    elif mode == "write":
        data = json.loads(sys.stdin.read())
        p = parser()
        for section, keys in data:
            p.add_section(section)
            for key, value in keys:
                p.set(section, key, value)
        with open(path, "w", encoding="utf-16-le", newline="\r\n") as f:
            f.write("\ufeff")
            p.write(f)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
