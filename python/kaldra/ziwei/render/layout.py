"""The traditional square board, independent of how it is drawn.

Twelve palaces stand around a centre on a 4 x 4 grid, each at the place of its
branch; the centre spans the middle 2 x 2 cells and holds the birth data. This
module decides what each cell says, as lines of styled tokens wrapped to a width
in display columns (a wide CJK character counts two); `board` draws the result
as text and `svg` as a picture.
"""

from __future__ import annotations

import math
import unicodedata
from collections.abc import Iterable
from datetime import datetime, timedelta
from functools import cache

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.records import Bureau, Flow, FlowLayer, LunarDate, Name, Palace, Pillar, Sign, Star
from kaldra.ziwei.immutable import record
from kaldra.ziwei.reading.relations import borrowed_stars
from kaldra.ziwei.render.words import WORDS, lunar_day_text, lunar_month_text
from kaldra.ziwei.vocabulary import script_of

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any, Final, Literal

# Differences across a boundary that the board leaves to --alternatives when others differ too.
_CALENDAR_DIFFERENCES = ("year_pillar", "month_pillar", "day_pillar", "lunar_date")

# Branch shown in each cell of the grid, top row first; None is the centre.
GRID: tuple[tuple[int | None, ...], ...] = (
    (5, 6, 7, 8),
    (4, None, None, 9),
    (3, None, None, 10),
    (2, 1, 0, 11),
)
CENTRE: Final = "centre"
type RegionKey = int | Literal["centre"]  # a branch, or CENTRE

# Star groups of a cell after the major stars, in display order.
STAR_GROUPS = (("lucky", "malefic"), ("minor", "other"), ("cycle",))
# Flow layers whose palace names every cell shows; the lower layers only mark their life palace.
NAMED_FLOW_LEVELS = ("decade", "year")
# Flow layers whose flow stars the cells list (the decade's without its cycles).
STAR_FLOW_LEVELS = ("decade", "year")
SMALL_LIMIT_AGES_SHOWN = 7

@record
class Token:
    """A piece of text with its kind, which a drawing may colour."""

    text: str
    style: str
    attached: bool = False  # drawn without a gap after the previous token


Line = tuple[Token, ...]
Unit = tuple[Token, ...]  # tokens that stay on one line when they can


@record
class Cell:
    branch: int
    title: Line
    sign: Token  # stem and branch, drawn at the right of the title
    body: tuple[Line, ...]
    footer: tuple[Line, ...]  # drawn at the bottom of the cell
    flow_levels: tuple[str, ...]  # flow layers whose life palace this is, "small_limit" included


@record
class Board:
    cells: dict[int, Cell]  # by branch
    centre: tuple[Line, ...]
    cell_width: int  # display columns inside one cell
    phrase_gap: str
    script: str  # zh_hans, zh_hant or en
    arrows: tuple[Arrow, ...] = ()  # flights of one palace, drawn by pictures


@record
class Arrow:
    """A palace's stem transforming a star in another palace (or its own: source == target)."""

    source: int  # branch
    target: int
    kind: str  # lu, quan, ke, ji
    label: str


@record
class Region:
    """A rectangle of grid cells holding one palace or the centre."""

    key: RegionKey
    row: int
    column: int
    rows: int
    columns: int


@cache
def regions() -> tuple[Region, ...]:
    """The thirteen regions of the grid, in reading order."""
    found: dict[RegionKey, Region] = {}
    for row, branches in enumerate(GRID):
        for column, branch in enumerate(branches):
            key: RegionKey = CENTRE if branch is None else branch
            if key not in found:
                rows = sum(1 for line in GRID if line[column] == branch)
                columns = sum(1 for cell in branches if cell == branch)
                found[key] = Region(key, row, column, rows, columns)
    return tuple(found.values())


def region_key(row: int, column: int) -> RegionKey | None:
    """The region at a grid cell; None outside the grid."""
    if not (0 <= row < len(GRID) and 0 <= column < len(GRID[0])):
        return None
    branch = GRID[row][column]
    return CENTRE if branch is None else branch


def cell_height(board: Board) -> int:
    """Lines inside one grid cell: enough for the fullest palace and for the centre."""
    palace = max(1 + len(cell.body) + len(cell.footer) for cell in board.cells.values())
    centre = math.ceil((len(board.centre) - 1) / 2)  # it spans two cells and the line between
    return max(palace, centre)


# --- display width and wrapping -------------------------------------------------------


def display_width(text: str) -> int:
    """Columns a terminal gives the text: wide and full-width characters take two."""
    if text.isascii():  # one column each, and most tokens are
        return len(text)
    return sum(map(_character_width, text))


@cache
def _character_width(character: str) -> int:
    # Wrapping measures each line again as it grows: the board asks for the same few
    # hundred characters thousands of times.
    return 0 if unicodedata.combining(character) else 2 if unicodedata.east_asian_width(character) in "WF" else 1


def gaps(line: Line, phrase_gap: str) -> list[str]:
    """The text before each token: a blank inside one star's tokens and after a label,
    ``phrase_gap`` between stars."""
    return ["" if index == 0 or token.attached
            else " " if token.style.startswith(("brightness", "mark", "body", "origin", "cycle-tag"))
            or line[index - 1].style == "label"
            else phrase_gap
            for index, token in enumerate(line)]


def line_text(line: Line, phrase_gap: str) -> str:
    return "".join(gap + token.text for gap, token in zip(gaps(line, phrase_gap), line, strict=True))


def wrap(units: Iterable[Unit], width: int, phrase_gap: str) -> tuple[Line, ...]:
    """Units laid into lines of at most ``width`` columns; a unit too long on its own is split."""
    lines: list[Line] = []
    current: Line = ()
    for unit in units:
        if current and display_width(line_text(current + unit, phrase_gap)) > width:
            lines.append(current)
            current = ()
        current += unit
        while display_width(line_text(current, phrase_gap)) > width and len(current) > 1:
            split = _longest_fitting_prefix(current, width, phrase_gap)
            lines.append(current[:split])
            current = current[split:]
    if current:
        lines.append(current)
    return tuple(lines)


def _longest_fitting_prefix(line: Line, width: int, phrase_gap: str) -> int:
    fitting = 1
    while fitting < len(line) and display_width(line_text(line[:fitting + 1], phrase_gap)) <= width:
        fitting += 1
    return fitting


# --- the board model ------------------------------------------------------------------


def build_board(chart: Chart, flow: Flow | None = None, language: str = "zh", flights: int | None = None,
                cell_width: int | None = None) -> Board:
    """The board of a chart; ``flights`` is the branch of a palace whose flights become arrows;
    ``cell_width`` (display columns) narrows or widens the cells from the language's own width."""
    words = _Words(chart, flow, language, cell_width)
    cells = {palace.branch.index: words.cell(palace) for palace in chart.palaces}  # the life palace first
    arrows = () if flights is None else words.arrows(flights)
    return Board(cells, words.centre(), words.width, words.labels["phrase_gap"], script_of(language), arrows)


class _Words:
    """Turns chart records into tokens in one language."""

    def __init__(self, chart: Chart, flow: Flow | None, language: str, width: int | None = None):
        self.chart = chart
        self.flow = flow
        self.language = language
        self.labels = WORDS[script_of(language)]
        self.width: int = width or self.labels["cell_width"]
        self.flow_marks = self._flow_marks()

    def text(self, name: Name | Sign | Pillar) -> str:
        return name.text(self.language)

    # --- cells ---

    def cell(self, palace: Palace) -> Cell:
        title: Line = (Token(self.text(palace.name), "palace"),)
        if palace.is_body:
            title += (Token(self.labels["body"], "body"),)
        if palace.index == self.chart.origin_palace.index:
            title += (Token(self.labels["origin"], "origin"),)
        sign = Token(self.text(Pillar(palace.stem, palace.branch)), "sign")
        return Cell(palace.branch.index, title, sign, self._body(palace), self._footer(palace),
                    self._flow_levels_at(palace.branch.index))

    def _body(self, palace: Palace) -> tuple[Line, ...]:
        lines: list[Line] = []
        for star in palace.stars:
            if star.category == "major":
                lines.extend(self._wrap([self.star(star)]))
        lines.extend(self._wrap(self._borrowed(palace)))
        for categories in STAR_GROUPS:
            lines.extend(self._wrap(self.star(star) for star in palace.stars if star.category in categories))
        lines.extend(self._wrap(self._flow_stars(palace.branch.index)))
        return tuple(lines)

    def _borrowed(self, palace: Palace) -> list[Unit]:
        """An empty palace shows the major stars it borrows from its opposite (借星)."""
        return [(Token(self.labels["borrowed"].format(self.text(star.name)), "borrowed"),)
                for star in borrowed_stars(self.chart, palace.branch.index)]

    def star(self, star: Star) -> Unit:
        tokens = [Token(self.text(star.name), star.category)]
        if star.cycle is not None and star.shares_name:
            # 大耗 of the 岁前 cycle beside 大耗 of the 博士 cycle: the cycle tells them apart.
            tag = self.labels["cycle_tag"].format(self.text(star.cycle.name))
            tokens.append(Token(tag, "cycle-tag", attached=self.labels["tight"]))
        if star.brightness is not None:
            text = self.labels["brightness"].format(self.text(star.brightness.name))
            tokens.append(Token(text, "brightness", attached=self.labels["tight"]))
        for mark in star.transformations:
            prefix = self.labels["sources"][mark.source]
            tokens.append(self._mark(prefix, mark.name, f"mark {mark.kind}"))
        for level, kind in self.flow_marks.get(star.key, ()):
            name = self.chart.names.transformations[kind]
            tokens.append(self._mark(self.labels["flow_prefixes"][level], name, f"mark {kind} flow"))
        return tuple(tokens)

    def arrows(self, branch: int) -> tuple[Arrow, ...]:
        from kaldra.ziwei.reading.read import reading_of  # only a board with flights reads them

        names = self.chart.names
        return tuple(
            Arrow(branch, flight.target, flight.kind,
                  f"{self.text(names.star(flight.star))} {self.text(names.transformations[flight.kind])}")
            for flight in reading_of(self.chart).flights_from(branch) if flight.target is not None)

    def _mark(self, prefix: str, name: Name, style: str) -> Token:
        return Token(self.labels["mark"].format(prefix + self.text(name)), style)

    def _flow_marks(self) -> dict[str, list[tuple[str, str]]]:
        """(level, kind) of each flow and small-limit transformation, by natal star key."""
        if self.flow is None:
            return {}
        sources = [(layer.level, layer.transformations) for layer in self.flow.layers]
        sources.insert(1, ("small_limit", self.flow.small_limit.transformations))
        marks: dict[str, list[tuple[str, str]]] = {}
        for level, transformations in sources:
            for kind, key in transformations.items():
                marks.setdefault(key, []).append((level, kind))
        return marks

    def _flow_stars(self, branch: int) -> list[Unit]:
        """The decade's flow stars other than its cycles, then every flow star of the year."""
        if self.flow is None:
            return []
        return [(Token(self.text(star.name), "flow-star"),)
                for layer in self.flow.layers if layer.level in STAR_FLOW_LEVELS
                for star in layer.stars[branch] if star.category != "cycle" or layer.level == "year"]

    def _footer(self, palace: Palace) -> tuple[Line, ...]:
        lines = list(self._flow_lines(palace.branch.index))
        decade = palace.decade
        lines.append(self._labelled("decade", self.labels["ages"].format(start=decade.start, end=decade.end)))
        ages = " ".join(str(age) for age in palace.small_limit_ages[:SMALL_LIMIT_AGES_SHOWN])
        lines.append(self._labelled("small_limit", ages))
        return tuple(lines)

    def _flow_lines(self, branch: int) -> tuple[Line, ...]:
        if self.flow is None:
            return ()
        levels = self.labels["flow_levels"]
        names = [Token(self.labels["flow_palace"].format(level=levels[layer.level],
                                                         palace=self._layer_palace(layer, branch)), "flow")
                 for layer in self.flow.layers if layer.level in NAMED_FLOW_LEVELS]
        marks = [Token(self.labels["flow_here"].format(level=levels[level]), "flow here")
                 for level in self._flow_levels_at(branch) if level not in NAMED_FLOW_LEVELS]
        if self.flow.dou_jun is not None and self.flow.dou_jun.index == branch:
            marks.append(Token(self.labels["dou_jun"], "flow here"))
        return self._wrap([tuple(names)]) + self._wrap([tuple(marks)] if marks else [])

    def _layer_palace(self, layer: FlowLayer, branch: int) -> str:
        return self.text(self.chart.names.palaces[layer.palace_index(branch)])

    def _flow_levels_at(self, branch: int) -> tuple[str, ...]:
        if self.flow is None:
            return ()
        levels = [layer.level for layer in self.flow.layers if layer.palace.index == branch]
        if self.flow.small_limit.branch.index == branch:
            levels.append("small_limit")
        return tuple(levels)

    def _wrap(self, units: Iterable[Unit]) -> tuple[Line, ...]:
        return wrap(units, self.width, self.labels["phrase_gap"])

    # --- centre ---

    def centre(self) -> tuple[Line, ...]:
        chart, labels = self.chart, self.labels
        lines = [*self._birth_time(), self._labelled("zone", chart.birth.zone)]
        yin_yang = labels["yin_yang"][chart.lunar_pillars["year"].stem.index % 2]
        gender = labels["gender_value"].format(yin_yang=yin_yang, gender=labels["genders"][chart.birth.gender])
        lines.append(self._labelled("gender", gender) + self._labelled("zodiac", self.text(chart.zodiac)))
        lines.append((Token(self._lunar_date(), "value"),))
        pillars = "  ".join(self.text(pillar) for pillar in chart.solar_pillars.values())
        lines.append(self._labelled("pillars", pillars))
        lines.append(self._labelled("bureau", self.text(chart.bureau.name)))
        origin = chart.origin_palace
        lines.append(self._labelled("origin_palace",
                                    f"{self.text(origin.name)} {self.text(Pillar(origin.stem, origin.branch))}"))
        lines.append(self._labelled("life_master", self._star_name(chart.life_master))
                     + self._labelled("body_master", self._star_name(chart.body_master)))
        lines.extend(self.near_boundary_lines())
        if self.flow is not None:
            lines.extend(self._flow_centre(self.flow))
        if labels["key"]:
            lines.append((Token(labels["label"].format(labels["key_label"]), "label"),
                          *(Token(text, "value") for text in labels["key"])))
        return tuple(lines)

    def near_boundary_lines(self, every_difference: bool = False) -> list[Line]:
        """A line per boundary near the birth: which, how far, and the other side's values
        (on the board those that place the chart, hour, palaces, bureau and Zi Wei, when
        any differ; else the pillars)."""
        labels = self.labels
        lines = []
        for near in self.chart.near_boundaries:
            kinds = "/".join(labels["boundary_kinds"][kind] for kind in near.kinds)
            when = labels["boundary_sides"][near.side].format(minutes=near.minutes)
            shown = [difference for difference in near.differences
                     if every_difference or difference.what not in _CALENDAR_DIFFERENCES] or near.differences
            there = tuple(Token(labels["difference_value"].format(what=labels["differences"][difference.what],
                                                                  value=self._value(difference.there)).strip(),
                                "value") for difference in shown)
            lines.append(self._labelled("near_boundary", labels["near_when"].format(
                kinds=kinds, time=_clock(near.at)[11:], when=when)))
            lines.append((Token(labels["other_side"], "label"), *there))
        return lines

    def _value(self, value: Sign | Pillar | Bureau | LunarDate | None) -> str:
        if value is None:
            return "—"
        if isinstance(value, Bureau):
            return self.text(value.name)
        if isinstance(value, LunarDate):
            if self.labels["lunar_months"][0] != "正月":
                return f"{value.month}/{value.day}"
            return lunar_month_text(value.month, value.is_leap, self.labels) + lunar_day_text(value.day)
        return self.text(value)

    def _birth_time(self) -> list[Line]:
        """The civil time (marked when on daylight saving), then any other clock the chart read."""
        birth = self.chart.birth
        civil = self._labelled("civil_time", self._civil_time())
        if birth.daylight_saving:
            civil += (Token(self.labels["daylight_saving"], "value"),)
        lines = [civil]
        if birth.longitude is not None:
            lines.append(self._labelled("solar_time", _clock(birth.clock)))
        elif birth.standard_time:
            lines.append(self._labelled("standard_time", _clock(birth.clock)))
        if birth.is_late_rat:
            # The civil date above and the day the chart reads, which may be the next one.
            lines.append(self._labelled("chart_day", birth.chart_date.isoformat())
                         + (Token(self.labels["late_rat"], "value"),))
        return lines

    def _civil_time(self) -> str:
        """The civil date and time; only the date and double hour when only they were given."""
        birth = self.chart.birth
        hour = birth.double_hour
        if hour is None:
            return f"{_clock(birth.when)} UTC{birth.when.strftime('%:z')}"
        day = birth.clock - timedelta(minutes=hour.middle_minute)
        name = self.labels["rat_halves"].get(hour.key) or self.text(hour.branch)
        return self.labels["double_hour_only"].format(date=day.strftime("%Y-%m-%d"), hour=name)

    def _labelled(self, label: str, value: str) -> Line:
        return Token(self.labels["label"].format(self.labels[label]), "label"), Token(value, "value")

    def _lunar_date(self) -> str:
        lunar = self.chart.birth.lunar_date
        chinese = self.labels["lunar_months"][0] == "正月"
        return self.labels["lunar_date"].format(
            year=self.text(self.chart.lunar_pillars["year"]),
            month=lunar_month_text(lunar.month, lunar.is_leap, self.labels),
            day=lunar_day_text(lunar.day) if chinese else lunar.day,
            hour=self.text(self.chart.solar_pillars["hour"].branch))

    def _star_name(self, key: str | None) -> str:
        return "—" if key is None else self.text(self.chart.star_name(key))

    def _flow_centre(self, flow: Flow) -> list[Line]:
        labels = self.labels
        decade = flow.decade
        if decade.is_childhood:
            # The engine's childhood period covers the target year alone; the label gives the
            # childhood's ages, up to the first decade (which the life palace holds).
            period = self._labelled("childhood", f"1–{self.chart.life_palace.decade.start - 1}")
        else:
            years = labels["decade_years"].format(start=decade.start_year, end=decade.end_year)
            period = self._labelled("decade", labels["decade_span"].format(
                start=decade.start_age, end=decade.end_age, years=years))
        lines = [
            self._labelled("flow", f"{_clock(flow.at)}  {labels['virtual_age']} {flow.small_limit.virtual_age}"),
            period + (Token(self.text(flow.layers[0].pillar), "value"),),
            self._labelled("small_limit", self.text(Pillar(flow.small_limit.stem, flow.small_limit.branch))),
        ]
        levels = labels["flow_levels"]
        for layer in flow.layers[1:]:
            value = labels["flow_pillar"].format(pillar=self.text(layer.pillar), palace=self.text(layer.palace))
            lines.append((Token(labels["label"].format(levels[layer.level]), "label"), Token(value, "value")))
        if flow.dou_jun is not None:
            lines.append(self._labelled("dou_jun", self.text(flow.dou_jun)))
        return lines


def alternatives_text(chart: Chart, language: str = "zh") -> str:
    """Each boundary near the birth with every difference of the chart on its other side."""
    words = _Words(chart, None, language)
    lines = words.near_boundary_lines(every_difference=True)
    if not lines:
        margin = chart.birth.boundary_margin / timedelta(minutes=1)
        return words.labels["no_near_boundary"].format(minutes=f"{margin:g}") + "\n"
    return "".join(line_text(line, words.labels["phrase_gap"]) + "\n" for line in lines)


def _clock(moment: datetime) -> str:
    return moment.strftime("%Y-%m-%d %H:%M")
