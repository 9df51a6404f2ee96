"""Charts as JSON text: the document of `Chart.to_dict`, in compact JSON, written from
fragments rather than built as dicts and encoded.

What recurs from chart to chart (a star at a brightness level with its marks, a branch, a
stem, a palace's name) is encoded once per engine and language through the writers of
`kaldra.ziwei.chart.plain`, which keep the document's shape; a chart joins its fragments.
"""

from __future__ import annotations

import json
from typing import TYPE_CHECKING

from kaldra.ziwei.chart.engine import star_state_key
from kaldra.ziwei.chart.plain import chart_head_data, name_data, near_boundaries_data, sign_data, star_data

if TYPE_CHECKING:
    from _ziwei_native import ChartReading

    from kaldra.ziwei.chart.engine import Engine
    from kaldra.ziwei.chart.plain import ChartData

__all__ = ["ENCODE", "chart_json"]

ENCODE = json.JSONEncoder(ensure_ascii=False, separators=(",", ":")).encode


def chart_json(chart: ChartData, engine: Engine, reading: ChartReading, origin_branch: int,
               language: str | None = None) -> str:
    """``chart`` as compact JSON; ``reading`` is its native chart's `reading()`."""
    fragments = _fragments(engine, language)
    branches, stems, palace_names = fragments.branches, fragments.stems, fragments.palace_names
    _, _, rows, _, levels, masks = reading
    star_texts = fragments.stars(levels, masks)
    body = chart.body_branch
    keys = engine.names.branches
    head = ENCODE(chart_head_data(chart, language, keys[rows[0][0]].key, keys[body].key, keys[origin_branch].key))
    palaces = ",".join([
        f'{{"index":{index},"name":{palace_names[index]},"branch":{branches[branch]},"stem":{stems[stem]},'
        f'"is_body":{"true" if branch == body else "false"},'
        f'"stars":[{",".join([star_texts[star_id] for star_id in star_ids])}],'
        f'"decade":{{"start":{start_age},"end":{end_age}}},"small_limit_ages":[{",".join(map(str, ages))}]}}'
        for index, (branch, stem, start_age, end_age, ages, star_ids) in enumerate(rows)])
    near = ENCODE(near_boundaries_data(chart.near_boundaries, language))
    return f'{head[:-1]},"palaces":[{palaces}],"near_boundaries":{near}}}'


class _Fragments:
    """The encoded pieces of an engine's charts in one language."""

    def __init__(self, engine: Engine, language: str | None):
        names = engine.names
        self._engine = engine
        self._language = language
        self._stars: dict[int, str] = {}
        self.branches = [ENCODE(sign_data(sign, language)) for sign in names.branches]
        self.stems = [ENCODE(sign_data(sign, language)) for sign in names.stems]
        self.palace_names = [ENCODE(name_data(name, language)) for name in names.palaces]

    def stars(self, levels: tuple[int, ...], masks: tuple[int, ...]) -> list[str]:
        """The text of every star of a chart by star id, from its brightness levels and
        transformation masks."""
        get = self._stars.get
        # star_state_key, written out in the loop over every star of the chart.
        return [get(star << 20 | (level + 1) << 16 | mask) or self._star(star, level, mask)
                for star, (level, mask) in enumerate(zip(levels, masks))]

    def _star(self, star: int, level: int, mask: int) -> str:
        text = self._stars[star_state_key(star, level, mask)] = ENCODE(
            star_data(self._engine.star(star, level, mask), self._language))
        return text


def _fragments(engine: Engine, language: str | None) -> _Fragments:
    key = f"json_text {language}"
    fragments = engine.memo.get(key)
    if fragments is None:
        fragments = engine.memo[key] = _Fragments(engine, language)
    return fragments
