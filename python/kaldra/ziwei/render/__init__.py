"""The board: its model (`layout`), drawn as text (`board`) or SVG (`svg`), the SVG as
PNG or PDF (`picture`), and the board's own words by script (`words`).

`render_picture`, `RenderError` and `FORMATS` are still exported here, where they stood
before this package held the modules above; they load on first use.
"""

from __future__ import annotations

from kaldra.ziwei.lazy import lazy_exports

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.render.picture import FORMATS, RenderError, render_picture

__all__ = ["FORMATS", "RenderError", "render_picture"]

__getattr__, __dir__ = lazy_exports(__name__, {name: "picture" for name in __all__}, globals(), __all__)
