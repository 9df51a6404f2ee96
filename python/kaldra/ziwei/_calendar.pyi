"""Calendar rules of the Ziwei engine for the package's calendar code."""

from collections.abc import Callable, Sequence
from datetime import datetime
from typing import Any, SupportsIndex, SupportsInt

import numpy as np
import numpy.typing as npt

_Int = SupportsInt | SupportsIndex

def month_stem(year_stem: _Int, month_branch: _Int) -> int:
    """Five tigers: the stem of the month with building branch `month_branch` in a year of `year_stem`."""

def load_years(first_year: _Int, records: bytes) -> None:
    """Loads the calendar years first_year, first_year + 1, ... from calendar_years.bin's records, in place of every year loaded or added before."""

def add_year(year: _Int, months: Sequence[tuple[int, int, int]], jie: Sequence[float]) -> None:
    """Adds a calendar year: its months as (first day, day count, number, negative for a leap month), its 16 jie as Julian dates of Beijing time."""

def moment_facts(
    instant: datetime, clock: datetime, day_turns_at_23: bool, jie_clock: Callable[[float], tuple[int, int]]
) -> tuple[dict[str, Any], int, float, tuple[int, int, int, int, int, int]]:
    """The facts dict the engine reads of an instant (a datetime whose fields are UTC) on a local clock (a datetime whose fields are the clock's), with the instant's split Julian date and the clock's fields to the second; jie_clock(jie) gives the (Julian day number, hour) of a jie's UTC Julian date on the same clock. Raises KeyError(year) for a calendar year neither loaded nor added."""

def facts_change(instant: datetime, clock_offset: _Int, span: _Int, differs: Callable[[int], bool]) -> int:
    """Where the calendar facts change between an instant (a datetime whose fields are UTC) and the moment `span` microseconds from it (negative: before it), whose facts differ: the first second, counted in whole seconds from the instant, of the later of the two periods, as microseconds from the instant. differs(k) tells whether the facts k whole seconds toward the moment differ; `clock_offset` (microseconds ahead of UTC) is the chart's clock's at the instant. Raises KeyError(year) for a calendar year neither loaded nor added."""

def facts_changes_on_even_clock(
    instant: datetime, clock_offset: _Int, day_turns_at_23: bool, earlier_span: _Int, later_span: _Int
) -> tuple[int | None, int | None]:
    """As facts_change toward the moments `earlier_span` (at most 0) and `later_span` (at least 0) microseconds from the instant, on a chart's clock that runs `clock_offset` microseconds ahead of UTC throughout, the facts counted here: a pair, None on a side whose span is 0 or whose moment has the instant's facts. Raises KeyError(year) for a calendar year neither loaded nor added."""

def jie_month_columns(
    instant_day: npt.ArrayLike, instant_fraction: npt.ArrayLike, utc_year: npt.ArrayLike
) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]:
    """The jie month of many instants (split Julian dates in UTC years utc_year): arrays of the month serial (12 * Y is the tiger month of year Y) and of the index of its jie among the 16 of its UTC year. Raises KeyError(year) for a calendar year neither loaded nor added."""

def fact_columns(
    month_serial: npt.ArrayLike,
    clock_day: npt.ArrayLike,
    clock_hour: npt.ArrayLike,
    jie_day: npt.ArrayLike,
    jie_hour: npt.ArrayLike,
    day_turns_at_23: npt.ArrayLike,
) -> tuple[npt.NDArray[np.bool_], dict[str, npt.NDArray[np.generic]]]:
    """The facts of many moments of known jie month, by their local clock's Julian day number and hour and their jie's on the same clock: (found, a dict of fact columns as natal_columns reads them, with lunar_month_sequence); a row not found holds zeros."""
