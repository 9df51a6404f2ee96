"""Calendar facts of many births at once, equal to `calendar_facts.chart_moment`'s.

The zone's offsets from `zone_offsets` and the jie instants of `calendar_years` place a
block of births and their jie on their local clocks as numpy arrays; the engine's
`kaldra.ziwei._calendar` counts their facts as it does `chart_moment`'s. A birth the
block cannot read exactly as the one-at-a-time path does (outside the tabulated years,
within reach of a clock change, a zone without arrays) is left out, for the caller to
read with `chart_moment`; tests hold the two paths to the same facts.
"""

from __future__ import annotations

from dataclasses import dataclass
from datetime import UTC, datetime, timedelta
from functools import cache

import numpy as np
import numpy.typing as npt
from kaldra.ziwei._calendar import fact_columns, jie_month_columns

from kaldra.ziwei.calendar.facts import _calendar_year, _from_julian_date
from kaldra.ziwei.calendar.years import FIRST_YEAR, LAST_YEAR, load_native_years
from kaldra.ziwei.calendar.zones import WIDEST_OFFSET, OffsetArrays, ZoneOffsets

__all__ = ["BlockFacts", "block_facts", "civil_from_days", "days_from_civil"]

Ints = npt.NDArray[np.int64]
Flags = npt.NDArray[np.bool_]

_UNIX_EPOCH_JULIAN_DAY = 2440588  # Julian day number of 1970-01-01
_DAY = 86_400
_MICROSECONDS = 1_000_000
# Births whose UTC and local years lie here read only tabulated years (one year of margin
# each side for the next day, the previous jie and the lunar year around a date).
_FIRST_READ_YEAR = FIRST_YEAR + 1
_LAST_READ_YEAR = LAST_YEAR - 1


@dataclass(frozen=True, slots=True)
class BlockFacts:
    """The facts of the births the block read (``taken``), as the engine's columns; rows
    not taken hold zeros."""

    taken: Flags
    columns: dict[str, npt.NDArray[np.generic]]  # natal_columns' fact columns, plus lunar_month_sequence


def block_facts(walls: Ints, offsets: Ints, has_offset: Flags, zones: list[ZoneOffsets | None],
                zone_index: Ints, day_turns_at_23: Flags, standard_time: Flags) -> BlockFacts:
    """Facts of births given as wall times (Unix seconds of the written date-time, as if
    at UTC) with their written UTC offset (``has_offset``) or none, and the zone whose clock
    the chart reads (``zones[zone_index]``; -1: the written offset's own clock)."""
    rows = len(walls)
    taken = (zone_index >= 0) | has_offset
    instants = walls - offsets
    utc_offset = np.where(has_offset, offsets, 0)
    dst = np.zeros(rows, np.int64)
    jie_offset = np.zeros(rows, np.int64)
    jie_dst = np.zeros(rows, np.int64)
    tables = _tables()
    arrays_of: dict[int, OffsetArrays] = {}
    for index in np.unique(zone_index[zone_index >= 0]).tolist():
        rows_of_zone = np.flatnonzero(zone_index == index)
        zone = zones[index]
        # The zone's offsets up to the latest instant of a birth the tables hold.
        latest = min(int(np.max(walls[rows_of_zone] - np.where(has_offset[rows_of_zone], offsets[rows_of_zone], 0)))
                     + WIDEST_OFFSET, tables.last_instant + WIDEST_OFFSET)
        arrays = None if zone is None else zone.covering(latest)
        if arrays is None:
            taken[rows_of_zone] = False
            continue
        arrays_of[index] = arrays
        naive = rows_of_zone[~has_offset[rows_of_zone]]
        wall_offset, single = arrays.wall_offsets(walls[naive])
        instants[naive] = walls[naive] - wall_offset
        taken[naive[~single]] = False
        inside = (instants[rows_of_zone] >= tables.first_instant) & (instants[rows_of_zone] < tables.last_instant)
        taken[rows_of_zone[~inside]] = False
        read = rows_of_zone[inside]
        segment = arrays.segments(instants[read])
        utc_offset[read], dst[read] = arrays.offsets[segment], arrays.dst[segment]
    taken &= (instants >= tables.first_instant) & (instants < tables.last_instant)
    instants = np.where(taken, instants, tables.first_instant)

    # The instant as a split Julian date, and its jie month.
    unix_days, seconds_of_day = np.divmod(instants, _DAY)
    days_after_noon, rest = np.divmod(seconds_of_day * _MICROSECONDS - _DAY * _MICROSECONDS // 2,
                                      _DAY * _MICROSECONDS)
    instant_day = unix_days + _UNIX_EPOCH_JULIAN_DAY + days_after_noon
    instant_fraction = rest / (_DAY * _MICROSECONDS)
    utc_year = civil_from_days(unix_days)[0]
    load_native_years()
    month_serial, jie_index = jie_month_columns(instant_day, instant_fraction, utc_year)  # counted by the engine
    jie_instants = tables.jie_seconds[utc_year - FIRST_YEAR, jie_index]

    # Local clocks of the birth and of its jie, on the same clock.
    standard = standard_time.astype(np.int64)
    clock = instants + utc_offset - standard * dst
    for index in np.unique(zone_index[taken & (zone_index >= 0)]).tolist():
        arrays = arrays_of[index]
        rows_of_zone = np.flatnonzero(taken & (zone_index == index))
        segment = arrays.segments(jie_instants[rows_of_zone])
        jie_offset[rows_of_zone], jie_dst[rows_of_zone] = arrays.offsets[segment], arrays.dst[segment]
    fixed = zone_index < 0
    jie_offset[fixed] = utc_offset[fixed]
    jie_clock = jie_instants + jie_offset - standard * jie_dst

    clock_days, clock_seconds = np.divmod(clock, _DAY)
    hour, minute_seconds = np.divmod(clock_seconds, 3600)
    year, month, day = civil_from_days(clock_days)
    taken &= (year >= _FIRST_READ_YEAR) & (year <= _LAST_READ_YEAR)
    taken &= (utc_year >= _FIRST_READ_YEAR) & (utc_year <= _LAST_READ_YEAR)
    jie_days, jie_seconds = np.divmod(jie_clock, _DAY)
    found, columns = fact_columns(month_serial, clock_days + _UNIX_EPOCH_JULIAN_DAY, hour,
                                  jie_days + _UNIX_EPOCH_JULIAN_DAY, jie_seconds // 3600, day_turns_at_23)
    taken &= found

    minute, second = np.divmod(minute_seconds, 60)
    columns |= {
        "instant_day": instant_day,
        "instant_fraction": instant_fraction,
        "virtual_time": np.stack([year, month, day, hour, minute, second], axis=1).astype(np.int32),
    }
    return BlockFacts(taken, columns)


def days_from_civil(year: Ints, month: Ints, day: Ints) -> Ints:
    """Days since 1970-01-01 of proleptic Gregorian dates (H. Hinnant's algorithm)."""
    shifted_year = year - (month <= 2)
    era = shifted_year // 400
    year_of_era = shifted_year - era * 400
    day_of_year = (153 * (month + np.where(month > 2, -3, 9)) + 2) // 5 + day - 1
    day_of_era = year_of_era * 365 + year_of_era // 4 - year_of_era // 100 + day_of_year
    return era * 146097 + day_of_era - 719468


def civil_from_days(days: Ints) -> tuple[Ints, Ints, Ints]:
    """Proleptic Gregorian (year, month, day) of days since 1970-01-01 (H. Hinnant's algorithm)."""
    shifted = days + 719468
    era = shifted // 146097
    day_of_era = shifted - era * 146097
    year_of_era = (day_of_era - day_of_era // 1460 + day_of_era // 36524 - day_of_era // 146096) // 365
    day_of_year = day_of_era - (365 * year_of_era + year_of_era // 4 - year_of_era // 100)
    month_index = (5 * day_of_year + 2) // 153
    day = day_of_year - (153 * month_index + 2) // 5 + 1
    month = np.where(month_index < 10, month_index + 3, month_index - 9)
    year = year_of_era + era * 400 + (month <= 2)
    return year, month, day


@dataclass(frozen=True, slots=True)
class _Tables:
    first_instant: int  # Unix seconds: the span of births the block reads
    last_instant: int
    jie_seconds: Ints  # (year - FIRST_YEAR, 16): the jie instants in whole Unix seconds, as chart_moment reads them


@cache
def _tables() -> _Tables:
    epoch = datetime(1970, 1, 1, tzinfo=UTC)
    jie_seconds = np.array([[(_from_julian_date(instant) - epoch) // timedelta(seconds=1)
                             for instant in _calendar_year(year).jie_instants]
                            for year in range(FIRST_YEAR, LAST_YEAR + 1)], np.int64)
    return _Tables(
        first_instant=int(datetime(_FIRST_READ_YEAR, 1, 1, tzinfo=UTC).timestamp()),
        last_instant=int(datetime(_LAST_READ_YEAR + 1, 1, 1, tzinfo=UTC).timestamp()),
        jie_seconds=jie_seconds,
    )
