"""Reading a chart: palace relations, palace-stem flights, transformation chains,
timelines, patterns and a text summary, over the chart and flow records.

The names below load on first use: a caller that needs one module (the board asks
`relations` for borrowed stars) does not pay for the others.
"""

from __future__ import annotations

from importlib import import_module
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from kaldra.ziwei.reading.chains import Chain, ChainStep
    from kaldra.ziwei.reading.flights import Flight
    from kaldra.ziwei.reading.patterns import Found, Pattern
    from kaldra.ziwei.reading.read import ChartReading
    from kaldra.ziwei.reading.relations import Frame, PalaceView, StarMark
    from kaldra.ziwei.reading.timeline import DecadeEntry, MonthEntry, YearEntry, YearMonths

__all__ = [
    "Chain", "ChainStep", "ChartReading", "DecadeEntry", "Flight", "Found", "Frame", "MonthEntry", "PalaceView",
    "Pattern", "StarMark", "YearEntry", "YearMonths",
]

# Public name -> module of this package that defines it.
_LAZY = {
    "Chain": "chains", "ChainStep": "chains", "Flight": "flights", "Found": "patterns", "Pattern": "patterns",
    "ChartReading": "read", "Frame": "relations", "PalaceView": "relations", "StarMark": "relations",
    "DecadeEntry": "timeline", "MonthEntry": "timeline", "YearEntry": "timeline", "YearMonths": "timeline",
}


def __getattr__(name: str) -> object:
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(import_module(f"{__name__}.{module}"), name)
    globals()[name] = value  # later lookups skip this function
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))
