"""A chart as plain Markdown, for people and for language models.

The birth, then palace by palace its stars with brightness and transformations,
the stars it borrows, its flights; then the patterns; with a flow, which flow
palace sits on each natal palace. Every name comes from the profile's names;
the few words of the summary itself are below. The output is stable: the same
chart always gives the same text.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from kaldra.ziwei.chart.records import Pillar
from kaldra.ziwei.level_words import LEVEL_NAMES
from kaldra.ziwei.vocabulary import script_of

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Flow
    from kaldra.ziwei.chart.records import Birth, Name, Sign, Star
    from kaldra.ziwei.reading.chains import Chain
    from kaldra.ziwei.reading.patterns import Found
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["chains_text", "summary_of", "summary_text"]

# Star groups of a palace, in order, by category.
GROUPS = (("major",), ("lucky", "malefic"), ("minor", "other"), ("cycle",))
GROUP_OF = {category: index for index, categories in enumerate(GROUPS) for category in categories}

WORDS = {
    "zh": {
        "title": "紫微斗数命盘", "born": "出生", "lunar": "农历", "lunar_date": "{year}年{leap}{month}月{day}日 {hour}时",
        "leap": "闰", "pillars": "四柱", "bureau": "五行局", "masters": "命主 {life}，身主 {body}",
        "masters_label": "命身主", "year_transformations": "生年四化", "gender": "性别",
        "genders": {"male": "男", "female": "女"}, "palaces": "十二宫", "body": "（身宫）",
        "groups": ("主星", "吉煞", "杂曜", "神煞"), "borrowed": "借星（对宫）", "empty": "无主星",
        "flights": "宫干飞化", "self": "自化", "opposite": "入对宫", "decade": "大限", "ages": "{start}–{end}岁",
        "patterns": "格局", "none": "无", "flow": "流运", "flow_at": "时间", "flow_palaces": "流运宫位",
        "levels": LEVEL_NAMES["zh_hans"],
        "layer": "{level}{pillar}，{level}命宫在{palace}（{branch}）", "layer_transformations": "{level}四化",
        "separator": "，", "colon": "：",
        "adverse": "（凶格）", "unplaced": "不在盘中",
        "mark_sources": {"birth_year": "", "palace_stem": "自", "opposite_palace_stem": "对"},
    },
    "zh-Hant": {
        "title": "紫微斗數命盤", "born": "出生", "lunar": "農曆", "lunar_date": "{year}年{leap}{month}月{day}日 {hour}時",
        "leap": "閏", "pillars": "四柱", "bureau": "五行局", "masters": "命主 {life}，身主 {body}",
        "masters_label": "命身主", "year_transformations": "生年四化", "gender": "性別",
        "genders": {"male": "男", "female": "女"}, "palaces": "十二宮", "body": "（身宮）",
        "groups": ("主星", "吉煞", "雜曜", "神煞"), "borrowed": "借星（對宮）", "empty": "無主星",
        "flights": "宮干飛化", "self": "自化", "opposite": "入對宮", "decade": "大限", "ages": "{start}–{end}歲",
        "patterns": "格局", "none": "無", "flow": "流運", "flow_at": "時間", "flow_palaces": "流運宮位",
        "levels": LEVEL_NAMES["zh_hant"],
        "layer": "{level}{pillar}，{level}命宮在{palace}（{branch}）", "layer_transformations": "{level}四化",
        "separator": "，", "colon": "：",
        "adverse": "（凶格）", "unplaced": "不在盤中",
        "mark_sources": {"birth_year": "", "palace_stem": "自", "opposite_palace_stem": "對"},
    },
    "en": {
        "title": "Zi Wei Dou Shu chart", "born": "Born", "lunar": "Lunar date",
        "lunar_date": "year {year}, {leap}month {month}, day {day}, hour {hour}", "leap": "leap ",
        "pillars": "Pillars", "bureau": "Bureau", "masters": "life master {life}, body master {body}",
        "masters_label": "Masters", "year_transformations": "Birth-year transformations", "gender": "Gender",
        "genders": {"male": "male", "female": "female"}, "palaces": "Palaces", "body": " (body palace)",
        "groups": ("Major stars", "Lucky and malefic stars", "Minor stars", "Cycle stars"),
        "borrowed": "Borrowed from the opposite palace", "empty": "no major star",
        "flights": "Palace-stem flights", "self": "self", "opposite": "into the opposite",
        "decade": "Decade", "ages": "ages {start}–{end}", "patterns": "Patterns", "none": "none",
        "flow": "Flow", "flow_at": "At", "flow_palaces": "Flow palaces",
        "levels": LEVEL_NAMES["en"],
        "layer": "{level} {pillar}, its life palace on {palace} ({branch})",
        "layer_transformations": "{level} transformations",
        "separator": ", ", "colon": ": ",
        "adverse": " (adverse)", "unplaced": "not on the chart",
        "mark_sources": {"birth_year": "", "palace_stem": "self-cast ", "opposite_palace_stem": "opposite-cast "},
    },
}


def _birth_time(birth: Birth) -> str:
    """The birth's clock time, its UTC offset, and its zone unless the zone is only that
    offset (a birth given as 13:30+08:00)."""
    offset = f"UTC{birth.when.strftime('%:z')}"
    zone = "" if birth.zone == offset else f" {birth.zone}"
    return f"{birth.when.strftime('%Y-%m-%d %H:%M')} ({offset}){zone}"


def _words(language: str) -> dict[str, Any]:
    """The summary's own words: "zh" and "zh-Hans" are simplified Chinese."""
    return WORDS.get(language) or WORDS["zh"]


class _Writer:
    def __init__(self, reading: ChartReading, language: str):
        self.reading = reading
        self.chart = reading.chart
        self.language = language
        self.words = _words(language)
        self.script = script_of(language)
        self.notes = (f" ({self.words['self']})", f" ({self.words['opposite']})")  # after a flight's palace
        self._star_names: dict[str, str] = {}
        self._palace_names: dict[str, list[str]] = {}
        self.kinds = {kind: self.name(name) for kind, name in self.chart.names.transformations.items()}

    def name(self, name: Name) -> str:
        text: str = getattr(name, self.script)  # Name.text, with the language checked once
        return text

    def star_name(self, key: str) -> str:
        text = self._star_names.get(key)
        if text is None:
            text = self._star_names[key] = self.name(self.chart.star_name(key))
        return text

    def kind(self, kind: str) -> str:
        return self.kinds[kind]

    def palace_name(self, branch: int, level: str = "natal") -> str:
        return self.palace_names(level)[branch]

    def palace_names(self, level: str = "natal") -> list[str]:
        """The names of a frame's palaces, by branch."""
        names = self._palace_names.get(level)
        if names is None:
            life = self.reading.frame(level).life_branch
            palaces = self.chart.names.palaces
            names = self._palace_names[level] = [self.name(palaces[(life - branch) % 12]) for branch in range(12)]
        return names

    def sign(self, sign: Sign) -> str:
        return sign.text(self.language)

    def star(self, star: Star) -> str:
        script = self.script
        text: str = getattr(star.name, script)
        if star.brightness is not None:
            text += f"({getattr(star.brightness.name, script)})"
        if not star.transformations:
            return text
        prefixes = self.words["mark_sources"]
        return " ".join([text, *(prefixes[mark.source] + getattr(mark.name, script) for mark in star.transformations)])

    # --- sections ---

    def birth(self) -> list[str]:
        chart, words = self.chart, self.words
        birth = chart.birth
        lunar = birth.lunar_date
        pillars = " ".join(pillar.text(self.language) for pillar in chart.solar_pillars.values())
        year = " ".join(f"{self.star_name(key)}{self.kind(kind)}" if self.language != "en"
                        else f"{self.star_name(key)} {self.kind(kind)}"
                        for kind, key in chart.transformations.items())
        lunar_text = words["lunar_date"].format(year=lunar.year, month=lunar.month, day=lunar.day,
                                                leap=words["leap"] if lunar.is_leap else "",
                                                hour=self.sign(chart.solar_pillars["hour"].branch))
        masters = words["masters"].format(life=self._optional_star(chart.life_master),
                                          body=self._optional_star(chart.body_master))
        return [
            f"# {words['title']}",
            "",
            self.item(words["born"], _birth_time(birth)),
            self.item(words["gender"], words["genders"][birth.gender]),
            self.item(words["lunar"], lunar_text),
            self.item(words["pillars"], pillars),
            self.item(words["bureau"], self.name(chart.bureau.name)),
            self.item(words["masters_label"], masters),
            self.item(words["year_transformations"], year),
        ]

    def _optional_star(self, key: str | None) -> str:
        return "—" if key is None else self.star_name(key)

    def item(self, label: str, value: str) -> str:
        return f"- {label}{self.words['colon']}{value}"

    def palaces(self) -> list[str]:
        words = self.words
        separator = words["separator"]
        lines = ["", f"## {words['palaces']}"]
        for palace in self.chart.palaces:
            branch = palace.branch.index
            title = f"{self.name(palace.name)} {Pillar(palace.stem, palace.branch).text(self.language)}"
            lines += ["", f"### {title}{words['body'] if palace.is_body else ''}"]
            groups: list[list[str]] = [[] for _ in GROUPS]
            for star in palace.stars:
                groups[GROUP_OF[star.category]].append(self.star(star))
            if not groups[0]:
                groups[0].append(words["empty"])
            lines += [self.item(label, separator.join(stars))
                      for label, stars in zip(words["groups"], groups, strict=True) if stars]
            borrowed = self.reading.palace(branch).borrowed
            if borrowed:
                lines.append(self.item(words["borrowed"], separator.join(self.name(star.name) for star in borrowed)))
            lines.append(self.item(words["flights"], self.flights(branch)))
            lines.append(self.item(words["decade"], words["ages"].format(start=palace.decade.start,
                                                                          end=palace.decade.end)))
            if self.reading.flow is not None:
                lines.append(self.item(words["flow_palaces"], self.flow_palaces(branch)))
        return lines

    def flights(self, branch: int) -> str:
        words, kinds, star_name = self.words, self.kinds, self.star_name
        palaces = self.palace_names()
        opposite = (branch + 6) % 12
        parts = []
        for kind, star, _, target in self.reading.flights_from(branch):
            if target is None:
                parts.append(f"{star_name(star)} {kinds[kind]} → {words['unplaced']}")
                continue
            note = self.notes[0] if target == branch else self.notes[1] if target == opposite else ""
            parts.append(f"{star_name(star)} {kinds[kind]} → {palaces[target]}{note}")
        return words["separator"].join(parts)

    def flow_palaces(self, branch: int) -> str:
        levels = self.words["levels"]
        space = " " if self.language == "en" else ""
        return self.words["separator"].join(f"{levels[level]}{space}{self.palace_name(branch, level)}"
                                            for level in self.reading.levels[1:])

    def patterns(self, found: tuple[Found, ...]) -> list[str]:
        words = self.words
        lines = ["", f"## {words['patterns']}", ""]
        if not found:
            return [*lines, f"- {words['none']}"]
        for item in found:
            adverse = words["adverse"] if item.pattern.kind == "adverse" else ""
            lines.append(f"- {self.name(item.pattern.name)}{adverse}{words['colon']}"
                         f"{self.palace_name(item.branch)}")
        return lines

    def flow(self) -> list[str]:
        flow, words = self.reading.flow, self.words
        assert flow is not None
        levels = words["levels"]
        lines = ["", f"## {words['flow']}", "", self.item(words["flow_at"], flow.at.strftime("%Y-%m-%d %H:%M"))]
        for frame in self.reading.frames[1:]:
            level = levels[frame.level]
            branch = self.chart.names.branches[frame.life_branch]
            lines.append(self.item(level, words["layer"].format(
                level=level, pillar=frame.pillar.text(self.language), branch=self.sign(branch),
                palace=self.palace_name(frame.life_branch))))
            transformations = words["separator"].join(
                f"{self.star_name(key)} {self.kind(kind)} → {self._landing(key)}"
                for kind, key in frame.transformations.items())
            lines.append(self.item(words["layer_transformations"].format(level=level), transformations))
        return lines

    def _landing(self, star: str) -> str:
        """The natal palace where a star stands."""
        branch = self.reading.star_branches.get(star)
        return self.words["unplaced"] if branch is None else self.palace_name(branch)

    def chain(self, chain: Chain) -> str:
        """``命宫(丙) 廉贞化忌 → 福德(戊) 天机化忌 → … → 命宫 ⟲``; ⟲ marks a palace come round again."""
        words = self.words
        origin = "" if chain.origin == "natal" else f"{words['levels'][chain.origin]}{words['colon']}"
        parts = []
        for step in chain.steps:
            star = "—" if step.star is None else self.star_name(step.star)
            space = " " if self.language == "en" else ""
            parts.append(f"{self._chain_palace(step.palace)}({self.sign(self.chart.names.stems[step.stem])}) "
                         f"{star}{space}{self.kind(step.kind)}")
        last = chain.steps[-1].target
        parts.append(words["unplaced"] if last is None else f"{self._chain_palace(last)} ⟲")
        return origin + " → ".join(parts)

    def _chain_palace(self, branch: int) -> str:
        """A palace by its natal name, with its names in the flow's decade and year."""
        natal = self.palace_name(branch)
        space = " " if self.language == "en" else ""
        others = [f"{self.words['levels'][level]}{space}{self.palace_name(branch, level)}"
                  for level in self.reading.levels[1:] if level in ("decade", "year")]
        return f"{natal}[{', '.join(others)}]" if others else natal


def summary_of(chart: Chart, language: str = "zh", flow: Flow | None = None) -> str:
    """The chart as plain Markdown: birth, palaces with their stars, borrowed stars and
    flights, patterns; with ``flow``, the flow layers over the natal palaces."""
    from kaldra.ziwei.reading.patterns import find_patterns
    from kaldra.ziwei.reading.read import reading_of

    return summary_text(reading_of(chart, flow), language, find_patterns(chart))


def summary_text(reading: ChartReading, language: str = "zh", found: tuple[Found, ...] = ()) -> str:
    """The chart (and the reading's flow) as Markdown in ``language``."""
    writer = _Writer(reading, language)
    lines = writer.birth() + writer.palaces() + writer.patterns(found)
    if reading.flow is not None:
        lines += writer.flow()
    return "\n".join(lines) + "\n"


def chains_text(reading: ChartReading, chains: tuple[Chain, ...], language: str = "zh") -> str:
    """One line per chain: each palace with the stem and star it casts, to where the chain ends."""
    writer = _Writer(reading, language)
    return "".join(writer.chain(chain) + "\n" for chain in chains)
