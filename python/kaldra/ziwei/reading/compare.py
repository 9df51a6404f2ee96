"""Two charts read together (合盘).

Both charts share the twelve branches, so one chart's palace on a branch receives what
the other chart has on that branch. Each direction of the comparison is a `Crossing`:
the giver's stars on the receiver's palaces, the giver's palace stems flown into the
receiver (the star a stem transforms is the giver's engine's answer, under the giver's
profile and selection; it lands where the receiver has that star), and the 禄 and 忌 of
the giver's birth year, and with a flow of its decade and year, landing in the receiver.
"""

from __future__ import annotations

from collections.abc import Callable, Iterator, Mapping
from contextlib import contextmanager
from typing import TYPE_CHECKING, NamedTuple

from kaldra.ziwei.chart.request import FlowRequest
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.reading.flights import Flight, chart_flights
from kaldra.ziwei.reading.read import reading_of
from kaldra.ziwei.vocabulary import script_of

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Flow, Palace, Star
    from kaldra.ziwei.error_words import FaceWords

__all__ = ["LANDING_KINDS", "LANDING_LEVELS", "SIDES", "SIDE_NAMES", "Comparison", "Crossing", "Landing",
           "SideError", "compare", "on_side", "side_error_text"]

SIDES = ("a", "b")
SIDE_NAMES = {"a": {"zh_hans": "甲盘", "zh_hant": "甲盤", "en": "chart A"},
              "b": {"zh_hans": "乙盘", "zh_hant": "乙盤", "en": "chart B"}}
# The transformations whose landing a comparison follows, and the stems that cast them.
LANDING_KINDS = ("lu", "ji")
LANDING_LEVELS = ("birth_year", "decade", "year")
# The flow layers a comparison reads: the periods of LANDING_LEVELS.
_DEEPEST = "year"


class Landing(NamedTuple):
    """A 禄 or 忌 of the giver's birth year, decade or year, and where the receiver has its star."""

    level: str  # birth_year, decade, year
    kind: str  # lu, ji
    star: str
    target: int | None  # the receiver's branch holding the star; None when it does not place it


@record
class Crossing:
    """One chart read into the other."""

    giver: Chart
    receiver: Chart
    flights: tuple[tuple[Flight, ...], ...]  # by the giver's casting branch; targets are the receiver's
    landings: tuple[Landing, ...]

    def stars_on(self, branch: int) -> tuple[Star, ...]:
        """The giver's stars on a branch, which the receiver's palace there receives."""
        return self.giver.palace_at(branch).stars

    def receiving(self, branch: int) -> Palace:
        return self.receiver.palace_at(branch)


@record
class Comparison:
    """Chart A (`chart`) and chart B (`other`), each read into the other; with a flow, the
    flows of both charts at one moment."""

    chart: Chart
    other: Chart
    flow: Flow | None
    other_flow: Flow | None
    a_into_b: Crossing
    b_into_a: Crossing


def compare(chart: Chart, other: Chart, at: FlowRequest | None = None) -> Comparison:
    """The two charts read together; with ``at``, the flows of both at that moment (a moment
    without a UTC offset is read on chart A's zone, so both flows are of one instant). A
    flow error is a `SideError` naming its side."""
    flow = other_flow = None
    if at is not None:
        request = _one_instant(at, chart)
        with on_side("a"):
            flow = _flow(chart, request)
        with on_side("b"):
            other_flow = _flow(other, request)
    return Comparison(chart, other, flow, other_flow, _crossing(chart, flow, other), _crossing(other, other_flow, chart))


def _one_instant(request: FlowRequest, chart: Chart) -> FlowRequest:
    tz = request.tz
    if tz is None and request.at.utcoffset() is None:
        tz = chart.birth.when.tzinfo
    return FlowRequest(at=request.at, tz=tz, options=request.options, deepest=_DEEPEST)


def _flow(chart: Chart, request: FlowRequest) -> Flow:
    try:
        return chart.flow_for(request)
    except ChartError as error:
        raise error.about("at") from None


def _crossing(giver: Chart, flow: Flow | None, receiver: Chart) -> Crossing:
    given = reading_of(giver)
    where = reading_of(receiver).star_branches
    flights = chart_flights(giver, given.palace_stems, where)
    casts: list[tuple[str, Mapping[str, str]]] = [("birth_year", giver.transformations)]
    if flow is not None:
        casts.extend((layer.level, layer.transformations) for layer in flow.layers if layer.level in LANDING_LEVELS)
    landings = tuple(Landing(level, kind, stars[kind], where.get(stars[kind]))
                     for level, stars in casts for kind in LANDING_KINDS if kind in stars)
    return Crossing(giver, receiver, flights, landings)


class SideError(ChartError):
    """A chart error of one side of a comparison; ``inner`` is that side's own error, which a
    face words in its own terms for that side."""

    def __init__(self, side: str, inner: ChartError):
        super().__init__(f"{SIDE_NAMES[side]['en']}: {inner}", field=inner.field)
        self.side = side
        self.inner = inner


@contextmanager
def on_side(side: str) -> Iterator[None]:
    """Chart errors raised inside as `SideError`s of ``side``."""
    try:
        yield
    except SideError:
        raise
    except ChartError as error:
        raise SideError(side, error) from None


def side_error_text(error: SideError, language: str, words: Callable[[str], FaceWords | None]) -> str:
    """The error's one line in ``language``: its side, then its message naming fields as
    ``words(side)`` does (None: the page's words)."""
    from kaldra.ziwei.error_words import error_text

    script = script_of(language)
    separator = ": " if script == "en" else "："
    return f"{SIDE_NAMES[error.side][script]}{separator}{error_text(error.inner, language, words(error.side))}"
