"""The named options of a chart and of a flow, each with its choices and default.

The engine takes these modes as small integers; callers name them, and `code` turns a
name into the engine's integer (a choice's position in ``choices``).
"""

from __future__ import annotations

from collections.abc import Mapping
from functools import lru_cache
from types import MappingProxyType

from kaldra.ziwei.calendar.facts import LeapMonthRule, RatHour
from kaldra.ziwei.immutable import record
from kaldra.ziwei.vocabulary import CHILDHOOD_STRATEGIES, FLOW_BOUNDARIES

__all__ = [
    "BODY_MASTER_YEAR", "CHART_MODE", "CHART_OPTIONS", "CHILDHOOD", "ENGINE_MODE_OPTIONS", "FLOW_LEAP_MONTH", "FLOW_OPTIONS",
    "FLOW_YEAR", "LEAP_MONTH", "PALACE_STEM_YEAR", "RAT_HOUR", "SMALL_LIMIT_YEAR", "TRANSFORMATION_YEAR",
    "NamedOption", "chart_modes", "engine_modes", "small_limit_year_code",
]


@record
class NamedOption:
    """One option under all its names: the canonical ``name`` is the request's field, the
    HTTP parameter and the field an error names; ``flag`` is the command line's,
    `python_keyword` that of Chart.from_birth or Chart.flow, ``engine`` the engine's."""

    name: str
    flag: str
    choices: tuple[str, ...]  # in the order of the engine's codes
    default: str
    summary: str
    keyword: str = ""  # the Python keyword, when it is not the name
    engine: str = ""  # the engine's keyword, when the engine takes the mode

    @property
    def python_keyword(self) -> str:
        return self.keyword or self.name

    def code(self, value: str) -> int:
        """The engine's code of a choice; anything else is a `ChartError` naming the choices."""
        if value not in self.choices:
            from kaldra.ziwei.error_words import request_error

            raise request_error("bad_choice", self.name, value=value, choices=", ".join(self.choices))
        return self.choices.index(value)


_YEAR_BOUNDARIES = FLOW_BOUNDARIES  # solar: from lichun 立春; lunar: from the lunar new year

LEAP_MONTH = NamedOption(
    "leap_month", "--leap-month",
    (LeapMonthRule.AS_PREVIOUS_MONTH, LeapMonthRule.AS_NEXT_MONTH, LeapMonthRule.SPLIT_AT_16),
    LeapMonthRule.SPLIT_AT_16,
    "which month a birth in a leap month counts as (split_at_16: days 1-15 the month it repeats, "
    "from day 16 the next)", engine="leap_month_strategy")
CHART_MODE = NamedOption(
    "chart_mode", "--chart-mode", ("heaven", "earth", "human"), "heaven",
    "the palace read as the life palace: heaven (天盘) as computed, earth (地盘) the body palace, "
    "human (人盘) the palace of fortune", engine="chart_mode")
PALACE_STEM_YEAR = NamedOption(
    "palace_stem_year", "--palace-stem-year", _YEAR_BOUNDARIES, "lunar",
    "the year whose stem gives the palace stems, and so the bureau and the stars placed by it: "
    "solar from lichun, lunar from the lunar new year", engine="wu_hu_dun_boundary")
TRANSFORMATION_YEAR = NamedOption(
    "transformation_year", "--transformation-year", _YEAR_BOUNDARIES, "lunar",
    "the year whose stem gives the birth-year transformations", engine="sihua_boundary")
BODY_MASTER_YEAR = NamedOption(
    "body_master_year", "--body-master-year", _YEAR_BOUNDARIES, "lunar",
    "the year whose branch gives the body master", engine="body_master_boundary")
SMALL_LIMIT_YEAR = NamedOption(
    "small_limit_year", "--small-limit-year", _YEAR_BOUNDARIES, "lunar",
    "the year whose branch starts the small limits: lunar from the lunar new year (the chart's own "
    "year), solar from lichun", engine="small_limit_year")
RAT_HOUR = NamedOption(
    "rat_hour", "--rat-hour", tuple(RatHour), RatHour.DAY_TURNS_AT_23,
    "when the day turns for the day pillar and the lunar date")

# The flow's options keep their Python keywords (boundary, leap_month) and flags; their
# canonical names say they are the flow's, apart from the birth's leap_month.
FLOW_YEAR = NamedOption(
    "flow_year", "--flow-year", FLOW_BOUNDARIES, "lunar",
    "how flow years, months and days are counted: by the lunar calendar or by the solar terms",
    keyword="boundary", engine="boundary")
FLOW_LEAP_MONTH = NamedOption(
    "flow_leap_month", "--flow-leap-month", tuple(LeapMonthRule), LeapMonthRule.SPLIT_AT_16,
    "which month a flow target in a leap month counts as (own_position: its own place in the year, "
    "later months one place on)", keyword="leap_month")
CHILDHOOD = NamedOption(
    "childhood", "--childhood", CHILDHOOD_STRATEGIES, "traditional",
    "the palaces of the childhood years before the first decade", engine="childhood_strategy")

# The options create_chart takes as codes, in its order.
ENGINE_MODE_OPTIONS = (LEAP_MONTH, CHART_MODE, PALACE_STEM_YEAR, TRANSFORMATION_YEAR, BODY_MASTER_YEAR)
CHART_OPTIONS = (LEAP_MONTH, CHART_MODE, PALACE_STEM_YEAR, TRANSFORMATION_YEAR, BODY_MASTER_YEAR, SMALL_LIMIT_YEAR,
                 RAT_HOUR)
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


def chart_modes(choices: tuple[tuple[str, str], ...]) -> EngineModes:
    """The engine's codes of a request's engine modes, and the named options its chart
    keeps (the engine modes and the small-limit year), from the request's choices of
    `CHART_OPTIONS` as (name, choice) pairs. Charts made alike share the mapping."""
    modes = _modes_by_choices.get(choices)
    if modes is None:
        named = dict(choices)
        codes, engine = engine_modes(*(named[option.name] for option in ENGINE_MODE_OPTIONS))
        kept = MappingProxyType({**engine, SMALL_LIMIT_YEAR.name: named[SMALL_LIMIT_YEAR.name]})
        if len(_modes_by_choices) >= _MODES_KEPT:
            _modes_by_choices.clear()
        modes = _modes_by_choices[choices] = (codes, kept)
    return modes


_modes_by_choices: dict[tuple[tuple[str, str], ...], EngineModes] = {}
_MODES_KEPT = 64


def small_limit_year_code(options: Mapping[str, str]) -> int:
    """The engine's code of the small-limit year among a chart's kept options."""
    return SMALL_LIMIT_YEAR.code(options.get(SMALL_LIMIT_YEAR.name, SMALL_LIMIT_YEAR.default))

