"""Compiled engines, cached: one catalog per profile state on disk, one context per selection.

An `Engine` also keeps what every chart of its context needs to describe stars, so
charts share star records instead of building them again.
"""

from __future__ import annotations

import os
from collections.abc import Callable, Mapping, Sequence
from functools import cache, lru_cache
from types import MappingProxyType

import _ziwei_native as native

from kaldra.ziwei.chart.records import AgeRange, Brightness, Bureau, Pillar, Star, Transformation
from kaldra.ziwei.chart.request import FrozenSelection, frozen_selection, thawed_selection
from kaldra.ziwei.errors import ChartError, ProfileError, SelectionError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.profiles.bundled import BUNDLED_PROFILE
from kaldra.ziwei.profiles.compiled_cache import load_catalog
from kaldra.ziwei.profiles.file_state import FileState, file_state
from kaldra.ziwei.profiles.names import NameBook, names_for
from kaldra.ziwei.profiles.toml_cache import load_toml
from kaldra.ziwei.vocabulary import (
    CATEGORIES,
    GENDERS,
    NO_STAR,
    SELECTION_MAPS,
    SELECTION_OPTIONS,
    TRANSFORMATION_KINDS,
    TRANSFORMATION_SOURCES,
)

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any
    from pathlib import Path

    from _ziwei_native import OptionListing

    from kaldra.ziwei.calendar.facts import ChartMoment

__all__ = ["ANCHOR_BUREAU", "ANCHOR_LIFE_BRANCH", "SUMMARY_BODY_BRANCH", "Engine", "profile_options",
           "resolve_engine", "star_state_key"]

# A native chart's header: its anchors are the solar and the lunar pillars as stem, branch
# bytes, then the bureau, the Ziwei and Tianfu branches, then the twelve palace branches
# from the life palace; its summary is the bureau, the body palace's branch, the masters,
# the transformed stars and the direction.
ANCHOR_BUREAU = 16
ANCHOR_LIFE_BRANCH = 19
SUMMARY_BODY_BRANCH = 2


@record
class StarEntry:
    key: str
    category: str


def star_state_key(star: int, level: int, mask: int) -> int:
    """One int for a star at a brightness level (-1: none) with a transformation mask: it
    hashes faster than a tuple."""
    return star << 20 | (level + 1) << 16 | mask


class Engine:
    """A compiled context with what every chart of it needs to describe its stars."""

    __slots__ = ("profile", "selection", "context", "stars", "names", "star_keys", "major_stars", "level_keys",
                 "_star_records", "_shared", "_stem_stars", "memo", "_flow_star_records", "_pillars", "_bureaus",
                 "_age_ranges", "_records")

    def __init__(self, profile: str, selection: Mapping[str, object], context: native.NativeZiweiContext,
                 stars: tuple[StarEntry, ...], names: NameBook):
        self.profile = profile
        self.selection = selection
        self.context = context
        self.stars = stars  # by StarId
        self.names = names
        self.star_keys = tuple(entry.key for entry in stars)  # by StarId
        self.major_stars = frozenset(star for star, entry in enumerate(stars) if entry.category == "major")
        self.level_keys = tuple(key for key, _ in names.brightness)  # by brightness level
        # Star records are immutable and few: one per (star, brightness level, mark set), and one
        # per flow star and layer.
        self._star_records: dict[int, Star] = {}
        # Immutable values that many charts hold alike (age ranges, small-limit ages): few and bounded.
        self._shared: dict[object, Any] = {}
        # The four transformed stars of each stem never change for a context.
        self._stem_stars: dict[int, Mapping[str, str]] = {}
        # What other modules derive once per engine (the reading's checked patterns), by their key.
        self.memo: dict[str, Any] = {}
        self._flow_star_records: dict[tuple[int, str], Star] = {}
        self._pillars: dict[int, Pillar] = {}  # by stem * 16 + branch
        self._bureaus: dict[int, Bureau] = {}  # by index
        self._age_ranges: dict[int, AgeRange] = {}  # by start << 8 | end
        # Flow layers and transformation maps by the engine's values: they recur from chart
        # to chart and flow to flow.
        self._records: dict[tuple[object, ...], Any] = {}

    def create_chart(self, moment: ChartMoment, gender: str, modes: tuple[int, ...]) -> native.NativeZiweiChart:
        """The native chart of a moment; ``modes`` are the engine's codes of the chart's
        engine modes (`kaldra.ziwei.chart.options.ENGINE_MODE_OPTIONS`, in order)."""
        leap_code, mode_code, stem_year_code, transformation_code, body_master_code = modes
        try:
            # By position: the binding matches keywords by name on every call. The rat-hour
            # mode is stored, not read: the facts' hour pillar already follows the chart's rule.
            return self.context.create_chart(
                moment.facts, *moment.native_times(), GENDERS.index(gender), 0,
                leap_code, mode_code, stem_year_code, transformation_code, body_master_code)
        except RuntimeError as error:
            raise ChartError(f"the engine refused the birth: {error}") from None

    def shared[T](self, value: T) -> T:
        """The engine's one instance of an immutable value equal to ``value``."""
        return self._shared.setdefault(value, value)

    def placed_stars(self, star_ids: Sequence[int], levels: Sequence[int], masks: Sequence[int]) -> tuple[Star, ...]:
        """The records of the stars ``star_ids``, each at its level and with its mask (by
        star id in ``levels`` and ``masks``), as `star` gives them."""
        records, star = self._star_records, self.star
        return tuple([records.get(star_state_key(id_, levels[id_], masks[id_])) or star(id_, levels[id_], masks[id_])
                      for id_ in star_ids])

    def age_range(self, start: int, end: int) -> AgeRange:
        """The record of a decade's ages, one per engine."""
        record = self._age_ranges.get(start << 8 | end)
        if record is None:
            record = self._age_ranges[start << 8 | end] = AgeRange(start, end)
        return record

    def star(self, star: int, level: int = -1, mask: int = 0) -> Star:
        """The record of a star at a brightness level (-1: none) with a transformation mask."""
        key = star_state_key(star, level, mask)
        record = self._star_records.get(key)
        if record is None:
            record = self._star_records[key] = self._new_star(star, level, mask)
        return record

    def _new_star(self, star: int, level: int, mask: int) -> Star:
        entry = self.stars[star]
        brightness = None
        if level >= 0:
            key, name = self.names.brightness[level]
            brightness = Brightness(level, key, name)
        marks = tuple(self.transformation(TRANSFORMATION_KINDS[mark % 4], TRANSFORMATION_SOURCES[mark // 4])
                      for mark in range(4 * len(TRANSFORMATION_SOURCES)) if mask >> mark & 1)
        return Star(entry.key, self.names.star(entry.key), entry.category, brightness, marks,
                    self.names.cycles.get(entry.key), entry.key in self.names.shared_names)

    def pillar(self, stem: int, branch: int) -> Pillar:
        """The record of a stem-branch pair, one per engine."""
        record = self._pillars.get(stem << 4 | branch)
        if record is None:
            record = self._pillars[stem << 4 | branch] = Pillar(self.names.stems[stem], self.names.branches[branch])
        return record

    def bureau(self, index: int) -> Bureau:
        bureau = self._bureaus.get(index)
        if bureau is None:
            bureau = self._bureaus[index] = Bureau(index, index + 2, self.names.bureaus[index])
        return bureau

    def flow_star(self, star: int, level: str) -> Star:
        """The record of a flow star in a flow layer, named by that layer."""
        record = self._flow_star_records.get((star, level))
        if record is None:
            entry = self.stars[star]
            record = Star(entry.key, self.names.flow_star(entry.key, level), entry.category, None, ())
            self._flow_star_records[star, level] = record
        return record

    def record[T](self, key: tuple[object, ...], build: Callable[[], T]) -> T:
        """The engine's one record for ``key`` (the engine's values it is made from),
        built by ``build`` the first time."""
        record = self._records.get(key)
        if record is None:
            if len(self._records) >= _ARRANGEMENTS_KEPT:
                self._records.clear()
            record = self._records[key] = build()
        return record

    def transformation(self, kind: str, source: str) -> Transformation:
        return Transformation(kind, source, self.names.transformations[kind])

    def star_key(self, star: int) -> str | None:
        return None if star == NO_STAR else self.stars[star].key

    def stem_transformations(self, stem: int) -> Mapping[str, str]:
        """Kind -> key of the stars a stem (0..9) transforms under the selection in force."""
        stars = self._stem_stars.get(stem)
        if stars is None:
            transformed = self.context.stem_transformations(stem)
            stars = self._stem_stars[stem] = self.transformation_keys(
                tuple(transformed[kind] for kind in TRANSFORMATION_KINDS))
        return stars

    def transformation_keys(self, stars: tuple[int, ...]) -> Mapping[str, str]:
        """Transformation kind -> key of the star it marks, for the kinds that mark one, from
        the star ids of lu, quan, ke and ji; read-only and shared by the charts and flows
        that have the same four stars."""
        return self.record(("transformations", stars), lambda: MappingProxyType(
            {kind: self.stars[star].key for kind, star in zip(TRANSFORMATION_KINDS, stars) if star != NO_STAR}))

def resolve_engine(profile: str | Path | None, selection: Mapping[str, object] | None) -> Engine:
    """The engine of a profile file (default: the bundled one) and a selection dict.

    A profile named by path is checked for edits on every call; the bundled profile is
    part of the installed package and, like its code, read once per process."""
    if profile is None and not selection:
        return _bundled_engine()
    selection = selection or {}
    _check_selection_keys(selection)
    if profile == "":
        raise ProfileError("the profile path is empty")
    path = _resolved(None if profile is None else os.path.abspath(profile))
    state = _bundled_state() if path == _resolved(None) else _profile_state(path)
    return _engine(path, state, frozen_selection(selection))


@cache
def _bundled_engine() -> Engine:
    return _engine(_resolved(None), _bundled_state(), ())


@cache
def _bundled_state() -> ProfileState:
    """The bundled profile's state, read once: its files are the package's own, even when
    a caller names them by path."""
    return _profile_state(_resolved(None))


def _check_selection_keys(selection: Mapping[str, object]) -> None:
    """The engine ignores keys it does not read; a misspelt key should not pass unnoticed."""
    for key, value in selection.items():
        if key in SELECTION_MAPS and not isinstance(value, Mapping):
            raise SelectionError(f"selection key {key!r} takes a map of keys to options, got {value!r}")
        if key not in SELECTION_OPTIONS + SELECTION_MAPS:
            known = ", ".join(SELECTION_OPTIONS + SELECTION_MAPS)
            raise SelectionError(f"unknown selection key {key!r}; known keys: {known}")


# Bounds the per-engine tables of recurring arrangements; the method gives far fewer.
_ARRANGEMENTS_KEPT = 4096

# Profiles are few and a catalog is large: a long-running caller that edits a profile
# again and again keeps only the latest few loaded.
_PROFILES_KEPT = 8
_ENGINES_KEPT = 64
# Keys of profile.toml that name the other rule files.
_RULE_FILE_KEYS = ("stars", "placement_rules", "brightness_rules", "sihua_rules", "master_rules")

type ProfileState = tuple[FileState, ...]


@lru_cache(maxsize=_ENGINES_KEPT)
def _resolved(profile: str | None) -> str:
    """An absolute profile path with links resolved; resolving is slow, so it is done once
    per path, and paths that lead to one file still share one catalog."""
    return os.path.realpath(profile if profile is not None else BUNDLED_PROFILE)


def _profile_state(profile: str) -> ProfileState:
    """Size and modification time of the profile file, the rule files it names and its
    names.toml: a profile edited on disk has a new state and is loaded again."""
    own = file_state(profile)
    return (own, *map(file_state, _companion_files(profile, own)))


@lru_cache(maxsize=_PROFILES_KEPT)
def _companion_files(profile: str, state: FileState) -> tuple[str, ...]:
    """The rule files a profile file names and its names.toml, read again when the profile
    file changes. A profile the engine cannot read names no rule files: loading it says why."""
    folder = os.path.dirname(profile)
    names = [os.path.join(folder, "names.toml")]
    try:
        data = load_toml(profile)
        names += (os.path.join(folder, name) for name in map(data.get, _RULE_FILE_KEYS) if isinstance(name, str))
    except (OSError, ValueError):
        pass
    return tuple(names)


@lru_cache(maxsize=_ENGINES_KEPT)
def _engine(profile: str, state: ProfileState, selection: FrozenSelection) -> Engine:
    chosen = thawed_selection(selection)
    catalog = _catalog(profile, state)
    try:
        context = native.NativeZiweiContext(catalog._core_context_capsule(), chosen)
    except (RuntimeError, TypeError, ValueError) as error:
        problem = _unoffered_choice(catalog.options(), chosen)
        raise SelectionError(problem or f"selection {chosen} does not compile: {error}") from None
    stars = tuple(_star_entry(context.star_metadata(star)) for star in range(context.star_count))
    return Engine(profile, chosen, context, stars, names_for(profile))


def _unoffered_choice(offered: OptionListing, selection: Mapping[str, object]) -> str | None:
    """Names the first choice of a selection that the profile does not offer, with the
    choices it does; None when every choice is offered."""
    listing: Mapping[str, Any] = offered
    for key, value in selection.items():
        if isinstance(value, Mapping):
            chosen = [(f"{key}.{name}", listing[key].get(name), choice) for name, choice in value.items()]
        else:
            chosen = [(key, listing[key], value)]
        for name, option, choice in chosen:
            if option is None:
                return f"selection {name}: the profile has no such key (kaldra-ziwei options lists them)"
            if choice not in option["choices"]:
                return (f"selection {name}={choice}: not an option of the profile; choices: "
                        + ", ".join(option["choices"]))
    return None


def profile_options(profile: str | Path | None) -> OptionListing:
    """Every rule option of a profile (default: the bundled one): choices and default."""
    path = _resolved(None if profile is None else os.path.abspath(profile))
    return _catalog(path, _profile_state(path)).options()


@lru_cache(maxsize=_PROFILES_KEPT)
def _catalog(profile: str, state: ProfileState) -> native.NativeZiweiDataCatalog:
    try:
        return load_catalog(profile)
    except (RuntimeError, IndexError, ValueError, OverflowError) as error:
        raise ProfileError(f"cannot load profile {profile}: {error}") from None
    except MemoryError:
        raise ProfileError(f"cannot load profile {profile}: out of memory") from None


def _star_entry(metadata: Mapping[str, Any]) -> StarEntry:
    return StarEntry(metadata["key"], CATEGORIES[metadata["category"]])
