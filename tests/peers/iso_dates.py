#!/usr/bin/env python3
"""Task date-times computed independently with datetime and zoneinfo.

Reads lines on standard input and prints one line for each:
  parse ZONE TEXT   -> the local time in ZONE (YYYY-MM-DDTHH:MM:SS) of an ISO text with or without a zone
  format ZONE LOCAL -> LOCAL with the offset valid in ZONE at that date ("Z" for none, else +hh:mm / -hh:mm)
"""
import datetime
import sys
from zoneinfo import ZoneInfo


def offset_text(delta):
    minutes = int(delta.total_seconds()) // 60
    if minutes == 0:
        return "Z"
    sign = "-" if minutes < 0 else "+"
    minutes = abs(minutes)
    return f"{sign}{minutes // 60:02d}:{minutes % 60:02d}"


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        kind, zone, text = parts
        tz = ZoneInfo(zone)
        if kind == "parse":
            t = datetime.datetime.fromisoformat(text)
            if t.tzinfo is not None:
                t = t.astimezone(tz)
            print(t.strftime("%Y-%m-%dT%H:%M:%S"))
        else:
            t = datetime.datetime.fromisoformat(text).replace(tzinfo=tz)
            print(text + offset_text(t.utcoffset()))


main()
