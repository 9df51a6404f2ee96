"""The lunar months and jie terms of calendar years, as lunar-python computes them.

lunar-python takes about 13 ms to compute one year; the years `FIRST_YEAR` to
`LAST_YEAR` are tabulated from it in ``calendar_years.bin`` (written by
tools/generate_calendar_years.py), so a chart reads its years in microseconds and
start-up does not import the library. Other years are computed as before.
"""

from __future__ import annotations

import os
import struct
from functools import cache

__all__ = ["FIRST_YEAR", "LAST_YEAR", "YearRecord", "add_computed_year", "calendar_year", "computed_year",
           "encode_table", "load_native_years"]

# Months of a lunar year: (Julian day number of day 1, day count, month number, negative
# for a leap month); then the library's Julian dates (Beijing time) of the 16 jie terms of
# the Gregorian year, from the previous year's daxue to the next year's jingzhe. Only day
# numbers are read: the library's solar dates are Julian-calendar dates before 1582-10-15.
YearRecord = tuple[tuple[tuple[int, int, int], ...], tuple[float, ...]]

FIRST_YEAR = 1800
LAST_YEAR = 2200
TABLE = os.path.join(os.path.dirname(__file__), "calendar_years.bin")
_MAGIC = b"KZCY"
_HEADER = struct.Struct("<4sHhH")  # magic, format version, first year, year count
_VERSION = 1
_MONTHS = 13
_JIE = 16
_RECORD = struct.Struct("<B" + "iBb" * _MONTHS + f"{_JIE}d")


def calendar_year(year: int) -> YearRecord:
    """A year's record: from the table when it holds the year, else from lunar-python."""
    table = _table()
    if table is not None and FIRST_YEAR <= year <= LAST_YEAR:
        return _decode(table, year - FIRST_YEAR)
    return computed_year(year)


@cache
def load_native_years() -> None:
    """Loads the table's years, once, for the engine's calendar counting
    (`kaldra.ziwei._calendar.moment_facts`); `add_computed_year` adds the others."""
    from kaldra.ziwei._calendar import load_years

    table = _table()
    load_years(FIRST_YEAR, b"" if table is None else table.tobytes())


def add_computed_year(year: int) -> None:
    """Adds a year the table lacks, from lunar-python, for the native count that asked for it."""
    from kaldra.ziwei._calendar import add_year

    months, jie = computed_year(year)
    add_year(year, months, jie)


def computed_year(year: int) -> YearRecord:
    from lunar_python import LunarYear

    # LunarYear(year) rather than LunarYear.fromYear: the latter caches a single year,
    # which thrashes when charts alternate between years.
    library_year = LunarYear(year)
    months = tuple((int(month.getFirstJulianDay()), month.getDayCount(), month.getMonth())
                   for month in library_year.getMonthsInYear())
    # The library's solar-term list alternates jie and qi, starting with daxue.
    return months, tuple(library_year.getJieQiJulianDays()[::2])


def encode_table(records: list[YearRecord]) -> bytes:
    """The table file of the years FIRST_YEAR, FIRST_YEAR + 1, ... in that order."""
    parts = [_HEADER.pack(_MAGIC, _VERSION, FIRST_YEAR, len(records))]
    for months, jie in records:
        cells = [cell for month in months for cell in month] + [0, 0, 0] * (_MONTHS - len(months))
        parts.append(_RECORD.pack(len(months), *cells, *jie))
    return b"".join(parts)


@cache
def _table() -> memoryview | None:
    """The table's records; None when the file is missing or not of this form and range, so
    that every year is computed."""
    try:
        with open(TABLE, "rb") as file:
            data = file.read()
    except OSError:
        return None
    if len(data) < _HEADER.size:
        return None
    magic, version, first, count = _HEADER.unpack_from(data)
    expected = (_MAGIC, _VERSION, FIRST_YEAR, LAST_YEAR - FIRST_YEAR + 1)
    if (magic, version, first, count) != expected or len(data) != _HEADER.size + count * _RECORD.size:
        return None
    return memoryview(data)[_HEADER.size:]


def _decode(table: memoryview, index: int) -> YearRecord:
    values = _RECORD.unpack_from(table, index * _RECORD.size)
    count = values[0]
    months = tuple((values[1 + 3 * month], values[2 + 3 * month], values[3 + 3 * month]) for month in range(count))
    return months, values[1 + 3 * _MONTHS:]
