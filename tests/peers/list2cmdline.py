#!/usr/bin/env python3
# Reads a JSON list of argument lists on standard input and writes, as a JSON list, the command line that
# python's subprocess module makes of each on Windows (subprocess.list2cmdline).
import json
import subprocess
import sys

lists = json.loads(sys.stdin.buffer.read().decode("utf-8"))
sys.stdout.buffer.write(json.dumps([subprocess.list2cmdline(a) for a in lists], ensure_ascii=False).encode("utf-8"))
