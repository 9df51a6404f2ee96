#!/usr/bin/env python3
"""Tabulate lunar-python's calendar years for kaldra.ziwei.calendar.years.

Run with the project's interpreter after installing the package (it computes each
year with the installed lunar-python; a few seconds):

    .venv/bin/python tools/generate_calendar_years.py [OUTFILE]

(default OUTFILE: python/kaldra/ziwei/calendar/calendar_years.bin next to this tools/ folder)
"""

import sys
from pathlib import Path

from kaldra.ziwei.calendar.years import FIRST_YEAR, LAST_YEAR, computed_year, encode_table

DEFAULT_OUTFILE = Path(__file__).resolve().parents[1] / "python/kaldra/ziwei/calendar/calendar_years.bin"


def main() -> None:
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_OUTFILE
    records = [computed_year(year) for year in range(FIRST_YEAR, LAST_YEAR + 1)]
    target.write_bytes(encode_table(records))
    print(f"{target}: years {FIRST_YEAR}..{LAST_YEAR}, {target.stat().st_size} bytes")


if __name__ == "__main__":
    main()
