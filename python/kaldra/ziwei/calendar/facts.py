"""Calendar facts of a chart moment: from a civil date-time to what the Ziwei engine reads.

The Chinese calendar (lunar months, leap months) and the instants of the solar terms come
from lunar-python, tabulated (`calendar.years`). This module reads a moment on its local
clock under the local-time conventions (docs/calendar-conventions.md explains each choice);
the engine's `kaldra.ziwei._calendar.moment_facts` counts the facts from there: the jie
month, the chart day, the lunar date, the days since the jie and the four pillars.

Pillars are coded ``stem * 16 + branch`` (stems 0..9 from jia, branches 0..11 from zi).
"""

from __future__ import annotations

import math
from bisect import bisect_left
from datetime import UTC, date, datetime, timedelta, tzinfo
from enum import StrEnum
from functools import cache, lru_cache

from kaldra.ziwei._calendar import facts_change, facts_changes_on_even_clock, moment_facts

from kaldra.ziwei.calendar.clock import zone_label, zone_named
from kaldra.ziwei.calendar.years import add_computed_year, calendar_year, load_native_years
from kaldra.ziwei.error_words import request_error
from kaldra.ziwei.errors import ChartError, DateRangeError
from kaldra.ziwei.immutable import record

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from collections.abc import Callable
    from typing import Any
    from kaldra._native import CalendarDateTime, SplitJulianDate

__all__ = [
    "EARLIEST_INSTANT",
    "LATEST_INSTANT",
    "ChartMoment",
    "LeapMonthRule",
    "RatHour",
    "change_near",
    "changes_on_even_clock",
    "chart_moment",
    "civil_date_of_lunar",
    "equation_of_time",
    "first_moment_on_clock",
    "flow_month_keys",
    "jie_within",
    "moment_on_clock",
]


class RatHour(StrEnum):
    """When the day turns for the day pillar, the lunar date and the jie day count."""

    # 23:00-24:00 is the first (rat) hour of the next day: the traditional reckoning.
    DAY_TURNS_AT_23 = "day_turns_at_23"
    # The civil day: 23:00-24:00 is a late rat hour that stays on its own date.
    DAY_TURNS_AT_MIDNIGHT = "day_turns_at_midnight"


class LeapMonthRule(StrEnum):
    """Which month a date in a leap month counts as."""

    # Days 1-15 as the month it repeats, from day 16 as the next month.
    SPLIT_AT_16 = "split_at_16"
    AS_PREVIOUS_MONTH = "as_previous_month"
    AS_NEXT_MONTH = "as_next_month"
    # Flows only: the month's place in its year, a leap month taking a place of its own, so
    # every month after it stands one place later.
    OWN_POSITION = "own_position"


# lunar-python computes any year that Python's datetime holds (1..9999) and beyond. One
# year of margin on each side keeps the local clocks, the next day and the previous jie of
# every accepted instant inside datetime's range.
EARLIEST_INSTANT = datetime(2, 1, 1, tzinfo=UTC)
LATEST_INSTANT = datetime(9999, 1, 1, tzinfo=UTC)  # exclusive

_JULIAN_DAY_NUMBER_OF_ORDINAL_ZERO = 1721425  # date(2000, 1, 1): ordinal 730120, JDN 2451545
_ONE_SECOND = timedelta(seconds=1)
_J2000 = datetime(2000, 1, 1, 12, tzinfo=UTC)  # JD 2451545.0
_DAY = timedelta(days=1)
# lunar-python states solar-term instants as Julian dates of Beijing civil time (UTC+8).
_BEIJING_OFFSET_DAYS = 8 / 24


@record
class ChartMoment:
    """Everything the engine needs about one moment, plus the rat-hour convention used.

    ``facts`` is a fresh dict per moment, ready to pass to the engine as it is.
    """

    facts: dict[str, Any]
    instant_day: int
    instant_fraction: float
    virtual_time: tuple[int, int, int, int, int, int]
    rat_hour: RatHour

    @property
    def chart_date(self) -> date:
        """The civil date whose day pillar and lunar date were read: the next one for a
        late rat hour when the day turns at 23:00."""
        clock = datetime(*self.virtual_time)
        return clock.date() + timedelta(days=_turns_early(clock, self.rat_hour))

    def native_times(self) -> tuple[SplitJulianDate, CalendarDateTime]:
        """The instant and the virtual time as ``(SplitJulianDate, CalendarDateTime)``."""
        split_date, date_time = _native_time_types()
        return split_date(self.instant_day, self.instant_fraction), date_time(*self.virtual_time)


@cache
def _native_time_types() -> tuple[type[SplitJulianDate], type[CalendarDateTime]]:
    from kaldra._native import CalendarDateTime, SplitJulianDate  # on first use: start-up time

    return SplitJulianDate, CalendarDateTime


def chart_moment(
    when: datetime,
    *,
    tz: str | tzinfo | None = None,
    longitude: float | None = None,
    rat_hour: RatHour | str = RatHour.DAY_TURNS_AT_23,
    standard_time: bool = False,
) -> ChartMoment:
    """Calendar facts for ``when``.

    ``when`` is aware, or naive with ``tz`` (an IANA zone name; a naive time that a clock
    change makes ambiguous takes ``when.fold``); an aware ``when`` with ``tz`` is charted
    on that zone's clock. ``longitude`` (degrees east) switches the local clock to true
    solar time, which leaves the zone only the job of placing a naive ``when``.
    ``standard_time`` drops daylight saving from the zone's clock.
    """
    instant, zone = _resolve_instant(when, tz)
    frame = _local_frame(zone, longitude, standard_time, rat_hour)
    facts, instant_day, instant_fraction, virtual_time = _counted(
        moment_facts, instant, frame.local(instant), frame.rat_hour is RatHour.DAY_TURNS_AT_23, frame.__getitem__)
    return ChartMoment(facts, instant_day, instant_fraction, virtual_time, frame.rat_hour)


def change_near(instant: datetime, clock_offset: timedelta, toward: timedelta,
                differs: Callable[[int], bool]) -> timedelta:
    """Where the calendar facts change between the aware ``instant`` and the moment
    ``toward`` from it (negative: before it), whose facts differ: the first second of the
    later of the two periods, counted in whole seconds from the instant, as its distance
    from the instant. ``differs(k)`` tells whether the facts ``k`` whole seconds toward the
    moment differ; ``clock_offset``, the chart's clock's at the instant, places the odd
    hours and midnights near which the change is looked for first.
    """
    change = _counted(facts_change, instant.astimezone(UTC), clock_offset // _MICROSECOND,
                      toward // _MICROSECOND, differs)
    return timedelta(microseconds=change)


def changes_on_even_clock(instant: datetime, clock_offset: timedelta, rat_hour: RatHour,
                          earlier: timedelta, later: timedelta) -> tuple[timedelta | None, timedelta | None]:
    """As `change_near` toward the moments ``earlier`` (not after the instant) and ``later``
    (not before it) from the aware ``instant``, on a chart's clock that runs
    ``clock_offset`` ahead of UTC throughout, its facts counted by the engine: None on a
    side that is no side (a zero span) or whose moment has the instant's facts."""
    earlier_change, later_change = _counted(
        facts_changes_on_even_clock, instant.astimezone(UTC), clock_offset // _MICROSECOND,
        rat_hour is RatHour.DAY_TURNS_AT_23, earlier // _MICROSECOND, later // _MICROSECOND)
    return (None if earlier_change is None else timedelta(microseconds=earlier_change),
            None if later_change is None else timedelta(microseconds=later_change))


_MICROSECOND = timedelta(microseconds=1)


def _counted[**P, R](count: Callable[P, R], *args: P.args, **kwargs: P.kwargs) -> R:
    """A count of the engine's over the calendar years; a year outside the table is added
    from lunar-python when the count asks for it."""
    load_native_years()
    added: set[int] = set()
    while True:
        try:
            return count(*args, **kwargs)
        except KeyError as missing:
            year = missing.args[0]
            if year in added:  # asked for again once added: a fault, not a loop
                raise
            add_computed_year(year)
            added.add(year)


def civil_date_of_lunar(year: int, month: int, day: int, *, leap: bool = False) -> date:
    """The civil (proleptic Gregorian) date of a lunar date, by lunar-python's calendar.

    The month's first day is read as a Julian day number: lunar-python's own solar dates
    are Julian-calendar dates before 1582-10-15. A month the year lacks (as a leap month or
    at all), a day past the month's end, or a year outside the calendar's range is refused
    with a `ChartError`.
    """
    first, last = EARLIEST_INSTANT.year, LATEST_INSTANT.year - 1
    if not first <= year <= last:
        raise DateRangeError(f"lunar year {year} is outside the supported range {first} to {last}")
    months = _calendar_year(year).lunar_months
    leap_month = next((candidate.number for candidate in months if candidate.is_leap), 0)
    if leap and leap_month != month:
        raise request_error("not_the_leap_month" if leap_month else "no_leap_month", None,
                            year=year, month=month, leap=leap_month)
    if not 1 <= month <= 12:
        raise request_error("lunar_month_range", None, month=month)
    chosen = next((candidate for candidate in months if (candidate.number, candidate.is_leap) == (month, leap)), None)
    if chosen is None:  # calendar reforms: year 8 ends without a twelfth month, 237 lacks its third
        raise request_error("no_such_month", None, year=year, month=month)
    if not 1 <= day <= chosen.day_count:
        raise request_error("lunar_leap_day_range" if leap else "lunar_day_range", None,
                            year=year, month=month, count=chosen.day_count, day=day)
    return _civil_date(chosen.first_day + day - 1)


def moment_on_clock(
    clock: datetime,
    *,
    tz: str | tzinfo,
    longitude: float | None = None,
    standard_time: bool = False,
) -> datetime:
    """The moment whose local clock (as `chart_moment` reads it) shows the naive ``clock``.

    On the zone's civil clock that is ``clock`` itself, returned naive for `chart_moment`
    to place and check; on standard or true solar time it is the aware UTC instant.
    """
    zone = _zone(tz)
    if longitude is None and not standard_time:
        return clock
    frame = _LocalFrame(zone, _checked_longitude(longitude), standard_time, RatHour.DAY_TURNS_AT_23)
    if longitude is not None:
        offset = timedelta(hours=longitude / 15)
    else:
        offset = (zone.utcoffset(clock) or timedelta(0)) - (zone.dst(clock) or timedelta(0))
    instant = clock.replace(tzinfo=UTC) - offset
    # The offset drifts with the equation of time or a zone's history: close in on it.
    for _ in range(4):
        error = clock - frame.clock(instant)
        if not error:
            return instant
        instant += error
    raise ChartError(f"no moment shows {clock.isoformat()} on the chosen clock")


def first_moment_on_clock(clock: datetime, *, tz: str | tzinfo, longitude: float | None = None) -> datetime:
    """The first instant (aware, UTC) from which the chart's clock shows ``clock`` or later.

    On the zone's civil clock a time that a clock change skipped gives the instant the
    clocks moved forward, and a time shown twice its first showing; true solar time
    (``longitude``) runs without changes.
    """
    zone = _zone(tz)
    if longitude is not None:
        return moment_on_clock(clock, tz=zone, longitude=longitude)
    earlier = clock.replace(tzinfo=zone, fold=0).utcoffset() or timedelta(0)
    later = clock.replace(tzinfo=zone, fold=1).utcoffset() or timedelta(0)
    if earlier >= later:
        return (clock - earlier).replace(tzinfo=UTC)
    # Skipped: the clocks moved forward after ``clock - later`` and by ``clock - earlier``.
    before, after = clock - later, clock - earlier
    while after - before > _ONE_SECOND:  # zones change on whole seconds: halve in them
        middle = before + timedelta(seconds=(after - before) // _ONE_SECOND // 2)
        if middle.replace(tzinfo=UTC).astimezone(zone).replace(tzinfo=None) < clock:
            before = middle
        else:
            after = middle
    return after.replace(tzinfo=UTC)


def jie_within(moment: ChartMoment, margin: timedelta) -> bool:
    """Whether a jie term falls within ``margin`` of a moment's instant, both ends included."""
    centre, span = moment.instant_day + moment.instant_fraction, margin / _DAY
    return _jie_from(centre - span, centre + span) is not None


def _jie_from(first: float, last: float) -> float | None:
    """The first jie term from the UTC Julian date ``first`` to ``last``, both included."""
    found = []
    for year in {_from_julian_date(first).year, _from_julian_date(last).year}:
        jie = _calendar_year(year).jie_instants
        index = bisect_left(jie, first)
        if index < len(jie) and jie[index] <= last:
            found.append(jie[index])
    return min(found, default=None)


def equation_of_time(instant: datetime) -> timedelta:
    """Apparent minus mean solar time at an aware ``instant``.

    NOAA's form of Spencer's (1971) Fourier series; good to about half a minute.
    """
    utc = instant.astimezone(UTC)
    days_in_year = date(utc.year, 12, 31).timetuple().tm_yday  # the calendar module costs start-up
    hours = utc.hour + utc.minute / 60 + utc.second / 3600
    gamma = 2 * math.pi / days_in_year * (utc.timetuple().tm_yday - 1 + (hours - 12) / 24)
    minutes = 229.18 * (
        0.000075
        + 0.001868 * math.cos(gamma)
        - 0.032077 * math.sin(gamma)
        - 0.014615 * math.cos(2 * gamma)
        - 0.040849 * math.sin(2 * gamma)
    )
    return timedelta(minutes=minutes)


def flow_month_keys(facts: dict[str, Any], rule: LeapMonthRule | str) -> dict[str, object]:
    """The month keys of a lunar flow request for the lunar date in ``facts``.

    The engine puts the month at ``lunar_month_sequence`` places from the year's first
    month and takes its stem from ``lunar_month_building_branch`` by the five tigers, or
    from the sequence when the branch is left out.
    """
    rule = checked_choice("leap-month rule", rule, LeapMonthRule)
    if rule is LeapMonthRule.OWN_POSITION:
        return {"lunar_month_sequence": facts["lunar_month_sequence"]}
    month = facts["lunar_month"]
    if facts["lunar_is_leap"] and (
        rule is LeapMonthRule.AS_NEXT_MONTH
        or (rule is LeapMonthRule.SPLIT_AT_16 and facts["lunar_day"] >= 16)
    ):
        month += 1
    if month == 13:
        # A leap twelfth month counted as the next month: the thirteenth place (the first
        # month's palace again), and by the sequence the stem of the coming first month.
        return {"lunar_month_sequence": 13}
    return {"lunar_month_sequence": month, "lunar_month_building_branch": (month + 1) % 12}


def checked_choice[Choice: StrEnum](what: str, value: object, choices: type[Choice]) -> Choice:
    """``value`` as a member of ``choices``, or a `ChartError` naming every choice."""
    if isinstance(value, choices):
        return value
    try:
        return choices(value)  # type: ignore[arg-type]  # a wrong type is refused like a wrong name
    except ValueError:
        names = ", ".join(choice.value for choice in choices)
        raise ChartError(f"{what} must be one of {names}; got {value!r}") from None


# --- input checks ---------------------------------------------------------------------


def _resolve_instant(when: datetime, tz: str | tzinfo | None) -> tuple[datetime, tzinfo]:
    """The UTC instant of ``when`` and the zone whose clock the chart reads."""
    if not isinstance(when, datetime):
        raise TypeError(f"when must be a datetime, got {type(when).__name__}")
    zone = _zone(tz) if tz is not None else when.tzinfo
    if when.utcoffset() is None:
        if tz is None:
            raise ChartError(
                "naive datetime: pass tz= with an IANA zone name (e.g. 'Asia/Shanghai') "
                "or give the datetime a tzinfo"
            )
        when = when.replace(tzinfo=zone)
    offset = _checked_wall_offset(when)
    try:
        # The offset the check read, rather than astimezone reading it again.
        instant = when.astimezone(UTC) if offset is None else (when - offset).replace(tzinfo=UTC, fold=0)
    except OverflowError:
        instant = None
    if instant is None or not EARLIEST_INSTANT <= instant < LATEST_INSTANT:
        raise DateRangeError(
            f"{when.isoformat()} is outside the supported range "
            f"{EARLIEST_INSTANT.isoformat()} to {LATEST_INSTANT.isoformat()} (exclusive)"
        )
    assert zone is not None  # an aware ``when`` or ``tz`` gave one
    return instant, zone


def _checked_wall_offset(when: datetime) -> timedelta | None:
    """The UTC offset of a zone's wall time; refuses one that a clock change skipped or repeated.

    Read anyway, a skipped time would silently become another hour; a repeated one
    needs its UTC offset (or ``fold=1`` for the second time, PEP 495) to be one instant.
    """
    offset, other = when.utcoffset(), when.replace(fold=1 - when.fold).utcoffset()
    if offset is None or other is None or offset == other:
        return offset
    earlier, later = (other, offset) if when.fold else (offset, other)
    wall = when.replace(tzinfo=None).isoformat()
    zone = zone_label(when.tzinfo)
    if earlier < later:  # only a gap puts the later offset ahead (PEP 495)
        raise ChartError(
            f"{wall} does not exist in {zone}: the clocks moved forward over it "
            f"(UTC{_offset_text(earlier)} to UTC{_offset_text(later)}); check the time or give its UTC offset"
        )
    if when.fold == 0:
        raise ChartError(
            f"{wall} occurs twice in {zone} (the clocks were turned back): give its UTC offset, "
            f"{wall}{_offset_text(earlier)} or {wall}{_offset_text(later)}"
        )
    return offset


def _offset_text(offset: timedelta) -> str:
    minutes = round(offset.total_seconds() / 60)
    sign = "-" if minutes < 0 else "+"
    return f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


def _zone(tz: str | tzinfo) -> tzinfo:
    return tz if isinstance(tz, tzinfo) else zone_named(tz)


def _checked_longitude(longitude: float | None) -> float | None:
    if longitude is not None and not -180 <= longitude <= 180:
        raise ChartError(f"longitude must be in degrees east within -180..180, got {longitude!r}")
    return longitude


def _checked_rat_hour(rat_hour: RatHour | str) -> RatHour:
    return checked_choice("rat_hour", rat_hour, RatHour)


# --- local time ---------------------------------------------------------------------


# Jie clocks a frame keeps: a few centuries of months.
_JIE_CLOCKS_KEPT = 4096


class _LocalFrame(dict[float, tuple[int, int]]):
    """The clock a chart is read on, applied alike to the birth and to solar-term instants.

    As a dict it holds the local clocks of the jie it has read, by their UTC Julian date:
    births of one month share their jie, whose clock the count reads through ``frame[jie]``
    (a lookup in C).
    """

    __slots__ = ("zone", "longitude", "standard_time", "rat_hour")

    def __init__(self, zone: tzinfo, longitude: float | None, standard_time: bool, rat_hour: RatHour):
        super().__init__()
        self.zone, self.longitude, self.standard_time, self.rat_hour = zone, longitude, standard_time, rat_hour

    def __missing__(self, jie: float) -> tuple[int, int]:
        """The Julian day number and hour of a jie's local clock."""
        if len(self) >= _JIE_CLOCKS_KEPT:
            self.clear()
        clock = self.clock(_from_julian_date(jie))
        jie_clock = self[jie] = (_julian_day_number(clock.date()), clock.hour)
        return jie_clock

    def local(self, instant: datetime) -> datetime:
        """The local time of an aware UTC instant in its fields (its tzinfo and microseconds aside)."""
        if self.longitude is not None:
            return instant + timedelta(hours=self.longitude / 15) + equation_of_time(instant)
        local = instant.astimezone(self.zone)
        if self.standard_time:
            local -= local.dst() or timedelta(0)
        return local

    def clock(self, instant: datetime) -> datetime:
        """Naive local time of an aware UTC instant, whole seconds."""
        return self.local(instant).replace(tzinfo=None, microsecond=0)


def _local_frame(zone: tzinfo, longitude: float | None, standard_time: bool, rat_hour: RatHour | str) -> _LocalFrame:
    """The frame of a chart's clock, its longitude and rat-hour convention checked."""
    try:
        return _cached_frame(zone, longitude, standard_time, rat_hour)
    except TypeError:  # a tzinfo of the caller's own that cannot be hashed
        return _new_frame(zone, longitude, standard_time, rat_hour)


def _new_frame(zone: tzinfo, longitude: float | None, standard_time: bool, rat_hour: RatHour | str) -> _LocalFrame:
    return _LocalFrame(zone, _checked_longitude(longitude), standard_time, _checked_rat_hour(rat_hour))


# Frames are immutable and few (one per zone and option set); the record and its checks
# cost more than the lookup.
_cached_frame = lru_cache(maxsize=256)(_new_frame)


def _turns_early(clock: datetime, rat_hour: RatHour) -> bool:
    """Whether a local time belongs to the next day: its late rat hour, when the day turns at 23."""
    return rat_hour is RatHour.DAY_TURNS_AT_23 and clock.hour == 23


def _julian_day_number(day: date) -> int:
    return day.toordinal() + _JULIAN_DAY_NUMBER_OF_ORDINAL_ZERO


def _civil_date(day_number: int) -> date:
    return date.fromordinal(day_number - _JULIAN_DAY_NUMBER_OF_ORDINAL_ZERO)


def _from_julian_date(julian_date: float) -> datetime:
    return _J2000 + timedelta(days=julian_date - 2451545)


# --- calendar tables from lunar-python ------------------------------------------------


@record
class _LunarMonth:
    first_day: int  # Julian day number of day 1
    day_count: int
    number: int
    is_leap: bool


@record
class _CalendarYear:
    lunar_months: tuple[_LunarMonth, ...]  # the months of the lunar year with this number
    # UTC Julian dates of the jie terms of the Gregorian year with this number, from the
    # previous year's daxue (大雪) to the next year's jingzhe (惊蛰): 16 entries.
    jie_instants: tuple[float, ...]


@lru_cache(maxsize=512)
def _calendar_year(year: int) -> _CalendarYear:
    month_records, jie_days = calendar_year(year)
    months = tuple(
        _LunarMonth(first_day=first_day, day_count=day_count, number=abs(number), is_leap=number < 0)
        for first_day, day_count, number in month_records
    )
    jie = tuple(day - _BEIJING_OFFSET_DAYS for day in jie_days)
    return _CalendarYear(months, jie)


