"""The birth and flow arguments of a command, and the chart and flow they ask for.

A birth is a civil date-time, or a civil or lunar date with a clock time (``--time``) or
only its double hour (``--hour``); the chart and flow options go by name. The parsed
arguments are stored under the request's canonical field names and read into one
birth request (`kaldra.ziwei.chart.request`), as every face reads its own.
"""

from __future__ import annotations

import argparse

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS, NamedOption
from kaldra.ziwei.chart.records import Flow
from kaldra.ziwei.chart.request import (
    BIRTH_FIELDS, DEFAULT_MARGIN_MINUTES, FLOW_FIELDS, BirthRequest, read_birth_request, read_flow_request,
)
from kaldra.ziwei.cli.common import selection_help

__all__ = ["add_birth_arguments", "add_flow_arguments", "add_option", "birth_request_from", "chart_from",
           "flow_from_arguments"]


def add_birth_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("birth", nargs="?", metavar="WHEN",
                        help="birth date and time, ISO 8601 (1990-05-17T14:30, or with an offset such as "
                             "+08:00); or a date alone with --time or --hour")
    parser.add_argument("--lunar", metavar="DATE",
                        help="the birth's lunar date instead of WHEN: YEAR-MONTH-DAY (1990-4-23); a leap month "
                             "as 1990-闰4-23 (or 1990-r4-23) or with --leap")
    parser.add_argument("--leap", action="store_true", help="with --lunar: the month is the year's leap month")
    parser.add_argument("--time", metavar="HH:MM", help="clock time of a birth date given alone (may carry "
                                                         "an offset: 14:30+08:00)")
    parser.add_argument("--hour", metavar="DOUBLE_HOUR",
                        help="only the double hour is known: 子 .. 亥 (zi .. hai), its number 1 (子) to 12 (亥), "
                             "早子 or 晚子 (early_rat, late_rat); the chart is read at its middle")
    parser.add_argument("--gender", required=True, help="male or female (also 男/女, m/f)")
    parser.add_argument("--tz", help="IANA time zone of a birth time without an offset (e.g. Asia/Shanghai)")
    parser.add_argument("--longitude", type=float,
                        help="degrees east of the birth place: read the birth on true solar time")
    parser.add_argument("--standard-time", action="store_true",
                        help="read the birth on the zone's standard time, without daylight saving")
    for option in CHART_OPTIONS:
        add_option(parser, option)
    parser.add_argument("--boundary-margin", metavar="MINUTES", type=float, default=float(DEFAULT_MARGIN_MINUTES),
                        help="warn of a double-hour change, day turn, jie or lichun this near the birth "
                             f"(default: {DEFAULT_MARGIN_MINUTES})")
    parser.add_argument("--profile", metavar="PATH", help="profile.toml of a rule profile (default: the bundled one)")
    parser.add_argument("--select", metavar="KEY=OPTION", action="append", default=[], help=selection_help())


def add_flow_arguments(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--at", metavar="DATETIME", help="flow target: mark its decade, year, month, day and hour")
    for option in FLOW_OPTIONS:
        add_option(parser, option)


def add_option(parser: argparse.ArgumentParser, option: NamedOption) -> None:
    parser.add_argument(option.flag, dest=option.name, choices=[str(choice) for choice in option.choices],
                        default=str(option.default), help=f"{option.summary} (default: {option.default})")


def birth_request_from(arguments: argparse.Namespace) -> BirthRequest:
    """The birth request of the arguments; a bad one is a `ChartError` naming its field."""
    return read_birth_request(_fields(arguments, BIRTH_FIELDS))


def chart_from(arguments: argparse.Namespace) -> Chart:
    return Chart.from_request(birth_request_from(arguments))


def flow_from_arguments(chart: Chart, arguments: argparse.Namespace) -> Flow | None:
    request = read_flow_request(_fields(arguments, FLOW_FIELDS))
    return None if request is None else chart.flow_for(request)


def _fields(arguments: argparse.Namespace, names: tuple[str, ...]) -> dict[str, object]:
    """The arguments under the request's field names; a switch left off is left out."""
    given = {name: getattr(arguments, name, None) for name in names}
    return {name: value for name, value in given.items() if value is not None and value is not False}
