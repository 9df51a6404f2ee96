"""Palace-stem transformations (宫干飞化).

Each palace's stem transforms four stars (lu, quan, ke, ji) by the profile's
transformation table and the selection in force, as the engine reports it.
A flight lands where its star stands: in the same palace it is a
self-transformation (自化), six branches on it goes into the opposite palace.
Palace stems belong to the branches, so every frame sees the same flights and
only names the palaces differently.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, NamedTuple

from kaldra.ziwei.reading.relations import opposite
from kaldra.ziwei.vocabulary import TRANSFORMATION_KINDS

if TYPE_CHECKING:
    from collections.abc import Mapping, Sequence

    from kaldra.ziwei.chart.chart import Chart

__all__ = ["Flight", "chart_flights"]


class Flight(NamedTuple):
    """One of the four transformations a palace's stem casts. A named tuple rather than a
    dataclass: every chart makes 48 of them, and a tuple is three times quicker to make."""

    kind: str  # lu, quan, ke, ji
    star: str  # key of the transformed star
    source: int  # branch of the palace whose stem casts it
    target: int | None  # branch where the star stands; None when the chart does not place it

    @property
    def is_self(self) -> bool:
        """自化: the star stands in the casting palace itself."""
        return self.target == self.source

    @property
    def into_opposite(self) -> bool:
        return self.target == opposite(self.source)


def chart_flights(chart: Chart, palace_stems: Sequence[int],
                  star_branches: Mapping[str, int]) -> tuple[tuple[Flight, ...], ...]:
    """The flights of every palace, by branch 0..11, in the order lu, quan, ke, ji; a stem's
    flights are the same wherever it stands, so each stem's are looked up once."""
    by_stem: dict[int, tuple[tuple[str, str, int | None], ...]] = {}
    flights = []
    for branch, stem in enumerate(palace_stems):
        cast = by_stem.get(stem)
        if cast is None:
            stars = chart.stem_transformations(stem)
            cast = by_stem[stem] = tuple((kind, stars[kind], star_branches.get(stars[kind]))
                                         for kind in TRANSFORMATION_KINDS if kind in stars)
        flights.append(tuple(Flight(kind, star, branch, target) for kind, star, target in cast))
    return tuple(flights)
