"""The named options of a chart and of a flow, each with its choices and default.

The engine takes these modes as small integers; callers name them, and `code` turns a
name into the engine's integer (a choice's position in ``choices``).
"""

from __future__ import annotations

from collections.abc import Mapping
from functools import lru_cache
from types import MappingProxyType

from kaldra.ziwei.calendar_facts import LeapMonthRule, RatHour
from kaldra.ziwei.immutable import record
from kaldra.ziwei.vocabulary import CHILDHOOD_STRATEGIES, FLOW_BOUNDARIES, choice

__all__ = [
    "BODY_MASTER_YEAR", "CHART_MODE", "CHART_OPTIONS", "CHILDHOOD", "ENGINE_MODE_OPTIONS", "FLOW_LEAP_MONTH", "FLOW_OPTIONS",
    "FLOW_YEAR", "LEAP_MONTH", "PALACE_STEM_YEAR", "RAT_HOUR", "TRANSFORMATION_YEAR", "NamedOption",
    "engine_modes",
]


@record
class NamedOption:
    name: str  # keyword of Chart.from_birth or Chart.flow
    flag: str  # the command line's
    choices: tuple[str, ...]  # in the order of the engine's codes
    default: str
    summary: str

    def code(self, value: str) -> int:
        """The engine's code of a choice; anything else is a `ChartError` naming the choices."""
        return choice(self.name, value, self.choices)


_YEAR_BOUNDARIES = FLOW_BOUNDARIES  # solar: from lichun 立春; lunar: from the lunar new year

LEAP_MONTH = NamedOption(
    "leap_month", "--leap-month",
    (LeapMonthRule.AS_PREVIOUS_MONTH, LeapMonthRule.AS_NEXT_MONTH, LeapMonthRule.SPLIT_AT_16),
    LeapMonthRule.SPLIT_AT_16,
    "which month a birth in a leap month counts as (split_at_16: days 1-15 the month it repeats, "
    "from day 16 the next)")
CHART_MODE = NamedOption(
    "chart_mode", "--chart-mode", ("heaven", "earth", "human"), "heaven",
    "the palace read as the life palace: heaven (天盘) as computed, earth (地盘) the body palace, "
    "human (人盘) the palace of fortune")
PALACE_STEM_YEAR = NamedOption(
    "palace_stem_year", "--palace-stem-year", _YEAR_BOUNDARIES, "lunar",
    "the year whose stem gives the palace stems, and so the bureau and the stars placed by it: "
    "solar from lichun, lunar from the lunar new year")
TRANSFORMATION_YEAR = NamedOption(
    "transformation_year", "--transformation-year", _YEAR_BOUNDARIES, "lunar",
    "the year whose stem gives the birth-year transformations")
BODY_MASTER_YEAR = NamedOption(
    "body_master_year", "--body-master-year", _YEAR_BOUNDARIES, "lunar",
    "the year whose branch gives the body master")
RAT_HOUR = NamedOption(
    "rat_hour", "--rat-hour", tuple(RatHour), RatHour.DAY_TURNS_AT_23,
    "when the day turns for the day pillar and the lunar date")

FLOW_YEAR = NamedOption(
    "boundary", "--flow-year", FLOW_BOUNDARIES, "lunar",
    "how flow years, months and days are counted: by the lunar calendar or by the solar terms")
FLOW_LEAP_MONTH = NamedOption(
    "leap_month", "--flow-leap-month", tuple(LeapMonthRule), LeapMonthRule.SPLIT_AT_16,
    "which month a flow target in a leap month counts as (own_position: its own place in the year, "
    "later months one place on)")
CHILDHOOD = NamedOption(
    "childhood", "--childhood", CHILDHOOD_STRATEGIES, "traditional",
    "the palaces of the childhood years before the first decade")

# The options create_chart takes as codes, in its order.
ENGINE_MODE_OPTIONS = (LEAP_MONTH, CHART_MODE, PALACE_STEM_YEAR, TRANSFORMATION_YEAR, BODY_MASTER_YEAR)
CHART_OPTIONS = (LEAP_MONTH, CHART_MODE, PALACE_STEM_YEAR, TRANSFORMATION_YEAR, BODY_MASTER_YEAR, RAT_HOUR)
FLOW_OPTIONS = (FLOW_YEAR, FLOW_LEAP_MONTH, CHILDHOOD)


type EngineModes = tuple[tuple[int, ...], Mapping[str, str]]


def engine_modes(*values: str) -> EngineModes:
    """The engine's codes of the `ENGINE_MODE_OPTIONS` choices ``values``, and the choices
    by option name; a wrong choice is a `ChartError`. Charts made alike share the mapping."""
    try:
        return _cached_engine_modes(*values)
    except TypeError:  # an unhashable value: refused by name below
        return _engine_modes(*values)


def _engine_modes(*values: str) -> EngineModes:
    codes = tuple(option.code(value) for option, value in zip(ENGINE_MODE_OPTIONS, values, strict=True))
    named = {option.name: str(option.choices[code]) for option, code in zip(ENGINE_MODE_OPTIONS, codes)}
    return codes, MappingProxyType(named)


_cached_engine_modes = lru_cache(maxsize=64)(_engine_modes)
