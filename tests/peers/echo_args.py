#!/usr/bin/env python3
# Writes the arguments it was started with (after the output file name) as a JSON list into that file, so
# that a test can compare what a child process really received.
import json
import sys

with open(sys.argv[1], "w", encoding="utf-8") as out:
    json.dump(sys.argv[2:], out, ensure_ascii=False)
