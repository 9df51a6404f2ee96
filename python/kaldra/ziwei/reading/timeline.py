"""Timelines: the childhood and decades of a life, the years of a decade, the months of a year.

The one source of the periods every face steps through (`Chart.decades`, the command
line's timeline and the page's). Decades come from the chart's palaces (their ages are
the engine's); the childhood is the years before the first decade; a year's months are
the lunar calendar's, a leap month as a month of its own. Years and months are read from
the chart's own flows, one target moment inside each period (months with the flow's
leap-month rule), so each entry carries exactly what a flow of that moment reports.
"""

from __future__ import annotations

from dataclasses import dataclass
from datetime import date, datetime, time, timedelta
from typing import TYPE_CHECKING

from kaldra.ziwei.calendar.facts import civil_date_of_lunar
from kaldra.ziwei.calendar.years import calendar_year
from kaldra.ziwei.chart.options import FLOW_LEAP_MONTH
from kaldra.ziwei.chart.records import Pillar
from kaldra.ziwei.errors import ChartError


if TYPE_CHECKING:
    from collections.abc import Mapping

    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Name, Sign

__all__ = ["Childhood", "DecadeEntry", "LunarMonth", "MonthEntry", "YearEntry", "YearMonths", "childhood",
           "decade_years", "decades", "lunar_months", "months", "year_moment", "years"]

# A moment safely inside lunar year Y, whatever the year boundary: mid-year, at noon.
MID_YEAR = (7, 1, 12)
# The day of a lunar month at which its flow is read: mid-month.
MID_MONTH_DAY = 15
NOON = 12
# Julian day number of date.fromordinal(1), 0001-01-01.
_JULIAN_DAY_OF_ORDINAL_ONE = 1721426


@dataclass(frozen=True, slots=True)
class DecadeEntry:
    index: int  # 1 for the first decade
    pillar: Pillar  # the stem and branch of its palace
    branch: Sign  # the decade's life palace
    palace: Name  # the natal palace it stands on
    start_age: int
    end_age: int
    start_year: int
    end_year: int
    transformations: Mapping[str, str]  # kind -> star key, from the decade's stem


@dataclass(frozen=True, slots=True)
class YearEntry:
    year: int  # lunar year
    virtual_age: int
    pillar: Pillar  # the year's own pillar
    branch: Sign  # the year's life palace (the pillar's branch)
    palace: Name  # the natal palace it stands on
    transformations: Mapping[str, str]
    decade: int  # index of the ruling decade, 0 in childhood
    small_limit: Sign  # branch of the year's small limit


@dataclass(frozen=True, slots=True)
class Childhood:
    """The years before the first decade (virtual ages 1 to the decade's start - 1)."""

    start_age: int
    end_age: int
    start_year: int
    end_year: int


@dataclass(frozen=True, slots=True)
class MonthEntry:
    month: int  # lunar month number
    pillar: Pillar  # the month's own pillar
    branch: Sign  # the month's life palace, counted from 斗君 (not the pillar's branch)
    palace: Name
    transformations: Mapping[str, str]
    is_leap: bool = False  # the year's leap month, read by the flow's leap-month rule


@dataclass(frozen=True, slots=True)
class LunarMonth:
    number: int
    is_leap: bool
    first_day: date  # its civil date
    day_count: int


@dataclass(frozen=True, slots=True)
class YearMonths:
    year: int
    dou_jun: Sign | None  # 斗君: the palace of the year's first month; None without a month after the birth
    months: tuple[MonthEntry, ...]  # months before the birth are left out


def decades(chart: Chart) -> tuple[DecadeEntry, ...]:
    """The twelve decades in order of age."""
    birth_year = chart.birth.lunar_date.year
    ordered = sorted(chart.palaces, key=lambda palace: palace.decade.start)
    return tuple(
        DecadeEntry(index, Pillar(palace.stem, palace.branch), palace.branch, palace.name, palace.decade.start,
                    palace.decade.end, birth_year + palace.decade.start - 1, birth_year + palace.decade.end - 1,
                    chart.stem_transformations(palace.stem.index))
        for index, palace in enumerate(ordered, start=1))


def childhood(chart: Chart) -> Childhood | None:
    """The childhood years before the first decade, None when it starts at age 1."""
    first = min(palace.decade.start for palace in chart.palaces)
    if first <= 1:
        return None
    birth_year = chart.birth.lunar_date.year
    return Childhood(1, first - 1, birth_year, birth_year + first - 2)


def decade_years(chart: Chart, decade: int) -> range:
    """The lunar years of decade ``decade`` (1 for the first, 0 for the childhood)."""
    entries = decades(chart)
    chosen: Childhood | DecadeEntry | None = childhood(chart) if decade == 0 else None
    if decade != 0 and 1 <= decade <= len(entries):
        chosen = entries[decade - 1]
    if chosen is None:
        first = 0 if childhood(chart) is not None else 1
        raise ChartError(f"decade must be {first} to {len(entries)}; got {decade}", field="decade")
    return range(chosen.start_year, chosen.end_year + 1)


def years(chart: Chart, decade: int) -> tuple[YearEntry, ...]:
    """The years of decade ``decade`` (1 for the first, 0 for the childhood), each read from its flow."""
    return tuple(_year(chart, year) for year in decade_years(chart, decade))


def year_moment(chart: Chart, year: int) -> datetime:
    """A moment inside lunar year ``year`` of the chart's life: mid-year, or the birth itself
    in the birth year when mid-year comes before it."""
    return max(datetime(year, *MID_YEAR, tzinfo=chart.birth.when.tzinfo), chart.birth.when)


def _year(chart: Chart, year: int) -> YearEntry:
    flow = chart.flow(year_moment(chart, year), deepest="year")
    layer = flow.layer("year")
    assert layer is not None  # a flow down to the year always has its year layer
    return YearEntry(flow.target.year, flow.small_limit.virtual_age, layer.pillar, layer.palace,
                     chart.palace_at(layer.palace.index).name, layer.transformations, flow.decade.index,
                     flow.small_limit.branch)


def lunar_months(year: int) -> tuple[LunarMonth, ...]:
    """The months of lunar year ``year`` in order, its leap month (if any) after the month it repeats."""
    civil_date_of_lunar(year, 1, 1)  # a year outside the calendar's range is refused here
    records, _ = calendar_year(year)
    return tuple(LunarMonth(abs(number), number < 0, date.fromordinal(first_day - _JULIAN_DAY_OF_ORDINAL_ONE + 1),
                            day_count)
                 for first_day, day_count, number in records)


def months(chart: Chart, year: int, leap_month: str = str(FLOW_LEAP_MONTH.default)) -> YearMonths:
    """The months of lunar year ``year``, a leap month too, each read from its flow at
    mid-month with the leap-month rule ``leap_month``; months before the birth are left out."""
    born = chart.birth.lunar_date.year
    if year < born:
        raise ChartError(f"lunar year {year} is before the birth (lunar year {born})", field="year")
    entries = []
    dou_jun = None
    for month in lunar_months(year):
        at = datetime.combine(month.first_day + timedelta(days=MID_MONTH_DAY - 1), time(NOON))
        if at.replace(tzinfo=chart.birth.when.tzinfo) < chart.birth.when:
            continue
        flow = chart.flow(at, deepest="month", leap_month=leap_month)
        layer = flow.layer("month")
        assert layer is not None
        dou_jun = flow.dou_jun
        entries.append(MonthEntry(month.number, layer.pillar, layer.palace, chart.palace_at(layer.palace.index).name,
                                  layer.transformations, month.is_leap))
    return YearMonths(year, dou_jun, tuple(entries))
