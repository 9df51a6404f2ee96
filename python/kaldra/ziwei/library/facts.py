"""The searchable facts of a chart, as the chart itself reports them.

Nothing here applies a rule of the method: the palaces, stars, bureau, transformations
and patterns are read from `Chart`. The facts are kept beside the entry and made again
when the key of `facts_key` changes (another profile version, a newer package, or a
change of what is kept here, `FACTS_VERSION`).
"""

from __future__ import annotations

from functools import cache
from importlib.metadata import PackageNotFoundError, version

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.immutable import record
from kaldra.ziwei.reading.patterns import find_patterns

__all__ = ["FACTS_VERSION", "ChartFacts", "PlacedStar", "PlacedTransformation", "chart_facts", "facts_key"]

FACTS_VERSION = 1


@record
class PlacedStar:
    star: str  # the profile's star key
    palace: int  # 0 = life palace, then in the method's order
    branch: int  # 0 = 子


@record
class PlacedTransformation:
    kind: str  # lu, quan, ke, ji
    star: str
    palace: int | None  # None: the transformed star is not placed in the chart
    branch: int | None


@record
class ChartFacts:
    key: str  # see facts_key
    birth_year: int  # the civil year of the birth moment, on the birth's own clock
    gender: str
    life_branch: int
    body_branch: int
    body_palace: int
    bureau: int  # 0..4: water, wood, metal, earth, fire
    stars: tuple[PlacedStar, ...]
    transformations: tuple[PlacedTransformation, ...]
    patterns: tuple[str, ...]  # pattern keys


def chart_facts(chart: Chart) -> ChartFacts:
    placed = {star.key: (palace.index, palace.branch.index) for palace in chart.palaces for star in palace.stars}
    identity = chart.profile_identity
    body = chart.body_palace
    return ChartFacts(
        key=facts_key(identity.name, identity.version),
        birth_year=chart.birth.when.year,
        gender=chart.birth.gender,
        life_branch=chart.life_branch,
        body_branch=body.branch.index,
        body_palace=body.index,
        bureau=chart.bureau.index,
        stars=tuple(PlacedStar(star.key, palace.index, palace.branch.index)
                    for palace in chart.palaces for star in palace.stars),
        transformations=tuple(PlacedTransformation(kind, key, *placed.get(key, (None, None)))
                              for kind, key in chart.transformations.items()),
        patterns=tuple(dict.fromkeys(found.pattern.key for found in find_patterns(chart))),
    )


def facts_key(profile_name: str, profile_version: str | None) -> str:
    """What the facts were made with: facts made under another key are made again."""
    return f"{profile_name} {profile_version or '-'}; kaldra-ziwei {_package_version()}; facts {FACTS_VERSION}"


@cache
def _package_version() -> str:
    try:
        return version("kaldra-ziwei")
    except PackageNotFoundError:  # run from a source tree
        return "source"
