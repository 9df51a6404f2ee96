"""The square board as an SVG picture.

The same cells as the text board, placed token by token: every token gets
its own x position from a generous estimate of the widths before it, so
tokens never run into each other whatever font the viewer substitutes.
Stars are coloured by kind, brightness is set small after the name,
transformations are badges, and the palaces of the decade and the year of a
flow are shaded.
"""

from __future__ import annotations

import math

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.records import Flow
from kaldra.ziwei.render.layout import (
    CENTRE, GRID, Arrow, Board, Cell, Line, RegionKey, Token, build_board, cell_height, display_width, gaps,
    regions,
)

__all__ = ["render_svg"]


# xml.sax.saxutils would do, but importing it pulls in urllib, http and ssl.
_TEXT_ESCAPES = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;"})
_ATTRIBUTE_ESCAPES = str.maketrans({"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "\n": "&#10;",
                                    "\r": "&#13;", "\t": "&#9;"})


def escape(text: str) -> str:
    """Text as XML character data."""
    return text.translate(_TEXT_ESCAPES)


def quoteattr(text: str) -> str:
    """Text as a double-quoted XML attribute value."""
    return '"' + text.translate(_ATTRIBUTE_ESCAPES) + '"'

LINE = 18  # pixels per line of text
PADDING = 6
# Fonts by script, with the script's language tag: a traditional board asks for TC glyphs
# first. Latin fonts lead every stack, so that pinyin (with tone marks, where a profile writes
# them) is drawn whole by a font that has them; CJK characters fall through to the CJK fonts.
_LATIN_FONTS = "'DejaVu Sans', 'Noto Sans', 'Segoe UI', 'Helvetica Neue', Arial"
FONT_FAMILIES = {
    "zh_hans": f"{_LATIN_FONTS}, 'Noto Sans CJK SC', 'Source Han Sans SC', 'WenQuanYi Micro Hei', 'PingFang SC', "
               "'Microsoft YaHei', sans-serif",
    "zh_hant": f"{_LATIN_FONTS}, 'Noto Sans CJK TC', 'Source Han Sans TC', 'WenQuanYi Micro Hei', 'PingFang TC', "
               "'Microsoft JhengHei', sans-serif",
    "en": f"{_LATIN_FONTS}, 'Noto Sans CJK SC', 'Source Han Sans SC', 'WenQuanYi Micro Hei', 'PingFang SC', "
          "'Microsoft YaHei', sans-serif",
}
LANGUAGE_TAGS = {"zh_hans": "zh-Hans", "zh_hant": "zh-Hant", "en": "en"}
# Advance of a narrow character in ems, generous enough for wide sans-serif fonts; a wide
# (CJK) character advances one em.
NARROW_ADVANCE = 0.62
BOLD_ADVANCE = 0.7

# Font of each token style: (size in pixels, bold).
FONTS = {
    "palace": (14, True), "major": (14, True), "lucky": (14, False), "malefic": (14, False),
    "sign": (13, False), "body": (12, False), "origin": (12, False), "cycle-tag": (10, False),
    "minor": (12, False), "other": (12, False), "cycle": (12, False), "borrowed": (12, False),
    "flow-star": (12, False), "flow": (12, False), "brightness": (11, False),
    "mark": (11, False), "label": (13, False), "value": (13, False),
}
DEFAULT_FONT = (13, False)

COLOURS = """
rect.cell { fill: #ffffff; stroke: #4a4a4a; stroke-width: 1; }
rect.centre { fill: #fbfaf6; }
rect.flow-decade { fill: #fff3cd; }
rect.flow-year { fill: #e3f0ff; }
.palace { fill: #202020; }
.body { fill: #b0306a; }
.origin { fill: #00796b; }
.cycle-tag { fill: #9e9e9e; }
.sign { fill: #505050; }
.major { fill: #7b1fa2; }
.lucky { fill: #1565c0; }
.malefic { fill: #37474f; }
.minor, .other { fill: #616161; }
.cycle { fill: #9e9e9e; }
.borrowed { fill: #7b1fa2; opacity: 0.6; font-style: italic; }
.flow-star, .flow { fill: #a66a00; }
.brightness { fill: #8d6e63; }
text.mark { fill: #ffffff; }
rect.mark { stroke: none; }
rect.lu { fill: #2e7d32; }
rect.quan { fill: #6a1b9a; }
rect.ke { fill: #1565c0; }
rect.ji { fill: #c62828; }
rect.mark.flow { opacity: 0.6; }
path.flight { stroke-width: 2; fill: none; }
path.flight.lu { stroke: #2e7d32; } path.flight.quan { stroke: #6a1b9a; }
path.flight.ke { stroke: #1565c0; } path.flight.ji { stroke: #c62828; }
text.flight { stroke: #ffffff; stroke-width: 3px; paint-order: stroke; font-size: 12px; font-weight: bold; }
text.flight.lu { fill: #2e7d32; } text.flight.quan { fill: #6a1b9a; }
text.flight.ke { fill: #1565c0; } text.flight.ji { fill: #c62828; }
g.centre.under-flights { opacity: 0.35; }
.label { fill: #757575; }
.value { fill: #303030; }
"""


def _style_sheet() -> str:
    fonts = "".join(f".{style} {{ font-size: {size}px;{' font-weight: bold;' if bold else ''} }}\n"
                    for style, (size, bold) in FONTS.items())
    return COLOURS + fonts


def _font(style: str) -> tuple[int, bool]:
    return FONTS.get(style.split()[0], DEFAULT_FONT)


def text_width(text: str, style: str) -> float:
    """Pixels a token takes, estimated on the safe side from its characters."""
    size, bold = _font(style)
    narrow = size * (BOLD_ADVANCE if bold else NARROW_ADVANCE)
    columns = (display_width(character) for character in text)
    return sum(size if width == 2 else narrow * width for width in columns)


def render_svg(chart: Chart, flow: Flow | None = None, language: str = "zh", flights: int | None = None) -> str:
    """The chart as an SVG document; with ``flow``, the flow's palaces are highlighted; with
    ``flights`` (a branch), that palace's stem transformations are drawn as arrows."""
    return draw(build_board(chart, flow, language, flights))


def draw(board: Board) -> str:
    height = cell_height(board)
    cell_width = _cell_width(board)
    row_height = height * LINE + 2 * PADDING
    total_width = len(GRID[0]) * cell_width
    total_height = len(GRID) * row_height
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{total_width}" height="{total_height}" '
        f'viewBox="0 0 {total_width} {total_height}" xml:lang="{LANGUAGE_TAGS[board.script]}" '
        f'font-family={quoteattr(FONT_FAMILIES[board.script])}>',
        f"<style>{_style_sheet()}</style>",
    ]
    boxes = {}
    for region in regions():
        box = boxes[region.key] = _Box(region.column * cell_width, region.row * row_height,
                                       region.columns * cell_width, region.rows * row_height)
        if region.key == CENTRE:
            parts.extend(_centre(board, box))
        else:
            parts.extend(_cell(board, board.cells[region.key], box, height))
    if board.arrows:
        parts.extend(_arrows(board.arrows, boxes))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def _cell_width(board: Board) -> int:
    """Pixels of one grid column: the widest palace line, and half the widest centre line."""
    palace_lines = [line for cell in board.cells.values() for line in (*cell.body, *cell.footer)]
    titles = [_line_width(cell.title + (cell.sign,), board.phrase_gap) for cell in board.cells.values()]
    widest = max([_line_width(line, board.phrase_gap) for line in palace_lines] + titles)
    centre = max(_line_width(line, board.phrase_gap) for line in board.centre) + 4 * PADDING
    return math.ceil(max(widest + 2 * PADDING, centre / 2))


def _line_width(line: Line, phrase_gap: str) -> float:
    return _positions(line, phrase_gap)[-1]


def _positions(line: Line, phrase_gap: str) -> list[float]:
    """x of each token from the start of the line, then the line's end."""
    positions = []
    x = 0.0
    for gap, token in zip(gaps(line, phrase_gap), line, strict=True):
        x += text_width(gap, token.style)
        positions.append(x)
        x += text_width(token.text, token.style)
    return positions + [x]


class _Box:
    def __init__(self, x: int, y: int, width: int, height: int):
        self.x, self.y, self.width, self.height = x, y, width, height

    def rect(self, classes: str) -> str:
        return (f'<rect class={quoteattr(classes)} x="{self.x}" y="{self.y}" '
                f'width="{self.width}" height="{self.height}"/>')

    def centre(self) -> tuple[float, float]:
        return self.x + self.width / 2, self.y + self.height / 2

    def baseline(self, line: int) -> int:
        """y of the baseline of a text line counted from the top of the box."""
        return self.y + PADDING + line * LINE + LINE - 4


def _cell(board: Board, cell: Cell, box: _Box, height: int) -> list[str]:
    highlight = " ".join(f"flow-{level}" for level in cell.flow_levels)
    parts = [box.rect(f"cell {highlight}".strip()), f'<g class="palace-cell" data-branch="{cell.branch}">']
    parts.extend(_line(cell.title, box.x + PADDING, box.baseline(0), board.phrase_gap))
    parts.append(f'<text class={quoteattr(cell.sign.style)} x="{box.x + box.width - PADDING}" '
                 f'y="{box.baseline(0)}" text-anchor="end">{escape(cell.sign.text)}</text>')
    for index, line in enumerate(cell.body, start=1):
        parts.extend(_line(line, box.x + PADDING, box.baseline(index), board.phrase_gap))
    for index, line in enumerate(cell.footer, start=height - len(cell.footer)):
        parts.extend(_line(line, box.x + PADDING, box.baseline(index), board.phrase_gap))
    parts.append("</g>")
    return parts


def _centre(board: Board, box: _Box) -> list[str]:
    capacity = (box.height - 2 * PADDING) // LINE
    first = max((capacity - len(board.centre)) // 2, 0)
    # Flights run across the centre: its facts step back behind them.
    parts = [box.rect("cell centre"), '<g class="centre under-flights">' if board.arrows else '<g class="centre">']
    for index, line in enumerate(board.centre, start=first):
        parts.extend(_line(line, box.x + 2 * PADDING, box.baseline(index), board.phrase_gap))
    parts.append("</g>")
    return parts


def _line(line: Line, x: float, y: int, phrase_gap: str) -> list[str]:
    """One text element per token, each placed by the estimated widths before it."""
    return [_token(token, x + offset, y) for token, offset in zip(line, _positions(line, phrase_gap))]


def _token(token: Token, x: float, y: int) -> str:
    if not token.style.startswith("mark"):
        return f'<text class={quoteattr(token.style)} x="{x:.1f}" y="{y}">{escape(token.text)}</text>'
    # A transformation is a coloured badge, which stands for the text board's brackets ([Hua Lu]);
    # its text is fitted to the badge whatever the font.
    bare = token.text[1:-1] if token.text.startswith("[") and token.text.endswith("]") else token.text
    width = text_width(bare, token.style)
    return (f'<rect class={quoteattr(token.style)} x="{x:.1f}" y="{y - LINE + 5}" width="{width + 2:.1f}" '
            f'height="{LINE - 3}" rx="3"/><text class="mark" x="{x + 1:.1f}" y="{y - 1}" '
            f'textLength="{width:.1f}" lengthAdjust="spacingAndGlyphs">{escape(bare)}</text>')


# --- flights as arrows ----------------------------------------------------------------

ARROW_HEAD = 8
ARROW_SPREAD = 9  # pixels between the arrows of one palace, so they stay apart
# Arrows run inside the board's centre, this far from its edge, so that no arrow or label
# lies over a palace's stars.
ARROW_INSET = 20
SELF_ARROW = 36  # length of a self-transformation's arrow, pointing at its own palace
# Where along an arrow its label sits: each arrow of a palace a little further on, so labels stay apart.
LABEL_AT = 0.3
LABEL_STEP = 0.12


def _arrows(arrows: tuple[Arrow, ...], boxes: dict[RegionKey, _Box]) -> list[str]:
    """Arrows from the casting palace to where each star stands, from the point of the
    centre nearest the one to the point nearest the other; a self-transformation (自化)
    points from inside the centre at its own palace."""
    middle = boxes[CENTRE]
    inner = _Box(middle.x + ARROW_INSET, middle.y + ARROW_INSET, middle.width - 2 * ARROW_INSET,
                 middle.height - 2 * ARROW_INSET)
    parts = ['<g class="flights">']
    for number, arrow in enumerate(arrows):
        spread = (number - (len(arrows) - 1) / 2) * ARROW_SPREAD
        start = _along(inner, _nearest(inner, boxes[arrow.source].centre()), spread)
        if arrow.target == arrow.source:
            begin, end = _toward_middle(inner, start, SELF_ARROW), start
        else:
            begin, end = start, _along(inner, _nearest(inner, boxes[arrow.target].centre()), spread)
        parts.append(_arrow(begin, end, arrow, LABEL_AT + LABEL_STEP * number, inner))
    parts.append("</g>")
    return parts


def _nearest(box: _Box, point: tuple[float, float]) -> tuple[float, float]:
    """The point of ``box`` nearest ``point``."""
    return (min(max(point[0], box.x), box.x + box.width), min(max(point[1], box.y), box.y + box.height))


def _along(box: _Box, point: tuple[float, float], by: float) -> tuple[float, float]:
    """A point on the edge of ``box`` moved ``by`` pixels along that edge, kept on it."""
    on_side = point[0] in (box.x, box.x + box.width)
    return _nearest(box, (point[0], point[1] + by) if on_side else (point[0] + by, point[1]))


def _toward_middle(box: _Box, point: tuple[float, float], by: float) -> tuple[float, float]:
    x, y = box.centre()
    length = math.hypot(x - point[0], y - point[1]) or 1.0
    return point[0] + (x - point[0]) / length * by, point[1] + (y - point[1]) / length * by


def _arrow(begin: tuple[float, float], end: tuple[float, float], arrow: Arrow, label_at: float,
           inside: _Box) -> str:
    dx, dy = end[0] - begin[0], end[1] - begin[1]
    length = math.hypot(dx, dy) or 1.0
    ux, uy = dx / length, dy / length
    left = (end[0] - ux * ARROW_HEAD - uy * ARROW_HEAD / 2, end[1] - uy * ARROW_HEAD + ux * ARROW_HEAD / 2)
    right = (end[0] - ux * ARROW_HEAD + uy * ARROW_HEAD / 2, end[1] - uy * ARROW_HEAD - ux * ARROW_HEAD / 2)
    classes = quoteattr(f"flight {arrow.kind}")
    middle = (begin[0] + dx * label_at, begin[1] + dy * label_at)
    return (f'<g data-source="{arrow.source}" data-target="{arrow.target}">'
            f'<path class={classes} d="M{begin[0]:.1f},{begin[1]:.1f} L{end[0]:.1f},{end[1]:.1f} '
            f'M{left[0]:.1f},{left[1]:.1f} L{end[0]:.1f},{end[1]:.1f} L{right[0]:.1f},{right[1]:.1f}"/>'
            f'{_label(arrow.label, classes, middle, inside)}</g>')


def _label(text: str, classes: str, at: tuple[float, float], inside: _Box) -> str:
    """A label beside ``at``, running towards the middle of ``inside`` so it stays there."""
    leftwards = at[0] > inside.centre()[0]
    anchor = ' text-anchor="end"' if leftwards else ""
    x = at[0] - 4 if leftwards else at[0] + 4
    return f'<text class={classes} x="{x:.1f}" y="{at[1] - 4:.1f}"{anchor}>{escape(text)}</text>'
