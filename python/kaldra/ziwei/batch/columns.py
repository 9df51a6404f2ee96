"""Charts of many births, column by column, as plain rows or Arrow record batches.

The engine reads each run of births straight into one buffer per field (see
`NativeZiweiContext.natal_columns`); this module names those columns:

- ``id`` (the birth's own, or None) and ``error`` (None, or why the birth has no chart);
- ``gender`` and the lunar birth date: ``lunar_year``, ``lunar_month``, ``lunar_day``,
  ``lunar_is_leap``;
- anchors by earthly branch (0 = zi ... 11 = hai): ``life_branch``, ``body_branch``,
  ``ziwei_branch``, ``tianfu_branch``; ``bureau``, the bureau's number 2..6;
- star keys: ``life_master``, ``body_master`` and the birth year's ``lu``, ``quan``,
  ``ke``, ``ji``;
- for every natal star: ``<key>_palace``, its palace (0 = life, then in the method's
  order: palace k stands at branch ``(life_branch - k) % 12``), None when the chart
  does not place it; ``<key>_brightness``, level 0 (miao) .. 6 (xian) or None;
  ``<key>_transformations``, a bit mask: bit m is kind m % 4 (lu, quan, ke, ji) cast by
  source m // 4 (birth year, palace stem, opposite palace stem).
"""

from __future__ import annotations

from collections.abc import Iterator, Mapping, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

from kaldra.ziwei.batch.births import BirthOptions
from kaldra.ziwei.batch.block import BirthBlock, engine_input
from kaldra.ziwei.chart.engine import Engine
from kaldra.ziwei.vocabulary import GENDERS, NO_STAR, TRANSFORMATION_KINDS

if TYPE_CHECKING:
    import pyarrow as pa

__all__ = ["ChartBlock", "chart_block", "column_names"]

NO_PALACE = 255
NO_LEVEL = -1
ANCHORS = ("life_branch", "body_branch", "bureau", "ziwei_branch", "tianfu_branch")
MASTERS = ("life_master", "body_master")
LUNAR_DATE = ("lunar_year", "lunar_month", "lunar_day", "lunar_is_leap")  # also the engine's fact names
STAR_FIELDS = ("palace", "brightness", "transformations")
FIRST_BUREAU_NUMBER = 2  # bureau index 0 (water) is the water-2 bureau


def column_names(star_keys: Sequence[str]) -> list[str]:
    """Every column of a chart row, in order."""
    return ["id", "error", "gender", *LUNAR_DATE, *ANCHORS, *MASTERS, *TRANSFORMATION_KINDS,
            *(f"{key}_{field}" for key in star_keys for field in STAR_FIELDS)]


@dataclass(frozen=True, slots=True)
class ChartBlock:
    """The charts of a run of births; ``errors[i]`` says why birth i has none."""

    star_keys: tuple[str, ...]  # every star by StarId; the natal ones come first
    ids: list[str | None]
    errors: list[str | None]
    charted: npt.NDArray[np.intp]  # input position of each birth the engine read, in order
    facts: Mapping[str, npt.NDArray[Any]]  # gender and LUNAR_DATE of those births
    native: Mapping[str, Any]  # the engine's columns of those births

    @property
    def natal_star_keys(self) -> tuple[str, ...]:
        return self.star_keys[:self.native["natal_star_count"]]

    def rows(self) -> Iterator[dict[str, Any]]:
        """One plain dict per birth, in input order."""
        reader = _CellReader(self)
        for position, (birth_id, error) in enumerate(zip(self.ids, self.errors, strict=True)):
            if error is not None:
                yield {"id": birth_id, "error": error}
            else:
                yield reader.row(position)

    def arrow(self, *, failed_rows: bool = True) -> pa.RecordBatch:
        """Deprecated: `kaldra.ziwei.batch.arrow.record_batch(block, failed_rows=...)`."""
        import warnings
        from importlib import import_module

        warnings.warn("ChartBlock.arrow() is deprecated; use kaldra.ziwei.batch.arrow.record_batch(block, ...)",
                      DeprecationWarning, stacklevel=2)
        return import_module(f"{__package__}.arrow").record_batch(self, failed_rows=failed_rows)


def chart_block(engine: Engine, births: BirthBlock, ids: list[str | None], defaults: BirthOptions) -> ChartBlock:
    """Charts of a run of births; a birth that cannot be charted gets its error instead."""
    read = engine_input(births, defaults, engine.names.branches)
    errors = read.errors
    charted = np.flatnonzero(np.array([error is None for error in errors], np.bool_))
    facts = {name: np.ascontiguousarray(column[charted]) for name, column in read.columns.items()}
    native = engine.context.natal_columns(facts)
    for row, message in native["failed"]:
        errors[charted[row]] = f"the engine refused the birth: {message}"
    star_keys = tuple(star.key for star in engine.stars)
    kept = {name: facts[name] for name in ("gender", *LUNAR_DATE)}
    return ChartBlock(star_keys, ids, errors, charted, kept, native)


class _CellReader:
    """Typed views of a block's native columns, for plain rows."""

    def __init__(self, block: ChartBlock):
        native = block.native
        self.block = block
        self.count = native["rows"]
        self.row_of = {position: row for row, position in enumerate(block.charted.tolist())}
        self.genders = block.facts["gender"].tolist()
        self.lunar = [block.facts[name].tolist() for name in LUNAR_DATE]
        self.palace = memoryview(native["star_palace"]).cast("B")
        self.brightness = memoryview(native["star_brightness"]).cast("b")
        self.marks = memoryview(native["star_transformations"]).cast("H")
        self.anchors = memoryview(native["anchors"]).cast("B")
        self.masters = memoryview(native["masters"]).cast("H")
        self.sihua = memoryview(native["sihua"]).cast("H")

    def row(self, position: int) -> dict[str, Any]:
        block, count = self.block, self.count
        row = self.row_of[position]
        data: dict[str, Any] = {"id": block.ids[position], "error": None, "gender": GENDERS[self.genders[row]]}
        for column, values in zip(LUNAR_DATE, self.lunar, strict=True):
            data[column] = values[row]
        data["lunar_is_leap"] = bool(data["lunar_is_leap"])
        for index, column in enumerate(ANCHORS):
            data[column] = self.anchors[index * count + row]
        data["bureau"] += FIRST_BUREAU_NUMBER
        for index, column in enumerate(MASTERS):
            data[column] = self._star_key(self.masters[index * count + row])
        for index, column in enumerate(TRANSFORMATION_KINDS):
            data[column] = self._star_key(self.sihua[index * count + row])
        for star, key in enumerate(block.natal_star_keys):
            cell = star * count + row
            palace, level = self.palace[cell], self.brightness[cell]
            data[f"{key}_palace"] = None if palace == NO_PALACE else palace
            data[f"{key}_brightness"] = None if level == NO_LEVEL else level
            data[f"{key}_transformations"] = self.marks[cell]
        return data

    def _star_key(self, star: int) -> str | None:
        return None if star == NO_STAR else self.block.star_keys[star]
