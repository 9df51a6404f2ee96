"""A saved birth request: the birth exactly as it was entered, and the chart it makes.

The request keeps the fields of ``kaldra-ziwei chart`` (and of the API) under the API's
names, only those that were given, so that the same chart is built again whatever the
options; a profile goes by the name the library knows it under, never by a path.
"""

from __future__ import annotations

from collections.abc import Callable, Mapping
from datetime import date, datetime, time
from typing import Any

from kaldra.ziwei.birth_input import lunar_date_input
from kaldra.ziwei.chart import Chart
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.options import CHART_OPTIONS
from kaldra.ziwei.vocabulary import SELECTION_MAPS

__all__ = ["BUNDLED", "REQUEST_FIELDS", "ProfilePaths", "birth_request", "chart_of", "selection_of"]

BUNDLED = "bundled"  # the profile the package carries, under the name `serve` gives it

_TEXT_FIELDS = ("birth", "lunar", "time", "hour", "gender", "tz", "profile")
_FLAG_FIELDS = ("leap", "standard_time")
_OPTION_FIELDS = tuple(option.name for option in CHART_OPTIONS)
REQUEST_FIELDS = (*_TEXT_FIELDS, *_FLAG_FIELDS, "longitude", "select", *_OPTION_FIELDS)
_LONGEST_TEXT = 64

type ProfilePaths = Callable[[str], str | None]  # a profile's name to its profile.toml; None: bundled


def birth_request(fields: Mapping[str, Any]) -> dict[str, Any]:
    """The request of ``fields`` in its stored form: known fields only, absent ones left out,
    each of its type. A wrong field is a `ChartError` naming it."""
    unknown = sorted(set(fields) - set(REQUEST_FIELDS))
    if unknown:
        raise ChartError(f"unknown birth field {unknown[0]!r}: expected {', '.join(REQUEST_FIELDS)}")
    request: dict[str, Any] = {}
    for name, value in fields.items():
        if value is None or value is False or value == []:
            continue
        if name in _TEXT_FIELDS or name in _OPTION_FIELDS:
            if not isinstance(value, str) or not value or len(value) > _LONGEST_TEXT:
                raise ChartError(f"birth field {name} must be text of 1 to {_LONGEST_TEXT} characters")
        elif name in _FLAG_FIELDS:
            if value is not True:
                raise ChartError(f"birth field {name} must be true or false")
        elif name == "longitude":
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                raise ChartError("birth field longitude must be a number")
            value = float(value)
        elif not isinstance(value, list) or not all(isinstance(item, str) for item in value):
            raise ChartError("birth field select must be a list of KEY=OPTION")
        request[name] = value
    if "gender" not in request:
        raise ChartError("gender must be male or female (also 男/女, m/f); got None")
    return request


def chart_of(request: Mapping[str, Any], profile_paths: ProfilePaths) -> Chart:
    """The chart of a stored request, as ``kaldra-ziwei chart`` draws it from the same fields."""
    profile = request.get("profile", BUNDLED)
    options: dict[str, Any] = {name: request[name] for name in _OPTION_FIELDS if name in request}
    options.update(tz=request.get("tz"), longitude=request.get("longitude"),
                   standard_time=request.get("standard_time", False), profile=profile_paths(profile),
                   selection=selection_of(request.get("select", [])))
    gender = request["gender"]
    if "lunar" in request:
        if "birth" in request:
            raise ChartError("give the birth date either as birth or as lunar, not both")
        lunar = lunar_date_input(request["lunar"], request.get("leap", False))
        return Chart.from_lunar(lunar.year, lunar.month, lunar.day, _time_of_day(request), gender=gender,
                                leap=lunar.leap, **options)
    if "birth" not in request:
        raise ChartError("give the birth date and time (e.g. 1990-05-17T14:30) or a lunar date")
    day = _date_alone(request["birth"])
    if day is None:
        if "time" in request or "hour" in request:
            raise ChartError(f"birth {request['birth']!r} already has its time: leave out time and hour")
        return Chart.from_birth(_moment(request["birth"]), gender, **options)
    time_of_day = _time_of_day(request)
    if isinstance(time_of_day, time):
        return Chart.from_birth(datetime.combine(day, time_of_day), gender, **options)
    return Chart.from_birth(day, gender, hour=time_of_day, **options)


def selection_of(choices: list[str]) -> dict[str, object]:
    """``KEY=OPTION`` choices as a selection; ``map.KEY`` fills that map's entry."""
    selection: dict[str, object] = {}
    for choice in choices:
        key, equals, option = choice.partition("=")
        group, dot, name = key.partition(".")
        if not equals or not key or not option or (dot and (group not in SELECTION_MAPS or not name)):
            raise ChartError(f"selection {choice!r}: expected KEY=OPTION")
        if dot:
            entries = selection.setdefault(group, {})
            assert isinstance(entries, dict)
            entries[name] = option
        else:
            selection[key] = option
    return selection


def _moment(text: str) -> datetime:
    try:
        return datetime.fromisoformat(text)
    except ValueError:
        raise ChartError(f"cannot read birth date-time {text!r}: expected ISO 8601 such as "
                         "1990-05-17T14:30 or 1990-05-17T14:30+08:00") from None


def _date_alone(text: str) -> date | None:
    try:
        return date.fromisoformat(text)
    except ValueError:
        return None


def _time_of_day(request: Mapping[str, Any]) -> time | str:
    if ("time" in request) == ("hour" in request):
        raise ChartError("a birth date needs one time of day: a clock time, or the double hour alone")
    if "hour" in request:
        return str(request["hour"])
    try:
        return time.fromisoformat(request["time"])
    except ValueError:
        raise ChartError(f"cannot read the time {request['time']!r}: expected HH:MM") from None
