"""A chart as plain Markdown, for people and for language models.

The birth, then palace by palace its stars with brightness and transformations,
the stars it borrows, its flights; then the patterns, each whole or broken and by what;
with a flow, each natal palace's names and flow stars in every layer, then the layers
(the small limit beside the decade) with their transformations, the virtual age and 斗君;
with chains, the chains. Every name comes from the profile's names;
the few words of the summary itself are below. The output is stable: the same
chart always gives the same text.
"""

from __future__ import annotations

from collections.abc import Mapping
from typing import TYPE_CHECKING, Any

from kaldra.ziwei.chart.records import Pillar
from kaldra.ziwei.level_words import LEVEL_NAMES
from kaldra.ziwei.vocabulary import script_of

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart
    from kaldra.ziwei.chart.records import Flow
    from kaldra.ziwei.chart.records import Birth, Name, Sign, Star
    from kaldra.ziwei.reading.chains import Chain
    from kaldra.ziwei.reading.patterns import Found, Mark
    from kaldra.ziwei.reading.read import ChartReading

__all__ = ["chains_text", "flights_text", "summary_of", "summary_text"]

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
        "flow_stars": "流曜", "virtual_age": "{at}，虚岁 {age}", "dou_jun": "斗君", "on_palace": "{branch}，在{palace}",
        "levels": {**LEVEL_NAMES["zh_hans"], "birth_year": "生年"},
        "layer": "{level}{pillar}，{level}命宫在{palace}（{branch}）", "layer_transformations": "{level}四化",
        "separator": "，", "colon": "：", "cycle_tag": "{star}({cycle})", "mark": " {}",
        "adverse": "（凶格）", "unplaced": "不在盘中",
        "mark_sources": {"birth_year": "", "palace_stem": "自", "opposite_palace_stem": "对"},
        "subjects": {"life": "命宫", "body": "身宫", "decade": "大限命宫", "year": "流年命宫"},
        "found": "{palace}（从{subject}看）", "whole": "成格", "broken": "破格：{marks}", "lacks": "缺所需之辅",
        "supported": "得{marks}之助", "mark_at": "{star}在{palace}",
        "chains": {"ji": "化忌连锁", "lu": "化禄连锁"}, "chain_stem": "({stem})", "parts": "；",
        "chain_kinds": {"ji": "忌", "lu": "禄"},
    },
    "zh-Hant": {
        "title": "紫微斗數命盤", "born": "出生", "lunar": "農曆", "lunar_date": "{year}年{leap}{month}月{day}日 {hour}時",
        "leap": "閏", "pillars": "四柱", "bureau": "五行局", "masters": "命主 {life}，身主 {body}",
        "masters_label": "命身主", "year_transformations": "生年四化", "gender": "性別",
        "genders": {"male": "男", "female": "女"}, "palaces": "十二宮", "body": "（身宮）",
        "groups": ("主星", "吉煞", "雜曜", "神煞"), "borrowed": "借星（對宮）", "empty": "無主星",
        "flights": "宮干飛化", "self": "自化", "opposite": "入對宮", "decade": "大限", "ages": "{start}–{end}歲",
        "patterns": "格局", "none": "無", "flow": "流運", "flow_at": "時間", "flow_palaces": "流運宮位",
        "flow_stars": "流曜", "virtual_age": "{at}，虛歲 {age}", "dou_jun": "斗君", "on_palace": "{branch}，在{palace}",
        "levels": {**LEVEL_NAMES["zh_hant"], "birth_year": "生年"},
        "layer": "{level}{pillar}，{level}命宮在{palace}（{branch}）", "layer_transformations": "{level}四化",
        "separator": "，", "colon": "：", "cycle_tag": "{star}({cycle})", "mark": " {}",
        "adverse": "（凶格）", "unplaced": "不在盤中",
        "mark_sources": {"birth_year": "", "palace_stem": "自", "opposite_palace_stem": "對"},
        "subjects": {"life": "命宮", "body": "身宮", "decade": "大限命宮", "year": "流年命宮"},
        "found": "{palace}（從{subject}看）", "whole": "成格", "broken": "破格：{marks}", "lacks": "缺所需之輔",
        "supported": "得{marks}之助", "mark_at": "{star}在{palace}",
        "chains": {"ji": "化忌連鎖", "lu": "化祿連鎖"}, "chain_stem": "({stem})", "parts": "；",
        "chain_kinds": {"ji": "忌", "lu": "祿"},
    },
    # Parentheses hold a star's brightness and nothing else; square brackets a transformation.
    "en": {
        "title": "Zi Wei Dou Shu chart", "born": "Born", "lunar": "Lunar date",
        "lunar_date": "year {year}, {leap}month {month}, day {day}, hour {hour}", "leap": "leap ",
        "pillars": "Pillars", "bureau": "Bureau", "masters": "life master {life}, body master {body}",
        "masters_label": "Masters", "year_transformations": "Birth-year transformations", "gender": "Gender",
        "genders": {"male": "male", "female": "female"}, "palaces": "Palaces", "body": ", Body palace",
        "groups": ("Major stars", "Lucky and malefic stars", "Minor stars", "Cycle stars"),
        "borrowed": "Borrowed from the opposite palace", "empty": "no major star",
        "flights": "Palace-stem flights", "self": "self", "opposite": "opposite",
        "decade": "Decade", "ages": "ages {start}–{end}", "patterns": "Patterns", "none": "none",
        "flow": "Flow", "flow_at": "At", "flow_palaces": "Flow palaces",
        "flow_stars": "Flow stars", "virtual_age": "{at}, age {age}", "dou_jun": "Dou Jun",
        "on_palace": "{branch}, on {palace}",
        "levels": {**LEVEL_NAMES["en"], "birth_year": "Birth year"},
        "layer": "{pillar}, its Life palace on {palace} at {branch}",
        "layer_transformations": "{level} transformations",
        "separator": ", ", "colon": ": ", "cycle_tag": "{star} of {cycle}", "mark": " [{}]",
        "adverse": " [adverse]", "unplaced": "not on the chart",
        "mark_sources": {"birth_year": "", "palace_stem": "self-cast ", "opposite_palace_stem": "opposite-cast "},
        "subjects": {"life": "the Life palace", "body": "the Body palace", "decade": "the Decade's Life palace",
                     "year": "the Year's Life palace"},
        "found": "{palace}, read from {subject}", "whole": "whole", "broken": "broken by {marks}",
        "lacks": "lacks the support it needs", "supported": "supported by {marks}", "mark_at": "{star} on {palace}",
        "chains": {"ji": "Hua Ji chains", "lu": "Hua Lu chains"}, "chain_stem": " {stem} stem:",
        "parts": "; ", "chain_kinds": {"ji": "Hua Ji", "lu": "Hua Lu"},
    },
}


def _birth_time(birth: Birth) -> str:
    """The birth's clock time, its UTC offset, and its zone unless the zone is only that
    offset (a birth given as 13:30+08:00)."""
    offset = f"UTC{birth.when.strftime('%:z')}"
    zone = "" if birth.zone == offset else f" {birth.zone}"
    return f"{birth.when.strftime('%Y-%m-%d %H:%M')} {offset}{zone}"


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
        self.space = " " if self.script == "en" else ""  # between a star and its transformation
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

    def transformed(self, key: str, kind: str) -> str:
        """A star with a transformation: 太阳化禄, Tai Yang Hua Lu."""
        return f"{self.star_name(key)}{self.space}{self.kinds[kind]}"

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
        script, words = self.script, self.words
        text: str = getattr(star.name, script)
        if star.cycle is not None and star.shares_name:
            # 华盖 of the 将前 cycle beside the minor star 华盖: the cycle tells them apart.
            text = words["cycle_tag"].format(star=text, cycle=getattr(star.cycle.name, script))
        if star.brightness is not None:
            text += f"({getattr(star.brightness.name, script)})" if script != "en" \
                else f" ({star.brightness.name.en})"
        prefixes, mark = words["mark_sources"], words["mark"]
        return text + "".join(mark.format(prefixes[item.source] + getattr(item.name, script))
                              for item in star.transformations)

    # --- sections ---

    def birth(self) -> list[str]:
        chart, words = self.chart, self.words
        birth = chart.birth
        lunar = birth.lunar_date
        pillars = " ".join(pillar.text(self.language) for pillar in chart.solar_pillars.values())
        year = words["separator"].join(self.transformed(key, kind) for kind, key in chart.transformations.items())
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
                stars = self.flow_stars(branch)
                if stars:
                    lines.append(self.item(words["flow_stars"], stars))
        return lines

    def flights(self, branch: int) -> str:
        words = self.words
        palaces = self.palace_names()
        opposite = (branch + 6) % 12
        parts = []
        for kind, star, _, target in self.reading.flights_from(branch):
            flight = self.transformed(star, kind)
            if target is None:
                parts.append(f"{flight} → {words['unplaced']}")
            elif self.script == "en" and target in (branch, opposite):
                # self, or "opposite Parents": in English the note stands before the palace, so
                # that commas only part the flights.
                parts.append(f"{flight} → {words['self'] if target == branch else 'opposite ' + palaces[target]}")
            else:
                note = f" ({words['self']})" if target == branch else f" ({words['opposite']})" \
                    if target == opposite else ""
                parts.append(f"{flight} → {palaces[target]}{note}")
        return words["separator"].join(parts)

    def flow_palaces(self, branch: int) -> str:
        levels = self.words["levels"]
        return self.words["separator"].join(f"{levels[level]}{self.space}{self.palace_name(branch, level)}"
                                            for level in self.reading.levels[1:])

    def flow_stars(self, branch: int) -> str:
        """The flow stars at a branch, layer by layer; each layer names its own (运钺, 流昌)."""
        assert self.reading.flow is not None
        return self.words["separator"].join(self.name(star.name) for layer in self.reading.flow.layers
                                            for star in layer.stars[branch])

    def patterns(self, found: tuple[Found, ...]) -> list[str]:
        words = self.words
        lines = ["", f"## {words['patterns']}", ""]
        if not found:
            return [*lines, f"- {words['none']}"]
        for item in found:
            adverse = words["adverse"] if item.pattern.kind == "adverse" else ""
            where = words["found"].format(palace=self.palace_name(item.branch),
                                          subject=words["subjects"][item.subject])
            lines.append(f"- {self.name(item.pattern.name)}{adverse}{words['colon']}{where}"
                         f"{words['parts']}{self._weighed(item)}")
        return lines

    def _weighed(self, found: Found) -> str:
        """Whole, or what breaks it and which support it lacks; then what supports it."""
        words = self.words
        parts = [words["whole"]] if found.whole else []
        if found.broken_by:
            parts.append(words["broken"].format(marks=self._marks(found.broken_by)))
        if found.unsupported:
            parts.append(words["lacks"])
        if found.supported_by:
            parts.append(words["supported"].format(marks=self._marks(found.supported_by)))
        return words["parts"].join(parts)

    def _marks(self, marks: tuple[Mark, ...]) -> str:
        """Spoilers or supports: 地空在财帛, Tian Tong Hua Ji on Friends."""
        return (", " if self.script == "en" else "、").join(
                self.words["mark_at"].format(
                    star=self.star_name(mark.star) if mark.kind is None else self.transformed(mark.star, mark.kind),
                    palace=self.palace_name(mark.branch))
                for mark in marks)

    def flow(self) -> list[str]:
        flow, words = self.reading.flow, self.words
        assert flow is not None
        levels = words["levels"]
        small = flow.small_limit
        at = words["virtual_age"].format(at=flow.at.strftime("%Y-%m-%d %H:%M"), age=small.virtual_age)
        lines = ["", f"## {words['flow']}", "", self.item(words["flow_at"], at)]
        for frame in self.reading.frames[1:]:
            lines += self._layer(levels[frame.level], frame.pillar, frame.life_branch, frame.transformations)
            if frame.level == "decade":  # the small limit runs beside the decade, as on the board
                lines += self._layer(levels["small_limit"], Pillar(small.stem, small.branch), small.branch.index,
                                     small.transformations)
        if flow.dou_jun is not None:
            lines.append(self.item(words["dou_jun"], words["on_palace"].format(
                branch=self.sign(flow.dou_jun), palace=self.palace_name(flow.dou_jun.index))))
        return lines

    def _layer(self, level: str, pillar: Pillar, life: int, transformations: Mapping[str, str]) -> list[str]:
        """A layer's pillar and life palace, then where its transformations fall."""
        words = self.words
        branch = self.chart.names.branches[life]
        layer = words["layer"].format(level=level, pillar=pillar.text(self.language), branch=self.sign(branch),
                                      palace=self.palace_name(life))
        landings = words["separator"].join(f"{self.transformed(key, kind)} → {self._landing(key)}"
                                           for kind, key in transformations.items())
        return [self.item(level, layer), self.item(words["layer_transformations"].format(level=level), landings)]

    def _landing(self, star: str) -> str:
        """The natal palace where a star stands."""
        branch = self.reading.star_branches.get(star)
        return self.words["unplaced"] if branch is None else self.palace_name(branch)

    def chain(self, chain: Chain) -> str:
        """``命宫(丙) 廉贞化忌 → 福德(戊) 天机化忌 → … → 命宫 ⟲``; ⟲ marks a palace come round again.
        A chain from a layer's own stem is named by the layer (大限忌), that of the birth
        year's stem by it (生年忌)."""
        words = self.words
        origin = ""
        if chain.origin != "natal":
            origin = f"{words['levels'][chain.origin]}{self.space}{words['chain_kinds'][chain.kind]}{words['colon']}"
        parts = []
        for step in chain.steps:
            star = "—" if step.star is None else self.transformed(step.star, step.kind)
            stem = words["chain_stem"].format(stem=self.sign(self.chart.names.stems[step.stem]))
            parts.append(f"{self._chain_palace(step.palace)}{stem} {star}")
        last = chain.steps[-1].target
        parts.append(words["unplaced"] if last is None else f"{self._chain_palace(last)} ⟲")
        return origin + " → ".join(parts)

    def _chain_palace(self, branch: int) -> str:
        """A palace by its natal name, with its names in the flow's decade and year."""
        natal = self.palace_name(branch)
        others = [f"{self.words['levels'][level]}{self.space}{self.palace_name(branch, level)}"
                  for level in self.reading.levels[1:] if level in ("decade", "year")]
        if not others:
            return natal
        return f"{natal}[{', '.join(others)}]" if self.script != "en" else f"{natal} [{', '.join(others)}]"

    def chains(self, chains: tuple[Chain, ...]) -> list[str]:
        kinds = dict.fromkeys(chain.kind for chain in chains)
        title = " / ".join(self.words["chains"][kind] for kind in kinds)
        return ["", f"## {title}", "", *(f"- {self.chain(chain)}" for chain in chains)]


def summary_of(chart: Chart, language: str = "zh", flow: Flow | None = None,
               chains: tuple[Chain, ...] | None = None) -> str:
    """The chart as plain Markdown: birth, palaces with their stars, borrowed stars and
    flights, patterns; with ``flow``, the flow layers over the natal palaces; with
    ``chains``, the transformation chains."""
    from kaldra.ziwei.reading.patterns import reading_patterns
    from kaldra.ziwei.reading.read import reading_of

    reading = reading_of(chart, flow)
    return summary_text(reading, language, reading_patterns(reading), chains)


def summary_text(reading: ChartReading, language: str = "zh", found: tuple[Found, ...] = (),
                 chains: tuple[Chain, ...] | None = None) -> str:
    """The chart (and the reading's flow) as Markdown in ``language``."""
    writer = _Writer(reading, language)
    lines = writer.birth() + writer.palaces() + writer.patterns(found)
    if reading.flow is not None:
        lines += writer.flow()
    if chains:
        lines += writer.chains(chains)
    return "\n".join(lines) + "\n"


def chains_text(reading: ChartReading, chains: tuple[Chain, ...], language: str = "zh") -> str:
    """One line per chain: each palace with the stem and star it casts, to where the chain ends."""
    writer = _Writer(reading, language)
    return "".join(writer.chain(chain) + "\n" for chain in chains)


def flights_text(reading: ChartReading, branch: int, language: str = "zh") -> str:
    """The flights of one palace's stem, on one line after the palace's name and stem."""
    writer = _Writer(reading, language)
    palace = reading.chart.palace_at(branch)
    title = f"{writer.name(palace.name)} {Pillar(palace.stem, palace.branch).text(language)}"
    return f"{title}{writer.words['colon']}{writer.flights(branch)}\n"
