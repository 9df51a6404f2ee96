"""A saved birth request: the birth exactly as it was entered, and the chart it makes.

The request keeps the canonical fields of a birth request (`kaldra.ziwei.chart.request`), only
those that were given, as text, numbers and flags, so that the same chart is built again
whatever the options. A profile goes by the name the library knows it under, never by
a path; the library's caller says which profile.toml a name stands for.
"""

from __future__ import annotations

from collections.abc import Callable, Mapping
from typing import Any

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.request import BIRTH_FIELDS, read_birth_request
from kaldra.ziwei.errors import ChartError

__all__ = ["BUNDLED", "REQUEST_FIELDS", "ProfilePaths", "birth_request", "chart_of"]

BUNDLED = "bundled"  # the profile the package carries, under the name `serve` gives it
# The margin only says how near a boundary the chart warns: it is not kept.
REQUEST_FIELDS = tuple(name for name in BIRTH_FIELDS if name != "boundary_margin")
_FLAGS = ("leap", "standard_time")
_LONGEST_TEXT = 64

type ProfilePaths = Callable[[str], str]  # a profile's name to its profile.toml


def birth_request(fields: Mapping[str, Any]) -> dict[str, Any]:
    """The request of ``fields`` in its stored form: known fields only, absent ones (None,
    false, an empty list) left out. A field of the wrong type is a `ChartError` naming it;
    its value is checked when the chart is built."""
    unknown = sorted(set(fields) - set(REQUEST_FIELDS))
    if unknown:
        raise ChartError(f"unknown birth field {unknown[0]!r}: expected {', '.join(REQUEST_FIELDS)}",
                         field="birth")
    request: dict[str, Any] = {}
    for name, value in fields.items():
        if value is None or value is False or value == []:
            continue
        if name in _FLAGS:
            if value is not True:
                raise ChartError(f"birth field {name} must be true or false", field=name)
        elif name == "longitude":
            if isinstance(value, bool) or not isinstance(value, (int, float)):
                raise ChartError("birth field longitude must be a number", field=name)
            value = float(value)
        elif name == "select":
            if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
                raise ChartError("birth field select must be a list of KEY=OPTION", field=name)
        elif not isinstance(value, str) or not value or len(value) > _LONGEST_TEXT:
            raise ChartError(f"birth field {name} must be text of 1 to {_LONGEST_TEXT} characters", field=name)
        request[name] = value
    return request


def chart_of(request: Mapping[str, Any], profile_paths: ProfilePaths) -> Chart:
    """The chart of a stored request, as every face charts the same fields."""
    fields = dict(request, profile=profile_paths(request.get("profile", BUNDLED)))
    return Chart.from_request(read_birth_request(fields))
