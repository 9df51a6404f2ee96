"""Where palaces stand to each other, and what a palace holds, read in one frame.

A frame is the natal chart or one flow layer: the same twelve branches with
their natal stems and stars, named from that frame's own life palace. Palace
geometry is plain branch arithmetic: the opposite palace (对宫) six branches
on, the trines (三合) four and eight on, the neighbours (夹宫) one either side,
the hidden partner (暗合) the branch of its 六合 pair.

Two readings of the flying-star school are named here. A ji that lands in a
palace strikes the palace across (忌冲). A palace's self-transformation (自化) is
centrifugal (离心自化) when its own stem transforms a star standing in it, and
centripetal (向心自化) when the stem of the palace across transforms a star
standing in it: the first lets the star's matter flow out of the palace, the
second draws the opposite palace's matter in. These are the flying-star
school's usage, and the engine marks a star's transformations by the same two
sources (palace_stem, opposite_palace_stem); some glossaries swap the two names,
which is not followed.

A flow's decades run round the twelve palaces once; a decade past the twelfth
(ages beyond the last palace's) lies beyond the method's span, and is marked so
rather than read as though the palaces came round again.
"""

from __future__ import annotations

from collections.abc import Iterable, Mapping

from kaldra.ziwei.immutable import record
from kaldra.ziwei.vocabulary import PALACE_COUNT

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Name, Palace, Pillar, Star

__all__ = ["CENTRIFUGAL", "CENTRIPETAL", "DECADE_SPAN", "Frame", "JiStrike", "StarMark", "beyond_span",
           "borrowed_stars", "hidden_partner", "is_empty", "neighbours", "opposite", "self_transformation",
           "square", "trines"]

CENTRIFUGAL = "centrifugal"  # 离心自化
CENTRIPETAL = "centripetal"  # 向心自化
DECADE_SPAN = PALACE_COUNT  # one decade per palace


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


def hidden_partner(branch: int) -> int:
    """暗合: the branch of the 六合 pair, 子丑 寅亥 卯戌 辰酉 巳申 午未 (the two sum to 1, mod 12)."""
    return (1 - branch) % PALACE_COUNT


def self_transformation(source: int, target: int | None) -> str | None:
    """What a flight from ``source`` to ``target`` is to the palace it lands in: centrifugal
    (离心自化) when it lands in the casting palace, centripetal (向心自化) when it lands
    across from it, None otherwise."""
    if target == source:
        return CENTRIFUGAL
    if target is not None and target == opposite(source):
        return CENTRIPETAL
    return None


def beyond_span(decade: int) -> bool:
    """Whether a flow's decade (1 for the first) lies past the twelfth, beyond the method's span."""
    return decade > DECADE_SPAN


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
    beyond_span: bool = False  # a decade past the twelfth: its palace came round again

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


@record
class JiStrike:
    """忌冲: a ji that lands in a palace strikes the palace across."""

    source: str  # "birth_year", a flow level, or "palace_stem"
    star: str
    lands: int  # branch where the star stands
    strikes: int  # the branch across
    palace: int | None = None  # with "palace_stem": the casting palace's branch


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
