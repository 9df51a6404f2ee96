"""``kaldra-ziwei chart``: draw a chart as a text board, JSON or SVG."""

from __future__ import annotations

import argparse
import sys
from functools import cache

from kaldra.ziwei.cli.birth import add_birth_arguments, add_flow_arguments, chart_from, flow_from_arguments
from kaldra.ziwei.cli.common import SubParsers, UsageError, add_json_names, terminal_width
from kaldra.ziwei.render.board import MIN_WIDTH, render_board
from kaldra.ziwei.vocabulary import CHAIN_STARTS, LANGUAGES

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["register", "run"]

FORMATS = ("board", "markdown")


def register(commands: SubParsers) -> None:
    chart = commands.add_parser("chart", help="draw the chart of a birth",
                                description="Draw the chart of a birth as a text board (default), JSON or SVG.")
    add_birth_arguments(chart)
    add_flow_arguments(chart)
    chart.add_argument("--lang", choices=LANGUAGES, default="zh",
                       help="language of the board, the SVG and the JSON names: zh (simplified, default), "
                            "zh-Hans, zh-Hant or en; in English the transformations are Hua Lu (prosperity), "
                            "Hua Quan (power), Hua Ke (fame) and Hua Ji (obstacle), see docs/vocabulary.md")
    chart.add_argument("--json", action="store_true", help="print the chart (and the flow) as JSON")
    chart.add_argument("--format", choices=FORMATS, default="board",
                       help="board: the square board as text (default); markdown: a plain summary, palace "
                            "by palace, with flights and patterns (with --at the flow layers, their palaces, "
                            "stars and transformations; with --chains the chains)")
    chart.add_argument("--width", type=int, metavar="COLUMNS",
                       help="draw the board for a terminal COLUMNS wide: narrower than the square board "
                            "(117 columns in Chinese, 149 in English), the palaces are listed one below the "
                            "other (default: the terminal's width, or $COLUMNS)")
    add_json_names(chart)
    chart.add_argument("--svg", metavar="FILE", help="write the board as an SVG picture to FILE")
    chart.add_argument("--png", metavar="FILE", help="write the board as a PNG picture to FILE (librsvg's rsvg-convert)")
    chart.add_argument("--pdf", metavar="FILE", help="write the board as a one-page PDF to FILE (rsvg-convert)")
    chart.add_argument("--flights", metavar="PALACE",
                       help="print the palace-stem transformations of PALACE (a palace name such as 命宫 or "
                            "Life, or a branch such as 子 or zi); with --svg, --png or --pdf, draw them as arrows")
    chart.add_argument("--chains", nargs="?", const="ji", choices=CHAIN_STARTS,
                       help="print the transformation chains (禄忌 chase) of the birth year's stem (生年忌) "
                            "and from every palace, starting "
                            "with its Hua Ji (obstacle, 化忌; default ji) or Hua Lu (prosperity, 化禄; lu); "
                            "with --at, also from the decade and year stems; with --format markdown, "
                            "after the summary")
    chart.add_argument("--alternatives", action="store_true",
                       help="print, for each boundary (double hour, day, jie, lichun) near the birth, what the "
                            "chart on its other side has differently, instead of the board")
    chart.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    pictures = {format: getattr(arguments, format) for format in ("svg", "png", "pdf")
                if getattr(arguments, format) is not None}
    if arguments.format == "markdown" and arguments.json:
        raise UsageError("--format markdown prints the summary instead of JSON: leave out --json")
    if arguments.width is not None and arguments.width < MIN_WIDTH:
        raise UsageError(f"--width must be at least {MIN_WIDTH} columns; got {arguments.width}")
    chart = chart_from(arguments)
    flow = flow_from_arguments(chart, arguments)
    # What the chosen output does not use is neither imported nor computed: start-up time.
    @cache
    def reading() -> ChartReading:
        from kaldra.ziwei.reading.read import reading_of

        return reading_of(chart, flow)

    if pictures:
        from kaldra.ziwei.render.picture import render_picture
        from kaldra.ziwei.render.svg import render_svg

        flights = None if arguments.flights is None else reading().find_palace(arguments.flights).branch
        picture = render_svg(chart, flow, arguments.lang, flights)
        for format, path in pictures.items():
            with open(path, "wb") as file:
                file.write(picture.encode("utf-8") if format == "svg" else render_picture(picture, format))
    chains = None
    if arguments.chains:
        from kaldra.ziwei.reading.chains import birth_year_chain, chart_chains

        chains = chart_chains(reading(), arguments.chains)
        if not arguments.json:  # the text names the birth year's own chain first (生年忌)
            chains = (birth_year_chain(reading(), arguments.chains), *chains)
    if arguments.json:
        import json

        from kaldra.ziwei.reading.export import chart_document

        language = None if arguments.json_names == "all" else arguments.lang
        data = chart_document(reading(), flow, chains, language)
        print(json.dumps(data, ensure_ascii=False, indent=2))
    elif arguments.alternatives:
        from kaldra.ziwei.render.layout import alternatives_text

        sys.stdout.write(alternatives_text(chart, arguments.lang))
    elif arguments.format == "markdown":
        from kaldra.ziwei.reading.patterns import reading_patterns
        from kaldra.ziwei.reading.summary import summary_text

        sys.stdout.write(summary_text(reading(), arguments.lang, reading_patterns(reading()), chains))
    elif chains is not None:
        from kaldra.ziwei.reading.summary import chains_text

        sys.stdout.write(chains_text(reading(), chains, arguments.lang))
    elif arguments.flights is not None and not pictures:
        from kaldra.ziwei.reading.summary import flights_text

        sys.stdout.write(flights_text(reading(), reading().find_palace(arguments.flights).branch, arguments.lang))
    elif not pictures:
        width = terminal_width() if arguments.width is None else arguments.width
        sys.stdout.write(render_board(chart, flow, arguments.lang, width))
    return 0
