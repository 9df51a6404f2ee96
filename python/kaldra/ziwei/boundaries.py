"""Births near a boundary: what the chart would be a little earlier or later.

An uncertain birth time is the commonest reason a chart is wrong. Within a margin of
the birth (or across the double hour, when only that was given) a double-hour change,
the day's turn, a jie term or lichun may stand between the birth and a moment whose
chart differs. Each side is checked by the calendar facts at the margin's edge; where
they differ, the boundary is found by halving the interval, and the chart on the other
side is built in full and compared with this one.
"""

from __future__ import annotations

import math
from datetime import UTC, datetime, timedelta

from kaldra.ziwei.calendar_facts import chart_moment, moment_on_clock
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.records import Bureau, LunarDate, Pillar, Sign

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any
    from kaldra.ziwei.chart import Chart

__all__ = ["Difference", "NearBoundary", "near_boundaries", "neighbour_chart"]

DEFAULT_MARGIN = timedelta(minutes=15)
_PRECISION = timedelta(seconds=1)

type Value = Sign | Pillar | Bureau | LunarDate


@record
class Difference:
    what: str  # hour_branch, year/month/day_pillar, lunar_date, life_palace, body_palace, bureau, ziwei
    here: Value
    there: Value | None  # None: the other chart does not place it


@record
class NearBoundary:
    side: str  # earlier or later
    kinds: tuple[str, ...]  # double_hour, day, jie, lichun: what changes between here and there
    at: datetime  # the boundary (the first second of the later period), on the birth's zone clock
    minutes: int  # from the birth (rounded up)
    neighbour: datetime  # the moment whose chart is compared, on the birth's zone clock
    differences: tuple[Difference, ...]


def near_boundaries(chart: Chart, margin: timedelta = DEFAULT_MARGIN) -> tuple[NearBoundary, ...]:
    """The boundaries within ``margin`` of the birth (or within its double hour), earlier
    side first, each with what the chart on the other side has differently."""
    birth = chart.birth.when.astimezone(UTC)
    found = []
    for side, edge in zip(("earlier", "later"), _window(chart, margin), strict=True):
        if edge is None or _signature(chart, edge) == _signature(chart, birth):
            continue
        boundary = _boundary(chart, birth, edge)
        zone = chart.birth.when.tzinfo
        found.append(NearBoundary(
            side, _kinds(chart, birth, edge), boundary.astimezone(zone),
            math.ceil(abs(boundary - birth) / timedelta(minutes=1)), edge.astimezone(zone),
            differences(chart, neighbour_chart(chart, edge))))
    return tuple(found)


def neighbour_chart(chart: Chart, instant: datetime) -> Chart:
    """The chart of another moment under the same profile, selection and options."""
    from kaldra.ziwei.chart import Chart

    birth = chart.birth
    options: dict[str, Any] = dict(birth.options)
    return Chart.from_birth(instant.astimezone(UTC), birth.gender, tz=birth.when.tzinfo,
                            longitude=birth.longitude, profile=chart.profile, selection=chart.selection,
                            rat_hour=birth.moment.rat_hour, standard_time=birth.standard_time, **options)


def differences(chart: Chart, other: Chart) -> tuple[Difference, ...]:
    pairs = [(what, _feature(chart, what), _feature(other, what)) for what in _FEATURES]
    return tuple(Difference(what, here, there) for what, here, there in pairs
                 if here is not None and here != there)


_FEATURES = ("hour_branch", "year_pillar", "month_pillar", "day_pillar", "lunar_date", "life_palace",
             "body_palace", "bureau", "ziwei")


def _feature(chart: Chart, what: str) -> Value | None:
    match what:
        case "hour_branch":
            return chart.solar_pillars["hour"].branch
        case "year_pillar" | "month_pillar" | "day_pillar":
            return chart.solar_pillars[what.removesuffix("_pillar")]
        case "lunar_date":
            return chart.birth.lunar_date
        case "life_palace":
            return chart.life_palace.branch
        case "body_palace":
            return chart.body_palace.branch
        case "bureau":
            return chart.bureau
        case _:
            palace = chart.star_palace(what)
            return None if palace is None else palace.branch


def _window(chart: Chart, margin: timedelta) -> tuple[datetime | None, datetime | None]:
    """The earliest and latest moments the birth may have been: the margin around a clock
    time, or the double hour that was given (an end a clock change skipped is left out)."""
    birth = chart.birth
    hour = birth.double_hour
    if hour is None:
        instant = birth.when.astimezone(UTC)
        return instant - margin, instant + margin
    day = birth.clock - timedelta(minutes=hour.middle_minute)
    start = day + timedelta(minutes=hour.start_minute)
    end = day + timedelta(minutes=hour.end_minute) - _PRECISION
    return _instant_on_clock(chart, start), _instant_on_clock(chart, end)


def _instant_on_clock(chart: Chart, clock: datetime) -> datetime | None:
    birth = chart.birth
    zone = birth.when.tzinfo or UTC
    try:
        moment = moment_on_clock(clock, tz=zone, longitude=birth.longitude, standard_time=birth.standard_time)
        if moment.tzinfo is None:
            chart_moment(moment, tz=zone)  # refuses a wall time the clocks skipped or repeated
            moment = moment.replace(tzinfo=zone)
    except ChartError:
        return None
    return moment.astimezone(UTC)


def _signature(chart: Chart, instant: datetime) -> tuple[object, ...]:
    """What a boundary changes in the calendar facts of a moment."""
    facts = _facts(chart, instant)
    return (tuple(facts["solar_pillars"]), facts["lunar_year"], facts["lunar_month"], facts["lunar_day"],
            facts["lunar_is_leap"])


def _facts(chart: Chart, instant: datetime) -> dict[str, Any]:
    birth = chart.birth
    return chart_moment(instant, tz=birth.when.tzinfo, longitude=birth.longitude,
                        rat_hour=birth.moment.rat_hour, standard_time=birth.standard_time).facts


def _boundary(chart: Chart, birth: datetime, edge: datetime) -> datetime:
    """Where the facts change between the birth and ``edge``, to a whole second: the first
    second of the later of the two periods."""
    here = _signature(chart, birth)
    step = _PRECISION if edge > birth else -_PRECISION
    same, other = 0, math.ceil(abs(edge - birth) / _PRECISION)  # seconds from the birth
    while other - same > 1:
        middle = (same + other) // 2
        if _signature(chart, birth + middle * step) == here:
            same = middle
        else:
            other = middle
    return birth + (other if edge > birth else same) * step


def _kinds(chart: Chart, birth: datetime, edge: datetime) -> tuple[str, ...]:
    here, there = _facts(chart, birth)["solar_pillars"], _facts(chart, edge)["solar_pillars"]
    kinds = []
    if here[3] % 16 != there[3] % 16:
        kinds.append("double_hour")
    if here[2] != there[2]:
        kinds.append("day")
    if here[0] != there[0]:
        kinds.append("lichun")
    elif here[1] != there[1]:
        kinds.append("jie")
    return tuple(kinds)
