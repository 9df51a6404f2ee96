"""One page view from one request: the chart with its reading and chains, the flow of the
chosen period, the board in the page's language, the palaces' relations and the timeline
rows down to that period.

Charts are kept by their birth request, so stepping through a timeline builds no chart
twice; finished views are kept by their whole request.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from functools import partial
from typing import Annotated

from pydantic import Field

from kaldra.ziwei.chart import Chart, Flow
from kaldra.ziwei.cli.common import UsageError, parse_moment
from kaldra.ziwei.options import FLOW_OPTIONS
from kaldra.ziwei.plain import plain
from kaldra.ziwei.reading.export import chart_document
from kaldra.ziwei.reading.read import NATAL
from kaldra.ziwei.reading.relations import PalaceView
from kaldra.ziwei.svg import render_svg
from kaldra.ziwei.vocabulary import LANGUAGES
from kaldra.ziwei.web.lru import Lru
from kaldra.ziwei.web.profiles import Profiles
from kaldra.ziwei.web.requests import TEXT, BirthQuery, InputError, chart_of, one_line, parameter
from kaldra.ziwei.web.timeline import LEVELS, timeline

CHARTS = 64  # charts kept, each with its documents and timeline rows
VIEWS = 128  # finished views kept
CHAIN_KINDS = ("ji", "lu")
# Request fields that choose the flow or the presentation, not the chart.
_NOT_BIRTH = {"at", "lang", "level", *(parameter(option) for option in FLOW_OPTIONS)}


class ViewQuery(BirthQuery):
    lang: Annotated[str, Field(max_length=TEXT, description="language of the board: " + ", ".join(LANGUAGES))] = "zh"
    level: Annotated[str, Field(max_length=TEXT, description="with at: the period whose flow is marked, "
                                "one of " + ", ".join(LEVELS) + "; the timeline lists the periods down to "
                                "the one below it")] = "day"


def check_language(language: str) -> None:
    if language not in LANGUAGES:
        raise InputError("lang", f"language must be one of {', '.join(LANGUAGES)}; got {language!r}")


@dataclass
class _Built:
    """A chart with what every view of it shares."""

    chart: Chart
    document: dict[str, object]
    relations: dict[str, object]
    cycles: dict[str, object]  # the cycles of twelve stars by key, for a cycle star's tag
    rows: Lru[tuple[str, str, str], list[dict[str, object]]] = field(default_factory=lambda: Lru(64))


class Views:
    def __init__(self, profiles: Profiles, charts: int = CHARTS, views: int = VIEWS):
        self.profiles = profiles
        self.charts: Lru[str, _Built] = Lru(charts)
        self.views: Lru[str, bytes] = Lru(views)

    def chart(self, query: BirthQuery) -> _Built:
        key = json.dumps(query.model_dump(exclude=_NOT_BIRTH & set(type(query).model_fields)), sort_keys=True)
        return self.charts.get(key, lambda: _build(query.model_copy(update={"at": None}), self.profiles))

    def view(self, query: ViewQuery) -> bytes:
        """The view as JSON bytes."""
        _check(query)
        key = json.dumps(query.model_dump(), sort_keys=True)
        return self.views.get(key, lambda: _view(self.chart(query), query))

    def board(self, query: ViewQuery) -> str:
        """The view's board alone, as an SVG document."""
        _check(query)
        chart = self.chart(query).chart
        return render_svg(chart, _flow(chart, query), query.lang)


def _check(query: ViewQuery) -> None:
    check_language(query.lang)
    if query.level not in LEVELS:
        raise InputError("level", f"level must be one of {', '.join(LEVELS)}; got {query.level!r}")


def _build(query: BirthQuery, profiles: Profiles) -> _Built:
    chart, _ = chart_of(query, profiles)
    reading = chart.reading()
    chains = tuple(chain for kind in CHAIN_KINDS for chain in chart.chains(kind))
    cycles = {cycle.key: plain(cycle.name) for cycle in chart.names.cycles.values()}
    return _Built(chart, chart_document(reading, None, chains), relations_data(chart, None, NATAL), cycles)


def _view(built: _Built, query: ViewQuery) -> bytes:
    flow = _flow(built.chart, query)
    depth = LEVELS.index(query.level) + 2 if flow is not None else 1
    within = flow.at if flow is not None else None
    rows = {}
    for level in LEVELS[:depth]:
        rows[level] = built.rows.get((level, query.at or "", _flow_key(query)),
                                     partial(timeline, built.chart, level, within))
    document = built.document | ({"flow": flow.to_dict(None)} if flow is not None else {})
    return json.dumps({"chart": document, "svg": render_svg(built.chart, flow, query.lang),
                       "relations": built.relations, "cycles": built.cycles, "level": query.level if flow is not None else None,
                       "timeline": rows}, ensure_ascii=False).encode()


def _flow(chart: Chart, query: ViewQuery) -> Flow | None:
    if query.at is None:
        return None
    options = {option.python_keyword: getattr(query, parameter(option)) for option in FLOW_OPTIONS}
    try:
        at = parse_moment(query.at, "at", chart.birth.zone)
        return chart.flow(at, deepest=query.level, **options)
    except (UsageError, ValueError) as error:
        raise InputError("at", one_line(error)) from None


def _flow_key(query: ViewQuery) -> str:
    return ",".join(str(getattr(query, parameter(option))) for option in FLOW_OPTIONS)


def relations_data(chart: Chart, flow: Flow | None, level: str) -> dict[str, object]:
    """Each palace of a frame with its opposite and trines, neighbours, borrowed stars and flights."""
    reading = chart.reading(flow)
    return {
        "level": level,
        "kinds": {kind: plain(name) for kind, name in chart.names.transformations.items()},
        "palaces": {view.branch: _palace_view(view) for view in reading.palaces(level)},
    }


def _palace_view(view: PalaceView) -> dict[str, object]:
    return {
        "index": view.index, "name": plain(view.name),
        "square": [other.branch for other in view.square],
        "neighbours": [other.branch for other in view.neighbours],
        "borrowed": [star.key for star in view.borrowed],
        "flights": [{"kind": flight.kind, "star": flight.star, "source": flight.source, "target": flight.target,
                     "self": flight.is_self, "opposite": flight.into_opposite} for flight in view.flights],
    }
