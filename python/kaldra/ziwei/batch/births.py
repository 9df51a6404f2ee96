"""Births as tables hold them: one mapping per birth, values as text or typed.

A birth is a civil date-time (``when``, ISO 8601 text or a datetime; or a date with
``time`` or ``hour``) or a lunar date (``lunar_year``, ``lunar_month``, ``lunar_day``,
``lunar_leap``, with ``time`` or ``hour``), and ``gender``; optionally ``tz`` (an IANA
zone, needed unless the time has an offset), ``longitude`` (degrees east: true solar
time), ``id`` (carried to the output unchanged) and the chart options by name
(`OPTION_COLUMNS`), which override the run's for that birth. Empty text and None count
as absent, as a CSV file's empty cells do.
"""

from __future__ import annotations

from collections.abc import Mapping
from dataclasses import dataclass, fields
from datetime import date, datetime, time
from typing import Any

from kaldra.ziwei.calendar.facts import ChartMoment, chart_moment, civil_date_of_lunar
from kaldra.ziwei.chart.birth_input import double_hour, gender_of
from kaldra.ziwei.chart.chart import birth_time
from kaldra.ziwei.chart.options import (
    BODY_MASTER_YEAR,
    CHART_MODE,
    CHART_OPTIONS,
    ENGINE_MODE_OPTIONS,
    LEAP_MONTH,
    PALACE_STEM_YEAR,
    RAT_HOUR,
    SMALL_LIMIT_YEAR,
    TRANSFORMATION_YEAR,
    engine_modes,
)
from kaldra.ziwei.chart.records import Sign
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.vocabulary import GENDERS

__all__ = ["BIRTH_COLUMNS", "FLAG_WORDS", "LUNAR_COLUMNS", "OPTION_COLUMNS", "BirthArguments", "BirthOptions",
           "RowBirth", "birth_arguments", "birth_id", "check_columns", "flag", "present", "read_birth"]

OPTION_COLUMNS = (*(option.name for option in CHART_OPTIONS), "standard_time")
LUNAR_COLUMNS = ("lunar_year", "lunar_month", "lunar_day", "lunar_leap")
BIRTH_COLUMNS = ("id", "when", *LUNAR_COLUMNS, "time", "hour", "tz", "gender", "longitude", *OPTION_COLUMNS)
# Characters of an unknown column's name that its error quotes: a name may be a whole line.
SHOWN_NAME = 40
# Yes/no cells: the words a spreadsheet or a person writes.
FLAG_WORDS = {"true": True, "yes": True, "1": True, "false": False, "no": False, "0": False}


@dataclass(frozen=True, slots=True)
class BirthOptions:
    """The run's chart options: a birth's own option columns override them."""

    rat_hour: str = str(RAT_HOUR.default)
    leap_month: str = str(LEAP_MONTH.default)
    chart_mode: str = str(CHART_MODE.default)
    palace_stem_year: str = str(PALACE_STEM_YEAR.default)
    transformation_year: str = str(TRANSFORMATION_YEAR.default)
    body_master_year: str = str(BODY_MASTER_YEAR.default)
    small_limit_year: str = str(SMALL_LIMIT_YEAR.default)
    standard_time: bool = False

    def __post_init__(self) -> None:
        for option in CHART_OPTIONS:
            option.code(getattr(self, option.name))  # a ChartError names the choices

    def as_dict(self) -> dict[str, object]:
        return {field.name: getattr(self, field.name) for field in fields(self)}


def check_columns(columns: list[str]) -> None:
    """A table's columns must name birth fields: a misspelt one would be silently unused."""
    unknown = [column for column in columns if column not in BIRTH_COLUMNS]
    if unknown:
        shown = unknown[0] if len(unknown[0]) <= SHOWN_NAME else unknown[0][:SHOWN_NAME] + "…"
        raise ChartError(f"unknown birth column {shown!r}; known columns: {', '.join(BIRTH_COLUMNS)}")
    twice = [column for position, column in enumerate(columns) if column in columns[:position]]
    if twice:
        raise ChartError(f"column {twice[0]!r} is named twice: which of them holds the births' value?")
    if "gender" not in columns:
        raise ChartError("births need a 'gender' column")
    if "when" not in columns and not {"lunar_year", "lunar_month", "lunar_day"} <= set(columns):
        raise ChartError("births need a 'when' column, or 'lunar_year', 'lunar_month' and 'lunar_day'")


def birth_id(birth: Mapping[str, Any]) -> str | None:
    """The birth's own id as text, None when it has none."""
    value = present(birth, "id")
    return None if value is None else str(value)


@dataclass(frozen=True, slots=True)
class BirthArguments:
    """One birth as `Chart.from_birth` takes it."""

    when: datetime | date
    gender: str
    options: dict[str, Any]  # tz, longitude, hour and the chart options, by keyword


@dataclass(frozen=True, slots=True)
class RowBirth:
    """One birth read on its own: its calendar facts, gender and engine modes."""

    moment: ChartMoment
    gender: int
    modes: tuple[int, ...]  # codes of ENGINE_MODE_OPTIONS, in order


def birth_arguments(birth: Mapping[str, Any], defaults: BirthOptions) -> BirthArguments:
    """The fields of one birth; a `ChartError` says what is wrong with it."""
    gender = gender_of(present(birth, "gender") or "")
    options = defaults.as_dict()
    for name in OPTION_COLUMNS:
        value = present(birth, name)
        if value is not None:
            options[name] = value
    for option in CHART_OPTIONS:
        option.code(str(options[option.name]))
    options["standard_time"] = flag("standard_time", options["standard_time"])
    options.update(tz=present(birth, "tz"), longitude=_longitude(present(birth, "longitude")),
                   hour=present(birth, "hour"))
    return BirthArguments(_birth_day_or_time(birth), gender, options)


def read_birth(birth: Mapping[str, Any], defaults: BirthOptions, branches: tuple[Sign, ...]) -> RowBirth:
    """The facts of one birth, as `Chart.from_birth` reads them; a `ChartError` says what
    is wrong with it."""
    arguments = birth_arguments(birth, defaults)
    options = arguments.options
    tz, longitude, standard_time = options["tz"], options["longitude"], options["standard_time"]
    hour = None if options["hour"] is None else double_hour(options["hour"], branches)
    when = birth_time(arguments.when, hour, tz, longitude, standard_time)
    if when.utcoffset() is None and tz is None:
        raise ChartError(f"{when.isoformat()} has no UTC offset and the birth has no tz")
    moment = chart_moment(when, tz=tz, longitude=longitude, rat_hour=options["rat_hour"], standard_time=standard_time)
    modes, _ = engine_modes(*(str(options[option.name]) for option in ENGINE_MODE_OPTIONS))
    return RowBirth(moment, GENDERS.index(arguments.gender), modes)


def present(birth: Mapping[str, Any], key: str) -> Any:
    value = birth.get(key)
    # pandas marks a missing cell with NaN, which is the one value unequal to itself.
    return None if value is None or value == "" or value != value else value


def flag(what: str, value: object) -> bool:
    if isinstance(value, bool):
        return value
    word = FLAG_WORDS.get(value.strip().lower()) if isinstance(value, str) else None
    if word is None:
        raise ChartError(f"{what} must be true or false (also yes/no, 1/0); got {value!r}")
    return word


def _birth_day_or_time(birth: Mapping[str, Any]) -> datetime | date:
    """The civil date-time, or the date (civil or lunar) with its time of day if given."""
    when = present(birth, "when")
    lunar = [present(birth, column) for column in LUNAR_COLUMNS[:3]]
    clock = _clock(present(birth, "time"))
    if when is not None and any(value is not None for value in lunar):
        raise ChartError("give the birth either as when or as a lunar date, not both")
    if when is None and any(value is None for value in lunar):
        raise ChartError("the birth has no when and no whole lunar date (lunar_year, lunar_month, lunar_day)")
    if when is None:
        year, month, day = (_whole(f"lunar_{part}", value) for part, value in zip(("year", "month", "day"), lunar))
        leap = present(birth, "lunar_leap")
        day_of_birth: datetime | date = civil_date_of_lunar(
            year, month, day, leap=False if leap is None else flag("lunar_leap", leap))
    else:
        day_of_birth = _moment(when)
    if clock is None:
        return day_of_birth
    if isinstance(day_of_birth, datetime):
        raise ChartError("a time goes with a date alone; when already has its time")
    return datetime.combine(day_of_birth, clock)


def _moment(value: Any) -> datetime | date:
    if isinstance(value, (datetime, date)):
        return value
    if isinstance(value, str) and len(value.strip()) == 10:
        try:
            return date.fromisoformat(value.strip())
        except ValueError:
            pass
    try:
        return datetime.fromisoformat(value)
    except (TypeError, ValueError):
        raise ChartError(f"cannot read when {value!r}: expected ISO 8601 such as 1990-05-17T14:30") from None


def _clock(value: Any) -> time | None:
    if value is None or isinstance(value, time):
        return value
    try:
        return time.fromisoformat(value)
    except (TypeError, ValueError):
        raise ChartError(f"cannot read time {value!r}: expected HH:MM such as 14:30 (an offset may follow)") from None


def _whole(what: str, value: Any) -> int:
    text = value.strip() if isinstance(value, str) else None
    if text is not None and text.removeprefix("-").isdecimal():
        return int(text)
    if isinstance(value, (int, float)) and not isinstance(value, bool) and value == int(value):
        return int(value)
    raise ChartError(f"{what} must be a whole number; got {value!r}")


def _longitude(value: Any) -> float | None:
    if value is None:
        return None
    try:
        return float(value)
    except ValueError:
        raise ChartError(f"longitude {value!r} is not a number of degrees east") from None
