"""``/api/compare``: two births read together (合盘).

Chart A takes the parameters of ``/api/chart``; chart B the same birth parameters with
``b_`` (``b_birth``, ``b_tz``, ``b_gender``, ``b_select`` ...). ``at`` and the flow options
are shared: both flows are of one moment. An error names its side in the answer's language,
and its field: ``tz`` or ``b_tz``, a shared one (``at``) as it is.
"""

from __future__ import annotations

import json
from typing import Annotated, Any, Literal

from fastapi import APIRouter, Request
from fastapi.responses import Response
from pydantic import Field, create_model

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.request import BIRTH_FIELDS
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.reading.compare import SideError, compare, on_side, side_error_text
from kaldra.ziwei.reading.compare_export import comparison_dict
from kaldra.ziwei.vocabulary import LANGUAGES
from kaldra.ziwei.web.profiles import Profiles
from kaldra.ziwei.web.query import documented, query_of
from kaldra.ziwei.web.requests import TEXT, BirthQuery, birth_request_of, flow_request_of, request_language
from kaldra.ziwei.web.view import check_language
from kaldra.ziwei.web.work import BUSY, chart_work

__all__ = ["CompareQuery", "router"]

PREFIX = "b_"
router = APIRouter(prefix="/api")


class _SideA(BirthQuery):
    lang: Annotated[str, Field(max_length=TEXT, description="language of the names and of an error: "
                               + ", ".join(LANGUAGES))] = "zh"
    json_names: Annotated[Literal["lang", "all"], Field(description="lang: names in `lang` alone; all: in "
                                                        "every script")] = "lang"


def _side_b_fields() -> dict[str, Any]:
    """Chart B's birth fields: A's, named with ``b_``."""
    fields = BirthQuery.model_fields
    return {PREFIX + name: (info.annotation, info) for name, info in fields.items() if name in BIRTH_FIELDS}


CompareQuery = create_model("CompareQuery", __base__=_SideA, **_side_b_fields())


def _side_b(query: BirthQuery) -> BirthQuery:
    fields = {name: getattr(query, PREFIX + name) for name in BIRTH_FIELDS if name in BirthQuery.model_fields}
    return BirthQuery.model_validate(fields)


@router.get("/compare", summary="Two births read together (合盘): each chart's stars in the other's palaces by "
            "branch, each chart's palace stems flown into the other, and the birth-year (with `at`, the decade's "
            "and year's) 禄 and 忌 of each landing in the other; chart B's parameters start with b_",
            openapi_extra=documented(CompareQuery), responses=BUSY)
@chart_work
def compare_get(request: Request) -> Response:
    query = query_of(CompareQuery, request)
    assert isinstance(query, _SideA)
    language = request_language(query.lang, request.headers.get("accept-language"))
    profiles: Profiles = request.app.state.profiles
    check_language(query.lang)
    try:
        with on_side("a"):
            chart = _chart(query, profiles)
        with on_side("b"):
            other = _chart(_side_b(query), profiles)
        comparison = compare(chart, other, flow_request_of(query))
    except SideError as error:
        field = PREFIX + error.field if error.side == "b" and error.field in BIRTH_FIELDS else error.field
        raise ChartError(profiles.hide_paths(side_error_text(error, language, lambda _: None)), field=field) from None
    names = None if query.json_names == "all" else query.lang
    return Response(json.dumps(comparison_dict(comparison, names), ensure_ascii=False), media_type="application/json")


def _chart(query: BirthQuery, profiles: Profiles) -> Chart:
    request = birth_request_of(query, profiles)
    try:
        return Chart.from_request(request)
    except ChartError as error:
        raise error.about("birth") from None
