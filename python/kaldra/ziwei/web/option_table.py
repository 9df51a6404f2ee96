"""The options a page offers, in groups: how the chart is read (the named chart options),
the schools of the transformations and stars (the profile's rule options that offer a
choice) and the flow rules (the named flow options).

Each option carries its query parameter, whether it goes by name or as ``select``, its
choices and its default; its title, description and choice names in every script, so the
page switches languages without asking again.
"""

from __future__ import annotations

from collections.abc import Mapping
from pathlib import Path
from typing import Any

from kaldra.ziwei.cli.options import rule_options
from kaldra.ziwei.engine import profile_options
from kaldra.ziwei.options import CHART_OPTIONS, FLOW_OPTIONS, NamedOption
from kaldra.ziwei.web.requests import parameter

GROUPS = {
    "reading": {"zh_hans": "如何排盘", "zh_hant": "如何排盤", "en": "How the chart is read"},
    "schools": {"zh_hans": "四化与星曜的流派", "zh_hant": "四化與星曜的流派", "en": "Schools of the transformations and stars"},
    "flow": {"zh_hans": "流运规则", "zh_hant": "流運規則", "en": "Flow rules"},
}


def option_table(profile: Path) -> dict[str, Any]:
    rules = {key: entry for key, entry in rule_options(profile_options(profile)).items() if len(entry["choices"]) > 1}
    return {"groups": [
        _group("reading", [_named(option) for option in CHART_OPTIONS]),
        _group("schools", [_rule(key, entry) for key, entry in rules.items()]),
        _group("flow", [_named(option) for option in FLOW_OPTIONS]),
    ]}


def _group(key: str, options: list[dict[str, Any]]) -> dict[str, Any]:
    return {"key": key, "title": GROUPS[key], "options": options}


def _named(option: NamedOption) -> dict[str, Any]:
    return {"param": parameter(option), "kind": "named", "title": parameter(option), "about": option.summary,
            "default": str(option.default),
            "choices": [{"value": str(choice), "name": str(choice)} for choice in option.choices]}


def _rule(key: str, entry: Mapping[str, Any]) -> dict[str, Any]:
    return {"param": key, "kind": "rule", "title": key, "about": entry.get("summary", ""), "default": entry["default"],
            "choices": [{"value": choice, "name": choice} for choice in entry["choices"]]}
