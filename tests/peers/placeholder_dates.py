#!/usr/bin/env python3
"""Expected expansions of the date, time and cyclic placeholders, computed independently.

Reads lines "YYYY-MM-DD HH:MM:SS COUNT" on standard input and prints for each one line of the fields
date|yaw|dow|ldow|dnw|day|week|dom|wom|month|lmonth|year|time|hour|minute|d#7|w#4|m#5|y#150|v#3
using isocalendar, strftime in the C locale and the Monday-first month calendar.
"""
import calendar
import datetime
import sys


def cycle(value, n):
    v = (value - 1) % n + 1
    width = 3 if n >= 100 else 1 if n < 10 else 2
    return f"{v:0{width}d}"


def main():
    cal = calendar.Calendar(firstweekday=0)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        day, clock, count = line.split()
        t = datetime.datetime.strptime(day + " " + clock, "%Y-%m-%d %H:%M:%S")
        d = t.date()
        iso_year, iso_week, iso_day = d.isocalendar()
        rows = cal.monthdayscalendar(d.year, d.month)
        wom = next(i for i, row in enumerate(rows) if d.day in row) + 1
        fields = [
            d.strftime("%Y-%m-%d"),
            f"{iso_year:04d}-{iso_week:02d}",
            d.strftime("%a").replace(".", ""),
            d.strftime("%A").replace(".", ""),
            str(iso_day),
            d.strftime("%j"),
            d.strftime("%V"),
            d.strftime("%d"),
            str(wom),
            d.strftime("%m"),
            d.strftime("%B").replace(".", ""),
            d.strftime("%Y"),
            t.strftime("%H%M%S"),
            t.strftime("%H"),
            t.strftime("%M"),
            cycle(int(d.strftime("%j")), 7),
            cycle(iso_week, 4),
            cycle(d.month, 5),
            cycle(d.year, 150),
            cycle(int(count), 3),
        ]
        print("|".join(fields))


main()
