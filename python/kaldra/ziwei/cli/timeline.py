"""``kaldra-ziwei timeline``: the childhood and decades of a life, the years of a decade or the
months of a year (a leap month too, by the flow's leap-month rule), as a table or JSON."""

from __future__ import annotations

import argparse
import sys
from collections.abc import Callable, Mapping, Sequence
from typing import TYPE_CHECKING

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.options import FLOW_LEAP_MONTH
from kaldra.ziwei.cli.birth import add_birth_arguments, add_option, chart_from
from kaldra.ziwei.cli.common import SubParsers, add_json_names
from kaldra.ziwei.cli.table import table_text
from kaldra.ziwei.level_words import LEVEL_NAMES
from kaldra.ziwei.vocabulary import LANGUAGES, TRANSFORMATION_KINDS

if TYPE_CHECKING:
    from kaldra.ziwei.reading.timeline import Childhood, DecadeEntry, YearEntry, YearMonths

    Entries = tuple[DecadeEntry, ...] | tuple[YearEntry, ...] | YearMonths

__all__ = ["register", "run"]

_ZH, _HANT, _EN = LEVEL_NAMES["zh_hans"], LEVEL_NAMES["zh_hant"], LEVEL_NAMES["en"]
HEADERS: dict[str, dict[str, tuple[str, ...]]] = {
    "zh": {"decade": (_ZH["decade"], "宫位", "干支", "岁数", "年份", "四化"),
           "year": ("年份", "干支", "虚岁", f"{_ZH['year']}命宫", _ZH["small_limit"], "四化"),
           "month": ("月", "干支", f"{_ZH['month']}命宫", "四化")},
    "zh-Hant": {"decade": (_HANT["decade"], "宮位", "干支", "歲數", "年份", "四化"),
                "year": ("年份", "干支", "虛歲", f"{_HANT['year']}命宮", _HANT["small_limit"], "四化"),
                "month": ("月", "干支", f"{_HANT['month']}命宮", "四化")},
    "en": {"decade": (_EN["decade"], "Palace", "Pillar", "Ages", "Years", "Transformations"),
           "year": ("Year", "Pillar", "Age", f"{_EN['year']} Life palace", _EN["small_limit"], "Transformations"),
           "month": ("Month", "Pillar", f"{_EN['month']} Life palace", "Transformations")},
}
# The line above a year's months: its 斗君 (a palace with its branch), or a dash when no month
# of the year follows the birth.
DOU_JUN = {"zh": ("斗君：{palace}", "斗君：—"), "zh-Hant": ("斗君：{palace}", "斗君：—"),
           "en": ("Dou Jun: {palace}", "Dou Jun: —")}
# Between the transformations of a row: a list in English ("Tian Tong Hua Lu, Tian Ji Hua Quan").
SEPARATORS = {"zh": " ", "zh-Hant": " ", "en": ", "}
# The childhood's row among the decades (its palaces change year by year: see --decade 0),
# and a leap month's number.
CHILDHOOD = {"zh": "童限", "zh-Hant": "童限", "en": "Childhood"}
LEAP_MONTH = {"zh": "闰{month}", "zh-Hant": "閏{month}", "en": "leap {month}"}
NONE = "—"


def register(commands: SubParsers) -> None:
    timeline = commands.add_parser(
        "timeline", help="list the decades, the years of a decade or the months of a year",
        description="The decades of a life with their palace, stem, ages, years and transformations; "
                    "with --decade N the years of that decade, with --year Y the months of lunar year Y.")
    add_birth_arguments(timeline)
    period = timeline.add_mutually_exclusive_group()
    period.add_argument("--decade", type=int, metavar="N",
                        help="list the years of decade N (1 is the first, 0 the childhood before it)")
    period.add_argument("--year", type=int, metavar="Y",
                        help="list the months of lunar year Y (a leap month too), with its 斗君 (Dou Jun: the palace of its first month)")
    add_option(timeline, FLOW_LEAP_MONTH)
    timeline.add_argument("--lang", choices=LANGUAGES, default="zh", help="language of the table")
    timeline.add_argument("--json", action="store_true", help="print the entries as JSON")
    add_json_names(timeline)
    timeline.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    from kaldra.ziwei.reading import timeline

    chart = chart_from(arguments)
    table = _Table(chart, arguments.lang)
    if arguments.decade is not None:
        years = timeline.years(chart, arguments.decade)
        return _print(arguments, chart, years, lambda: table.years(years))
    if arguments.year is not None:
        months = timeline.months(chart, arguments.year, arguments.flow_leap_month)
        return _print(arguments, chart, months, lambda: table.months(months))
    decades = timeline.decades(chart)
    return _print(arguments, chart, decades, lambda: table.decades(timeline.childhood(chart), decades))


def _print(arguments: argparse.Namespace, chart: Chart, entries: Entries, table: Callable[[], str]) -> int:
    """The entries as JSON with --json, else as the table."""
    if not arguments.json:
        sys.stdout.write(table())
        return 0
    import json

    from kaldra.ziwei.reading.export import timeline_data

    language = None if arguments.json_names == "all" else arguments.lang
    print(json.dumps(timeline_data(chart, entries, language), ensure_ascii=False, indent=2))
    return 0


class _Table:
    def __init__(self, chart: Chart, language: str):
        self.chart = chart
        self.language = language
        words = language if language in HEADERS else "zh"
        self.words = words
        self.headers = HEADERS[words]
        self.dou_jun = DOU_JUN[words]

    def decades(self, childhood: Childhood | None, entries: Sequence[DecadeEntry]) -> str:
        rows = [(str(entry.index), entry.palace.text(self.language), entry.pillar.text(self.language),
                 f"{entry.start_age}–{entry.end_age}", f"{entry.start_year}–{entry.end_year}",
                 self._transformations(entry.transformations)) for entry in entries]
        if childhood is not None:
            rows.insert(0, ("0", CHILDHOOD[self.words], NONE, f"{childhood.start_age}–{childhood.end_age}",
                            f"{childhood.start_year}–{childhood.end_year}", NONE))
        return table_text(self.headers["decade"], rows)

    def years(self, entries: Sequence[YearEntry]) -> str:
        rows = [(str(entry.year), entry.pillar.text(self.language), str(entry.virtual_age),
                 self._palace_at(entry.branch.index), self._palace_at(entry.small_limit.index),
                 self._transformations(entry.transformations)) for entry in entries]
        return table_text(self.headers["year"], rows)

    def months(self, months: YearMonths) -> str:
        dou_jun = months.dou_jun
        heading = self.dou_jun[1] if dou_jun is None else self.dou_jun[0].format(palace=self._palace_at(dou_jun.index))
        rows = [(LEAP_MONTH[self.words].format(month=entry.month) if entry.is_leap else str(entry.month),
                 entry.pillar.text(self.language), self._palace_at(entry.branch.index),
                 self._transformations(entry.transformations))
                for entry in months.months]
        return heading + "\n" + table_text(self.headers["month"], rows)

    def _palace_at(self, branch: int) -> str:
        palace = self.chart.palace_at(branch)
        return f"{palace.name.text(self.language)} {palace.branch.text(self.language)}"

    def _transformations(self, transformations: Mapping[str, str]) -> str:
        names = self.chart.names
        return SEPARATORS[self.words].join(f"{names.star(transformations[kind]).text(self.language)}"
                        f"{'' if self.language != 'en' else ' '}{names.transformations[kind].text(self.language)}"
                        for kind in TRANSFORMATION_KINDS if kind in transformations)
