"""The names book: what a profile's ``names.toml`` calls palaces, stars, signs and levels."""

from __future__ import annotations

import os
from collections.abc import Mapping
from functools import lru_cache

from kaldra.ziwei.errors import ProfileError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.profiles.bundled import BUNDLED_PROFILE
from kaldra.ziwei.profiles.file_state import FileState, file_state
from kaldra.ziwei.profiles.toml_cache import load_toml
from kaldra.ziwei.vocabulary import script_of

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any, NoReturn
    from pathlib import Path

__all__ = ["Cycle", "Name", "NameBook", "Sign", "names_for"]


@record
class Name:
    """One thing named in simplified Chinese, traditional Chinese and English."""

    zh_hans: str
    zh_hant: str
    en: str

    def text(self, language: str) -> str:
        """The name in a language of LANGUAGES."""
        return getattr(self, script_of(language))


@record
class Sign:
    """A heavenly stem or an earthly branch."""

    index: int
    key: str
    zh: str
    pinyin: str

    def text(self, language: str) -> str:
        return self.pinyin.capitalize() if script_of(language) == "en" else self.zh


@record
class Cycle:
    """One of the cycles of twelve stars laid one per palace (长生, 博士, 将前, 岁前)."""

    key: str
    name: Name


@record
class NameBook:
    """The contents of a profile's names.toml."""

    palaces: tuple[Name, ...]  # palace order, 0 = life
    bureaus: tuple[Name, ...]  # bureau index order
    stems: tuple[Sign, ...]
    branches: tuple[Sign, ...]
    brightness: tuple[tuple[str, Name], ...]  # (key, name) by level 0..6
    transformations: Mapping[str, Name]
    stars: Mapping[str, Name]
    zodiac: tuple[Name, ...]  # 生肖 by year branch
    cycles: Mapping[str, Cycle]  # by member star key
    flow_layers: Mapping[str, Name]  # by flow level: how a layer names a flow star, "{}" for its root
    flow_roots: Mapping[str, Name]  # by flow star key: the short name a layer's prefix goes with
    shared_names: frozenset[str]  # keys of stars whose simplified name another star also has
    # The rule options by selection key: what each chooses ("{}" for a map key's star or
    # stem) and a description; the options by their schools. Optional in a names file.
    rule_options: Mapping[str, tuple[Name, Name]]
    rule_choices: Mapping[str, Name]

    def star(self, key: str) -> Name:
        # A custom profile may declare stars the bundled names do not know.
        return self.stars.get(key) or Name(key, key, key)

    def flow_star(self, key: str, level: str) -> Name:
        """A flow star as a layer names it: 运禄 in the decade, 流禄 in the year, 月禄 ..."""
        root, pattern = self.flow_roots.get(key), self.flow_layers.get(level)
        if root is None or pattern is None:
            return self.star(key)
        return Name(*(getattr(pattern, script).format(getattr(root, script)) for script in _SCRIPTS))


_SCRIPTS = ("zh_hans", "zh_hant", "en")


def names_for(profile: str | Path) -> NameBook:
    """The profile's own names.toml, else the bundled one."""
    own = os.path.join(os.path.dirname(profile), "names.toml")
    # A names.toml that is there but not a regular file is refused when read, not passed over.
    path = own if os.path.exists(own) else os.path.join(os.path.dirname(BUNDLED_PROFILE), "names.toml")
    return _name_book(path, file_state(path))


# Sizes of the lists the engine indexes by its codes.
_COUNTS = {"palaces": 12, "bureaus": 5, "stems": 10, "branches": 12, "zodiac": 12}
_BRIGHTNESS_LEVELS = 7
_TRANSFORMATION_KINDS = ("lu", "quan", "ke", "ji")


@lru_cache(maxsize=8)
def _name_book(path: str, state: FileState) -> NameBook:
    names = _NamesFile(path)
    levels = names.brightness_levels()
    stars = {key: names.name(entry, f"stars.{key}") for key, entry in names.table("stars").items()}
    return NameBook(
        palaces=tuple(names.name(entry, where) for where, entry in names.entries("palaces")),
        bureaus=tuple(names.name(entry, where) for where, entry in names.entries("bureaus")),
        stems=names.signs("stems"),
        branches=names.signs("branches"),
        brightness=tuple((key, names.name(entry, f"brightness.{key}")) for key, entry in levels),
        transformations={kind: names.name(names.table(f"transformations.{kind}"), f"transformations.{kind}")
                         for kind in _TRANSFORMATION_KINDS},
        stars=stars,
        # Names files written before the zodiac was added take the bundled animals.
        zodiac=(tuple(names.name(entry, where) for where, entry in names.entries("zodiac")) if "zodiac" in names.data
                else names_for(BUNDLED_PROFILE).zodiac),
        cycles={member: Cycle(key, names.name(entry, f"cycles.{key}"))
                for key, entry in names.optional_table("cycles").items()
                for member in names.strings(entry, f"cycles.{key}", "members")},
        flow_layers=names.names("flow_layers"),
        flow_roots=names.names("flow_roots"),
        shared_names=_shared_names(stars),
        rule_options={key: names.described(entry, f"rule_options.{key}")
                      for key, entry in names.optional_table("rule_options").items()},
        rule_choices=names.names("rule_choices"),
    )


class _NamesFile:
    """Typed reads of a names.toml: a missing or ill-typed key is one `ProfileError`
    naming the file and the key, when the file is read rather than at chart time."""

    def __init__(self, path: str):
        self.path = path
        try:
            self.data: dict[str, Any] = load_toml(path)
        except ProfileError:  # unreadable, or nested too deep: it says so itself
            raise
        except ValueError as error:  # not TOML, or not UTF-8
            raise ProfileError(f"{path}: not a valid TOML file: {error}") from None

    def fail(self, key: str, problem: str) -> NoReturn:
        raise ProfileError(f"{self.path}: {key}: {problem}")

    def value(self, key: str) -> Any:
        """The value of a dotted key, such as ``transformations.lu``."""
        value: Any = self.data
        parts = key.split(".")
        for depth, part in enumerate(parts):
            if not isinstance(value, dict) or part not in value:
                self.fail(".".join(parts[:depth + 1]), "missing")
            value = value[part]
        return value

    def table(self, key: str) -> dict[str, Any]:
        value = self.value(key)
        if not isinstance(value, dict):
            self.fail(key, f"expected a table, got {_kind(value)}")
        return value

    def entries(self, key: str) -> list[tuple[str, dict[str, Any]]]:
        """(location, table) of each entry of a list of tables of fixed length."""
        value = self.value(key)
        if not isinstance(value, list):
            self.fail(key, f"expected a list, got {_kind(value)}")
        if len(value) != _COUNTS[key]:
            self.fail(key, f"expected {_COUNTS[key]} entries, got {len(value)}")
        for index, entry in enumerate(value):
            if not isinstance(entry, dict):
                self.fail(f"{key}[{index}]", f"expected a table, got {_kind(entry)}")
        return [(f"{key}[{index}]", entry) for index, entry in enumerate(value)]

    def text(self, entry: Mapping[str, Any], where: str, key: str) -> str:
        if key not in entry:
            self.fail(f"{where}.{key}", "missing")
        value = entry[key]
        if not isinstance(value, str):
            self.fail(f"{where}.{key}", f"expected a string, got {_kind(value)}")
        return value

    def name(self, entry: Any, where: str) -> Name:
        if not isinstance(entry, dict):
            self.fail(where, f"expected a table, got {_kind(entry)}")
        return Name(self.text(entry, where, "zh_hans"), self.text(entry, where, "zh_hant"),
                    self.text(entry, where, "en"))

    def described(self, entry: Any, where: str) -> tuple[Name, Name]:
        """A name and its description (``about_zh_hans`` ...)."""
        name = self.name(entry, where)
        return name, Name(*(self.text(entry, where, f"about_{script}") for script in _SCRIPTS))

    def signs(self, key: str) -> tuple[Sign, ...]:
        return tuple(Sign(index, self.text(entry, where, "key"), self.text(entry, where, "zh"),
                          self.text(entry, where, "pinyin"))
                     for index, (where, entry) in enumerate(self.entries(key)))

    def optional_table(self, key: str) -> dict[str, Any]:
        return self.table(key) if key in self.data else {}

    def names(self, key: str) -> dict[str, Name]:
        """An optional table of names by key; without it, an empty one."""
        return {entry_key: self.name(entry, f"{key}.{entry_key}")
                for entry_key, entry in self.optional_table(key).items()}

    def strings(self, entry: Mapping[str, Any], where: str, key: str) -> list[str]:
        if key not in entry:
            self.fail(f"{where}.{key}", "missing")
        value = entry[key]
        if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
            self.fail(f"{where}.{key}", f"expected a list of strings, got {_kind(value)}")
        return value

    def brightness_levels(self) -> list[tuple[str, Any]]:
        """(key, entry) of the brightness levels in level order; each of 0..6 once."""
        table = self.table("brightness")
        levels: dict[int, tuple[str, Any]] = {}
        for key, entry in table.items():
            if not isinstance(entry, dict):
                self.fail(f"brightness.{key}", f"expected a table, got {_kind(entry)}")
            level = entry.get("level")
            if type(level) is not int or not 0 <= level < _BRIGHTNESS_LEVELS or level in levels:
                self.fail(f"brightness.{key}.level", f"expected a level from 0 through "
                          f"{_BRIGHTNESS_LEVELS - 1} that no other key has, got {level!r}")
            levels[level] = (key, entry)
        missing = [str(level) for level in range(_BRIGHTNESS_LEVELS) if level not in levels]
        if missing:
            self.fail("brightness", f"no name for level {', '.join(missing)}")
        return [levels[level] for level in range(_BRIGHTNESS_LEVELS)]


def _shared_names(stars: Mapping[str, Name]) -> frozenset[str]:
    keys_by_name: dict[str, list[str]] = {}
    for key, name in stars.items():
        keys_by_name.setdefault(name.zh_hans, []).append(key)
    return frozenset(key for keys in keys_by_name.values() if len(keys) > 1 for key in keys)


def _kind(value: object) -> str:
    """The TOML kind of a parsed value, for messages."""
    kinds = ((bool, "a boolean"), (int, "an integer"), (float, "a float"), (str, "a string"),
             (list, "a list"), (dict, "a table"))
    return next((name for kind, name in kinds if isinstance(value, kind)), "a date or time")
