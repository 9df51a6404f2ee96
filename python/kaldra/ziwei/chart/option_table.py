"""Every option a chart can take, under all its names and in words, as one table.

Each row gives an option's canonical name (the request field and HTTP parameter, or a
rule option's ``select`` key), the command line's flag, the Python keyword, the engine's
keyword, its title and description and its choices with human names in zh-Hans, zh-Hant
and en, and its default. The chart and flow options are worded by `option_words`; a
profile's rule options by the profile's own ``names.toml`` (its ``rule_options`` and
``rule_choices``), an option it does not name going by its key.

The page serves `option_table` from ``/api/meta``; ``kaldra-ziwei options`` prints it.
"""

from __future__ import annotations

from collections.abc import Mapping
from typing import TYPE_CHECKING, Any

from kaldra.ziwei.chart.engine import profile_options, resolve_engine
from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS, NamedOption
from kaldra.ziwei.chart.records import Name
from kaldra.ziwei.option_words import option_words
from kaldra.ziwei.vocabulary import script_of

if TYPE_CHECKING:
    from pathlib import Path

    from kaldra.ziwei.profiles.names import NameBook

__all__ = ["GROUPS", "option_table", "rule_options"]

GROUPS = {
    "reading": Name("如何排盘", "如何排盤", "How the chart is read"),
    "schools": Name("四化与星曜的流派", "四化與星曜的流派", "Schools of the transformations and stars"),
    "flow": Name("流运规则", "流運規則", "Flow rules"),
}
_SELECT_FLAG = "--select"
_SELECTION_KEYWORD = "selection"


def option_table(profile: str | Path | None = None, language: str | None = None) -> dict[str, Any]:
    """The options in groups: how the chart is read (the chart options), the schools (the
    profile's rule options that offer a choice) and the flow rules (the flow options).
    Words are in ``language`` (zh, zh-Hans, zh-Hant, en), or in every script when None."""
    words = _Words(language)
    names = resolve_engine(profile, None).names
    rules = {key: entry for key, entry in rule_options(profile_options(profile)).items()
             if len(entry["choices"]) > 1}
    return {"groups": [
        words.group("reading", [words.named(option) for option in CHART_OPTIONS]),
        words.group("schools", [words.rule(key, entry, names) for key, entry in rules.items()]),
        words.group("flow", [words.named(option) for option in FLOW_OPTIONS]),
    ]}


def rule_options(listing: Mapping[str, Any]) -> dict[str, dict[str, Any]]:
    """A profile's listing flattened to ``select`` keys: ``sihua_default``, ``placement.tianma``,
    each with its choices and default."""
    flat: dict[str, dict[str, Any]] = {}
    for key, entry in listing.items():
        if "choices" in entry:
            flat[key] = _choices(entry["choices"], entry["default"])
        else:
            flat.update({f"{key}.{name}": _choices(item["choices"], item["default"]) for name, item in entry.items()})
    return flat


def _choices(choices: tuple[str, ...] | list[str], default: str | None) -> dict[str, Any]:
    return {"choices": [str(choice) for choice in choices], "default": None if default is None else str(default)}


class _Words:
    def __init__(self, language: str | None):
        self.script = None if language is None else script_of(language)

    def text(self, name: Name) -> Any:
        if self.script is None:
            return {"zh_hans": name.zh_hans, "zh_hant": name.zh_hant, "en": name.en}
        return getattr(name, self.script)

    def group(self, key: str, options: list[dict[str, Any]]) -> dict[str, Any]:
        return {"key": key, "title": self.text(GROUPS[key]), "options": options}

    def named(self, option: NamedOption) -> dict[str, Any]:
        words = option_words()[option.name]
        return {"name": option.name, "param": option.name, "kind": "named", "flag": option.flag,
                "keyword": option.python_keyword, "engine": option.engine or None,
                "title": self.text(words.title), "about": self.text(words.about), "default": str(option.default),
                "choices": [{"value": str(choice), "name": self.text(words.choices[str(choice)])}
                            for choice in option.choices]}

    def rule(self, key: str, entry: Mapping[str, Any], names: NameBook) -> dict[str, Any]:
        title, about = _rule_words(key, names)
        return {"name": key, "param": key, "kind": "rule", "flag": _SELECT_FLAG, "keyword": _SELECTION_KEYWORD,
                "engine": key, "title": self.text(title), "about": self.text(about), "default": entry["default"],
                "choices": [{"value": choice, "name": self.text(names.rule_choices.get(choice, _named(choice)))}
                            for choice in entry["choices"]]}


def _rule_words(key: str, names: NameBook) -> tuple[Name, Name]:
    """A rule option's title and description; a map key's title names its star or stem."""
    group, _, entry = key.partition(".")
    words = names.rule_options.get(group)
    if words is None:
        return _named(key), _named("")
    title, about = words
    if not entry:
        return title, about
    chosen = _entry_name(group, entry, names)
    return Name(*(getattr(title, script).format(getattr(chosen, script)) for script in _SCRIPTS)), about


def _entry_name(group: str, key: str, names: NameBook) -> Name:
    """The star or stem a map key of the selection chooses for."""
    stem = next((stem for stem in names.stems if stem.key == key), None) if group == "sihua" else None
    if stem is not None:
        return Name(stem.zh, stem.zh, stem.text("en"))
    return names.star(key)


def _named(key: str) -> Name:
    return Name(key, key, key)


_SCRIPTS = ("zh_hans", "zh_hant", "en")
