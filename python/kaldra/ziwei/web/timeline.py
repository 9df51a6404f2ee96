"""The periods a person can step through: the childhood and decades, the years of a
decade, the months of a year, the days of a month and the hours of a day.

The periods are those of `kaldra.ziwei.reading.timeline`, which the command line and
`Chart.decades`/`years`/`months` list too: the childhood before the first decade with
each of its years, a leap month as a month of its own. Each item carries a moment inside
its period (``at``) for the flow to mark; what the item says about itself (ages, years,
pillars) is read from the flow of that moment, with the request's flow options.

Days and double hours are stepped on the chart's clock (the zone's, or true solar time),
each at the first instant its clock time exists: on a day the clocks move forward a
double hour that starts in the skipped time starts when they land; one they set back
is still one period, however long.
"""

from __future__ import annotations

from collections.abc import Callable, Iterator, Mapping
from datetime import date, datetime, time, timedelta, tzinfo

from kaldra.ziwei.calendar.facts import chart_moment, first_moment_on_clock
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.records import Flow
from kaldra.ziwei.chart.plain import sign_data
from kaldra.ziwei.reading.timeline import childhood, decade_years, decades, lunar_months, year_moment

LEVELS = ("decade", "year", "month", "day", "hour")
_NOON = time(12)
_DOUBLE_HOURS = 12
_DOUBLE_HOUR = timedelta(hours=2)
_TWO_SECONDS = timedelta(seconds=2)


def timeline(chart: Chart, level: str, within: datetime | None,
             options: Mapping[str, str] | None = None) -> list[dict[str, object]]:
    """Items of one level; below the decades, those of the period holding ``within``.
    The item whose period holds ``within`` is marked current. ``options`` are the flow
    options by their Python keywords (``leap_month``, ``boundary``, ``childhood``)."""
    from kaldra.ziwei.error_words import request_error

    if level not in LEVELS:
        raise request_error("bad_choice", "level", value=level, choices=", ".join(LEVELS))
    if within is not None and within.utcoffset() is None:
        within = within.replace(tzinfo=chart.birth.when.tzinfo)  # read on the birth's zone, as a flow is
    # Every moment, the UTC instants of days and hours too, is read on the zone of ``within``.
    zone = within.tzinfo if within is not None else chart.birth.when.tzinfo

    def flow_of(moment: datetime, deepest: str) -> Flow:
        return chart.flow(moment, tz=zone, deepest=deepest, **(options or {}))

    if level == "decade":
        moments = _decade_moments(chart)
    elif within is None:
        raise request_error("needs_within", "within", value=level)
    else:
        moments = _MOMENTS_WITHIN[level](chart, flow_of, within)

    def described(moment: datetime) -> dict[str, object]:
        return _describe(chart, level, flow_of(moment, level))

    current = described(within) if within is not None else None
    periods: list[tuple[datetime, dict[str, object]]] = []
    for moment in moments:
        if moment < chart.birth.when:
            continue
        item = described(moment)
        # Two moments can fall in one period (a decade's first year begins before mid-year).
        if not periods or periods[-1][1] != item:
            periods.append((moment, item))
    return [{"at": moment.astimezone(zone).isoformat(), "current": item == current, **item}
            for moment, item in periods]


def _describe(chart: Chart, level: str, flow: Flow) -> dict[str, object]:
    if level == "decade":
        decade = flow.decade
        span = childhood(chart) if decade.is_childhood else None
        if span is not None:
            # The childhood as one period, named by the palace of its first year.
            first = chart.flow(year_moment(chart, span.start_year), deepest="decade").decade
            return {"start_age": span.start_age, "end_age": span.end_age, "start_year": span.start_year,
                    "end_year": span.end_year, "is_childhood": True, "branch": sign_data(first.branch)}
        return {"start_age": decade.start_age, "end_age": decade.end_age, "start_year": decade.start_year,
                "end_year": decade.end_year, "is_childhood": decade.is_childhood,
                "branch": sign_data(decade.branch)}
    layer = flow.layers[LEVELS.index(level)]
    # The period's own pillar (a month 己巳), and the palace where its life palace stands.
    described: dict[str, object] = {"stem": sign_data(layer.pillar.stem), "branch": sign_data(layer.pillar.branch),
                                    "palace": sign_data(layer.palace)}
    target = flow.target
    if level == "year":
        described |= {"year": target.year, "virtual_age": flow.small_limit.virtual_age}
    elif level == "month":
        described |= {"month": target.month, "is_leap": target.month_is_leap}
    elif level == "day":
        described |= {"day": target.day}
    return described


type _FlowOf = Callable[[datetime, str], Flow]


def _decade_moments(chart: Chart) -> Iterator[datetime]:
    """One moment in the first year of each decade, the childhood first."""
    span = childhood(chart)
    if span is not None:
        yield year_moment(chart, span.start_year)
    for decade in decades(chart):
        yield year_moment(chart, decade.start_year)


def _year_moments(chart: Chart, flow_of: _FlowOf, within: datetime) -> Iterator[datetime]:
    decade = flow_of(within, "decade").decade
    if decade.is_childhood or decade.index <= len(decades(chart)):
        years = decade_years(chart, 0 if decade.is_childhood else decade.index)
    else:  # past the last decade the chart lists: the flow's own decade, marked beyond the span
        years = range(decade.start_year, decade.end_year + 1)
    for year in years:
        yield year_moment(chart, year)


def _month_moments(chart: Chart, flow_of: _FlowOf, within: datetime) -> Iterator[datetime]:
    """Noon of the first day of each month of the lunar year holding ``within``, a leap month too."""
    year = flow_of(within, "year").target.year
    for month in lunar_months(year):
        yield _on_clock(chart, within, datetime.combine(month.first_day, _NOON))


def _day_moments(chart: Chart, flow_of: _FlowOf, within: datetime) -> Iterator[datetime]:
    """Noon of each day of the lunar month holding ``within``."""
    target = flow_of(within, "month").target
    month = next(month for month in lunar_months(target.year)
                 if (month.number, month.is_leap) == (target.month, target.month_is_leap))
    for day in range(month.day_count):
        yield _on_clock(chart, within, datetime.combine(month.first_day + timedelta(days=day), _NOON))


def _hour_moments(chart: Chart, flow_of: _FlowOf, within: datetime) -> Iterator[datetime]:
    """The middle of each double hour of the chart day holding ``within``, zi (from 23:00 the
    evening before) first; a double hour wholly skipped by a clock change has none."""
    day: date = flow_of(within, "hour").moment.chart_date
    opening = datetime.combine(day, time()) - _DOUBLE_HOUR / 2
    for hour in range(_DOUBLE_HOURS):
        start_clock = opening + hour * _DOUBLE_HOUR
        start = _on_clock(chart, within, start_clock)
        end = _on_clock(chart, within, start_clock + _DOUBLE_HOUR)
        if start < end:
            middle = start + timedelta(seconds=(end - start) // _TWO_SECONDS)  # in whole seconds
            # Set back far, the clock may show another double hour's time at the middle.
            shown = datetime(*chart_moment(middle, tz=_zone(within), longitude=chart.birth.longitude).virtual_time)
            yield middle if start_clock <= shown < start_clock + _DOUBLE_HOUR else start


def _on_clock(chart: Chart, within: datetime, clock: datetime) -> datetime:
    """The first instant the chart's clock, in the zone of ``within``, shows ``clock``."""
    return first_moment_on_clock(clock, tz=_zone(within), longitude=chart.birth.longitude)


def _zone(within: datetime) -> tzinfo:
    assert within.tzinfo is not None  # made aware on the birth's zone if given naive
    return within.tzinfo


_MOMENTS_WITHIN: dict[str, Callable[[Chart, _FlowOf, datetime], Iterator[datetime]]] = {
    "year": _year_moments, "month": _month_moments, "day": _day_moments, "hour": _hour_moments,
}
