"""``kaldra-ziwei options``: every option a chart can take, with its choices and default.

The rule options come from the profile (``--select KEY=OPTION``); the chart and flow
options are the named modes of the chart command. With ``--lang`` each is named and
described in that language, its choices by their human names (`option_table`).
"""

from __future__ import annotations

import argparse
import json
import sys
import warnings
from collections.abc import Mapping
from typing import Any

from kaldra.ziwei.cli.common import SubParsers
from kaldra.ziwei.vocabulary import LANGUAGES

__all__ = ["register", "run"]

DEFAULT_MARK = "*"


def register(commands: SubParsers) -> None:
    parser = commands.add_parser("options", help="list the options of a profile and of the chart command",
                                 description="List every rule option of a profile (--select KEY=OPTION) "
                                             "and the chart and flow options, with their choices; "
                                             f"{DEFAULT_MARK} marks the default.")
    parser.add_argument("--profile", metavar="PATH", help="profile.toml of a rule profile (default: the bundled one)")
    parser.add_argument("--json", action="store_true", help="print the options as JSON")
    parser.add_argument("--lang", choices=LANGUAGES,
                        help="name and describe each option and choice in this language (zh, zh-Hans, zh-Hant, en)")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    from kaldra.ziwei.chart.engine import profile_options
    from kaldra.ziwei.chart.option_table import option_table, rule_options
    from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS

    if arguments.lang is not None:
        table = option_table(arguments.profile, arguments.lang)
        if arguments.json:
            print(json.dumps(table, ensure_ascii=False, indent=2))
        else:
            sys.stdout.write("\n".join(_described(table)) + "\n")
        return 0
    rules = rule_options(profile_options(arguments.profile))
    modes = {
        "chart": {option.flag: _choices(option.choices, option.default, option.summary) for option in CHART_OPTIONS},
        "flow": {option.flag: _choices(option.choices, option.default, option.summary) for option in FLOW_OPTIONS},
    }
    if arguments.json:
        print(json.dumps({"rules": rules, **modes}, ensure_ascii=False, indent=2))
        return 0
    lines = ["Rule options of the profile (--select KEY=OPTION):"]
    lines += _table({key: entry for key, entry in rules.items() if len(entry["choices"]) > 1})
    single = sorted(key for key, entry in rules.items() if len(entry["choices"]) == 1)
    if single:
        lines.append(f"  ({len(single)} other keys offer their default only, e.g. {single[0]})")
    lines += ["", "Chart options:", *_table(modes["chart"])]
    lines += ["", "Flow options (with --at):", *_table(modes["flow"])]
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


def _described(table: Mapping[str, Any]) -> list[str]:
    """The option table in words: per group, each option's title and flag, its choices by
    name (the default marked) and its description."""
    lines: list[str] = []
    for group in table["groups"]:
        lines += [*([""] if lines else []), f"{group['title']}:"]
        for option in group["options"]:
            flag = option["flag"] if option["kind"] == "named" else f"{option['flag']} {option['name']}=…"
            choices = " | ".join(f"{choice['name']} ({choice['value']})"
                                 + (DEFAULT_MARK if choice["value"] == option["default"] else "")
                                 for choice in option["choices"])
            lines += [f"  {option['title']}  {flag}", f"    {choices}", f"    {option['about']}"]
    return lines


def _choices(choices: tuple[str, ...] | list[str], default: str | None, summary: str) -> dict[str, Any]:
    return {"choices": [str(choice) for choice in choices], "default": None if default is None else str(default),
            "summary": summary}


def _table(entries: Mapping[str, Mapping[str, Any]]) -> list[str]:
    width = max((len(key) for key in entries), default=0)
    lines = []
    for key, entry in entries.items():
        choices = " | ".join(choice + (DEFAULT_MARK if choice == entry["default"] else "")
                             for choice in entry["choices"]) or "(none)"
        lines.append(f"  {key:<{width}}  {choices}")
        if "summary" in entry:
            lines.append(f"  {'':<{width}}    {entry['summary']}")
    return lines


def __getattr__(name: str) -> object:
    # rule_options moved to the chart layer (the web must not import the command line).
    if name == "rule_options":
        from kaldra.ziwei.chart.option_table import rule_options

        warnings.warn("kaldra.ziwei.cli.options.rule_options moved to kaldra.ziwei.chart.option_table.rule_options",
                      DeprecationWarning, stacklevel=2)
        return rule_options
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
