"""Charts as JSON text: the document of `Chart.to_dict`, in compact JSON, written from
fragments rather than built as dicts and encoded.

What recurs from chart to chart (a star's head, a brightness level, a transformation
mark, a branch, a stem, a palace's name, a pillar, a bureau, a star reference, the profile
and options) is encoded once per engine and language through the writers of
`kaldra.ziwei.chart.plain`, which keep the document's shape. The engine joins a chart's
document from those fragments (`kaldra.ziwei._document`) around what is the birth's own,
encoded here.
"""

from __future__ import annotations

from datetime import timedelta

import orjson

from kaldra.ziwei._document import ChartText
from kaldra.ziwei.chart.options import small_limit_year_code
from kaldra.ziwei.chart.plain import star_data, writer
from kaldra.ziwei.vocabulary import OLDEST_AGE, TRANSFORMATION_KINDS, TRANSFORMATION_SOURCES

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    import _ziwei_native as native

    from kaldra.ziwei.chart.boundaries import NearBoundary, Value
    from kaldra.ziwei.chart.engine import Engine
    from kaldra.ziwei.chart.plain import ChartData

__all__ = ["ENCODE", "chart_fragments", "chart_json"]

_OPTIONS = orjson.OPT_NON_STR_KEYS  # int keys become strings, as the json module writes them


def ENCODE(value: object) -> str:  # noqa: N802 - a constant's name of old, kept for its callers
    """``value`` as compact JSON text, non-ASCII characters as themselves."""
    return orjson.dumps(value, option=_OPTIONS).decode()


_MINUTE = timedelta(minutes=1)


def chart_json(chart: ChartData, engine: Engine, native_chart: native.NativeZiweiChart,
               language: str | None = None) -> str:
    """``chart`` as compact JSON."""
    fragments = _fragments(engine, language)
    birth = chart.birth
    settings = f',"boundary_margin_minutes":{fragments.minutes(birth.boundary_margin)}}},{fragments.settings(chart)}'
    tail = f',"near_boundaries":{fragments.near_boundaries(chart.near_boundaries)}}}'
    birth_text = f'{{"language":{fragments.language},"birth":{ENCODE(fragments.writer.birth(birth))[:-1]}'
    return fragments.text.document(native_chart, birth_text, settings, tail, OLDEST_AGE,
                                   small_limit_year_code(birth.options))


class _Fragments:
    """The encoded pieces of an engine's charts in one language: most in the engine's
    `ChartText`, the chart's settings kept here as charts first ask for them."""

    def __init__(self, engine: Engine, language: str | None):
        self.writer = writer(None, language)
        self.language = ENCODE(language or "all")
        fragments = chart_fragments(engine, language)
        self.text = ChartText(**fragments)
        self._settings: dict[tuple[tuple[str, str], ...], str] = {}
        self._margins: dict[timedelta, str] = {}
        # What a boundary changes, by value: branches, pillars and bureaus.
        names = engine.names
        self._values: dict[object, str] = {
            **dict(zip(names.branches, fragments["branches"], strict=True)),
            **{engine.pillar(stem, branch): text for (stem, branch), text in zip(
                ((stem, branch) for stem in range(len(names.stems)) for branch in range(len(names.branches))),
                fragments["pillars"], strict=True)},
            **{engine.bureau(index): text for index, text in enumerate(fragments["bureaus"])},
        }

    def minutes(self, margin: timedelta) -> str:
        """A boundary margin in minutes, encoded once: charts share a few margins."""
        encoded = self._margins.get(margin)
        if encoded is None:
            encoded = self._margins[margin] = ENCODE(margin / _MINUTE)
        return encoded

    def near_boundaries(self, found: tuple[NearBoundary, ...]) -> str:
        """`near_boundaries_data` of ``found`` as JSON text, its values from the fragments."""
        if not found:
            return "[]"
        values, plain_value = self._values, self.writer.value

        def value(thing: Value | None) -> str:
            text = values.get(thing)
            return ENCODE(plain_value(thing)) if text is None else text  # a lunar date, or nothing

        return "[" + ",".join(
            f'{{"side":{ENCODE(near.side)},"kinds":{ENCODE(near.kinds)},"at":"{near.at.isoformat()}",'
            f'"minutes":{near.minutes},"neighbour":"{near.neighbour.isoformat()}","differences":['
            + ",".join(f'{{"what":{ENCODE(difference.what)},"here":{value(difference.here)},'
                       f'"there":{value(difference.there)}}}' for difference in near.differences)
            + "]}" for near in found) + "]"

    def settings(self, chart: ChartData) -> str:
        """"profile", "selection" and "options", without the braces: the profile and its
        selection are the engine's, so the chart's options tell them apart."""
        key = tuple(chart.birth.options.items())
        text = self._settings.get(key)
        if text is None:
            text = self._settings[key] = ENCODE(self.writer.settings(chart))[1:-1]
        return text


def chart_fragments(engine: Engine, language: str | None) -> dict[str, list[str]]:
    """What `ChartText` joins an engine's charts from, in ``language``, by its keywords:
    JSON texts of the stars (each up to its brightness), brightness levels (null first),
    transformation marks by bit, branches, stems, palace names, pillars (by stem * 12 +
    branch), zodiac animals, bureaus, branch keys, star references and transformation
    kinds."""
    names = engine.names
    plain = writer(names.star, language)
    return {
        "star_heads": [_star_head(star_data(engine.star(star), language)) for star in range(len(engine.stars))],
        "brightness": ["null", *(ENCODE(star_data(engine.star(0, level), language)["brightness"])
                                 for level in range(len(names.brightness)))],
        "marks": [ENCODE(star_data(engine.star(0, -1, 1 << mark), language)["transformations"][0])
                  for mark in range(len(TRANSFORMATION_KINDS) * len(TRANSFORMATION_SOURCES))],
        "branches": [ENCODE(plain.sign(sign)) for sign in names.branches],
        "stems": [ENCODE(plain.sign(sign)) for sign in names.stems],
        "palace_names": [ENCODE(plain.name(name)) for name in names.palaces],
        "pillars": [ENCODE(plain.pillar(engine.pillar(stem, branch)))
                    for stem in range(len(names.stems)) for branch in range(len(names.branches))],
        "zodiac": [ENCODE(plain.name(name)) for name in names.zodiac],
        "bureaus": [ENCODE(plain.bureau(engine.bureau(index))) for index in range(len(names.bureaus))],
        "branch_keys": [ENCODE(sign.key) for sign in names.branches],
        "star_references": [ENCODE(plain.star_reference(entry.key)) for entry in engine.stars],
        "kinds": [ENCODE(kind) for kind in TRANSFORMATION_KINDS],
    }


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
