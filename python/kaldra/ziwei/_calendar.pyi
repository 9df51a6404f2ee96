"""Calendar rules of the Ziwei engine for the package's calendar code."""

from collections.abc import Callable, Sequence
from datetime import datetime
from typing import Any, SupportsIndex, SupportsInt

import numpy as np
import numpy.typing as npt

_Int = SupportsInt | SupportsIndex

def month_stem(year_stem: _Int, month_branch: _Int) -> int:
    """Five tigers: the stem of the month with building branch `month_branch` in a year of `year_stem`."""

def solar_pillars(month_serial: _Int, chart_day: _Int, clock_day: _Int, clock_hour: _Int) -> tuple[int, int, int, int]:
    """The year, month, day and hour pillar codes (stem * 16 + branch) of a moment: its jie month counted from the tiger month of year 0, the Julian day number its day pillar reads, its clock's Julian day number and hour."""

def solar_pillar_columns(
    month_serial: npt.ArrayLike, chart_day: npt.ArrayLike, clock_day: npt.ArrayLike, clock_hour: npt.ArrayLike
) -> npt.NDArray[np.uint8]:
    """solar_pillars of many moments: an array of one row of four codes per moment."""

def load_years(first_year: _Int, records: bytes) -> None:
    """Loads the calendar years first_year, first_year + 1, ... from calendar_years.bin's records, in place of every year loaded or added before."""

def add_year(year: _Int, months: Sequence[tuple[int, int, int]], jie: Sequence[float]) -> None:
    """Adds a calendar year: its months as (first day, day count, number, negative for a leap month), its 16 jie as Julian dates of Beijing time."""

def moment_facts(
    instant: datetime, clock: datetime, day_turns_at_23: bool, jie_clock: Callable[[float], tuple[int, int]]
) -> tuple[dict[str, Any], int, float, tuple[int, int, int, int, int, int]]:
    """The facts dict the engine reads of an instant (a datetime whose fields are UTC) on a local clock (a datetime whose fields are the clock's), with the instant's split Julian date and the clock's fields to the second; jie_clock(jie) gives the (Julian day number, hour) of a jie's UTC Julian date on the same clock. Raises KeyError(year) for a calendar year neither loaded nor added."""
