"""The periods a person can step through: the childhood and decades, the years of a
decade, the months of a year, the days of a month and the hours of a day.

The periods are those of `kaldra.ziwei.reading.timeline`, which the command line and
`Chart.decades`/`years`/`months` list too: the childhood before the first decade with
each of its years, a leap month as a month of its own. Each item carries a moment inside
its period (``at``) for the flow to mark; what the item says about itself (ages, years,
pillars) is read from the flow of that moment, with the request's flow options.
"""

from __future__ import annotations

from collections.abc import Callable, Iterator, Mapping
from datetime import datetime, timedelta

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.records import Flow
from kaldra.ziwei.chart.plain import sign_data
from kaldra.ziwei.reading.timeline import childhood, decade_years, decades, lunar_months, year_moment

LEVELS = ("decade", "year", "month", "day", "hour")
_NOON = 12
_DOUBLE_HOURS = 12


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
    if level == "decade":
        moments = _decade_moments(chart)
    elif within is None:
        raise request_error("needs_within", "within", value=level)
    else:
        moments = _MOMENTS_WITHIN[level](chart, within)

    def described(moment: datetime) -> dict[str, object]:
        return _describe(chart, level, chart.flow(moment, deepest=level, **(options or {})))

    current = described(within) if within is not None else None
    periods: list[tuple[datetime, dict[str, object]]] = []
    for moment in moments:
        if moment < chart.birth.when:
            continue
        item = described(moment)
        # Two moments can fall in one period (a decade's first year begins before mid-year).
        if not periods or periods[-1][1] != item:
            periods.append((moment, item))
    return [{"at": moment.isoformat(), "current": item == current, **item}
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


def _decade_moments(chart: Chart) -> Iterator[datetime]:
    """One moment in the first year of each decade, the childhood first."""
    span = childhood(chart)
    if span is not None:
        yield year_moment(chart, span.start_year)
    for decade in decades(chart):
        yield year_moment(chart, decade.start_year)


def _year_moments(chart: Chart, within: datetime) -> Iterator[datetime]:
    decade = chart.flow(within, deepest="decade").decade
    for year in decade_years(chart, 0 if decade.is_childhood else decade.index):
        yield year_moment(chart, year)


def _month_moments(chart: Chart, within: datetime) -> Iterator[datetime]:
    """Noon of the first day of each month of the lunar year holding ``within``, a leap month too."""
    year = chart.flow(within, deepest="year").target.year
    for month in lunar_months(year):
        yield datetime.combine(month.first_day, datetime.min.time()).replace(hour=_NOON, tzinfo=within.tzinfo)


def _day_moments(chart: Chart, within: datetime) -> Iterator[datetime]:
    target = chart.flow(within, deepest="month").target
    first = within - timedelta(days=target.day - 1)
    month = next(month for month in lunar_months(target.year)
                 if (month.number, month.is_leap) == (target.month, target.month_is_leap))
    for day in range(month.day_count):
        yield (first + timedelta(days=day)).replace(hour=_NOON, minute=0, second=0, microsecond=0)


def _hour_moments(_chart: Chart, within: datetime) -> Iterator[datetime]:
    """The middle of each double hour of the day: 00:00 for zi, then 02:00 ... 22:00."""
    midnight = within.replace(hour=0, minute=0, second=0, microsecond=0)
    for hour in range(_DOUBLE_HOURS):
        yield midnight + timedelta(hours=2 * hour)


_MOMENTS_WITHIN: dict[str, Callable[[Chart, datetime], Iterator[datetime]]] = {
    "year": _year_moments, "month": _month_moments, "day": _day_moments, "hour": _hour_moments,
}

