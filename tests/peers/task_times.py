#!/usr/bin/env python3
"""When a scheduled task's trigger runs it, computed independently with dateutil's rrule and zoneinfo.

Reads a JSON list of cases on standard input and writes a JSON list with, for each case, the instants (UTC,
"YYYY-MM-DDTHH:MM:SSZ") at which the trigger runs the task within [from, until).

A case: {"zone": "Europe/Berlin", "from": "...Z", "until": "...Z", "trigger": {...}} with the trigger's
"type" (time, daily, weekly, monthly, monthlydow), "start" and optional "end" boundary as the task XML
writes them, "days_interval", "weeks_interval", "days_of_week" (bit 0 Sunday), "days_of_month" (bit 0 day 1),
"last_day", "weeks_of_month" (bit 0 first week), "last_week", "months" (bit 0 January, 0 all), "interval"
and "duration" of a repetition in seconds (0: none, and for the duration: indefinitely).

What a trigger means:
- A boundary without a zone is a wall-clock time of the zone; one with Z or an offset is a time in that
  fixed offset, and so are the trigger's times of day and days.
- A wall-clock time is taken with fold=0: one the clocks skip moves forward by the skip, one that occurs
  twice is its first occurrence.
- The schedule is the rrule from the start; days and weeks count from the start's day, weeks from Sunday.
- A repetition runs every interval of elapsed time from each start of the schedule, for the duration.
- Nothing runs before the start or after the end.
"""
import datetime
import json
import sys
from zoneinfo import ZoneInfo

from dateutil import rrule

UTC = datetime.timezone.utc
WEEKDAYS = [rrule.SU, rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA]


def instant(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=UTC)


def boundary(text, zone):
    """The instant of a boundary, and the zone its times of day are read in."""
    t = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    if t.tzinfo is not None:
        return t.astimezone(UTC), t.tzinfo
    return t.replace(tzinfo=zone, fold=0).astimezone(UTC), zone


def bits(mask, count):
    return [i for i in range(count) if mask & (1 << i)]


def starts(trigger, zone, until):
    """The instants of the trigger's schedule, before its repetition, up to until."""
    start, tz = boundary(trigger["start"], zone)
    wall = datetime.datetime.fromisoformat(trigger["start"].replace("Z", "+00:00")).replace(tzinfo=None)
    kind = trigger["type"]
    months = [m + 1 for m in bits(trigger.get("months", 0), 12)] or None
    if kind == "time":
        rule = [wall]
    elif kind == "daily":
        rule = rrule.rrule(rrule.DAILY, interval=trigger.get("days_interval", 1), dtstart=wall)
    elif kind == "weekly":
        days = [WEEKDAYS[d] for d in bits(trigger["days_of_week"], 7)]
        rule = rrule.rrule(rrule.WEEKLY, interval=trigger.get("weeks_interval", 1), byweekday=days,
                           wkst=rrule.SU, dtstart=wall)
    elif kind == "monthly":
        days = [d + 1 for d in bits(trigger.get("days_of_month", 0), 31)]
        if trigger.get("last_day"):
            days.append(-1)
        rule = rrule.rrule(rrule.MONTHLY, bymonthday=days, bymonth=months, dtstart=wall)
    elif kind == "monthlydow":
        weeks = [w + 1 for w in bits(trigger.get("weeks_of_month", 0), 4)]
        if trigger.get("last_week"):
            weeks.append(-1)
        days = [WEEKDAYS[d](n) for d in bits(trigger["days_of_week"], 7) for n in weeks]
        rule = rrule.rrule(rrule.MONTHLY, byweekday=days, bymonth=months, dtstart=wall)
    else:
        raise ValueError(kind)
    for w in rule:
        t = w.replace(tzinfo=tz, fold=0).astimezone(UTC)
        if t > until:
            break
        if t >= start:
            yield t


def runs(case):
    zone = ZoneInfo(case["zone"])
    first, until = instant(case["from"]), instant(case["until"])
    trigger = case["trigger"]
    end = boundary(trigger["end"], zone)[0] if trigger.get("end") else None
    interval = datetime.timedelta(seconds=trigger.get("interval", 0))
    duration = datetime.timedelta(seconds=trigger.get("duration", 0))
    times = set()
    for s in starts(trigger, zone, until):
        t = s
        while t < until and (end is None or t <= end):
            if t >= first:
                times.add(t)
            if not interval:
                break
            t += interval
            if duration and t - s >= duration:
                break
    return [t.strftime("%Y-%m-%dT%H:%M:%SZ") for t in sorted(times)]


json.dump([runs(c) for c in json.load(sys.stdin)], sys.stdout)
