"""The chart: `Chart` (`chart`), its records (`records`), the requests and options
that make it, the engine's catalogs and contexts (`engine`), flows, births near a
boundary, and the chart as plain data and JSON text.

`from kaldra.ziwei.chart import Chart` keeps working: the names the module of that name
exported load from here on first use.
"""

from __future__ import annotations

from kaldra.ziwei.lazy import lazy_exports

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import (
        Bureau,
        DecadePeriod,
        Flow,
        FlowLayer,
        Name,
        Palace,
        Pillar,
        Sign,
        SmallLimit,
        Star,
        Transformation,
    )
    from kaldra.ziwei.errors import ChartError

__all__ = [
    "Bureau", "Chart", "ChartError", "DecadePeriod", "Flow", "FlowLayer", "Name", "Palace",
    "Pillar", "Sign", "SmallLimit", "Star", "Transformation",
]

# The records come from their own module, Chart and ChartError from the chart's.
__getattr__, __dir__ = lazy_exports(
    __name__, {name: "chart" if name in ("Chart", "ChartError") else "records" for name in __all__}, globals(), __all__)
