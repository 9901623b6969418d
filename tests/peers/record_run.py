#!/usr/bin/env python3
# Records how it was started: its arguments, its current folder and the mark of a scheduled run, as JSON,
# into the file named like the script itself with ".json" added, so that a test can compare what a scheduled
# task really ran.
import json
import os
import sys

with open(os.path.abspath(sys.argv[0]) + ".json", "w", encoding="utf-8", errors="surrogateescape") as out:
    json.dump({"argv": sys.argv[1:], "cwd": os.getcwd(),
               "scheduled": os.environ.get("SORVANE_BACKUP_SCHEDULED_RUN")}, out, ensure_ascii=False)
