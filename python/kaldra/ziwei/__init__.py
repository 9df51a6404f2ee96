"""Zi Wei Dou Shu charts: the bundled rule profile, calendar facts and a chart API.

    from kaldra.ziwei import Chart
    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")

The names below load on first use, so importing the package stays cheap; the
drawing modules (`kaldra.ziwei.render.board`, `kaldra.ziwei.render.svg`) are imported on their own.
"""

from __future__ import annotations


from kaldra.ziwei.errors import ChartError, DateRangeError, ProfileError, SelectionError
from kaldra.ziwei.lazy import lazy_exports
from kaldra.ziwei.moved import install_moved_modules
from kaldra.ziwei.profiles.bundled import default_profile_path

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.calendar.facts import ChartMoment, RatHour, chart_moment
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import (
        AgeRange,
        Birth,
        Brightness,
        Bureau,
        DecadePeriod,
        Flow,
        FlowLayer,
        FlowTarget,
        LunarDate,
        Name,
        Palace,
        Pillar,
        Sign,
        SmallLimit,
        Star,
        Transformation,
    )
    from kaldra.ziwei.profiles.names import NameBook
    from kaldra.ziwei.reading import (
        Chain,
        ChainStep,
        ChartReading,
        DecadeEntry,
        Flight,
        Found,
        MonthEntry,
        PalaceView,
        Pattern,
        StarMark,
        YearEntry,
        YearMonths,
    )

__all__ = [
    "AgeRange", "Birth", "Brightness", "Bureau", "Chain", "ChainStep", "Chart", "ChartError", "ChartMoment",
    "ChartReading", "DateRangeError", "DecadeEntry", "DecadePeriod", "Flight", "Flow", "FlowLayer",
    "FlowTarget", "Found", "LunarDate", "MonthEntry", "Name", "NameBook", "Palace", "PalaceView", "Pattern",
    "Pillar", "ProfileError", "RatHour", "SelectionError", "Sign", "SmallLimit", "Star", "StarMark",
    "Transformation", "YearEntry", "YearMonths", "chart_moment", "default_profile_path",
]

# Public name -> module that defines it, for the names loaded on first use.
_LAZY = {
    "Chart": "chart.chart",
    "ChartMoment": "calendar.facts", "RatHour": "calendar.facts", "chart_moment": "calendar.facts",
    "NameBook": "profiles.names",
    **{name: "reading" for name in (
        "Chain", "ChainStep", "ChartReading", "DecadeEntry", "Flight", "Found", "MonthEntry", "PalaceView",
        "Pattern", "StarMark", "YearEntry", "YearMonths")},
    **{name: "chart.records" for name in (
        "AgeRange", "Birth", "Brightness", "Bureau", "DecadePeriod", "Flow", "FlowLayer", "FlowTarget",
        "LunarDate", "Name", "Palace", "Pillar", "Sign", "SmallLimit", "Star", "Transformation")},
}

__getattr__, __dir__ = lazy_exports(__name__, _LAZY, globals(), __all__)

install_moved_modules()
