"""Transformation chains: the 禄忌 chase of the flying-star school.

From a palace's ji (or lu), go to the palace where that star stands, then
follow that palace's stem's ji, and on, until a palace comes round again or a
star is not placed. A flow layer's chain starts from the layer's own stem at
its life palace and then runs through the palace stems like any other.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, NamedTuple

from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.vocabulary import CHAIN_STARTS

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Flow
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["CHAIN_STARTS", "Chain", "ChainStep", "birth_year_chain", "chain_from", "chains_of", "chart_chains",
           "layer_chain"]

FOLLOWED = "ji"
CHAINED_LAYERS = ("decade", "year")  # flow layers whose own stem starts a chain


class ChainStep(NamedTuple):
    """One step of a chain (a named tuple, like a flight: chains are made by the dozen)."""

    palace: int  # branch whose stem casts the transformation
    stem: int  # the casting stem
    kind: str
    star: str | None  # None when the profile gives the stem no star of this kind
    target: int | None  # branch where the star stands; None when there is none or it is not placed


@dataclass(frozen=True, slots=True)
class Chain:
    origin: str  # "natal", "birth_year", or the flow level whose own stem starts the chain
    kind: str  # kind of the first step, lu or ji
    steps: tuple[ChainStep, ...]

    @property
    def start(self) -> int:
        return self.steps[0].palace

    @property
    def palaces(self) -> tuple[int, ...]:
        """The branches the chain passes, the start first; the last may repeat an earlier one."""
        return (self.start, *(step.target for step in self.steps if step.target is not None))

    @property
    def closes(self) -> bool:
        """Whether the chain ends by coming back to a palace it passed (rather than at an unplaced star)."""
        return self.steps[-1].target is not None


def chains_of(chart: Chart, kind: str = FOLLOWED, flow: Flow | None = None) -> tuple[Chain, ...]:
    """The transformation chain from each palace (the life palace first) starting with
    ``kind`` (ji or lu); with ``flow``, then those from the decade and year stems."""
    from kaldra.ziwei.reading.read import reading_of

    return chart_chains(reading_of(chart, flow), kind)


def chart_chains(reading: ChartReading, kind: str = FOLLOWED) -> tuple[Chain, ...]:
    """A chain from every palace, the life palace first; then, when the reading has a
    flow, the chains of the decade's and the year's own stems."""
    chart = reading.chart
    natal = [chain_from(reading, palace.branch.index, kind) for palace in chart.palaces]
    layers = [layer_chain(reading, level, kind) for level in CHAINED_LAYERS if level in reading.levels]
    return tuple(natal + layers)


def chain_from(reading: ChartReading, branch: int, kind: str = FOLLOWED) -> Chain:
    """The natal chain starting from the stem of the palace at ``branch``."""
    _check_kind(kind)
    stem = reading.chart.palace_at(branch).stem.index
    return Chain("natal", kind, _follow(reading, branch, stem, kind))


def layer_chain(reading: ChartReading, level: str, kind: str = FOLLOWED) -> Chain:
    """The chain starting from a flow layer's own stem at the layer's life palace."""
    _check_kind(kind)
    frame = reading.frame(level)
    return Chain(level, kind, _follow(reading, frame.life_branch, frame.pillar.stem.index, kind))


def birth_year_chain(reading: ChartReading, kind: str = FOLLOWED) -> Chain:
    """The chain of the birth year's own stem (生年忌, or 生年禄), starting, as a layer's does,
    at the life palace."""
    _check_kind(kind)
    frame = reading.frame()
    return Chain("birth_year", kind, _follow(reading, frame.life_branch, frame.pillar.stem.index, kind))


def _follow(reading: ChartReading, branch: int, stem: int, kind: str) -> tuple[ChainStep, ...]:
    """Steps from ``branch`` whose first transformation is ``stem``'s ``kind``; every later
    step is the flight of a palace's own stem, which the reading has already placed."""
    star = reading.chart.stem_transformations(stem).get(kind)
    target = None if star is None else reading.star_branches.get(star)
    steps = [ChainStep(branch, stem, kind, star, target)]
    stems = reading.palace_stems
    seen = {branch}
    while target is not None and target not in seen:
        seen.add(target)
        branch = target
        flight = reading.flight_of(branch, FOLLOWED)
        stem = stems[branch]
        star, target = (None, None) if flight is None else (flight.star, flight.target)
        steps.append(ChainStep(branch, stem, FOLLOWED, star, target))
    return tuple(steps)


def _check_kind(kind: str) -> None:
    if kind not in CHAIN_STARTS:
        raise ChartError(f"a chain starts from {' or '.join(CHAIN_STARTS)}; got {kind!r}")
