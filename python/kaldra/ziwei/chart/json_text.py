"""Charts as JSON text: the document of `Chart.to_dict`, in compact JSON, written from
fragments rather than built as dicts and encoded.

What recurs from chart to chart (a star's head, a brightness level, a transformation
mark, a branch, a stem, a palace's name, a pillar, a bureau, the profile and options) is
encoded once per engine and language through the writers of `kaldra.ziwei.chart.plain`,
which keep the document's shape. The engine joins a chart's palaces from their fragments
(`kaldra.ziwei._document`); what is the birth's own is encoded here.
"""

from __future__ import annotations

from datetime import timedelta

import orjson

from kaldra.ziwei._document import ChartText
from kaldra.ziwei.chart.options import small_limit_year_code
from kaldra.ziwei.chart.plain import near_boundaries_data, star_data, writer
from kaldra.ziwei.vocabulary import OLDEST_AGE, TRANSFORMATION_KINDS, TRANSFORMATION_SOURCES

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from collections.abc import Callable, Mapping

    import _ziwei_native as native

    from kaldra.ziwei.chart.engine import Engine
    from kaldra.ziwei.chart.plain import ChartData
    from kaldra.ziwei.chart.records import Bureau, Pillar

__all__ = ["ENCODE", "chart_json", "palace_fragments"]

_OPTIONS = orjson.OPT_NON_STR_KEYS  # int keys become strings, as the json module writes them


def ENCODE(value: object) -> str:  # noqa: N802 - a constant's name of old, kept for its callers
    """``value`` as compact JSON text, non-ASCII characters as themselves."""
    return orjson.dumps(value, option=_OPTIONS).decode()


_MINUTE = timedelta(minutes=1)


def chart_json(chart: ChartData, engine: Engine, native_chart: native.NativeZiweiChart, life_branch: int,
               origin_branch: int, language: str | None = None) -> str:
    """``chart`` as compact JSON; ``life_branch`` and ``origin_branch`` are the branches of
    its life palace and its 来因宫."""
    fragments = _fragments(engine, language)
    birth = chart.birth
    keys = engine.names.branches
    birth_text = ENCODE(fragments.writer.birth(birth))
    head = (
        f'{{"language":{fragments.language},"birth":{birth_text[:-1]},'
        f'"solar_pillars":{fragments.pillars(chart.solar_pillars)},'
        f'"lunar_pillars":{fragments.pillars(chart.lunar_pillars)},'
        f'"zodiac":{fragments.zodiac(chart)},"boundary_margin_minutes":{ENCODE(birth.boundary_margin / _MINUTE)}}},'
        f'{fragments.settings(chart)},"bureau":{fragments.bureau(chart.bureau)},'
        f'"moves_forward":{"true" if chart.moves_forward else "false"},'
        f'"life_palace":"{keys[life_branch].key}","body_palace":"{keys[chart.body_branch].key}",'
        f'"origin_palace":"{keys[origin_branch].key}",'
        f'"life_master":{fragments.star_reference(chart, chart.life_master)},'
        f'"body_master":{fragments.star_reference(chart, chart.body_master)},'
        f'"transformations":{fragments.transformations(chart, chart.transformations)},"palaces":')
    near = chart.near_boundaries
    tail = f',"near_boundaries":{ENCODE(near_boundaries_data(near, language)) if near else "[]"}}}'
    return fragments.text.document(native_chart, head, tail, OLDEST_AGE, small_limit_year_code(birth.options))


class _Fragments:
    """The encoded pieces of an engine's charts in one language: those of the palaces in
    the engine's `ChartText`, the others kept here as charts first ask for them."""

    def __init__(self, engine: Engine, language: str | None):
        self.writer = writer(None, language)
        self.language = ENCODE(language or "all")
        self.text = ChartText(*palace_fragments(engine, language))
        self._pillars: dict[int, str] = {}
        self._pieces: dict[object, str] = {}

    def pillars(self, pillars: Mapping[str, Pillar]) -> str:
        return "{" + ",".join([f'"{key}":{self._pillar(pillar)}' for key, pillar in pillars.items()]) + "}"

    def _pillar(self, pillar: Pillar) -> str:
        code = pillar.stem.index << 4 | pillar.branch.index
        text = self._pillars.get(code)
        if text is None:
            text = self._pillars[code] = ENCODE(self.writer.pillar(pillar))
        return text

    def zodiac(self, chart: ChartData) -> str:
        zodiac = chart.zodiac
        return self._piece(("zodiac", zodiac), lambda: self.writer.name(zodiac))

    def settings(self, chart: ChartData) -> str:
        """"profile", "selection" and "options", without the braces: the profile and its
        selection are the engine's, so the chart's options tell them apart."""
        return self._piece(("settings", *chart.birth.options.items()), lambda: self.writer.settings(chart))[1:-1]

    def bureau(self, bureau: Bureau) -> str:
        return self._piece(("bureau", bureau.index), lambda: self.writer.bureau(bureau))

    def star_reference(self, chart: ChartData, key: str | None) -> str:
        return self._piece(("star", key), lambda: writer(chart, self.writer.language).star_reference(key))

    def transformations(self, chart: ChartData, transformations: Mapping[str, str]) -> str:
        return self._piece(("transformations", *transformations.items()),
                           lambda: writer(chart, self.writer.language).transformations(transformations))

    def _piece(self, key: object, data: Callable[[], object]) -> str:
        text = self._pieces.get(key)
        if text is None:
            text = self._pieces[key] = ENCODE(data())
        return text


def palace_fragments(engine: Engine, language: str | None) -> tuple[list[str], ...]:
    """What `ChartText` joins the palaces of an engine's charts from, in ``language``:
    the stars' heads by star id, the brightness levels (null first), the transformation
    marks by bit, the branches, the stems and the palace names."""
    names, plain = engine.names, writer(None, language)
    return (
        [_star_head(star_data(engine.star(star), language)) for star in range(len(engine.stars))],
        ["null", *(ENCODE(star_data(engine.star(0, level), language)["brightness"])
                   for level in range(len(names.brightness)))],
        [ENCODE(star_data(engine.star(0, -1, 1 << mark), language)["transformations"][0])
         for mark in range(len(TRANSFORMATION_KINDS) * len(TRANSFORMATION_SOURCES))],
        [ENCODE(plain.sign(sign)) for sign in names.branches],
        [ENCODE(plain.sign(sign)) for sign in names.stems],
        [ENCODE(plain.name(name)) for name in names.palaces],
    )


def _star_head(star: dict[str, object]) -> str:
    """A star's text up to its brightness, whose value follows, then its transformations."""
    del star["brightness"], star["transformations"]  # the last two keys
    return ENCODE(star)[:-1] + ',"brightness":'


def _fragments(engine: Engine, language: str | None) -> _Fragments:
    key = f"json_text {language}"
    fragments = engine.memo.get(key)
    if fragments is None:
        fragments = engine.memo[key] = _Fragments(engine, language)
    return fragments
