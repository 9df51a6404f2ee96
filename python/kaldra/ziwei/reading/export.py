"""Readings as plain data for JSON: stars by key and name, palaces by branch key."""

from __future__ import annotations

from dataclasses import fields
from typing import TYPE_CHECKING, Any

from kaldra.ziwei.chart.json_text import ENCODE
from kaldra.ziwei.chart.plain import flow_dict, name_data, pillar_data, sign_data, transformations_data
from kaldra.ziwei.reading.patterns import FLOW_SUBJECTS, reading_patterns
from kaldra.ziwei.reading.relations import beyond_span, opposite, self_transformation
from kaldra.ziwei.reading.timeline import DecadeEntry, MonthEntry, YearEntry, YearMonths
from kaldra.ziwei.vocabulary import script_of

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.profiles.names import NameBook
    from kaldra.ziwei.chart.records import Flow
    from kaldra.ziwei.reading.chains import Chain
    from kaldra.ziwei.reading.patterns import Found, Mark
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["chains_dict", "chart_document", "chart_document_json", "flow_data", "found_data", "reading_dict",
           "timeline_data"]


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
        data["flow"] = flow_data(flow, language)
    return data


def chart_document_json(reading: ChartReading, flow: Flow | None, language: str | None = None) -> str:
    """`chart_document` (without chains) as compact JSON text: the chart itself is written by
    `Chart.to_json`, which builds no dicts, and the reading and the flow follow it."""
    rest: dict[str, object] = {"reading": reading_dict(reading, language)}
    if flow is not None:
        rest["flow"] = flow_data(flow, language)
    return f"{reading.chart.to_json(language)[:-1]},{ENCODE(rest)[1:]}"


def flow_data(flow: Flow, language: str | None = None) -> dict[str, Any]:
    """The flow as `flow_dict` gives it, its decade marked when it lies past the twelfth."""
    data = flow_dict(flow, language)
    data["decade"]["beyond_span"] = beyond_span(flow.decade.index)
    return data


def reading_dict(reading: ChartReading, language: str | None = None) -> dict[str, object]:
    """Flights of every palace (the life palace first), the stars empty palaces borrow, the
    ji that strike across (忌冲) and the patterns of the chart, read from its life and body
    palaces (with the reading's flow, under "flow_patterns", those read from the decade's and
    the year's life palaces); names in ``language``, or in every script when it is None."""
    chart = reading.chart
    branches = chart.names.branches
    star = _StarData(chart.names, language)
    data: dict[str, object] = {
        "flights": [
            {"palace": palace.branch.key, "stem": palace.stem.key,
             "flights": [{"kind": flight.kind, "star": star(flight.star),
                          "target": None if flight.target is None else branches[flight.target].key,
                          "self": flight.is_self, "opposite": flight.into_opposite,
                          "self_transformation": self_transformation(flight.source, flight.target),
                          "strikes": (branches[opposite(flight.target)].key
                                      if flight.kind == "ji" and flight.target is not None else None)}
                         for flight in reading.flights_from(palace.branch.index)]}
            for palace in chart.palaces],
        "borrowed": {palace.branch.key: [star.key for star in view.borrowed]
                     for palace in chart.palaces if (view := reading.palace(palace.branch.index)).borrowed},
        "ji_strikes": [{"source": strike.source, "star": star(strike.star),
                        "lands": branches[strike.lands].key, "strikes": branches[strike.strikes].key,
                        "palace": None if strike.palace is None else branches[strike.palace].key}
                       for strike in reading.ji_strikes()],
    }
    # The flow's patterns are listed apart: the chart's own list is the same with or without a flow.
    found = reading_patterns(reading)
    data["patterns"] = [_found_data(reading, item, star) for item in found if item.subject not in FLOW_SUBJECTS]
    if reading.flow is not None:
        data["flow_patterns"] = [_found_data(reading, item, star) for item in found if item.subject in FLOW_SUBJECTS]
    return data


def found_data(reading: ChartReading, found: Found, language: str | None = None) -> dict[str, object]:
    """A pattern found: its key, names, kind and palace; the palace it was read from; whether
    it stands whole, and the stars that break it (破格) or support it."""
    return _found_data(reading, found, _StarData(reading.chart.names, language))


def _found_data(reading: ChartReading, found: Found, star: _StarData) -> dict[str, object]:
    branches = reading.chart.names.branches
    pattern = found.pattern

    def marks(found_marks: tuple[Mark, ...]) -> list[dict[str, object]]:
        return [{"star": star(mark.star), "palace": branches[mark.branch].key, "kind": mark.kind}
                for mark in found_marks]

    return {"key": pattern.key, "name": name_data(pattern.name, star.language), "kind": pattern.kind,
            "palace": branches[found.branch].key, "read_from": found.subject, "whole": found.whole,
            "broken_by": marks(found.broken_by), "supported_by": marks(found.supported_by),
            "unsupported": found.unsupported}


def chains_dict(reading: ChartReading, chains: tuple[Chain, ...],
                language: str | None = None) -> list[dict[str, object]]:
    branches = reading.chart.names.branches
    stems = reading.chart.names.stems
    star = _StarData(reading.chart.names, language)
    return [{"origin": chain.origin, "kind": chain.kind, "closes": chain.closes,
             "steps": [{"palace": branches[step.palace].key, "stem": stems[step.stem].key, "kind": step.kind,
                        "star": None if step.star is None else star(step.star),
                        "target": None if step.target is None else branches[step.target].key}
                       for step in chain.steps]}
            for chain in chains]


class _StarData:
    """A star by key and name, as a reading's data gives it: one namer for a whole reading,
    which looks up the language's script once."""

    __slots__ = ("language", "_names", "_script")

    def __init__(self, names: NameBook, language: str | None):
        self.language = language
        self._names = names
        self._script = None if language is None else script_of(language)

    def __call__(self, key: str) -> dict[str, object]:
        name = self._names.star(key)
        script = self._script
        return {"key": key, "name": name_data(name, None) if script is None else getattr(name, script)}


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
