"""A chart block as an Arrow record batch, its native buffers used in place."""

from __future__ import annotations

from typing import Any

import numpy as np
import pyarrow as pa
import pyarrow.compute as pc

from kaldra.ziwei.batch.columns import (
    ANCHORS,
    FIRST_BUREAU_NUMBER,
    LUNAR_DATE,
    MASTERS,
    NO_LEVEL,
    NO_PALACE,
    ChartBlock,
    column_names,
)
from kaldra.ziwei.vocabulary import GENDERS, NO_STAR, TRANSFORMATION_KINDS

__all__ = ["record_batch", "schema", "spark_schema"]

LUNAR_TYPES = (pa.int32(), pa.int8(), pa.int8(), pa.bool_())
KEY_TYPE = pa.dictionary(pa.int16(), pa.string())
STAR_TYPES = (pa.uint8(), pa.int8(), pa.uint16())  # palace, brightness, transformations


def schema(star_keys: tuple[str, ...]) -> pa.Schema:
    """The schema of every record batch of charts of these natal stars."""
    types = [pa.string(), pa.string(), KEY_TYPE, *LUNAR_TYPES, *[pa.uint8()] * len(ANCHORS),
             *[KEY_TYPE] * (len(MASTERS) + len(TRANSFORMATION_KINDS)), *STAR_TYPES * len(star_keys)]
    return pa.schema(list(zip(column_names(star_keys), types, strict=True)))


# Spark has no unsigned numbers nor dictionaries: the signed type of the same width holds
# every value of these columns (palaces, levels and branches under 13, masks under 4096).
_SPARK_TYPES = {pa.uint8(): pa.int8(), pa.uint16(): pa.int16(), KEY_TYPE: pa.string()}


def spark_schema(rows: pa.Schema) -> pa.Schema:
    return pa.schema([field.with_type(_SPARK_TYPES.get(field.type, field.type)) for field in rows])


def record_batch(block: ChartBlock, *, failed_rows: bool) -> pa.RecordBatch:
    failed = np.array([error is not None for error in block.errors], np.bool_)
    rows = np.full(len(failed), -1, np.int64)  # each birth's row in the engine's columns
    rows[block.charted] = np.arange(len(block.charted))
    rows[failed] = -1  # the engine refused it
    keep = np.arange(len(failed)) if failed_rows else np.flatnonzero(~failed)
    rows = rows[keep]
    charts = _chart_columns(block)
    if not np.array_equal(rows, np.arange(block.native["rows"])):
        indices = pa.array(rows, mask=rows < 0)
        charts = [column.take(indices) for column in charts]
    positions = keep.tolist()
    ids = pa.array([block.ids[position] for position in positions], pa.string())
    errors = pa.array([block.errors[position] for position in positions], pa.string())
    return pa.RecordBatch.from_arrays([ids, errors, *charts], schema=schema(block.natal_star_keys))


def _chart_columns(block: ChartBlock) -> list[pa.Array]:
    """Every column but id and error, one row per birth the engine read."""
    native, facts = block.native, block.facts
    count = native["rows"]
    genders = pa.DictionaryArray.from_arrays(pa.array(facts["gender"].astype(np.int16)), pa.array(GENDERS))
    lunar = [pa.array(facts[column], kind) for column, kind in zip(LUNAR_DATE, LUNAR_TYPES, strict=True)]
    anchors = _buffer(native["anchors"])
    anchor_columns = [_column(anchors, pa.uint8(), index, count) for index in range(len(ANCHORS))]
    bureau = ANCHORS.index("bureau")
    anchor_columns[bureau] = pc.add(anchor_columns[bureau], pa.scalar(FIRST_BUREAU_NUMBER, pa.uint8()))
    dictionary = pa.array(block.star_keys)
    masters, sihua = _buffer(native["masters"]), _buffer(native["sihua"])
    keys = [_star_keys(masters, index, count, dictionary) for index in range(len(MASTERS))]
    keys += [_star_keys(sihua, index, count, dictionary) for index in range(len(TRANSFORMATION_KINDS))]
    palaces, levels = _buffer(native["star_palace"]), _buffer(native["star_brightness"])
    marks = _buffer(native["star_transformations"])
    stars: list[pa.Array] = []
    for star in range(native["natal_star_count"]):
        stars += [_column(palaces, pa.uint8(), star, count, NO_PALACE),
                  _column(levels, pa.int8(), star, count, NO_LEVEL),
                  _column(marks, pa.uint16(), star, count)]
    return [genders, *lunar, *anchor_columns, *keys, *stars]


def _buffer(data: bytes) -> pa.Buffer:
    return pa.py_buffer(data)


def _column(buffer: pa.Buffer, kind: pa.DataType, index: int, count: int, missing: Any = None) -> pa.Array:
    """Column ``index`` of a block of ``count`` rows per column; ``missing`` values become nulls."""
    values = buffer.slice(index * count * kind.byte_width, count * kind.byte_width)
    column = pa.Array.from_buffers(kind, count, [None, values])
    if missing is None:
        return column
    present = pc.not_equal(column, pa.scalar(missing, kind))
    return pa.Array.from_buffers(kind, count, [present.buffers()[1], values])


def _star_keys(buffer: pa.Buffer, index: int, count: int, dictionary: pa.Array) -> pa.DictionaryArray:
    stars = _column(buffer, pa.uint16(), index, count, NO_STAR)
    return pa.DictionaryArray.from_arrays(stars.cast(pa.int16()), dictionary)
