"""Text tables of the command's listings (the timeline, a comparison)."""

from __future__ import annotations

from collections.abc import Sequence

from kaldra.ziwei.render.layout import display_width

GAP = "  "


def table_text(header: Sequence[str], rows: Sequence[Sequence[str]]) -> str:
    """Columns padded to their widest cell in display columns; the last column is not padded."""
    widths = [max(display_width(cell) for cell in column) for column in zip(header, *rows, strict=True)]
    lines = [GAP.join(cell + " " * (width - display_width(cell)) for cell, width in zip(line, widths, strict=True))
             .rstrip() for line in (header, *rows)]
    return "\n".join(lines) + "\n"
