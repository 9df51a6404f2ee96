"""Calendar rules of the Ziwei engine for the package's calendar code."""

from typing import SupportsIndex, SupportsInt

_Int = SupportsInt | SupportsIndex

def month_stem(year_stem: _Int, month_branch: _Int) -> int:
    """Five tigers: the stem of the month with building branch `month_branch` in a year of `year_stem`."""
