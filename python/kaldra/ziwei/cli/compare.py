"""``kaldra-ziwei compare``: two charts read together (合盘), as tables or JSON.

Chart A takes the birth arguments of ``chart``; chart B the same arguments with ``--b-``
(``--b-tz``, ``--b-gender``, ``--b-lunar``, ``--b-select`` ...), copied from A's so that
both sides always offer the same options. Each side's options are its own: nothing of A
carries over to B.
"""

from __future__ import annotations

import argparse
import copy
import sys

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.request import BIRTH_FIELDS, FLOW_FIELDS, read_flow_request
from kaldra.ziwei.cli.birth import add_birth_arguments, add_flow_arguments, chart_from
from kaldra.ziwei.cli.common import Parser, SubParsers, UsageError, add_json_names, command_words
from kaldra.ziwei.cli.table import table_text
from kaldra.ziwei.error_words import FaceWords
from kaldra.ziwei.level_words import LEVEL_NAMES
from kaldra.ziwei.reading.compare import (
    SIDE_NAMES, Comparison, Crossing, SideError, compare, on_side, side_error_text,
)
from kaldra.ziwei.render.words import WORDS as BOARD_WORDS
from kaldra.ziwei.vocabulary import LANGUAGES, TRANSFORMATION_KINDS, script_of

__all__ = ["register", "run"]

PREFIX = "b_"  # chart B's arguments: dest b_tz, flag --b-tz
# The stars the tables list in the other chart's palaces; the JSON has every star.
TABLE_CATEGORIES = ("major", "lucky", "malefic")
NONE = "—"
WORDS = {
    "zh_hans": {"stars": "{giver}星曜入{receiver}宫位", "flights": "{giver}宫干飞入{receiver}",
                "landings": "{giver}禄忌入{receiver}", "palace": "{chart}宫位", "branch": "地支",
                "star_column": "{chart}星曜", "stem": "宫干", "source": "来源", "kind": "四化", "star": "星曜",
                "birth_year": "生年", "life": "命宫", "flow": "流运：{at}"},
    "zh_hant": {"stars": "{giver}星曜入{receiver}宮位", "flights": "{giver}宮干飛入{receiver}",
                "landings": "{giver}祿忌入{receiver}", "palace": "{chart}宮位", "branch": "地支",
                "star_column": "{chart}星曜", "stem": "宮干", "source": "來源", "kind": "四化", "star": "星曜",
                "birth_year": "生年", "life": "命宮", "flow": "流運：{at}"},
    "en": {"stars": "{giver}'s stars in {receiver}'s palaces", "flights": "{giver}'s palace stems into {receiver}",
           "landings": "{giver}'s Hua Lu and Hua Ji in {receiver}", "palace": "{chart} palace", "branch": "Branch",
           "star_column": "{chart} stars", "stem": "Stem", "source": "Source", "kind": "Kind", "star": "Star",
           "birth_year": "Birth year", "life": "life", "flow": "Flow: {at}"},
}


def register(commands: SubParsers) -> None:
    parser = commands.add_parser(
        "compare", help="read two charts together (合盘)",
        description="Read two births together: each chart's stars in the other's palaces by branch, each "
                    "chart's palace stems flown into the other, and the birth-year (with --at, the decade's "
                    "and year's) 禄 and 忌 of each landing in the other. Chart A takes the options of "
                    "`chart`; chart B the same options with --b- (--b-tz, --b-gender, --b-lunar ...). The two dates "
                    "come first: WHEN_A WHEN_B, or WHEN_B alone when chart A is given by --lunar.")
    add_birth_arguments(parser)
    for action in parser._actions:
        if action.dest == "birth":
            action.metavar = "WHEN_A"
    parser.add_argument("birth_b", nargs="?", metavar="WHEN_B",
                        help="chart B's birth, as WHEN_A is chart A's (or --b-lunar with --b-time or --b-hour)")
    _add_side_b(parser)
    add_flow_arguments(parser)
    parser.add_argument("--lang", choices=LANGUAGES, default="zh", help="language of the tables and JSON names")
    parser.add_argument("--json", action="store_true", help="print the comparison as JSON")
    add_json_names(parser)
    parser.set_defaults(run=run)


def _add_side_b(parser: argparse.ArgumentParser) -> None:
    """Chart B's options: each of A's birth options (not its WHEN) again, with --b-."""
    side_a = Parser(add_help=False)
    add_birth_arguments(side_a)
    for action in side_a._actions:
        if not action.option_strings:
            continue
        side_b = copy.copy(action)
        side_b.option_strings = [f"--b-{flag[2:]}" for flag in action.option_strings]
        side_b.dest = PREFIX + action.dest
        side_b.help = f"chart B: {action.help}"
        if action.metavar is None and action.choices is None:
            side_b.metavar = action.dest.upper()
        parser._add_action(side_b)


def run(arguments: argparse.Namespace) -> int:
    _place_positionals(arguments)
    flow = read_flow_request({name: getattr(arguments, name) for name in FLOW_FIELDS})
    try:
        with on_side("a"):
            chart = chart_from(arguments)
        with on_side("b"):
            other = chart_from(_side_b(arguments))
        comparison = compare(chart, other, flow)
    except SideError as error:
        raise UsageError(side_error_text(error, "en", _words)) from None
    if arguments.json:
        import json

        from kaldra.ziwei.reading.compare_export import comparison_dict

        language = None if arguments.json_names == "all" else arguments.lang
        print(json.dumps(comparison_dict(comparison, language), ensure_ascii=False, indent=2))
    else:
        sys.stdout.write(comparison_text(comparison, arguments.lang))
    return 0


def _place_positionals(arguments: argparse.Namespace) -> None:
    """One date alone goes to the side without a lunar date: ``--lunar ... WHEN_B``."""
    if arguments.lunar is not None and arguments.birth is not None and arguments.birth_b is None:
        arguments.birth, arguments.birth_b = None, arguments.birth


def _side_b(arguments: argparse.Namespace) -> argparse.Namespace:
    fields = {name: getattr(arguments, PREFIX + name, None) for name in BIRTH_FIELDS}
    return argparse.Namespace(**fields | {"birth": arguments.birth_b})


def _words(side: str) -> FaceWords:
    """How the command names a side's fields: chart B's by its --b- flags."""
    words = command_words()
    if side == "a":
        return words

    def flag_b(text: str) -> str:
        return text.replace("--", "--b-").replace("WHEN", "WHEN_B")

    return FaceWords({field: flag_b(label) for field, label in words.labels.items()},
                     {field: flag_b(ask) for field, ask in words.asks.items()})


def comparison_text(comparison: Comparison, language: str) -> str:
    """The comparison as tables: both births, then each chart read into the other."""
    script = script_of(language)
    words = WORDS[script]
    lines = [_birth_line(comparison.chart, "a", language), _birth_line(comparison.other, "b", language)]
    if comparison.flow is not None:
        lines.append(words["flow"].format(at=comparison.flow.at.isoformat(timespec="minutes")))
    text = "\n".join(lines) + "\n"
    for crossing, giver, receiver in ((comparison.b_into_a, "b", "a"), (comparison.a_into_b, "a", "b")):
        text += _Tables(crossing, language, SIDE_NAMES[giver][script], SIDE_NAMES[receiver][script]).text()
    return text


def _birth_line(chart: Chart, side: str, language: str) -> str:
    script = script_of(language)
    birth = chart.birth
    life = chart.life_palace
    gender = BOARD_WORDS[script]["genders"][birth.gender]
    when = birth.when.strftime("%Y-%m-%d %H:%M %:z")
    return (f"{SIDE_NAMES[side][script]}: {when} {birth.zone} {gender} · {WORDS[script]['life']} "
            f"{life.stem.text(language)}{'-' if script == 'en' else ''}{life.branch.text(language)}")


class _Tables:
    """One crossing's three tables."""

    def __init__(self, crossing: Crossing, language: str, giver: str, receiver: str):
        self.crossing = crossing
        self.language = language
        self.words = WORDS[script_of(language)]
        self.giver = giver
        self.receiver = receiver

    def text(self) -> str:
        words = self.words
        sides = {"giver": self.giver, "receiver": self.receiver}
        return "".join(f"\n{_capital(words[title].format(**sides))}\n{table}" for title, table in (
            ("stars", self.stars()), ("flights", self.flights()), ("landings", self.landings())))

    def stars(self) -> str:
        crossing, language = self.crossing, self.language
        header = (_capital(self.words["palace"].format(chart=self.receiver)), self.words["branch"],
                  _capital(self.words["palace"].format(chart=self.giver)),
                  _capital(self.words["star_column"].format(chart=self.giver)))
        rows = []
        for palace in crossing.receiver.palaces:
            branch = palace.branch.index
            stars = [star.name.text(language) for star in crossing.stars_on(branch)
                     if star.category in TABLE_CATEGORIES]
            rows.append((palace.name.text(language), palace.branch.text(language),
                         crossing.giver.palace_at(branch).name.text(language), " ".join(stars) or NONE))
        return table_text(header, rows)

    def flights(self) -> str:
        crossing, language = self.crossing, self.language
        kinds = crossing.giver.names.transformations
        header = (_capital(self.words["palace"].format(chart=self.giver)), self.words["stem"],
                  *(kinds[kind].text(language) for kind in TRANSFORMATION_KINDS))
        rows = []
        for palace in crossing.giver.palaces:
            by_kind = {flight.kind: self._landing(flight.star, flight.target)
                       for flight in crossing.flights[palace.branch.index]}
            rows.append((f"{palace.name.text(language)} {palace.branch.text(language)}", palace.stem.text(language),
                         *(by_kind.get(kind, NONE) for kind in TRANSFORMATION_KINDS)))
        return table_text(header, rows)

    def landings(self) -> str:
        crossing, language = self.crossing, self.language
        levels = {"birth_year": self.words["birth_year"], **LEVEL_NAMES[script_of(language)]}
        kinds = crossing.giver.names.transformations
        header = (self.words["source"], self.words["kind"], f"{self.words['star']} → "
                  + self.words["palace"].format(chart=self.receiver))
        rows = [(levels[landing.level], kinds[landing.kind].text(language), self._landing(landing.star, landing.target))
                for landing in crossing.landings]
        return table_text(header, rows)

    def _landing(self, star: str, target: int | None) -> str:
        language = self.language
        name = self.crossing.giver.star_name(star).text(language)
        if target is None:
            return f"{name} → {NONE}"
        palace = self.crossing.receiving(target)
        return f"{name} → {palace.name.text(language)} {palace.branch.text(language)}"



def _capital(text: str) -> str:
    """A heading that starts with a side's name (chart A) starts with a capital."""
    return text[:1].upper() + text[1:]
