"""Births near a boundary: what the chart would be a little earlier or later.

An uncertain birth time is the commonest reason a chart is wrong. Within a margin of
the birth (or across the double hour, when only that was given) a double-hour change,
the day's turn, a jie term or lichun may stand between the birth and a moment whose
chart differs. The engine finds where the calendar facts change between the birth and
each edge of that window: by itself on a zone's clock that keeps one offset across the
window (`kaldra.ziwei.calendar.facts.changes_on_even_clock`), else from the facts this
module reads on the chart's clock (`change_near`). The native chart of the other side
is compared with this one on the engine's codes of what a boundary can change.
"""

from __future__ import annotations

import math
from datetime import UTC, datetime, timedelta
from functools import cache

from kaldra.ziwei.calendar.facts import (
    ChartMoment, change_near, changes_on_even_clock, chart_moment, jie_within, moment_on_clock)
from kaldra.ziwei.chart.engine import ANCHOR_BUREAU, ANCHOR_LIFE_BRANCH, SUMMARY_BODY_BRANCH
from kaldra.ziwei.chart.options import ENGINE_MODE_OPTIONS, engine_modes
from kaldra.ziwei.chart.records import Bureau, LunarDate, Pillar, Sign
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.immutable import record

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any, Protocol

    import _ziwei_native as native

    from kaldra.ziwei.chart.engine import Engine
    from kaldra.ziwei.chart.records import Birth

    class ChartAtBirth(Protocol):
        """What finding the boundaries reads of a `Chart` (whose module imports this one)."""

        birth: Birth
        _engine: Engine
        _native: native.NativeZiweiChart

__all__ = ["Difference", "NearBoundary", "near_boundaries"]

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


def near_boundaries(chart: ChartAtBirth, margin: timedelta = DEFAULT_MARGIN) -> tuple[NearBoundary, ...]:
    """The boundaries within ``margin`` of the birth (or within its double hour), earlier
    side first, each with what the chart on the other side has differently."""
    birth = chart.birth
    instant = birth.when.astimezone(UTC)
    window = _window(chart, instant, margin)
    clock_offset = _even_clock_offset(chart, window)
    sides: list[tuple[timedelta, ChartMoment] | None]
    if clock_offset is not None:
        changes = changes_on_even_clock(instant, clock_offset, birth.moment.rat_hour,
                                        *(_NO_SPAN if edge is None else edge - instant for edge in window))
        if changes == (None, None):
            return ()
        sides = [None if change is None or edge is None else (change, _moment(chart, edge))
                 for edge, change in zip(window, changes, strict=True)]
    elif _surely_far(chart, margin):
        return ()
    else:
        sides = [_read_side(chart, instant, edge) for edge in window]
    here = birth.moment.facts
    zone = birth.when.tzinfo
    found = []
    for side, edge, change_there in zip(("earlier", "later"), window, sides, strict=True):
        if change_there is None or edge is None:
            continue
        change, there = change_there
        found.append(NearBoundary(
            side, _kinds(here, there.facts), (instant + change).astimezone(zone), math.ceil(abs(change) / _MINUTE),
            edge.astimezone(zone), _differences(chart, there)))
    return tuple(found)


_MINUTE = timedelta(minutes=1)
_NO_SPAN = timedelta(0)


def _even_clock_offset(chart: ChartAtBirth, window: tuple[datetime | None, datetime | None]) -> timedelta | None:
    """The UTC offset of the chart's clock when it runs as UTC does across the window: the
    zone's clock (not true solar time) with one offset at the birth and at both edges."""
    birth = chart.birth
    if birth.longitude is not None:
        return None
    offset = _clock_offset(birth.when, birth.standard_time)
    zone = birth.when.tzinfo
    if any(edge is not None and _clock_offset(edge.astimezone(zone), birth.standard_time) != offset
           for edge in window):
        return None
    return offset


def _read_side(chart: ChartAtBirth, instant: datetime, edge: datetime | None) -> tuple[timedelta, ChartMoment] | None:
    """Where the facts change from the birth toward ``edge``, and the facts there, reading
    them on the chart's clock second by second as the engine asks; None when the edge's
    facts are the birth's."""
    if edge is None or edge == instant:
        return None
    birth = chart.birth
    here = _signature(birth.moment.facts)
    there = _moment(chart, edge)
    if _signature(there.facts) == here:
        return None
    step = _PRECISION if edge > instant else -_PRECISION

    @cache
    def differs(offset: int) -> bool:
        return _signature(_moment(chart, instant + offset * step).facts) != here

    clock_offset = birth.clock - instant.replace(tzinfo=None)  # places the odd hours and midnights
    return change_near(instant, clock_offset, edge - instant, differs), there


def _differences(chart: ChartAtBirth, there: ChartMoment) -> tuple[Difference, ...]:
    """What the chart of the moment ``there`` has differently, read from its native chart
    alone: a neighbour is never built as a whole `Chart`."""
    birth, engine = chart.birth, chart._engine
    modes, _ = engine_modes(*(birth.options[option.name] for option in ENGINE_MODE_OPTIONS))
    neighbour = engine.create_chart(there, birth.gender, modes)
    return tuple(Difference(what, _value(engine, what, here), None if other is None else _value(engine, what, other))
                 for what, here, other in zip(_FEATURES, _codes(engine, chart._native, birth.moment.facts),
                                              _codes(engine, neighbour, there.facts), strict=True)
                 if here is not None and here != other)


# What a boundary may change, in the order differences are listed.
_FEATURES = ("hour_branch", "year_pillar", "month_pillar", "day_pillar", "lunar_date", "life_palace",
             "body_palace", "bureau", "ziwei")
type _Code = int | tuple[int, int] | LunarDate


def _codes(engine: Engine, native_chart: native.NativeZiweiChart, facts: dict[str, Any]) -> tuple[_Code | None, ...]:
    """The engine's codes of the `_FEATURES` of a chart (None: the chart does not place
    it): compared, and named only where two charts differ."""
    anchors, summary = native_chart.header()
    ziwei = engine.context.find_star("ziwei")
    ziwei_branch = native_chart.star_position(ziwei) if ziwei >= 0 else -1
    return (anchors[7], (anchors[0], anchors[1]), (anchors[2], anchors[3]), (anchors[4], anchors[5]),
            LunarDate(facts["lunar_year"], facts["lunar_month"], facts["lunar_day"], facts["lunar_is_leap"]),
            anchors[ANCHOR_LIFE_BRANCH], summary[SUMMARY_BODY_BRANCH], anchors[ANCHOR_BUREAU],
            ziwei_branch if ziwei_branch >= 0 else None)


def _value(engine: Engine, what: str, code: _Code) -> Value:
    if isinstance(code, LunarDate):
        return code
    if isinstance(code, tuple):
        return engine.pillar(*code)
    return engine.bureau(code) if what == "bureau" else engine.names.branches[code]


# The facts of a moment change on the chart's clock only at the odd hours (the double
# hours; the day may turn at 23:00) and at midnight, and otherwise only at a jie.
_DOUBLE_HOUR_SECONDS = 7200
_DAY_SECONDS = 86400
_CLOCK_DRIFT = timedelta(minutes=1)  # more than true solar time drifts within a margin


def _surely_far(chart: ChartAtBirth, margin: timedelta) -> bool:
    """Whether no boundary can lie within ``margin`` of a birth read on true solar time:
    its clock is a margin (and what true solar time drifts) away from every odd hour and
    from midnight, and no jie falls in it. Much cheaper than the facts at the window's
    edges, which a birth near one goes on to read. A zone's clock that is not read evenly
    across the window changes its offset within it, and is read."""
    birth = chart.birth
    if birth.double_hour is not None or birth.longitude is None:
        return False
    clock = birth.clock
    seconds = clock.hour * 3600 + clock.minute * 60 + clock.second
    from_odd_hour = (seconds - 3600) % _DOUBLE_HOUR_SECONDS
    nearest = min(from_odd_hour, _DOUBLE_HOUR_SECONDS - from_odd_hour, seconds, _DAY_SECONDS - seconds)
    if nearest <= (margin + _CLOCK_DRIFT).total_seconds():
        return False
    return not jie_within(birth.moment, margin)


def _clock_offset(moment: datetime, standard_time: bool) -> timedelta | None:
    offset = moment.utcoffset()
    return offset - (moment.dst() or timedelta(0)) if standard_time and offset is not None else offset


def _window(chart: ChartAtBirth, instant: datetime, margin: timedelta) -> tuple[datetime | None, datetime | None]:
    """The earliest and latest moments the birth (at the UTC ``instant``) may have been: the
    margin around a clock time, or the double hour that was given (an end a clock change
    skipped is left out)."""
    birth = chart.birth
    hour = birth.double_hour
    if hour is None:
        return instant - margin, instant + margin
    day = birth.clock - timedelta(minutes=hour.middle_minute)
    start = day + timedelta(minutes=hour.start_minute)
    end = day + timedelta(minutes=hour.end_minute) - _PRECISION
    return _instant_on_clock(chart, start), _instant_on_clock(chart, end)


def _instant_on_clock(chart: ChartAtBirth, clock: datetime) -> datetime | None:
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


def _signature(facts: dict[str, Any]) -> tuple[object, ...]:
    """What a boundary changes in the calendar facts of a moment."""
    return (tuple(facts["solar_pillars"]), facts["lunar_year"], facts["lunar_month"], facts["lunar_day"],
            facts["lunar_is_leap"])


def _moment(chart: ChartAtBirth, instant: datetime) -> ChartMoment:
    birth = chart.birth
    return chart_moment(instant, tz=birth.when.tzinfo, longitude=birth.longitude,
                        rat_hour=birth.moment.rat_hour, standard_time=birth.standard_time)


def _kinds(here_facts: dict[str, Any], there_facts: dict[str, Any]) -> tuple[str, ...]:
    here, there = here_facts["solar_pillars"], there_facts["solar_pillars"]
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
