"""One chart read as a whole: its frames, palace views, flights and star marks."""

from __future__ import annotations

from collections.abc import Iterable
from typing import TYPE_CHECKING

from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.reading.flights import Flight, chart_flights
from kaldra.ziwei.reading.relations import (
    Frame, JiStrike, StarMark, beyond_span, borrowed_stars, hidden_partner, is_empty, neighbours, opposite,
    square, star_lookup, trines,
)

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Flow
    from kaldra.ziwei.chart.records import Name, Palace, Star

__all__ = ["ChartReading", "NATAL", "PalaceView", "flights_of", "reading_of", "star_marks"]

NATAL = "natal"


def reading_of(chart: Chart, flow: Flow | None = None) -> ChartReading:
    """The chart ready to read: palace relations, flights and star marks, natal and,
    with ``flow``, in each of its layers. A chart's natal reading is made once."""
    if flow is not None:
        return ChartReading(chart, flow)
    reading = chart._reading
    if not isinstance(reading, ChartReading):
        reading = chart._reading = ChartReading(chart)
    return reading


def flights_of(chart: Chart) -> tuple[Flight, ...]:
    """The palace-stem transformations of all twelve palaces, the life palace first."""
    reading = reading_of(chart)
    return tuple(flight for palace in chart.palaces for flight in reading.flights_from(palace.branch.index))


class ChartReading:
    """The natal chart, and the layers of a flow when one is given, ready to read.

    Built once per chart (and flow); every query after that is a lookup.
    """

    def __init__(self, chart: Chart, flow: Flow | None = None):
        self.chart = chart
        self.flow = flow
        self.star_places = chart.star_places()
        self.star_branches = self.star_places.branches
        self.palace_stems = [chart.palace_at(branch).stem.index for branch in range(12)]  # by branch
        natal = Frame(NATAL, chart.life_branch, chart.lunar_pillars["year"],
                      chart.transformations, None)
        layers = flow.layers if flow is not None else ()
        past_span = flow is not None and beyond_span(flow.decade.index)
        self.frames = (natal, *(Frame(layer.level, layer.palace.index, layer.pillar, layer.transformations,
                                      layer.stars, past_span and layer.level == "decade") for layer in layers))
        self._frames = {frame.level: frame for frame in self.frames}
        self._views: dict[tuple[str, int], PalaceView] = {}
        self._flights: tuple[tuple[Flight, ...], ...] | None = None
        self._flight_of: dict[tuple[int, str], Flight] = {}
        self._lookup: dict[str, str] | None = None

    @property
    def levels(self) -> tuple[str, ...]:
        return tuple(frame.level for frame in self.frames)

    def frame(self, level: str = NATAL) -> Frame:
        frame = self._frames.get(level)
        if frame is None:
            raise ChartError(f"no {level} layer here; levels: {', '.join(self.levels)}")
        return frame

    def palace(self, branch: int, level: str = NATAL) -> PalaceView:
        """The palace at a branch, seen in the natal chart or in a flow layer."""
        view = self._views.get((level, branch))
        if view is None:
            if not 0 <= branch < 12:
                raise ChartError(f"a branch is 0 (子) to 11 (亥); got {branch}")
            view = self._views[level, branch] = PalaceView(self, self.frame(level), self.chart.palace_at(branch))
        return view

    def find_palace(self, text: str, level: str = NATAL) -> PalaceView:
        """A palace by its name in the frame (命宫, 命宮, Life, ...) or by its branch (子, zi)."""
        names = self.chart.names
        life = self.frame(level).life_branch
        for index, name in enumerate(names.palaces):
            if text in (name.zh_hans, name.zh_hant, name.en, name.en.lower()):
                return self.palace((life - index) % 12, level)
        for branch in names.branches:
            if text in (branch.zh, branch.key):
                return self.palace(branch.index, level)
        raise ChartError(f"no palace {text!r}: give a palace name such as {names.palaces[0].zh_hans} or "
                         f"{names.palaces[0].en}, or a branch such as {names.branches[0].zh} or {names.branches[0].key}")

    def palaces(self, level: str = NATAL) -> tuple[PalaceView, ...]:
        """The twelve palaces of a frame in its own order, its life palace first."""
        life = self.frame(level).life_branch
        return tuple(self.palace((life - index) % 12, level) for index in range(12))

    # --- flights ---

    def all_flights(self) -> tuple[Flight, ...]:
        return tuple(flight for flights in self._all_flights() for flight in flights)

    def flights_from(self, branch: int) -> tuple[Flight, ...]:
        return self._all_flights()[branch]

    def flight_of(self, branch: int, kind: str) -> Flight | None:
        """The flight of one kind from a palace's stem; None when the stem has no such star."""
        self._all_flights()
        return self._flight_of.get((branch, kind))

    def _all_flights(self) -> tuple[tuple[Flight, ...], ...]:
        if self._flights is None:
            self._flights = chart_flights(self.chart, self.palace_stems, self.star_branches)
            self._flight_of = {(flight.source, flight.kind): flight for flights in self._flights for flight in flights}
        return self._flights

    def ji_strikes(self) -> tuple[JiStrike, ...]:
        """忌冲: every ji of the reading and the palace it strikes across from where it lands:
        the birth year's, each flow layer's, then each palace stem's."""
        strikes = []
        for source, transformations in (("birth_year", self.chart.transformations),
                                        *((frame.level, frame.transformations) for frame in self.frames[1:])):
            star = transformations.get("ji")
            lands = None if star is None else self.star_branches.get(star)
            if star is not None and lands is not None:
                strikes.append(JiStrike(source, star, lands, opposite(lands)))
        strikes.extend(JiStrike("palace_stem", flight.star, flight.target, opposite(flight.target), flight.source)
                       for flight in self.all_flights() if flight.kind == "ji" and flight.target is not None)
        return tuple(strikes)

    # --- stars ---

    def star_marks(self, star: str) -> tuple[StarMark, ...]:
        """Every transformation a star (a key or a name) receives, by source."""
        (key,) = self.star_keys((star,))
        return star_marks(self, key)

    def star_keys(self, stars: Iterable[str]) -> tuple[str, ...]:
        """Star keys for keys or names in any of the profile's languages."""
        if self._lookup is None:
            engine_stars = self.chart._engine.stars
            self._lookup = star_lookup(self.chart.names.stars, (entry.key for entry in engine_stars))
        keys = []
        for star in stars:
            key = self._lookup.get(star)
            if key is None:
                raise ChartError(f"unknown star {star!r}")
            keys.append(key)
        return tuple(keys)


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

    @property
    def hidden_partner(self) -> PalaceView:
        """暗合: the palace of this branch's 六合 pair."""
        return self._view(hidden_partner(self.branch))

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

    @property
    def centrifugal(self) -> tuple[Flight, ...]:
        """离心自化: this palace's stem transforming a star that stands here."""
        return tuple(flight for flight in self.flights if flight.is_self)

    @property
    def centripetal(self) -> tuple[Flight, ...]:
        """向心自化: the opposite palace's stem transforming a star that stands here."""
        return tuple(flight for flight in self.opposite.flights if flight.target == self.branch)

    @property
    def struck_by(self) -> tuple[JiStrike, ...]:
        """忌冲: the ji that land across from this palace and strike it."""
        return tuple(strike for strike in self._reading.ji_strikes() if strike.strikes == self.branch)


def star_marks(reading: ChartReading, key: str) -> tuple[StarMark, ...]:
    """Every transformation a star receives, by source: the birth year, each flow layer
    of the reading, then the palace stems that transform it."""
    marks = [StarMark(kind, "birth_year") for kind, star in reading.chart.transformations.items() if star == key]
    for frame in reading.frames[1:]:
        marks.extend(StarMark(kind, frame.level) for kind, star in frame.transformations.items() if star == key)
    marks.extend(StarMark(flight.kind, "palace_stem", flight.source)
                 for flight in reading.all_flights() if flight.star == key)
    return tuple(marks)
