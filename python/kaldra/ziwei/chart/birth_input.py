"""Birth data the way people know it: gender words, a double hour alone, lunar dates.

Each reader turns one piece of outside input into the chart API's own terms, or
raises a `ChartError` whose message says what is accepted.
"""

from __future__ import annotations

import re

from kaldra.ziwei.chart.records import DoubleHour, Sign
from kaldra.ziwei.error_words import request_error
from kaldra.ziwei.immutable import record
from kaldra.ziwei.vocabulary import BRANCH_KEYS, BRANCH_SYMBOLS

__all__ = ["GENDER_WORDS", "LunarDateInput", "double_hour", "double_hour_key", "gender_of", "lunar_date_input"]

GENDER_WORDS = {"male": "male", "m": "male", "男": "male", "female": "female", "f": "female", "女": "female"}

# Minutes from the date's midnight on the chart's clock. The rat hour 子 opens the date: it
# runs from 23:00 the evening before; its early half (早子) is 00:00-01:00 of the date and
# the late rat hour (晚子, 夜子) is 23:00-24:00 of the date itself.
_RAT_SPANS = {"zi": (-60, 60), "early_rat": (0, 60), "late_rat": (23 * 60, 24 * 60)}
_RAT_WORDS = {"早子": "early_rat", "晚子": "late_rat", "夜子": "late_rat",
              "early_rat": "early_rat", "late_rat": "late_rat"}
_HOUR_SUFFIX = "时"
# The branches as every profile's engine counts them, for reading a double hour before a profile is loaded.
_BRANCHES = tuple(Sign(index, key, symbol, "") for index, (key, symbol) in enumerate(zip(BRANCH_KEYS, BRANCH_SYMBOLS)))


@record
class LunarDateInput:
    year: int
    month: int
    day: int
    leap: bool


def gender_of(value: object) -> str:
    """"male" or "female" from male/female, 男/女 or m/f (any case)."""
    gender = GENDER_WORDS.get(value.strip().lower()) if isinstance(value, str) else None
    if gender is None:
        raise request_error("bad_gender", "gender", value=value)
    return gender


def double_hour_key(value: object) -> str:
    """The key of a double hour (zi .. hai, early_rat, late_rat) as `double_hour` reads it."""
    key = _double_hour_key(value, _BRANCHES) if isinstance(value, (str, int)) else None
    if key is None:
        raise request_error("bad_hour", "hour", value=value)
    return key


def double_hour(value: str | int, branches: tuple[Sign, ...]) -> DoubleHour:
    """A double hour by its branch (未, 未时, wei), its number 1 (子) .. 12 (亥), or the early
    or late rat hour (早子, 晚子/夜子, early_rat, late_rat)."""
    key = _double_hour_key(value, branches)
    if key is None:
        raise request_error("bad_hour", "hour", value=value)
    if key in _RAT_SPANS:
        start, end = _RAT_SPANS[key]
        return DoubleHour(key, branches[0], start, end)
    index = next(index for index, sign in enumerate(branches) if sign.key == key)
    return DoubleHour(key, branches[index], 120 * index - 60, 120 * index + 60)


def _double_hour_key(value: str | int, branches: tuple[Sign, ...]) -> str | None:
    if isinstance(value, int) and not isinstance(value, bool):
        return branches[value - 1].key if 1 <= value <= len(branches) else None
    if not isinstance(value, str):
        return None
    text = value.strip().lower().replace("-", "_").replace(" ", "_").removesuffix(_HOUR_SUFFIX)
    if text.isdecimal():
        return _double_hour_key(int(text), branches)
    if text in _RAT_WORDS:
        return _RAT_WORDS[text]
    return next((sign.key for sign in branches if text in (sign.zh, sign.key)), None)


# Compiled on first use (re caches it): most commands never read a lunar date.
_LUNAR_DATE = r"(-?\d+)-(闰|r)?(\d{1,2})-(\d{1,2})"


def lunar_date_input(text: str, leap: bool = False) -> LunarDateInput:
    """A lunar date written YEAR-MONTH-DAY; a leap month as YEAR-闰MONTH-DAY (or r) or ``leap``."""
    match = re.fullmatch(_LUNAR_DATE, text.strip(), re.IGNORECASE)
    if match is None:
        raise request_error("bad_lunar", "lunar", value=text)
    year, leap_mark, month, day = match.groups()
    return LunarDateInput(int(year), int(month), int(day), leap or leap_mark is not None)
