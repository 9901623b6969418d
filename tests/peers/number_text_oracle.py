#!/usr/bin/env python3
"""Independent oracle for the number edits' texts, from Python's own format() and int(x, base).

Reads one JSON object per line on stdin and writes one JSON object per line:
  {"op": "format", "value": v, "mode": m, "bits": b, "digits": d, "group": g, "prefix": p, "bytes": y}
      -> {"text": <the text>, "shown": <the value the text stands for, as signed 64-bit>}
  {"op": "parse", "text": t, "prefix": p, "mode": m}
      -> {"empty": bool, "ok": bool, "value": v}
Modes: dec, hex, oct, bin, zdec.
"""
import json
import re
import sys

PREFIX = {"hex": "$", "oct": "%", "bin": "!"}
FORMAT_CODE = {"hex": "X", "oct": "o", "bin": "b"}
BASE = {"hex": 16, "oct": 8, "bin": 2, "dec": 10, "zdec": 10}
BITS_PER_DIGIT = {"hex": 4, "oct": 3, "bin": 1}
BYTE_DIGITS = {"dec": 3, "hex": 2, "oct": 3, "bin": 8, "zdec": 3}
DIGITS_RE = {16: r"[0-9A-Fa-f]+", 8: r"[0-7]*", 2: r"[01]*"}
M64 = (1 << 64) - 1


def signed64(u):
    u &= M64
    return u - (1 << 64) if u >> 63 else u


def group_digits(s, g):
    if g <= 0:
        return s
    pos = len(s) - g
    while pos > 0:
        if s[:pos].strip() in ("-", "+"):
            break
        s = s[:pos] + " " + s[pos:]
        pos -= g
    return s


def auto_digits(mode, bits):
    if mode == "dec":
        return 0
    if mode == "zdec":
        return len(str(2 ** bits))
    # digit count + 0.5, rounded half to even (Python's round does exactly that)
    return round(bits / BITS_PER_DIGIT[mode] + 0.5)


def one(v, mode, bits, digits, group, prefix):
    if mode == "zdec":
        return group_digits(("-" if v < 0 else "") + format(abs(v), "d").zfill(digits), group)
    if mode == "dec":
        return group_digits(format(v, "d").rjust(digits), group)
    u = v & ((1 << bits) - 1)
    text = group_digits(format(u, FORMAT_CODE[mode]).zfill(digits), group)
    return (PREFIX[mode] if prefix else "") + text


def format_number(c):
    v, mode, bits, digits, group, prefix = c["value"], c["mode"], c["bits"], c["digits"], c["group"], c["prefix"]
    if not c["bytes"]:
        d = digits if (mode == "dec" or digits) else auto_digits(mode, bits)
        shown = v if mode in ("dec", "zdec") else signed64(v & ((1 << bits) - 1))
        return one(v, mode, bits, d, group, prefix), shown
    n = (bits - 1) // 8 + 1
    u = v & M64
    parts = [one((u >> (8 * i)) & 0xFF, mode, 8, BYTE_DIGITS[mode], group, prefix) for i in reversed(range(n))]
    return "_".join(parts), signed64(u & ((1 << (8 * n)) - 1))


def parse_part(part, mode):
    part = part.strip()
    if mode in ("dec", "zdec"):
        part = part.replace(" ", "")
        if not re.fullmatch(r"[+-]?[0-9]+", part):
            raise ValueError(part)
        v = int(part, 10)
        if not -(1 << 63) <= v < (1 << 63):
            raise ValueError(part)
        return v
    negative = part.startswith("-")
    if negative:
        part = part[1:]
    if part.startswith(PREFIX[mode]):
        part = part[1:]
    part = part.replace(" ", "")
    base = BASE[mode]
    if not re.fullmatch(DIGITS_RE[base], part):
        raise ValueError(part)
    v = int(part, base) if part else 0
    if v > M64:
        raise ValueError(part)
    return -v if negative else v


def parse_number(c):
    text = c["text"].strip()
    bare = text[1:] if text[:1] in ("+", "-") else text
    mode = c["mode"]
    if c["prefix"] and text:
        mode = {"$": "hex", "%": "oct", "!": "bin"}.get(text[0], "dec")
    if bare == "" or bare == PREFIX.get(mode):
        return {"empty": True, "ok": True, "value": 0}
    acc, ok = 0, True
    rest = text
    while rest:
        part, sep, rest = rest.partition("_")
        try:
            v = parse_part(part, mode)
        except ValueError:
            ok, v = False, 0
        acc = (acc * 256 + v) & M64
    return {"empty": False, "ok": ok, "value": signed64(acc)}


def main():
    out = []
    for line in sys.stdin:
        if not line.strip():
            continue
        c = json.loads(line)
        if c["op"] == "format":
            text, shown = format_number(c)
            out.append(json.dumps({"text": text, "shown": shown}))
        else:
            out.append(json.dumps(parse_number(c)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
