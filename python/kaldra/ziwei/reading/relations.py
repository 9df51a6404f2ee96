"""Where palaces stand to each other, and what a palace holds, read in one frame.

A frame is the natal chart or one flow layer: the same twelve branches with
their natal stems and stars, named from that frame's own life palace. Palace
geometry is plain branch arithmetic: the opposite palace (对宫) six branches
on, the trines (三合) four and eight on, the neighbours (夹宫) one either side.
"""

from __future__ import annotations

from collections.abc import Iterable, Mapping

from kaldra.ziwei.immutable import record
from kaldra.ziwei.vocabulary import PALACE_COUNT

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Name, Palace, Pillar, Star

__all__ = ["Frame", "StarMark", "borrowed_stars", "is_empty", "neighbours", "opposite", "square",
           "trines"]


def opposite(branch: int) -> int:
    return (branch + 6) % PALACE_COUNT


def trines(branch: int) -> tuple[int, int]:
    return (branch + 4) % PALACE_COUNT, (branch + 8) % PALACE_COUNT


def square(branch: int) -> tuple[int, int, int, int]:
    """三方四正: the palace, its opposite and its two trines."""
    return branch, opposite(branch), *trines(branch)


def neighbours(branch: int) -> tuple[int, int]:
    """The palaces on either side (夹宫), the branch before first."""
    return (branch - 1) % PALACE_COUNT, (branch + 1) % PALACE_COUNT


def is_empty(palace: Palace) -> bool:
    """空宫: a palace without a major star."""
    return not any(star.category == "major" for star in palace.stars)


def borrowed_stars(chart: Chart, branch: int) -> tuple[Star, ...]:
    """借星: an empty palace reads the major stars of its opposite."""
    if not is_empty(chart.palace_at(branch)):
        return ()
    return tuple(star for star in chart.palace_at(opposite(branch)).stars if star.category == "major")


@record
class Frame:
    """The natal chart or one flow layer, as a way of naming the twelve palaces."""

    level: str  # "natal", or a flow level: decade, year, month, day, hour
    life_branch: int
    pillar: Pillar  # the period's own pillar (the birth year's for the natal chart); its stem
    # casts the frame's own transformations
    transformations: Mapping[str, str]  # kind -> star key of the frame's own stem
    flow_stars: tuple[tuple[Star, ...], ...] | None  # a layer's flow stars by branch

    def palace_index(self, branch: int) -> int:
        """0 for the frame's life palace, then in the method's order."""
        return (self.life_branch - branch) % PALACE_COUNT


@record
class StarMark:
    """One transformation a star receives: from the birth year, a flow layer's stem,
    or the stem of a palace (``palace`` is then the branch of that palace)."""

    kind: str  # lu, quan, ke, ji
    source: str  # "birth_year", a flow level, or "palace_stem"
    palace: int | None = None


def star_lookup(names_stars: Mapping[str, Name], keys: Iterable[str]) -> dict[str, str]:
    """Star key by key and by each of its names."""
    lookup: dict[str, str] = {}
    for key in keys:
        lookup[key] = key
        name = names_stars.get(key)
        if name is not None:
            for text in (name.zh_hans, name.zh_hant, name.en):
                lookup.setdefault(text, key)
    return lookup
