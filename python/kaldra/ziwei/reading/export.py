"""Readings as plain data for JSON: stars by key and name, palaces by branch key."""

from __future__ import annotations

from dataclasses import fields
from typing import TYPE_CHECKING, Any

from kaldra.ziwei.chart.json_text import ENCODE
from kaldra.ziwei.chart.plain import flow_dict, name_data, pillar_data, sign_data, transformations_data
from kaldra.ziwei.reading.patterns import find_patterns
from kaldra.ziwei.reading.timeline import DecadeEntry, MonthEntry, YearEntry, YearMonths

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Flow
    from kaldra.ziwei.reading.chains import Chain
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["chains_dict", "chart_document", "chart_document_json", "reading_dict", "timeline_data"]


def chart_document(reading: ChartReading, flow: Flow | None, chains: tuple[Chain, ...] | None = None,
                   language: str | None = None) -> dict[str, object]:
    """The JSON of a chart as the command line and the HTTP API give it: the chart, its
    reading (with chains when given) and, with a flow, the flow; names in ``language``, or
    in every script when it is None."""
    chart: Chart = reading.chart
    data = chart.to_dict(language)
    reading_data = reading_dict(reading, language)
    if chains is not None:
        reading_data["chains"] = chains_dict(reading, chains, language)
    data["reading"] = reading_data
    if flow is not None:
        data["flow"] = flow_dict(flow, language)
    return data


def chart_document_json(reading: ChartReading, flow: Flow | None, language: str | None = None) -> str:
    """`chart_document` (without chains) as compact JSON text: the chart itself is written by
    `Chart.to_json`, which builds no dicts, and the reading and the flow follow it."""
    rest: dict[str, object] = {"reading": reading_dict(reading, language)}
    if flow is not None:
        rest["flow"] = flow_dict(flow, language)
    return f"{reading.chart.to_json(language)[:-1]},{ENCODE(rest)[1:]}"


def reading_dict(reading: ChartReading, language: str | None = None) -> dict[str, object]:
    """Flights of every palace (the life palace first), the stars empty palaces borrow and
    the patterns of the chart; names in ``language``, or in every script when it is None."""
    chart = reading.chart
    branches = chart.names.branches
    return {
        "flights": [
            {"palace": palace.branch.key, "stem": palace.stem.key,
             "flights": [{"kind": flight.kind, "star": _star(reading, flight.star, language),
                          "target": None if flight.target is None else branches[flight.target].key,
                          "self": flight.is_self, "opposite": flight.into_opposite}
                         for flight in reading.flights_from(palace.branch.index)]}
            for palace in chart.palaces],
        "borrowed": {palace.branch.key: [star.key for star in view.borrowed]
                     for palace in chart.palaces if (view := reading.palace(palace.branch.index)).borrowed},
        "patterns": [{"key": found.pattern.key, "name": name_data(found.pattern.name, language), "kind": found.pattern.kind,
                      "palace": branches[found.branch].key} for found in find_patterns(chart)],
    }


def chains_dict(reading: ChartReading, chains: tuple[Chain, ...],
                language: str | None = None) -> list[dict[str, object]]:
    branches = reading.chart.names.branches
    stems = reading.chart.names.stems
    return [{"origin": chain.origin, "kind": chain.kind, "closes": chain.closes,
             "steps": [{"palace": branches[step.palace].key, "stem": stems[step.stem].key, "kind": step.kind,
                        "star": None if step.star is None else _star(reading, step.star, language),
                        "target": None if step.target is None else branches[step.target].key}
                       for step in chain.steps]}
            for chain in chains]


def _star(reading: ChartReading, key: str, language: str | None) -> dict[str, object]:
    return {"key": key, "name": name_data(reading.chart.star_name(key), language)}


def timeline_data(chart: Chart, entries: tuple[DecadeEntry, ...] | tuple[YearEntry, ...] | YearMonths,
                  language: str | None = None) -> Any:
    """Decades, the years of a decade or the months of a year as JSON data: signs and
    pillars by index, key and name, names in ``language`` (or every script when None)."""
    if isinstance(entries, tuple):
        return [_period(chart, entry, language) for entry in entries]
    return {"year": entries.year,
            "dou_jun": None if entries.dou_jun is None else sign_data(entries.dou_jun, language),
            "months": [_period(chart, entry, language) for entry in entries.months]}


def _period(chart: Chart, entry: DecadeEntry | YearEntry | MonthEntry, language: str | None) -> dict[str, Any]:
    """A period's own fields, with its pillar, life palace and transformations as data."""
    data = {field.name: getattr(entry, field.name) for field in fields(entry)}
    data |= {"pillar": pillar_data(entry.pillar, language), "branch": sign_data(entry.branch, language),
             "palace": name_data(entry.palace, language),
             "transformations": transformations_data(chart, entry.transformations, language)}
    if isinstance(entry, YearEntry):
        data["small_limit"] = sign_data(entry.small_limit, language)
    return data
