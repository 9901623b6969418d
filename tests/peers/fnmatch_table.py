#!/usr/bin/env python3
# Reads lines "mask<TAB>name" (UTF-8) and prints, per line, 1 when fnmatch.fnmatchcase matches the upper-cased
# name against the upper-cased mask, else 0: the independent answer for wildcard masks that ignore case.
import fnmatch
import sys

for line in sys.stdin.buffer.read().decode("utf-8").split("\n"):
    if not line:
        continue
    mask, name = line.split("\t", 1)
    print(1 if fnmatch.fnmatchcase(name.upper(), mask.upper()) else 0)
