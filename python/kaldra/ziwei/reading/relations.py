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
    from kaldra.ziwei.chart import Chart
    from kaldra.ziwei.records import Name, Palace, Pillar, Star
    from kaldra.ziwei.reading.flights import Flight
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["Frame", "PalaceView", "StarMark", "borrowed_stars", "is_empty", "neighbours", "opposite", "square",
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


class PalaceView:
    """A natal palace seen in a frame: its name there, its relations, its stars."""

    __slots__ = ("_reading", "frame", "palace")

    def __init__(self, reading: ChartReading, frame: Frame, palace: Palace):
        self._reading = reading
        self.frame = frame
        self.palace = palace

    def __repr__(self) -> str:
        return f"PalaceView({self.frame.level} {self.name.zh_hans} at {self.palace.branch.key})"

    @property
    def branch(self) -> int:
        return self.palace.branch.index

    @property
    def index(self) -> int:
        return self.frame.palace_index(self.branch)

    @property
    def name(self) -> Name:
        return self._reading.chart.names.palaces[self.index]

    # --- relations ---

    def _view(self, branch: int) -> PalaceView:
        return self._reading.palace(branch, self.frame.level)

    @property
    def opposite(self) -> PalaceView:
        return self._view(opposite(self.branch))

    @property
    def trines(self) -> tuple[PalaceView, PalaceView]:
        first, second = trines(self.branch)
        return self._view(first), self._view(second)

    @property
    def square(self) -> tuple[PalaceView, ...]:
        """三方四正: this palace, its opposite and its two trines."""
        return tuple(self._view(branch) for branch in square(self.branch))

    @property
    def neighbours(self) -> tuple[PalaceView, PalaceView]:
        before, after = neighbours(self.branch)
        return self._view(before), self._view(after)

    # --- stars ---

    @property
    def stars(self) -> tuple[Star, ...]:
        """The natal stars here, then the frame's flow stars here."""
        flow_stars = self.frame.flow_stars
        return self.palace.stars + (flow_stars[self.branch] if flow_stars else ())

    @property
    def is_empty(self) -> bool:
        """Without a major star (空宫)."""
        return is_empty(self.palace)

    @property
    def borrowed(self) -> tuple[Star, ...]:
        """借星: an empty palace reads the major stars of its opposite."""
        return borrowed_stars(self._reading.chart, self.branch)

    def has(self, *stars: str) -> bool:
        """Whether every star (a key or a name) stands here."""
        here = self._keys()
        return all(key in here for key in self._reading.star_keys(stars))

    def has_any(self, *stars: str) -> bool:
        here = self._keys()
        return any(key in here for key in self._reading.star_keys(stars))

    def lacks(self, *stars: str) -> bool:
        """Whether none of the stars stands here."""
        return not self.has_any(*stars)

    def _keys(self) -> frozenset[str]:
        return frozenset(star.key for star in self.stars)

    # --- transformations ---

    @property
    def flights(self) -> tuple[Flight, ...]:
        """The four stars this palace's stem transforms, and where each stands."""
        return self._reading.flights_from(self.branch)

    @property
    def incoming(self) -> tuple[Flight, ...]:
        """The flights of every palace's stem that land here."""
        return tuple(flight for flight in self._reading.all_flights() if flight.target == self.branch)


def star_marks(reading: ChartReading, key: str) -> tuple[StarMark, ...]:
    """Every transformation a star receives, by source: the birth year, each flow layer
    of the reading, then the palace stems that transform it."""
    marks = [StarMark(kind, "birth_year") for kind, star in reading.chart.transformations.items() if star == key]
    for frame in reading.frames[1:]:
        marks.extend(StarMark(kind, frame.level) for kind, star in frame.transformations.items() if star == key)
    marks.extend(StarMark(flight.kind, "palace_stem", flight.source)
                 for flight in reading.all_flights() if flight.star == key)
    return tuple(marks)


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
