"""Patterns (格局) as data: ``patterns.toml`` states them, this small engine tests them.

A pattern is tested on one palace of a chart, its subject (the life palace, or
the body palace). It holds when every condition of ``when`` holds and, if it
has ``variants``, every condition of at least one variant. A condition names
the palaces it looks at, relative to the subject, and one test on them:

    at          self (default), opposite, trines, triad (self and trines, 三合),
                square (self, opposite and trines, 三方四正), neighbours (夹宫),
                or chart (anywhere)
    has         every listed star stands in those palaces
    has_any     at least one of them does
    lacks       none of them does
    transformed every listed kind (lu, quan, ke, ji) of the birth year falls on a
                star in those palaces
    flank       two stars, one in each neighbour (with at = "neighbours")
    empty       true: no major star in any of those palaces
    branch      the subject palace stands on one of these branches (with at = "self")
    star        with ``brightness`` (levels) or ``branch`` (branches): that star
                stands in those palaces at one of the levels or branches

Stars are profile star keys, branches and brightness levels the keys of the
names file (zi .. hai, miao .. xian).
"""

from __future__ import annotations

from collections.abc import Callable, Iterable, Mapping
from dataclasses import dataclass
from functools import lru_cache
from pathlib import Path
from typing import TYPE_CHECKING, Any

from kaldra.ziwei.chart.records import Name
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.profiles.file_state import FileState, file_state
from kaldra.ziwei.vocabulary import PALACE_COUNT, TRANSFORMATION_KINDS

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Palace

__all__ = ["BUNDLED_PATTERNS", "Facts", "Found", "Pattern", "find_patterns", "load_patterns", "matching",
           "patterns_for"]

BUNDLED_PATTERNS = Path(__file__).resolve().parent / "patterns.toml"
FORMAT_VERSION = 1
MEMO_KEY = "patterns"
KINDS = ("auspicious", "adverse")
SUBJECTS = ("life", "body")
# Palaces a condition looks at, as branch offsets from the subject; None is the whole chart.
PLACES: dict[str, tuple[int, ...] | None] = {
    "self": (0,), "opposite": (6,), "trines": (4, 8), "triad": (0, 4, 8), "square": (0, 6, 4, 8),
    "neighbours": (11, 1), "chart": None,
}
TESTS = ("has", "has_any", "lacks", "transformed", "flank", "empty", "branch", "star")
BRANCH_KEYS = ("zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai")
BRIGHTNESS_KEYS = ("miao", "wang", "de", "li", "ping", "bu", "xian")
PATTERN_KEYS = {"key", "zh_hans", "zh_hant", "en", "kind", "palace", "source", "reading", "when", "variants"}


class Facts:
    """What patterns ask of a chart, as lookups: where each star stands, how bright, which
    palaces hold a major star, where each birth-year transformation falls."""

    __slots__ = ("branch_of", "brightness", "majors", "transformed")

    def __init__(self, palaces: Iterable[Palace], transformations: Mapping[str, str]):
        self.branch_of: dict[str, int] = {}
        self.brightness: dict[str, str | None] = {}
        self.majors = [False] * PALACE_COUNT
        for palace in palaces:
            branch = palace.branch.index
            for star in palace.stars:
                self.branch_of[star.key] = branch
                self.brightness[star.key] = None if star.brightness is None else star.brightness.key
                if star.category == "major":
                    self.majors[branch] = True
        self.transformed = {kind: self.branch_of.get(key) for kind, key in transformations.items()}


Test = Callable[[Facts, int], bool]  # facts, subject branch


@dataclass(frozen=True, slots=True)
class Pattern:
    key: str
    name: Name
    kind: str  # auspicious or adverse
    subject: str  # life or body: the palace the pattern is tested on
    source: str  # the verse or book it comes from
    reading: str  # the reading chosen where books differ
    stars: frozenset[str]  # every star its conditions name
    when: tuple[Test, ...]
    variants: tuple[tuple[Test, ...], ...]

    def holds(self, facts: Facts, subject: int) -> bool:
        return (all(test(facts, subject) for test in self.when)
                and (not self.variants or any(all(test(facts, subject) for test in variant)
                                              for variant in self.variants)))


@dataclass(frozen=True, slots=True)
class Found:
    pattern: Pattern
    branch: int  # the palace it was found on


def find_patterns(chart: Chart) -> tuple[Found, ...]:
    """The patterns of the chart's pattern file that the chart has, in file order."""
    facts = Facts(chart.palaces, chart.transformations)
    return matching(patterns_for(chart), facts, chart.life_palace.branch.index, chart.body_palace.branch.index)


def matching(patterns: Iterable[Pattern], facts: Facts, life: int, body: int) -> tuple[Found, ...]:
    """The patterns that hold, each tested on its subject palace (life or body branch)."""
    subjects = {"life": life, "body": body}
    return tuple(Found(pattern, subjects[pattern.subject]) for pattern in patterns
                 if pattern.holds(facts, subjects[pattern.subject]))


def patterns_for(chart: Chart) -> tuple[Pattern, ...]:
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
    patterns = _load(path, state)
    known = {entry.key for entry in engine.stars}
    for pattern in patterns:
        unknown = sorted(pattern.stars - known)
        if unknown:
            raise ChartError(f"{path}: pattern {pattern.key!r} names stars the profile does not have: "
                             f"{', '.join(unknown)}")
    engine.memo[MEMO_KEY] = (path, state, patterns)  # an engine's stars never change
    return patterns


def load_patterns(path: Path) -> tuple[Pattern, ...]:
    """The patterns of a file, read again when it changes on disk; any mistake in it is a
    ChartError naming the file and the pattern."""
    return _load(path, file_state(path))


@lru_cache(maxsize=8)
def _load(path: Path, state: FileState) -> tuple[Pattern, ...]:
    import tomllib

    try:
        with path.open("rb") as file:
            data = tomllib.load(file)
    except (OSError, tomllib.TOMLDecodeError) as error:
        raise ChartError(f"cannot read patterns {path}: {error}") from None
    if data.get("format_version") != FORMAT_VERSION:
        raise ChartError(f"{path}: format_version must be {FORMAT_VERSION}")
    patterns = []
    for number, entry in enumerate(data.get("pattern", []), start=1):
        where = f"{path}: pattern {entry.get('key', number)!r}"
        try:
            patterns.append(_pattern(entry))
        except (KeyError, TypeError, ValueError) as error:
            raise ChartError(f"{where}: {_message(error)}") from None
    keys = [pattern.key for pattern in patterns]
    duplicates = sorted({key for key in keys if keys.count(key) > 1})
    if duplicates:
        raise ChartError(f"{path}: pattern keys repeat: {', '.join(duplicates)}")
    return tuple(patterns)


def _message(error: Exception) -> str:
    return f"missing {error}" if isinstance(error, KeyError) else str(error)


def _pattern(entry: Mapping[str, Any]) -> Pattern:
    unknown = sorted(set(entry) - PATTERN_KEYS)
    if unknown:
        raise ValueError(f"unknown keys {', '.join(unknown)}")
    kind = _one_of("kind", entry["kind"], KINDS)
    subject = _one_of("palace", entry.get("palace", "life"), SUBJECTS)
    stars: set[str] = set()
    when = tuple(_condition(condition, stars) for condition in entry.get("when", ()))
    variants = tuple(tuple(_condition(condition, stars) for condition in variant)
                     for variant in entry.get("variants", ()))
    if not when and not variants:
        raise ValueError("a pattern needs conditions in when or variants")
    return Pattern(entry["key"], Name(entry["zh_hans"], entry["zh_hant"], entry["en"]), kind, subject,
                   entry["source"], entry["reading"], frozenset(stars), when, variants)


def _one_of(what: str, value: object, choices: tuple[str, ...]) -> str:
    if value not in choices:
        raise ValueError(f"{what} must be one of {', '.join(choices)}; got {value!r}")
    return str(value)


def _condition(condition: Mapping[str, Any], stars: set[str]) -> Test:
    """One condition as a test of (facts, subject branch)."""
    if not isinstance(condition, Mapping):
        raise TypeError(f"a condition is a table, got {condition!r}")
    at = _one_of("at", condition.get("at", "self"), tuple(PLACES))
    tests = [key for key in condition if key != "at"]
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
        kinds = tuple(_one_of("transformed", kind, TRANSFORMATION_KINDS) for kind in value)
        return lambda facts, subject: all(_inside(facts.transformed.get(kind), subject, offsets) for kind in kinds)
    names = _star_list(test, value, stars)
    if test == "flank":
        return _flank_test(names, at)
    if test == "has":
        return lambda facts, subject: all(_inside(facts.branch_of.get(star), subject, offsets) for star in names)
    if test == "has_any":
        return lambda facts, subject: any(_inside(facts.branch_of.get(star), subject, offsets) for star in names)
    return lambda facts, subject: not any(_inside(facts.branch_of.get(star), subject, offsets) for star in names)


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
    extra = set(condition) - {"at", "star"}
    if not extra or not extra <= {"brightness", "branch"}:
        raise ValueError("star goes with brightness or branch")
    levels = frozenset(_one_of("brightness", level, BRIGHTNESS_KEYS) for level in condition.get("brightness", ()))
    branches = _branches(condition["branch"]) if "branch" in condition else None

    def test(facts: Facts, subject: int) -> bool:
        branch = facts.branch_of.get(star)
        return (_inside(branch, subject, offsets)
                and (not levels or facts.brightness.get(star) in levels)
                and (branches is None or branch in branches))
    return test
