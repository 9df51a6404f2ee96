"""The HTTP API: a chart, its flow, its board and its timeline from one birth query.

Every handler that reads a profile or makes a chart runs in the process's one chart
thread (`kaldra.ziwei.web.work`), so the caches of the chart layer are only ever used by
that thread, and the event loop answers the cheap requests meanwhile; a board's
conversion to PNG or PDF waits for its converter in a thread of its own.
"""

from __future__ import annotations

import json
from datetime import datetime
from functools import cache, partial
from pathlib import Path
from typing import Annotated, Literal
from zoneinfo import available_timezones

from fastapi import APIRouter, Query, Request
from fastapi.responses import Response
from pydantic import Field

from kaldra.ziwei.chart.engine import profile_options
from kaldra.ziwei.chart.option_table import option_table, rule_options
from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS
from kaldra.ziwei.chart.plain import plain
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.level_words import LEVEL_NAMES
from kaldra.ziwei.reading.export import chart_document_json, found_data
from kaldra.ziwei.reading.patterns import find_patterns
from kaldra.ziwei.reading.read import NATAL
from kaldra.ziwei.reading.read import reading_of
from kaldra.ziwei.render.picture import FORMATS, render_picture
from kaldra.ziwei.vocabulary import FLOW_LEVELS, GENDERS, LANGUAGES
from kaldra.ziwei.web.profiles import Profiles
from kaldra.ziwei.web.query import documented, query_of
from kaldra.ziwei.web.requests import TEXT, BirthQuery, InputError, chart_of, parameter
from kaldra.ziwei.web.timeline import LEVELS, timeline
from kaldra.ziwei.web.view import ViewQuery, Views, check_language, relations_data
from kaldra.ziwei.web.work import BUSY, chart_jobs, chart_work, picture_jobs

router = APIRouter(prefix="/api")


class ChartQuery(BirthQuery):
    lang: Annotated[str, Field(max_length=TEXT, description="language of the names: " + ", ".join(LANGUAGES))] = "zh"
    json_names: Annotated[Literal["lang", "all"], Field(description="lang: names in `lang` alone; all: in "
                                                        "every script")] = "lang"


class BoardQuery(ViewQuery):
    level: Annotated[str, Field(max_length=TEXT, description="with at: the period down to which the flow is "
                                "marked, one of " + ", ".join(LEVELS))] = "hour"


class RelationsQuery(BirthQuery):
    level: Annotated[str, Field(max_length=TEXT, description="natal, or a flow layer of `at`: "
                                + ", ".join(FLOW_LEVELS))] = NATAL


class TimelineQuery(BirthQuery):
    level: Annotated[str, Field(max_length=TEXT, description="one of " + ", ".join(LEVELS))] = "decade"
    within: Annotated[str | None, Field(max_length=TEXT, description="a moment of the period whose "
                                        "years, months, days or hours to list")] = None


def _profiles(request: Request) -> Profiles:
    return request.app.state.profiles


def _views(request: Request) -> Views:
    return request.app.state.views


def json_response(data: object) -> Response:
    return Response(json.dumps(data, ensure_ascii=False), media_type="application/json")


@router.get("/meta", summary="What this server offers")
async def meta(request: Request) -> Response:
    profiles = _profiles(request)
    return json_response({
        "profiles": list(profiles.names), "default_profile": profiles.default, "languages": list(LANGUAGES),
        "genders": list(GENDERS), "levels": list(LEVELS), "level_names": LEVEL_NAMES,
        "options": {parameter(option): {"choices": [str(choice) for choice in option.choices],
                                        "default": str(option.default), "summary": option.summary}
                    for option in (*CHART_OPTIONS, *FLOW_OPTIONS)},
    })


@router.get("/options", summary="The rule options of a profile that offer a choice, as select=KEY=OPTION takes them",
            responses=BUSY)
@chart_work
def options(request: Request, profile: Annotated[str | None, Query(max_length=TEXT)] = None) -> Response:
    listing = rule_options(profile_options(_profile_path(request, profile)))
    return json_response({key: entry for key, entry in listing.items() if len(entry["choices"]) > 1})


@router.get("/option-table", summary="Every option a page offers, in groups, with names and descriptions in every "
            "script, its choices named and its default", responses=BUSY)
@chart_work
def options_in_words(request: Request, profile: Annotated[str | None, Query(max_length=TEXT)] = None) -> Response:
    return json_response(option_table(_profile_path(request, profile)))


def _profile_path(request: Request, profile: str | None) -> Path:
    try:
        return _profiles(request).path(profile)
    except ChartError as error:
        raise error.about("profile") from None


@cache
def _zones() -> list[str]:
    return sorted(available_timezones())


@router.get("/zones", summary="IANA time zone names")
async def zones() -> Response:
    return json_response(_zones())


@router.get("/chart", summary="The chart of a birth, with its flow when `at` is given",
            openapi_extra=documented(ChartQuery), responses=BUSY)
@chart_work
def chart_get(request: Request) -> Response:
    return _chart(request, query_of(ChartQuery, request))


@router.post("/chart", summary="The chart of a birth given as a JSON body", responses=BUSY)
@chart_work
def chart_post(request: Request, query: ChartQuery) -> Response:
    return _chart(request, query)


def _chart(request: Request, query: ChartQuery) -> Response:
    check_language(query.lang)
    chart, flow = chart_of(query, _profiles(request))
    language = None if query.json_names == "all" else query.lang
    return Response(chart_document_json(reading_of(chart, flow), flow, language), media_type="application/json")


@router.get("/view", summary="What the page shows of a birth in one answer: the chart with its reading and "
            "chains, the flow of `at` down to `level`, the board, each palace's relations and the timeline rows",
            responses=BUSY)
@chart_work
def view(request: Request, query: Annotated[ViewQuery, Query()]) -> Response:
    return Response(_views(request).view(query), media_type="application/json")


@router.get("/board.svg", summary="The board as an SVG picture, flow palaces shaded when `at` is given",
            response_class=Response, responses=BUSY)
@chart_work
def board_svg(request: Request, query: Annotated[BoardQuery, Query()]) -> Response:
    return Response(_views(request).board(query), media_type="image/svg+xml")


@router.get("/board.png", summary="The board as a PNG picture", response_class=Response, responses=BUSY)
async def board_png(request: Request, query: Annotated[BoardQuery, Query()]) -> Response:
    return await _picture(request, query, "png")


@router.get("/board.pdf", summary="The board as a PDF page", response_class=Response, responses=BUSY)
async def board_pdf(request: Request, query: Annotated[BoardQuery, Query()]) -> Response:
    return await _picture(request, query, "pdf")


async def _picture(request: Request, query: BoardQuery, format: str) -> Response:
    board = await chart_jobs(request).run(partial(_views(request).board, query))
    picture = await picture_jobs(request).run(partial(render_picture, board, format))
    return Response(picture, media_type=FORMATS[format],
                    headers={"content-disposition": f'attachment; filename="chart.{format}"'})


@router.get("/relations", summary="Each palace of a frame with its opposite, trines, neighbours, "
            "borrowed stars and its stem's flights", responses=BUSY)
@chart_work
def relations(request: Request, query: Annotated[RelationsQuery, Query()]) -> Response:
    chart, flow = chart_of(query, _profiles(request))
    if query.level != NATAL and (flow is None or flow.layer(query.level) is None):
        raise InputError("level", f"level {query.level!r} needs a flow: give at=DATETIME and a level among "
                         f"natal, {', '.join(FLOW_LEVELS)}")
    return json_response(relations_data(chart, flow, query.level))


@router.get("/patterns", summary="The patterns (格局) of the profile's pattern file that the chart has",
            responses=BUSY)
@chart_work
def patterns(request: Request, query: Annotated[BirthQuery, Query()]) -> Response:
    chart, _ = chart_of(query, _profiles(request))
    reading = reading_of(chart)
    return json_response([{"key": found.pattern.key, "name": plain(found.pattern.name), "kind": found.pattern.kind,
                           "palace": found.branch, "source": found.pattern.source,
                           "reading": found.pattern.reading, **_weighed(found_data(reading, found))}
                          for found in find_patterns(chart)])


def _weighed(found: dict[str, object]) -> dict[str, object]:
    """What a found pattern says of itself beyond its file's entry: whence it was read, and
    what breaks or supports it."""
    return {key: found[key] for key in ("read_from", "whole", "broken_by", "supported_by", "unsupported")}


@router.get("/timeline", summary="Decades, or the years, months, days or hours of the period holding `within`",
            responses=BUSY)
@chart_work
def timeline_get(request: Request, query: Annotated[TimelineQuery, Query()]) -> Response:
    chart, _ = chart_of(query, _profiles(request))
    within = None
    if query.within is not None:
        within = _moment("within", query.within, chart.birth.when)
    options = {option.python_keyword: getattr(query, option.name) for option in FLOW_OPTIONS}
    try:
        return json_response(timeline(chart, query.level, within, options))
    except ChartError as error:
        raise error.about("within") from None


def _moment(field: str, text: str, like: datetime) -> datetime:
    try:
        moment = datetime.fromisoformat(text)
    except ValueError:
        raise InputError(field, f"cannot read {field} date-time {text!r}: expected ISO 8601 such as "
                         "2024-06-01T12:00") from None
    return moment if moment.utcoffset() is not None else moment.replace(tzinfo=like.tzinfo)
