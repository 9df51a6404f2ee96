"""The square board as text, drawn with box characters; in a terminal narrower than the
board, the palaces one below the other instead.

Columns are counted in display width, so boards in Chinese line up in a
terminal with a monospaced font that draws CJK characters two columns wide.
"""

from __future__ import annotations

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.records import Flow
from kaldra.ziwei.render.layout import (
    CENTRE, GRID, Board, Cell, Region, RegionKey, Token, build_board, cell_height, display_width, line_text,
    region_key, regions, wrap,
)

__all__ = ["MIN_WIDTH", "render_board", "square_width"]

# Box glyph by the edges that meet at a point: (up, down, left, right).
JUNCTIONS = {
    (False, True, False, True): "┌", (False, True, True, False): "┐",
    (True, False, False, True): "└", (True, False, True, False): "┘",
    (True, True, False, True): "├", (True, True, True, False): "┤",
    (False, True, True, True): "┬", (True, False, True, True): "┴",
    (True, True, True, True): "┼", (True, True, False, False): "│",
    (False, False, True, True): "─", (False, False, False, False): " ",
}
HORIZONTAL = "─"
VERTICAL = "│"
MARGIN = 1  # blank columns on each side of a cell's text
ELLIPSIS = "…"
MIN_WIDTH = 20  # the narrowest list of palaces drawn: a palace's name, its stem and branch and a star


def render_board(chart: Chart, flow: Flow | None = None, language: str = "zh", width: int | None = None) -> str:
    """The chart as a text board; with ``flow``, the flow's palaces and stars are marked. Given
    ``width`` (display columns) narrower than the square board, the palaces are listed one
    below the other, each line at most ``width`` wide (``MIN_WIDTH`` at the least)."""
    board = build_board(chart, flow, language)
    if width is None or width >= square_width(board):
        return draw(board)
    return draw_list(build_board(chart, flow, language, cell_width=max(width, MIN_WIDTH)))


def square_width(board: Board) -> int:
    """Display columns of the square board: four cells, their margins and five lines."""
    return len(GRID[0]) * (board.cell_width + 2 * MARGIN) + len(GRID[0]) + 1


def draw(board: Board) -> str:
    height = cell_height(board)
    column_width = board.cell_width + 2 * MARGIN
    drawn = {region.key: _region_lines(board, region, height, column_width) for region in regions()}
    lines = []
    for boundary in range(len(GRID) + 1):
        lines.append(_separator(boundary, drawn, height, column_width))
        if boundary < len(GRID):
            lines.extend(_content_line(boundary, line, drawn, height) for line in range(height))
    return "\n".join(lines) + "\n"


def _region_lines(board: Board, region: Region, height: int, column_width: int) -> list[str]:
    width = region.columns * column_width + region.columns - 1 - 2 * MARGIN
    lines = region.rows * height + region.rows - 1
    if region.key == CENTRE:
        text = _centre_text(board, lines)
    else:
        text = _cell_text(board.cells[region.key], board, height)
    return [" " * MARGIN + _fit(line, width) + " " * MARGIN for line in text]


def _cell_text(cell: Cell, board: Board, height: int) -> list[str]:
    title = line_text(cell.title, board.phrase_gap)
    gap = board.cell_width - display_width(title) - display_width(cell.sign.text)
    body = [line_text(line, board.phrase_gap) for line in cell.body]
    footer = [line_text(line, board.phrase_gap) for line in cell.footer]
    filler = [""] * (height - 1 - len(body) - len(footer))
    return [title + " " * max(gap, 1) + cell.sign.text, *body, *filler, *footer]


def _centre_text(board: Board, height: int) -> list[str]:
    text = [line_text(line, board.phrase_gap) for line in board.centre]
    above = (height - len(text)) // 2
    return [""] * above + text + [""] * (height - above - len(text))


def _fit(text: str, width: int) -> str:
    """Pads to ``width`` columns, or cuts with an ellipsis when the text is wider."""
    text = _cut(text, width)
    return text + " " * (width - display_width(text))


def _cut(text: str, width: int) -> str:
    """The text, cut with an ellipsis when it is wider than ``width`` columns."""
    if display_width(text) > width:
        while display_width(text + ELLIPSIS) > width:
            text = text[:-1]
        text += ELLIPSIS
    return text


# --- the list of palaces --------------------------------------------------------------


def draw_list(board: Board) -> str:
    """The birth data, then each palace under a rule naming it, the life palace first; the
    board's cells are wrapped to its ``cell_width``, the width of the list."""
    width = board.cell_width
    lines = [line_text(wrapped, board.phrase_gap).lstrip()
             for line in board.centre
             for wrapped in wrap([(part,) for token in line for part in _words(token, width)], width,
                                 board.phrase_gap)]
    for cell in board.cells.values():
        lines.append(_rule(line_text(cell.title, board.phrase_gap), cell.sign.text, width))
        lines.extend(line_text(line, board.phrase_gap) for line in (*cell.body, *cell.footer))
    return "".join(_cut(line, width).rstrip() + "\n" for line in lines)


def _words(token: Token, width: int) -> list[Token]:
    """A centre value wider than the list, in words that wrap (each after its blank)."""
    if display_width(token.text) <= width:
        return [token]
    first, *rest = token.text.split(" ")
    return [Token(first, token.style, token.attached), *(Token(" " + word, token.style, True) for word in rest)]


def _rule(title: str, sign: str, width: int) -> str:
    """``── 命宫 ─────── 丙戌 ──``: a palace's name and its stem and branch on a rule ``width`` wide."""
    fill = width - display_width(title) - display_width(sign) - 8
    if fill < 1:
        return f"{title} {sign}"
    return f"{HORIZONTAL * 2} {title} {HORIZONTAL * fill} {sign} {HORIZONTAL * 2}"


# --- grid lines -----------------------------------------------------------------------


def _vertical_edge(row: int, boundary: int) -> bool:
    """Whether a line runs down the left of grid column ``boundary`` in ``row``."""
    return region_key(row, boundary - 1) != region_key(row, boundary)


def _horizontal_edge(boundary: int, column: int) -> bool:
    """Whether a line runs along the top of grid row ``boundary`` in ``column``."""
    return region_key(boundary - 1, column) != region_key(boundary, column)


def _junction(boundary_row: int, boundary_column: int) -> str:
    return JUNCTIONS[(
        _vertical_edge(boundary_row - 1, boundary_column),
        _vertical_edge(boundary_row, boundary_column),
        _horizontal_edge(boundary_row, boundary_column - 1),
        _horizontal_edge(boundary_row, boundary_column),
    )]


def _region_at(row: int, column: int) -> Region:
    key = region_key(row, column)
    return next(region for region in regions() if region.key == key)


def _separator(boundary: int, drawn: dict[RegionKey, list[str]], height: int, column_width: int) -> str:
    """The line along the top of grid row ``boundary``; a region spanning it shows its text."""
    parts = []
    column = 0
    while column < len(GRID[0]):
        parts.append(_junction(boundary, column))
        if _horizontal_edge(boundary, column):
            parts.append(HORIZONTAL * column_width)
            column += 1
        else:
            region = _region_at(boundary, column)
            parts.append(drawn[region.key][(boundary - region.row) * (height + 1) - 1])
            column += region.columns
    parts.append(_junction(boundary, len(GRID[0])))
    return "".join(parts)


def _content_line(row: int, line: int, drawn: dict[RegionKey, list[str]], height: int) -> str:
    parts = []
    column = 0
    while column < len(GRID[0]):
        region = _region_at(row, column)
        parts.append(VERTICAL + drawn[region.key][(row - region.row) * (height + 1) + line])
        column += region.columns
    return "".join(parts) + VERTICAL
