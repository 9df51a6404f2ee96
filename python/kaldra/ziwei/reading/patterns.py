"""Patterns (格局) as data: ``patterns.toml`` states them, this small engine tests them.

A pattern is tested on one palace of a chart, its subject: the life palace, the body
palace and, with a flow, the decade's and the year's life palaces. It holds when every
condition of ``when`` holds and, if it has ``variants``, every condition of at least one
variant. A pattern that holds is then weighed: each of its ``spoilers`` that meets breaks
it (破格), and each of its ``supports`` must meet or it stands unsupported. A condition
names the palaces it looks at, relative to the subject, and one test on them:

    at          self (default), opposite, trines, triad (self and trines, 三合),
                square (self, opposite and trines, 三方四正), neighbours (夹宫),
                or chart (anywhere)
    has         every listed star stands in those palaces
    has_any     at least one of them does
    lacks       none of them does
    transformed every listed kind (lu, quan, ke, ji) falls on a star in those palaces
    flank       two stars, one in each neighbour (with at = "neighbours")
    empty       true: no major star in any of those palaces
    branch      the subject palace stands on one of these branches (with at = "self")
    star        with ``brightness`` (levels), ``branch`` (branches) or ``transformed``
                (kinds, any of them): that star stands in those palaces so
    if          an option of the file: the condition counts only while it is on

Spoilers and supports take ``has_any`` or ``transformed``, either meaning "any of these":
each star or transformation they find there is named in the finding.

Transformations are the birth year's; read from a flow layer's palace, that layer's own
transformations count too (a decade's ji spoils a pattern in that decade).
Stars are profile star keys, branches and brightness levels the keys of the names file
(zi .. hai, miao .. xian).
"""

from __future__ import annotations

from collections.abc import Callable, Iterable, Mapping
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path
from typing import TYPE_CHECKING, Any, NamedTuple

from kaldra.ziwei.chart.records import Name, StarPlaces
from kaldra.ziwei.errors import ChartError, ProfileError
from kaldra.ziwei.profiles.file_state import FileState, file_state
from kaldra.ziwei.safe_files import read_regular_file
from kaldra.ziwei.vocabulary import BRANCH_KEYS, PALACE_COUNT, TRANSFORMATION_KINDS

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Flow, Palace
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["BUNDLED_PATTERNS", "Facts", "Found", "Mark", "Pattern", "PatternFile", "find_patterns",
           "load_pattern_file", "load_patterns", "matching", "pattern_options", "patterns_for", "reading_patterns"]

BUNDLED_PATTERNS = Path(__file__).resolve().parent / "patterns.toml"
FORMAT_VERSION = 1
MEMO_KEY = "patterns"
KINDS = ("auspicious", "adverse")
# The palaces a pattern is read from, in the order findings are listed.
SUBJECTS = ("life", "body", "decade", "year")
FLOW_SUBJECTS = ("decade", "year")
# Palaces a condition looks at, as branch offsets from the subject; None is the whole chart.
PLACES: dict[str, tuple[int, ...] | None] = {
    "self": (0,), "opposite": (6,), "trines": (4, 8), "triad": (0, 4, 8), "square": (0, 6, 4, 8),
    "neighbours": (11, 1), "chart": None,
}
TESTS = ("has", "has_any", "lacks", "transformed", "flank", "empty", "branch", "star")
WEIGHING_TESTS = ("has_any", "transformed")
BRIGHTNESS_KEYS = ("miao", "wang", "de", "li", "ping", "bu", "xian")
PATTERN_KEYS = {"key", "zh_hans", "zh_hant", "en", "kind", "palace", "source", "reading", "when", "variants",
                "spoilers", "supports"}


class Facts:
    """What patterns ask of a chart, as lookups: where each star stands, how bright, which
    palaces hold a major star, the stars each transformation falls on, the options in force."""

    __slots__ = ("branch_of", "brightness", "majors", "options", "transformed")

    def __init__(self, palaces: Iterable[Palace], transformations: Mapping[str, str],
                 options: Mapping[str, bool] | None = None):
        stars = [(star, palace.branch.index) for palace in palaces for star in palace.stars]
        self._fill(StarPlaces({star.key: branch for star, branch in stars},
                              {star.key: star.brightness.key for star, _ in stars if star.brightness is not None},
                              frozenset(branch for star, branch in stars if star.category == "major")),
                   transformations, options)

    @classmethod
    def of_places(cls, places: StarPlaces, transformations: Mapping[str, str],
                  options: Mapping[str, bool] | None = None) -> Facts:
        """The facts of a chart's natal stars as `Chart.star_places` gives them, without its
        palace records."""
        facts = object.__new__(cls)
        facts._fill(places, transformations, options)
        return facts

    def _fill(self, places: StarPlaces, transformations: Mapping[str, str], options: Mapping[str, bool] | None) -> None:
        self.branch_of: Mapping[str, int] = places.branches
        self.brightness: Mapping[str, str | None] = places.brightness
        self.majors = [branch in places.majors for branch in range(PALACE_COUNT)]
        self.options: Mapping[str, bool] = options or {}
        self.transformed: dict[str, tuple[str, ...]] = {}  # kind -> the stars it falls on
        self._add(transformations)

    def with_transformations(self, transformations: Mapping[str, str]) -> Facts:
        """The same chart with more transformations falling (a flow layer's own)."""
        facts = object.__new__(Facts)
        facts.branch_of, facts.brightness, facts.majors = self.branch_of, self.brightness, self.majors
        facts.options, facts.transformed = self.options, dict(self.transformed)
        facts._add(transformations)
        return facts

    def _add(self, transformations: Mapping[str, str]) -> None:
        for kind, star in transformations.items():
            if star not in self.transformed.get(kind, ()):
                self.transformed[kind] = (*self.transformed.get(kind, ()), star)


Test = Callable[[Facts, int], bool]  # facts, subject branch


class Mark(NamedTuple):
    """A star a spoiler or a support found: where it stands, and the transformation it
    carries when that is what was found."""

    star: str
    branch: int
    kind: str | None = None


Weigh = Callable[[Facts, int], tuple[Mark, ...]]  # facts, subject branch -> the marks found


@dataclass(frozen=True, slots=True)
class Pattern:
    key: str
    name: Name
    kind: str  # auspicious or adverse
    subjects: tuple[str, ...]  # the palaces it is read from (SUBJECTS)
    source: str  # the verse or book it comes from
    reading: str  # the reading chosen where books differ
    stars: frozenset[str]  # every star its conditions name
    when: tuple[Test, ...]
    variants: tuple[tuple[Test, ...], ...]
    spoilers: tuple[Weigh, ...] = ()
    supports: tuple[Weigh, ...] = ()

    @property
    def subject(self) -> str:
        """The first palace it is read from (the life palace unless the file says otherwise)."""
        return self.subjects[0]

    def holds(self, facts: Facts, subject: int) -> bool:
        # Plain loops: a chart tests every pattern on two to four palaces.
        for test in self.when:
            if not test(facts, subject):
                return False
        if not self.variants:
            return True
        for variant in self.variants:
            for test in variant:
                if not test(facts, subject):
                    break
            else:
                return True
        return False

    def found(self, facts: Facts, branch: int, subject: str) -> Found:
        """The pattern found on ``branch``, weighed: what spoils it and what supports it."""
        broken = tuple(mark for spoiler in self.spoilers for mark in spoiler(facts, branch))
        supported = [support(facts, branch) for support in self.supports]
        return Found(self, branch, subject, broken, tuple(mark for marks in supported for mark in marks),
                     not all(supported))


@dataclass(frozen=True, slots=True)
class Found:
    pattern: Pattern
    branch: int  # the palace it was found on
    subject: str = "life"  # the palace it was read from: life, body, decade or year
    broken_by: tuple[Mark, ...] = ()  # the spoilers that meet it (破格)
    supported_by: tuple[Mark, ...] = ()  # the supports that meet it
    unsupported: bool = False  # a support it needs does not meet

    @property
    def whole(self) -> bool:
        """Standing whole: nothing spoils it and every support it needs meets."""
        return not self.broken_by and not self.unsupported


@dataclass(frozen=True, slots=True)
class PatternFile:
    patterns: tuple[Pattern, ...]
    options: Mapping[str, bool]  # the file's options and their defaults


def find_patterns(chart: Chart, flow: Flow | None = None, options: Mapping[str, bool] | None = None,
                  **overrides: bool) -> tuple[Found, ...]:
    """The patterns of the chart's pattern file that the chart has, read from the life
    palace, the body palace and, with ``flow``, the decade's and the year's life palaces;
    by subject, then in file order. ``options`` and keyword arguments override the file's
    options (docs/reading.md lists them)."""
    return _found(chart, flow, chart.star_places(), {**(options or {}), **overrides})


def reading_patterns(reading: ChartReading) -> tuple[Found, ...]:
    """`find_patterns` of a reading's chart and flow, the file's options in force, from the
    star places the reading already holds."""
    return _found(reading.chart, reading.flow, reading.star_places, {})


def _found(chart: Chart, flow: Flow | None, places: StarPlaces, options: Mapping[str, object]) -> tuple[Found, ...]:
    file = patterns_for(chart)
    chosen = pattern_options(file, options)
    facts = Facts.of_places(places, chart.transformations, chosen)
    life, body = chart.life_branch, chart.body_branch
    found = list(matching(file.patterns, facts, life, "life"))
    if chosen.get("from_body", True) and body != life:
        found.extend(matching(file.patterns, facts, body, "body"))
    for level in FLOW_SUBJECTS if flow is not None else ():
        layer = flow.layer(level) if flow is not None else None
        if layer is not None:
            found.extend(matching(file.patterns, facts.with_transformations(layer.transformations),
                                  layer.palace.index, level))
    return tuple(found)


def matching(patterns: Iterable[Pattern], facts: Facts, branch: int, subject: str = "life") -> tuple[Found, ...]:
    """The patterns read from ``subject`` that hold on ``branch``, each weighed."""
    return tuple(pattern.found(facts, branch, subject) for pattern in patterns
                 if subject in pattern.subjects and pattern.holds(facts, branch))


def pattern_options(file: PatternFile, chosen: Mapping[str, object]) -> dict[str, bool]:
    """The file's options with the caller's choices over them; an unknown option or a value
    other than true or false is a ChartError."""
    for name, value in chosen.items():
        if name not in file.options:
            raise ChartError(f"no pattern option {name!r}; options: {', '.join(file.options)}")
        if not isinstance(value, bool):
            raise ChartError(f"pattern option {name} is true or false; got {value!r}")
    return {**file.options, **chosen}  # type: ignore[dict-item]  # checked above


def patterns_for(chart: Chart) -> PatternFile:
    """The patterns beside the chart's profile (its own patterns.toml), else the bundled ones;
    every star they name must be a star of the profile. A file edited on disk is read again."""
    own = chart.profile.parent / "patterns.toml"
    state = file_state(own)
    path = own if state is not None else BUNDLED_PATTERNS
    if state is None:
        state = file_state(path)
    engine = chart._engine
    checked = engine.memo.get(MEMO_KEY)
    if checked is not None and checked[:2] == (path, state):
        return checked[2]
    file = _load(path, state)
    known = {entry.key for entry in engine.stars}
    for pattern in file.patterns:
        unknown = sorted(pattern.stars - known)
        if unknown:
            raise ChartError(f"{path}: pattern {pattern.key!r} names stars the profile does not have: "
                             f"{', '.join(unknown)}")
    engine.memo[MEMO_KEY] = (path, state, file)  # an engine's stars never change
    return file


def load_patterns(path: Path) -> tuple[Pattern, ...]:
    """The patterns of a file, read again when it changes on disk; any mistake in it is a
    ChartError naming the file and the pattern."""
    return _load(path, file_state(path)).patterns


def load_pattern_file(path: Path) -> PatternFile:
    """The patterns of a file and its options."""
    return _load(path, file_state(path))


@lru_cache(maxsize=8)
def _load(path: Path, state: FileState) -> PatternFile:
    import tomllib

    try:
        data = tomllib.loads(read_regular_file(path).decode())
    except ProfileError as error:  # not a regular file, too large: it names the file
        raise ChartError(str(error)) from None
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        raise ChartError(f"cannot read patterns {path}: {error}") from None
    except RecursionError:
        raise ChartError(f"cannot read patterns {path}: arrays, inline tables or dotted keys nest too deep") from None
    if data.get("format_version") != FORMAT_VERSION:
        raise ChartError(f"{path}: format_version must be {FORMAT_VERSION}")
    options = data.get("options", {})
    if not isinstance(options, dict) or not all(isinstance(value, bool) for value in options.values()):
        raise ChartError(f"{path}: options is a table of names set to true or false")
    patterns = []
    for number, entry in enumerate(data.get("pattern", []), start=1):
        where = f"{path}: pattern {entry.get('key', number)!r}"
        try:
            patterns.append(_pattern(entry, options))
        except (KeyError, TypeError, ValueError) as error:
            raise ChartError(f"{where}: {_message(error)}") from None
    keys = [pattern.key for pattern in patterns]
    duplicates = sorted({key for key in keys if keys.count(key) > 1})
    if duplicates:
        raise ChartError(f"{path}: pattern keys repeat: {', '.join(duplicates)}")
    return PatternFile(tuple(patterns), options)


def _message(error: Exception) -> str:
    return f"missing {error}" if isinstance(error, KeyError) else str(error)


def _pattern(entry: Mapping[str, Any], options: Mapping[str, bool]) -> Pattern:
    unknown = sorted(set(entry) - PATTERN_KEYS)
    if unknown:
        raise ValueError(f"unknown keys {', '.join(unknown)}")
    kind = _one_of("kind", entry["kind"], KINDS)
    palace = entry.get("palace", list(SUBJECTS))
    subjects = tuple(_one_of("palace", subject, SUBJECTS) for subject in
                     ([palace] if isinstance(palace, str) else palace))
    if not subjects:
        raise ValueError("palace names at least one of " + ", ".join(SUBJECTS))
    stars: set[str] = set()
    when = tuple(_condition(condition, stars, options) for condition in entry.get("when", ()))
    variants = tuple(tuple(_condition(condition, stars, options) for condition in variant)
                     for variant in entry.get("variants", ()))
    if not when and not variants:
        raise ValueError("a pattern needs conditions in when or variants")
    spoilers = tuple(_weighing(condition, stars, options) for condition in entry.get("spoilers", ()))
    supports = tuple(_weighing(condition, stars, options) for condition in entry.get("supports", ()))
    return Pattern(entry["key"], Name(entry["zh_hans"], entry["zh_hant"], entry["en"]), kind, subjects,
                   entry["source"], entry["reading"], frozenset(stars), when, variants, spoilers, supports)


def _one_of(what: str, value: object, choices: tuple[str, ...]) -> str:
    if value not in choices:
        raise ValueError(f"{what} must be one of {', '.join(choices)}; got {value!r}")
    return str(value)


def _option(condition: Mapping[str, Any], options: Mapping[str, bool]) -> str | None:
    """The option a condition is gated on (``if``), checked against the file's options."""
    name = condition.get("if")
    if name is not None and name not in options:
        raise ValueError(f"if names an option of the file's [options]; got {name!r}")
    return name


def _condition(condition: Mapping[str, Any], stars: set[str], options: Mapping[str, bool]) -> Test:
    """One condition as a test of (facts, subject branch); gated by an option, it holds
    whenever that option is off."""
    if not isinstance(condition, Mapping):
        raise TypeError(f"a condition is a table, got {condition!r}")
    gate = _option(condition, options)
    test = _ungated(condition, stars)
    if gate is None:
        return test
    default = options[gate]
    return lambda facts, subject: not facts.options.get(gate, default) or test(facts, subject)


def _ungated(condition: Mapping[str, Any], stars: set[str]) -> Test:
    at = _one_of("at", condition.get("at", "self"), tuple(PLACES))
    tests = [key for key in condition if key not in ("at", "if")]
    unknown = sorted(set(tests) - set(TESTS) - {"brightness"})
    if unknown:
        raise ValueError(f"unknown condition keys {', '.join(unknown)}")
    offsets = PLACES[at]
    if "star" in condition:
        return _star_test(condition, offsets, stars)
    if len(tests) != 1:
        raise ValueError(f"a condition makes exactly one test, got {', '.join(tests) or 'none'}")
    test = tests[0]
    value = condition[test]
    if test == "empty":
        return _empty_test(value, offsets)
    if test == "branch":
        return _branch_test(value, at)
    if test == "transformed":
        kinds = _kinds(value)
        return lambda facts, subject: all(
            any(_inside(facts.branch_of.get(star), subject, offsets) for star in facts.transformed.get(kind, ()))
            for kind in kinds)
    names = _star_list(test, value, stars)
    if test == "flank":
        return _flank_test(names, at)
    return _stars_test(test, names, offsets)


def _stars_test(test: str, names: tuple[str, ...], offsets: tuple[int, ...] | None) -> Test:
    """has, has_any or lacks: how many of the stars stand in the palaces, counted in a
    plain loop (these are most of the tests a chart runs)."""
    places = frozenset(range(PALACE_COUNT) if offsets is None else offsets)
    wanted = len(names) if test == "has" else 1

    def count(facts: Facts, subject: int) -> int:
        branch_of = facts.branch_of
        inside = 0
        for star in names:
            branch = branch_of.get(star)
            if branch is not None and (branch - subject) % PALACE_COUNT in places:
                inside += 1
                if inside == wanted:
                    break
        return inside

    if test == "lacks":
        return lambda facts, subject: count(facts, subject) == 0
    return lambda facts, subject: count(facts, subject) == wanted


def _weighing(condition: Mapping[str, Any], stars: set[str], options: Mapping[str, bool]) -> Weigh:
    """A spoiler or a support: the stars (has_any) or transformations (transformed) of its
    list that stand in its palaces; gated by an option, it finds nothing while that is off."""
    if not isinstance(condition, Mapping):
        raise TypeError(f"a spoiler or support is a table, got {condition!r}")
    gate = _option(condition, options)
    offsets = PLACES[_one_of("at", condition.get("at", "self"), tuple(PLACES))]
    tests = [key for key in condition if key not in ("at", "if")]
    if len(tests) != 1 or tests[0] not in WEIGHING_TESTS:
        raise ValueError(f"a spoiler or support makes one test, has_any or transformed; got {', '.join(tests)}")
    if tests[0] == "has_any":
        names = _star_list("has_any", condition["has_any"], stars)

        def weigh(facts: Facts, subject: int) -> tuple[Mark, ...]:
            found = ((star, facts.branch_of.get(star)) for star in names)
            return tuple(Mark(star, branch) for star, branch in found
                         if branch is not None and _inside(branch, subject, offsets))
    else:
        kinds = _kinds(condition["transformed"])

        def weigh(facts: Facts, subject: int) -> tuple[Mark, ...]:
            found = ((kind, star, facts.branch_of.get(star)) for kind in kinds
                     for star in facts.transformed.get(kind, ()))
            return tuple(Mark(star, branch, kind) for kind, star, branch in found
                         if branch is not None and _inside(branch, subject, offsets))
    if gate is None:
        return weigh
    default = options[gate]
    return lambda facts, subject: weigh(facts, subject) if facts.options.get(gate, default) else ()


def _kinds(value: object) -> tuple[str, ...]:
    if not isinstance(value, list) or not value:
        raise ValueError(f"transformed takes a list of kinds, got {value!r}")
    return tuple(_one_of("transformed", kind, TRANSFORMATION_KINDS) for kind in value)


def _inside(branch: int | None, subject: int, offsets: tuple[int, ...] | None) -> bool:
    if branch is None:
        return False
    return offsets is None or (branch - subject) % PALACE_COUNT in offsets


def _star_list(test: str, value: object, stars: set[str]) -> tuple[str, ...]:
    if not isinstance(value, list) or not value or not all(isinstance(star, str) for star in value):
        raise ValueError(f"{test} takes a list of star keys, got {value!r}")
    stars.update(value)
    return tuple(value)


def _flank_test(names: tuple[str, ...], at: str) -> Test:
    if at != "neighbours" or len(names) != 2:
        raise ValueError("flank takes two stars and at = \"neighbours\"")
    first, second = names

    def flanked(facts: Facts, subject: int) -> bool:
        sides = {(facts.branch_of.get(first), facts.branch_of.get(second))}
        before, after = (subject - 1) % PALACE_COUNT, (subject + 1) % PALACE_COUNT
        return bool(sides & {(before, after), (after, before)})
    return flanked


def _empty_test(value: object, offsets: tuple[int, ...] | None) -> Test:
    if value is not True or offsets is None:
        raise ValueError("empty takes true, on palaces other than the whole chart")
    return lambda facts, subject: not any(facts.majors[(subject + offset) % PALACE_COUNT] for offset in offsets)


def _branch_test(value: object, at: str) -> Test:
    if at != "self":
        raise ValueError("branch without a star tests the subject palace: at = \"self\"")
    branches = _branches(value)
    return lambda facts, subject: subject in branches


def _branches(value: object) -> frozenset[int]:
    if not isinstance(value, list) or not value:
        raise ValueError(f"branch takes a list of branch keys, got {value!r}")
    return frozenset(BRANCH_KEYS.index(_one_of("branch", branch, BRANCH_KEYS)) for branch in value)


def _star_test(condition: Mapping[str, Any], offsets: tuple[int, ...] | None, stars: set[str]) -> Test:
    star = condition["star"]
    if not isinstance(star, str):
        raise ValueError(f"star takes one star key, got {star!r}")
    stars.add(star)
    extra = set(condition) - {"at", "star", "if"}
    if not extra or not extra <= {"brightness", "branch", "transformed"}:
        raise ValueError("star goes with brightness, branch or transformed")
    levels = frozenset(_one_of("brightness", level, BRIGHTNESS_KEYS) for level in condition.get("brightness", ()))
    branches = _branches(condition["branch"]) if "branch" in condition else None
    kinds = _kinds(condition["transformed"]) if "transformed" in condition else None

    def test(facts: Facts, subject: int) -> bool:
        branch = facts.branch_of.get(star)
        return (_inside(branch, subject, offsets)
                and (not levels or facts.brightness.get(star) in levels)
                and (branches is None or branch in branches)
                and (kinds is None or any(star in facts.transformed.get(kind, ()) for kind in kinds)))
    return test
