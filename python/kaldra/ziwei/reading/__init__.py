"""Reading a chart: palace relations, palace-stem flights, transformation chains,
timelines, patterns and a text summary, over the chart and flow records.

The names below load on first use: a caller that needs one module (the board asks
`relations` for borrowed stars) does not pay for the others.
"""

from __future__ import annotations


from kaldra.ziwei.lazy import lazy_exports

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.reading.chains import Chain, ChainStep, chains_of
    from kaldra.ziwei.reading.flights import Flight
    from kaldra.ziwei.reading.patterns import Found, Pattern, find_patterns
    from kaldra.ziwei.reading.read import ChartReading, PalaceView, flights_of, reading_of
    from kaldra.ziwei.reading.relations import Frame, StarMark
    from kaldra.ziwei.reading.summary import summary_of
    from kaldra.ziwei.reading.timeline import DecadeEntry, MonthEntry, YearEntry, YearMonths

__all__ = [
    "Chain", "ChainStep", "ChartReading", "DecadeEntry", "Flight", "Found", "Frame", "MonthEntry", "PalaceView",
    "Pattern", "StarMark", "YearEntry", "YearMonths", "chains_of", "find_patterns", "flights_of", "reading_of",
    "summary_of",
]

# Public name -> module of this package that defines it.
_LAZY = {
    "Chain": "chains", "ChainStep": "chains", "Flight": "flights", "Found": "patterns", "Pattern": "patterns",
    "ChartReading": "read", "Frame": "relations", "PalaceView": "read", "StarMark": "relations",
    "DecadeEntry": "timeline", "MonthEntry": "timeline", "YearEntry": "timeline", "YearMonths": "timeline",
    "chains_of": "chains", "find_patterns": "patterns", "flights_of": "read", "reading_of": "read",
    "summary_of": "summary",
}

__getattr__, __dir__ = lazy_exports(__name__, _LAZY, globals(), __all__)
