"""One page view from one request: the chart with its reading and chains, the flow of the
chosen period, the board in the page's language, the palaces' relations and the timeline
rows down to that period.

Charts are kept by their normalised birth request, so stepping through a timeline builds
no chart twice; timeline rows are kept with their chart, finished views by their whole
normalised request.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from functools import partial
from typing import Annotated

from pydantic import Field

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.records import Flow
from kaldra.ziwei.chart.options import FLOW_OPTIONS
from kaldra.ziwei.chart.plain import plain
from kaldra.ziwei.chart.request import BirthRequest, FlowRequest
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.reading.chains import chains_of
from kaldra.ziwei.reading.export import chart_document, flow_data
from kaldra.ziwei.reading.read import NATAL
from kaldra.ziwei.reading.read import PalaceView
from kaldra.ziwei.reading.read import reading_of
from kaldra.ziwei.render.svg import render_svg
from kaldra.ziwei.vocabulary import LANGUAGES
from kaldra.ziwei.web.lru import Lru
from kaldra.ziwei.web.profiles import Profiles
from kaldra.ziwei.web.requests import TEXT, BirthQuery, InputError, birth_request_of, flow_request_of
from kaldra.ziwei.web.timeline import LEVELS, timeline

CHARTS = 64  # charts kept, each with its documents and timeline rows
VIEWS = 128  # finished views kept
ROWS = 64  # timeline rows kept with each chart
CHAIN_KINDS = ("ji", "lu")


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
    rows: Lru[tuple[str, FlowRequest | None], list[dict[str, object]]] = field(default_factory=lambda: Lru(ROWS))


class Views:
    def __init__(self, profiles: Profiles, charts: int = CHARTS, views: int = VIEWS):
        self.profiles = profiles
        self.charts: Lru[BirthRequest, _Built] = Lru(charts)
        self.views: Lru[tuple[BirthRequest, FlowRequest | None, str], bytes] = Lru(views)

    def view(self, query: ViewQuery) -> bytes:
        """The view as JSON bytes."""
        birth, flow = self._requests(query)
        return self.views.get((birth, flow, query.lang), lambda: _view(self._built(birth), flow, query.lang))

    def board(self, query: ViewQuery) -> str:
        """The view's board alone, as an SVG document."""
        birth, flow = self._requests(query)
        chart = self._built(birth).chart
        return render_svg(chart, _flow(chart, flow), query.lang)

    def _requests(self, query: ViewQuery) -> tuple[BirthRequest, FlowRequest | None]:
        check_language(query.lang)
        if query.level not in LEVELS:
            raise InputError("level", f"level must be one of {', '.join(LEVELS)}; got {query.level!r}")
        flow = flow_request_of(query)
        if flow is not None:
            flow = FlowRequest(at=flow.at, tz=flow.tz, options=flow.options, deepest=query.level)
        return birth_request_of(query, self.profiles), flow

    def _built(self, request: BirthRequest) -> _Built:
        return self.charts.get(request, partial(_build, request))


def _build(request: BirthRequest) -> _Built:
    try:
        chart = Chart.from_request(request)
    except ChartError as error:
        raise error.about("birth") from None
    reading = reading_of(chart)
    chains = tuple(chain for kind in CHAIN_KINDS for chain in chains_of(chart, kind))
    cycles = {cycle.key: plain(cycle.name) for cycle in chart.names.cycles.values()}
    return _Built(chart, chart_document(reading, None, chains), relations_data(chart, None, NATAL), cycles)


def _flow(chart: Chart, request: FlowRequest | None) -> Flow | None:
    if request is None:
        return None
    try:
        return chart.flow_for(request)
    except ChartError as error:
        raise error.about("at") from None


def _view(built: _Built, request: FlowRequest | None, language: str) -> bytes:
    flow = _flow(built.chart, request)
    level = request.deepest if request is not None else None
    depth = LEVELS.index(level) + 2 if level is not None else 1
    options = {option.python_keyword: request.option(option.name) for option in FLOW_OPTIONS} if request else None
    within = flow.at if flow is not None else None
    rows = {row: built.rows.get((row, request), partial(timeline, built.chart, row, within, options))
            for row in LEVELS[:depth]}
    document = built.document | ({"flow": flow_data(flow, None)} if flow is not None else {})
    return json.dumps({"chart": document, "svg": render_svg(built.chart, flow, language),
                       "relations": built.relations, "cycles": built.cycles, "level": level,
                       "timeline": rows}, ensure_ascii=False).encode()


def relations_data(chart: Chart, flow: Flow | None, level: str) -> dict[str, object]:
    """Each palace of a frame with its opposite and trines, neighbours, borrowed stars and flights."""
    reading = reading_of(chart, flow)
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
