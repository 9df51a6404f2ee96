"""The search language of the library, the same from the command line, the API and the page.

A query is terms separated by spaces; an entry matches when it matches every term, and a
term written with a leading ``-`` excludes what it matches. Values with spaces go in
double quotes. Names are those of the profile's names file in any script, or keys::

    王                      the name contains 王 (any word without a field)
    name:"Wang Li"          the same, with a space
    tag:family              carries the tag family
    紫微@命宫                紫微 in the life palace (star:紫微@命宫; @子 or @zi: on a branch)
    star:tianji             天机 anywhere in the chart
    hua:忌@夫妻              a birth-year 化忌 in the spouse palace (hua:ji:wuqu: 武曲 化忌)
    pattern:机月同梁         the chart has that pattern (or its key, jiyue_tongliang)
    bureau:水二局            the bureau (also water, 2)
    year:1980..1989         born in those years (year:1985, year:..1979, year:1990..)
    gender:female           male or female (男/女, m/f)
    life:子                  the life palace on 子; body:迁移 or body:午 for the body palace
    sort:-year              order by name, created, changed or year; - for descending
"""

from __future__ import annotations

import re
from collections.abc import Iterable
from dataclasses import dataclass, field
from functools import lru_cache

from kaldra.ziwei.chart.birth_input import gender_of
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.library.errors import LibraryError
from kaldra.ziwei.profiles.bundled import BUNDLED_PROFILE
from kaldra.ziwei.profiles.names import NameBook, names_for
from kaldra.ziwei.reading.patterns import BUNDLED_PATTERNS, Pattern, load_patterns

__all__ = ["ORDERS", "Query", "Term", "parse_query"]

ORDERS = ("name", "created", "changed", "year")
DEFAULT_ORDER = ("changed", True)  # the latest changed first
LONGEST_QUERY = 1000
MOST_PER_PAGE = 500  # entries on one page of results
MOST_TERMS = 20
_TOKEN = re.compile(r'(-?)(?:(\w+):)?("([^"]*)"|(\S+))')
_YEARS = re.compile(r"(-?\d{1,4})?(\.\.)?(-?\d{1,4})?")
_KINDS = ("lu", "quan", "ke", "ji")


@dataclass(frozen=True, slots=True)
class Term:
    """One condition: ``field`` is the kind of test, the other attributes its values."""

    field: str  # name, tag, star, hua, pattern, bureau, year, gender, life, body
    negated: bool = False
    text: str | None = None  # name, tag, gender
    stars: tuple[str, ...] = ()  # star keys (any of them)
    kind: str | None = None  # transformation kind
    palace: int | None = None  # palace index, 0 = life
    branch: int | None = None
    number: int | None = None  # bureau index
    years: tuple[int | None, int | None] = (None, None)


@dataclass(frozen=True, slots=True)
class Query:
    terms: tuple[Term, ...] = ()
    order: tuple[str, bool] = DEFAULT_ORDER  # column, descending
    text: str = ""

    @property
    def is_empty(self) -> bool:
        return not self.terms


def parse_query(text: str) -> Query:
    """The query of ``text``; a term that cannot be read is a `LibraryError` naming it."""
    if len(text) > LONGEST_QUERY:
        raise LibraryError(f"the query is longer than {LONGEST_QUERY} characters")
    words = _words(text)
    if len(words) > MOST_TERMS:
        raise LibraryError(f"a query has at most {MOST_TERMS} terms")
    vocabulary = _vocabulary()
    terms: list[Term] = []
    order = DEFAULT_ORDER
    for negated, field_name, value, written in words:
        if field_name == "sort":
            order = _order(value)
            continue
        try:
            terms.append(vocabulary.term(field_name, value, negated))
        except ChartError as error:
            raise LibraryError(f"query term {written!r}: {error}") from None
    return Query(tuple(terms), order, text.strip())


def _words(text: str) -> list[tuple[bool, str, str, str]]:
    words = []
    position = 0
    stripped = text.strip()
    while position < len(stripped):
        if stripped[position].isspace():
            position += 1
            continue
        match = _TOKEN.match(stripped, position)
        if match is None or (match.group(3).startswith('"') and match.group(4) is None):
            raise LibraryError(f"cannot read the query from {stripped[position:position + 20]!r}")
        sign, field_name, _, quoted, plain = match.groups()
        value = quoted if quoted is not None else plain
        if field_name is None and re.fullmatch(r"\w+:", value):
            raise LibraryError(f"query term {value!r}: the value is empty")
        if field_name is None and "@" in value:
            field_name = "star"
        words.append((sign == "-", (field_name or "name").lower(), value, match.group(0)))
        position = match.end()
    return words


def _order(value: str) -> tuple[str, bool]:
    column = value.removeprefix("-")
    if column not in ORDERS:
        raise LibraryError(f"sort:{value}: expected one of {', '.join(ORDERS)}, with - for descending")
    return column, value.startswith("-")


@dataclass
class _Vocabulary:
    """Names to keys and indexes, from the bundled names file and pattern file."""

    names: NameBook
    patterns: tuple[Pattern, ...]
    stars: dict[str, tuple[str, ...]] = field(default_factory=dict)

    def __post_init__(self) -> None:
        for key, name in self.names.stars.items():
            for spelling in {key, name.zh_hans, name.zh_hant, name.en.lower()}:
                self.stars[spelling] = (*self.stars.get(spelling, ()), key)

    def term(self, field_name: str, value: str, negated: bool) -> Term:
        if not value:
            raise ChartError("the value is empty")
        match field_name:
            case "name":
                return Term("name", negated, text=value.casefold())
            case "tag":
                return Term("tag", negated, text=tag_of(value))
            case "star":
                star, _, place = value.partition("@")
                palace, branch = self.place(place)
                return Term("star", negated, stars=self.star(star), palace=palace, branch=branch)
            case "hua":
                return self.transformation(value, negated)
            case "pattern":
                return Term("pattern", negated, text=self.pattern(value))
            case "bureau":
                return Term("bureau", negated, number=self.bureau(value))
            case "year":
                return Term("year", negated, years=_years(value))
            case "gender":
                return Term("gender", negated, text=gender_of(value))
            case "life":
                return Term("life", negated, branch=self.branch(value))
            case "body":
                palace, branch = self.place(value)
                return Term("body", negated, palace=palace, branch=branch)
        raise ChartError(f"unknown field {field_name!r}: expected name, tag, star, hua, pattern, bureau, year, "
                         "gender, life, body or sort")

    def star(self, text: str) -> tuple[str, ...]:
        keys = self.stars.get(text) or self.stars.get(text.lower())
        if keys is None:
            raise ChartError(f"no star {text!r}: give its name (紫微, Zi Wei) or key (ziwei)")
        return keys

    def place(self, text: str) -> tuple[int | None, int | None]:
        """A palace by name (命宫, 命, Life) or a branch (子, zi), as (palace, branch); neither
        for an empty text."""
        if not text:
            return None, None
        folded = text.lower()
        for index, name in enumerate(self.names.palaces):
            spellings = {name.zh_hans, name.zh_hant, name.en.lower()}
            if folded in spellings or folded in {spelling.rstrip("宫宮") for spelling in spellings}:
                return index, None
        try:
            return None, self.branch(text)
        except ChartError:
            raise ChartError(f"no palace {text!r}: give a palace name such as 命宫 or Life, or a branch such as "
                             "子 or zi") from None

    def branch(self, text: str) -> int:
        folded = text.lower()
        for sign in self.names.branches:
            if folded in (sign.zh, sign.key):
                return sign.index
        raise ChartError(f"no branch {text!r}: give 子 .. 亥 or zi .. hai")

    def transformation(self, value: str, negated: bool) -> Term:
        kind_text, _, rest = value.partition(":")
        star_text, _, place = (rest if rest else "").partition("@")
        if not rest:
            kind_text, _, place = kind_text.partition("@")
        kind = self.kind(kind_text)
        stars = self.star(star_text) if star_text else ()
        palace, branch = self.place(place)
        return Term("hua", negated, kind=kind, stars=stars, palace=palace, branch=branch)

    def kind(self, text: str) -> str:
        folded = text.lower()
        for kind, name in self.names.transformations.items():
            spellings = {kind, name.zh_hans, name.zh_hant, name.en.lower()}
            if folded in spellings or folded in {spelling.removeprefix("化") for spelling in spellings}:
                return kind
        raise ChartError(f"no transformation {text!r}: give 禄, 权, 科, 忌 (化禄 ...) or {', '.join(_KINDS)}")

    def pattern(self, text: str) -> str:
        folded = text.lower()
        for pattern in self.patterns:
            if folded in (pattern.key, pattern.name.zh_hans, pattern.name.zh_hant, pattern.name.en.lower()):
                return pattern.key
        raise ChartError(f"no pattern {text!r}: give its name (机月同梁) or key (jiyue_tongliang)")

    def bureau(self, text: str) -> int:
        folded = text.lower()
        for index, name in enumerate(self.names.bureaus):
            element, _, number = name.en.lower().partition(" ")
            if folded in (name.zh_hans, name.zh_hant, name.en.lower(), element, number):
                return index
        raise ChartError(f"no bureau {text!r}: give 水二局 .. 火六局, water .. fire, or 2 .. 6")


def tag_of(text: str) -> str:
    """A tag as it is kept: trimmed, casefolded, without spaces or commas."""
    tag = text.strip().casefold()
    if not tag or len(tag) > 64 or any(character.isspace() or character == "," for character in tag):
        raise ChartError(f"a tag is 1 to 64 characters without spaces or commas; got {text!r}")
    return tag


def tags_of(texts: Iterable[str]) -> tuple[str, ...]:
    """Tags as kept: each once, in order."""
    return tuple(sorted({tag_of(text) for text in texts}))


def _years(text: str) -> tuple[int | None, int | None]:
    match = _YEARS.fullmatch(text)
    if match is None or not (match.group(1) or match.group(3)) or (match.group(3) and not match.group(2)):
        raise ChartError("expected a year (1985) or a range (1980..1989, ..1979, 1990..)")
    first, dots, last = match.groups()
    start = int(first) if first else None
    if not dots:
        return start, start
    end = int(last) if last else None
    if start is not None and end is not None and start > end:
        raise ChartError(f"the range {text} ends before it begins")
    return start, end


@lru_cache(maxsize=1)
def _vocabulary() -> _Vocabulary:
    return _Vocabulary(names_for(BUNDLED_PROFILE), load_patterns(BUNDLED_PATTERNS))
