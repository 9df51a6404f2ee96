"""What every subcommand shares: the parser, one-line errors (a chart error worded with the
command's flags) and selections."""

from __future__ import annotations

import argparse
import os
import sys

from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.vocabulary import SELECTION_MAPS, SELECTION_OPTIONS

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any, NoReturn
    from kaldra.ziwei.error_words import FaceWords

__all__ = ["PROGRAM", "USAGE_ERROR", "Parser", "UsageError", "one_line", "parse_selection", "selection_help"]

PROGRAM = "kaldra-ziwei"
USAGE_ERROR = 2

type SubParsers = argparse._SubParsersAction[argparse.ArgumentParser]  # what ``register`` receives


class UsageError(Exception):
    """Input the command cannot use; its message is the one line the user sees."""


class Parser(argparse.ArgumentParser):
    def __init__(self, *args: Any, **kwargs: Any) -> None:
        kwargs.setdefault("formatter_class", _Formatter)
        super().__init__(*args, **kwargs)

    # argparse prints its usage before the message; one line is easier to act on.
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)


class _Formatter(argparse.HelpFormatter):
    """argparse's formatter, given the terminal's width: left to find it, argparse imports
    `shutil` (with bz2 and lzma) for every run, help asked for or not, a few ms of start-up."""

    def __init__(self, prog: str) -> None:
        super().__init__(prog, width=_terminal_columns() - 2)


def _terminal_columns() -> int:
    """$COLUMNS, else the width of the terminal on standard output, else 80 (as shutil)."""
    return terminal_width() or 80


def terminal_width() -> int | None:
    """$COLUMNS, else the width of the terminal on standard output; None when output goes
    elsewhere (shutil.get_terminal_size's rule, without importing shutil)."""
    try:
        columns = int(os.environ["COLUMNS"])
    except (KeyError, ValueError):
        columns = 0
    if columns > 0:
        return columns
    try:
        return os.get_terminal_size(sys.__stdout__.fileno()).columns or None  # type: ignore[union-attr]
    except (AttributeError, ValueError, OSError):  # no standard output, or not a terminal
        return None


def add_json_names(parser: argparse.ArgumentParser) -> None:
    """The choice of the JSON's names, which every command printing a chart's JSON offers."""
    parser.add_argument("--json-names", choices=("lang", "all"), default="lang",
                        help="names in the JSON: in the --lang language only (default) or in every script")


def selection_help() -> str:
    return ("choose a rule option; KEY is one of " + ", ".join(SELECTION_OPTIONS)
            + ", or " + ", ".join(f"{name}.KEY" for name in SELECTION_MAPS)
            + " (a star or stem key); repeatable")


def parse_selection(choices: list[str]) -> dict[str, object]:
    """``KEY=OPTION`` pairs as a selection dict; ``map.KEY`` fills the map's entry."""
    from kaldra.ziwei.chart.request import selection_of

    return selection_of(choices)


def one_line(error: BaseException) -> str:
    """The error as the one line the user sees; a chart error names the command's flags."""
    if isinstance(error, MemoryError):
        return "out of memory"
    if isinstance(error, OSError) and error.strerror:
        return error.strerror if error.filename is None else f"{error.strerror}: {error.filename}"
    if isinstance(error, ChartError) and error.key is not None:
        from kaldra.ziwei.error_words import error_text

        return error_text(error, "en", command_words())
    return " ".join(str(error).split())


def command_words() -> FaceWords:
    """How the command names a request's fields: by its flags."""
    from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS
    from kaldra.ziwei.error_words import FaceWords

    labels = {"birth": "birth", "lunar": "--lunar", "leap": "--leap", "time": "--time", "hour": "--hour",
              "gender": "--gender", "tz": "--tz", "longitude": "--longitude", "standard_time": "--standard-time",
              "profile": "--profile", "select": "--select", "boundary_margin": "--boundary-margin", "at": "--at",
              **{option.name: option.flag for option in (*CHART_OPTIONS, *FLOW_OPTIONS)}}
    asks = {"tz": "--tz ZONE (e.g. Asia/Shanghai)", "time": "--time HH:MM",
            "hour": "--hour with the double hour (e.g. --hour 未)", "birth": "WHEN", "lunar": "--lunar DATE",
            "at": "--at DATETIME"}
    return FaceWords(labels, asks)
