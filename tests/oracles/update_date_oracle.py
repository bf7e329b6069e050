#!/usr/bin/python3
"""Independent golden values for the release date text of an update.

Written from the description of the text, not from the program's output: the
release date in the offset it was given with, as the date (four, two and two
digits joined by hyphens), one space, the time (the hour without a leading
zero, minutes and seconds with two digits, then a point and the fraction of
the second without trailing zeros but with at least one digit), one space,
and the offset (a sign, then hours, minutes and seconds with two digits
each, joined by colons). Inputs are RFC 3339 times with an offset, as a
release manifest gives them; a text that is none gives null.

  update_date_oracle.py --write DIR   writes DIR/update_dates.json
  update_date_oracle.py --check DIR   fails when the committed file differs
"""
import json
import re
import sys
from datetime import datetime
from pathlib import Path

RFC3339 = re.compile(
    r"^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?([Zz]|[+-]\d{2}:\d{2})$"
)

INPUTS = [
    "2026-03-04T05:06:07.25+09:00",
    "2026-01-02T03:04:05Z",
    "2026-01-02T13:04:05.000000000Z",
    "2025-12-31T23:59:59.999999999-05:30",
    "2024-02-29T00:00:00.1+00:00",
    "2026-07-01t10:20:30.120z",
    "2026-07-01 10:20:30-00:00",
    "0001-01-01T00:00:00Z",
    "2026-02-29T00:00:00Z",
    "2026-13-01T00:00:00Z",
    "2026-01-01T24:00:00Z",
    "2026-01-01T00:00:00",
    "2026-01-01T00:00:00.Z",
    "2026-01-01T00:00:00.1234567891Z",
    "2026-01-01T00:00:00+0900",
    "26-01-01T00:00:00Z",
]


def text_for(value):
    match = RFC3339.match(value)
    if not match:
        return None
    year, month, day, hour, minute, second = (int(match.group(i)) for i in range(1, 7))
    try:
        datetime(year, month, day)
    except ValueError:
        return None
    if hour > 23 or minute > 59 or second > 60:
        return None
    fraction = (match.group(7) or "0").rstrip("0") or "0"
    zone = match.group(8)
    if zone in ("Z", "z"):
        sign, zone_hours, zone_minutes = "+", 0, 0
    else:
        sign, zone_hours, zone_minutes = zone[0], int(zone[1:3]), int(zone[4:6])
        if zone_hours > 23 or zone_minutes > 59:
            return None
        if zone_hours == 0 and zone_minutes == 0:
            sign = "+"
    return (
        f"{year:04d}-{month:02d}-{day:02d} {hour}:{minute:02d}:{second:02d}.{fraction} "
        f"{sign}{zone_hours:02d}:{zone_minutes:02d}:00"
    )


def golden():
    return [{"input": value, "text": text_for(value)} for value in INPUTS]


def main(argv):
    if len(argv) != 3 or argv[1] not in ("--write", "--check"):
        print(__doc__)
        return 2
    target = Path(argv[2]) / "update_dates.json"
    text = json.dumps(golden(), ensure_ascii=False, indent=1) + "\n"
    if argv[1] == "--write":
        target.write_text(text, encoding="utf-8")
        return 0
    if target.read_text(encoding="utf-8") != text:
        print(f"{target} differs from the independently computed values")
        return 1
    print("update date oracle: committed values match")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
