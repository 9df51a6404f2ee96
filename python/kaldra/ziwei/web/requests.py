"""From the parameters of an HTTP request to a chart and its flow, and errors back to the page.

The parameters are the request model's canonical fields (`kaldra.ziwei.chart.request`), read
into one birth request and one flow request as every face reads its own. A `ChartError`
names the field it is about; `error_body` words it in the page's language
(`request_language`: the ``lang`` parameter, else the Accept-Language header), without
any command-line flag, for the page to show next to that field.
"""

from __future__ import annotations

from typing import Annotated, Any

from pydantic import BaseModel, ConfigDict, Field

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.records import Flow
from kaldra.ziwei.chart.options import (
    BODY_MASTER_YEAR, CHART_MODE, CHILDHOOD, FLOW_LEAP_MONTH, FLOW_YEAR, LEAP_MONTH, PALACE_STEM_YEAR, RAT_HOUR,
    SMALL_LIMIT_YEAR, TRANSFORMATION_YEAR, NamedOption,
)
from kaldra.ziwei.chart.request import (
    BIRTH_FIELDS, FLOW_FIELDS, BirthRequest, FlowRequest, read_birth_request, read_flow_request,
)
from kaldra.ziwei.error_words import error_text
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.vocabulary import LANGUAGES
from kaldra.ziwei.web.profiles import Profiles

__all__ = [
    "CHOICES", "TEXT", "BirthQuery", "InputError", "birth_request_of", "chart_of", "error_body",
    "flow_request_of", "one_line", "parameter", "request_language",
]

TEXT = 64  # characters of one text parameter
CHOICES = 32  # rule options in one request
DEFAULT_LANGUAGE = "en"  # of an API answer that asks for no language


def _option(option: NamedOption) -> Any:
    return Field(max_length=TEXT, description=f"{option.summary}: {', '.join(option.choices)}")


class BirthQuery(BaseModel):
    """A birth, the options to read it with and an optional flow moment, by the request's
    canonical field names."""

    model_config = ConfigDict(extra="forbid")

    birth: Annotated[str | None, Field(max_length=TEXT, description="birth date-time, ISO 8601: "
                                       "1990-05-17T14:30 (with tz) or with +08:00; or a date alone with time or "
                                       "hour")] = None
    lunar: Annotated[str | None, Field(max_length=TEXT, description="the birth's lunar date instead of birth: "
                                       "1990-4-23, a leap month as 1990-闰4-23 or with leap")] = None
    leap: Annotated[bool, Field(description="with lunar: the month is the year's leap month")] = False
    time: Annotated[str | None, Field(max_length=TEXT, description="clock time of a date given alone")] = None
    hour: Annotated[str | None, Field(max_length=TEXT, description="only the double hour is known: 子 .. 亥, "
                                      "1 .. 12, 早子 or 晚子")] = None
    gender: Annotated[str, Field(max_length=TEXT, description="male or female (also 男/女, m/f)")]
    tz: Annotated[str | None, Field(max_length=TEXT, description="IANA zone of a birth without an offset")] = None
    longitude: Annotated[float | None, Field(description="degrees east: read the birth on true solar time")] = None
    standard_time: Annotated[bool, Field(description="read the birth on the zone's standard time")] = False
    leap_month: Annotated[str, _option(LEAP_MONTH)] = str(LEAP_MONTH.default)
    chart_mode: Annotated[str, _option(CHART_MODE)] = str(CHART_MODE.default)
    palace_stem_year: Annotated[str, _option(PALACE_STEM_YEAR)] = str(PALACE_STEM_YEAR.default)
    transformation_year: Annotated[str, _option(TRANSFORMATION_YEAR)] = str(TRANSFORMATION_YEAR.default)
    body_master_year: Annotated[str, _option(BODY_MASTER_YEAR)] = str(BODY_MASTER_YEAR.default)
    small_limit_year: Annotated[str, _option(SMALL_LIMIT_YEAR)] = str(SMALL_LIMIT_YEAR.default)
    rat_hour: Annotated[str, _option(RAT_HOUR)] = str(RAT_HOUR.default)
    profile: Annotated[str | None, Field(max_length=TEXT, description="a profile this server offers, "
                                         "by name (default: the first)")] = None
    select: Annotated[list[Annotated[str, Field(max_length=TEXT)]],
                      Field(max_length=CHOICES, description="rule options as KEY=OPTION, repeatable")] = []
    at: Annotated[str | None, Field(max_length=TEXT, description="flow moment, ISO 8601; without an offset "
                                    "it is read on the birth's zone")] = None
    flow_year: Annotated[str, _option(FLOW_YEAR)] = str(FLOW_YEAR.default)
    flow_leap_month: Annotated[str, _option(FLOW_LEAP_MONTH)] = str(FLOW_LEAP_MONTH.default)
    childhood: Annotated[str, _option(CHILDHOOD)] = str(CHILDHOOD.default)
    lang: Annotated[str | None, Field(max_length=TEXT, description="language of an error's message: "
                                      + ", ".join(LANGUAGES) + " (default: by Accept-Language, else en)")] = None


def parameter(option: NamedOption) -> str:
    """The query parameter of a named option: its canonical name."""
    return option.name


class InputError(ChartError):
    """A parameter the chart cannot be made from, raised by the web face itself."""

    def __init__(self, field: str, message: str):
        super().__init__(message, field=field)


def one_line(error: Exception) -> str:
    return " ".join(str(error).split())


def birth_request_of(query: BirthQuery, profiles: Profiles) -> BirthRequest:
    """The query's birth request: equal births give equal requests, whatever their form."""
    fields = query.model_dump(include=set(BIRTH_FIELDS) - {"profile"})
    try:
        fields["profile"] = str(profiles.path(query.profile))
    except ChartError as error:
        raise error.about("profile") from None
    return read_birth_request(fields)


def flow_request_of(query: BirthQuery) -> FlowRequest | None:
    """The query's flow request, None without ``at``."""
    return read_flow_request(query.model_dump(include=set(FLOW_FIELDS)))


def chart_of(query: BirthQuery, profiles: Profiles) -> tuple[Chart, Flow | None]:
    """The chart of the query's birth and, with ``at``, its flow; a `ChartError` names its field."""
    request = birth_request_of(query, profiles)
    try:
        chart = Chart.from_request(request)
    except ChartError as error:
        raise error.about("birth") from None
    flow_request = flow_request_of(query)
    if flow_request is None:
        return chart, None
    try:
        return chart, chart.flow_for(flow_request)
    except ChartError as error:
        raise error.about("at") from None


def request_language(lang: str | None, accept_language: str | None) -> str:
    """The language of an answer: ``lang`` when it is one of LANGUAGES, else the first of the
    Accept-Language header's that the messages are written in, else English."""
    if lang in LANGUAGES:
        return lang
    for part in (accept_language or "").split(","):
        tag = part.split(";")[0].strip().lower()
        if tag.startswith("zh"):
            return "zh-Hant" if tag in _TRADITIONAL_TAGS or tag.startswith("zh-hant") else "zh-Hans"
        if tag == "en" or tag.startswith("en-"):
            return "en"
    return DEFAULT_LANGUAGE


# Chinese as written where traditional characters are used.
_TRADITIONAL_TAGS = {"zh-tw", "zh-hk", "zh-mo"}


def error_body(error: ChartError, language: str) -> dict[str, object]:
    """The error as the API answers it: its message in ``language`` and the field it is about."""
    return {"error": error_text(error, language), "field": error.field}
