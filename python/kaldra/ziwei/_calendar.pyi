"""Calendar rules of the Ziwei engine for the package's calendar code."""

from typing import SupportsIndex, SupportsInt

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
