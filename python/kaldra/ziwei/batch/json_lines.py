"""A chart block as JSON lines: one compact object per chart (docs/batch-row.schema.json).

The fields of a row of `ChartBlock.rows` but the stars, whose three columns each become
an array in the order of the profile's natal stars (`natal_stars`): ``palace``,
``brightness`` and ``transformations``, null where the row has None. About 1.3 KB a
chart instead of 10 KB with a key per star column.

The text is made a block at a time: each value's text comes from a table by its code,
padded to one width with zero bytes that are dropped at the end.
"""

from __future__ import annotations

import json
from functools import cache

import numpy as np
import numpy.typing as npt

from kaldra.ziwei.batch.columns import (
    ANCHORS,
    FIRST_BUREAU_NUMBER,
    LUNAR_DATE,
    MASTERS,
    NO_LEVEL,
    NO_PALACE,
    ChartBlock,
)
from kaldra.ziwei.vocabulary import GENDERS, NO_STAR, TRANSFORMATION_KINDS

__all__ = ["json_lines"]

# The arrays of a line, each with the engine's column and its type.
_STAR_ARRAYS = {"palace": ("star_palace", np.uint8), "brightness": ("star_brightness", np.int8),
               "transformations": ("star_transformations", np.uint16)}
_ABSENT = {"palace": NO_PALACE, "brightness": NO_LEVEL}

Bytes = npt.NDArray[np.uint8]


def json_lines(block: ChartBlock) -> str:
    """A line per chart of the block, in input order; births without a chart have none."""
    native = block.native
    count = native["rows"]
    rows = np.array([block.errors[position] is None for position in block.charted.tolist()], np.bool_)
    if not rows.any():
        return ""
    pieces: list[Bytes] = [_column("gender", block.facts["gender"][rows], _quoted(GENDERS))]
    for name in LUNAR_DATE:
        pieces.append(_numbers(name, block.facts[name][rows], boolean=name == "lunar_is_leap"))
    anchors = np.frombuffer(native["anchors"], np.uint8).reshape(len(ANCHORS), count)[:, rows]
    for name, values in zip(ANCHORS, anchors, strict=True):
        pieces.append(_numbers(name, values + FIRST_BUREAU_NUMBER if name == "bureau" else values))
    keys = _quoted(block.star_keys, none=NO_STAR)
    masters = np.frombuffer(native["masters"], np.uint16).reshape(len(MASTERS), count)[:, rows]
    sihua = np.frombuffer(native["sihua"], np.uint16).reshape(len(TRANSFORMATION_KINDS), count)[:, rows]
    for name, values in zip((*MASTERS, *TRANSFORMATION_KINDS), (*masters, *sihua), strict=True):
        pieces.append(_column(name, values, keys))
    stars = native["natal_star_count"]
    for name, (column, kind) in _STAR_ARRAYS.items():
        values = np.frombuffer(native[column], kind).reshape(stars, count)[:, rows].T
        pieces.append(_star_array(name, values))
    text = np.concatenate(pieces, axis=1)
    lengths = np.count_nonzero(text, axis=1).tolist()
    body = text[text != 0].tobytes().decode("ascii")
    ids = [block.ids[position] for position, kept in zip(block.charted.tolist(), rows.tolist(), strict=True) if kept]
    lines, start = [], 0
    for birth_id, length in zip(ids, lengths, strict=True):
        lines.append(f'{{"id":{json.dumps(birth_id, ensure_ascii=False)}{body[start:start + length]}}}\n')
        start += length
    return "".join(lines)


def _column(name: str, codes: npt.NDArray[np.integer], texts: dict[int, str]) -> Bytes:
    """``,"name":text`` of each code."""
    unique, inverse = np.unique(codes, return_inverse=True)
    table = np.array([f',"{name}":{texts[code]}'.encode() for code in unique.tolist()])
    return _padded(table[inverse])


def _numbers(name: str, values: npt.NDArray[np.integer], *, boolean: bool = False) -> Bytes:
    unique = np.unique(values).tolist()
    texts = {value: ("true" if value else "false") if boolean else str(value) for value in unique}
    return _column(name, values, texts)


def _star_array(name: str, values: npt.NDArray[np.integer]) -> Bytes:
    """``,"name":[v0,v1,...]`` of each row of ``values`` (rows by star)."""
    table = _value_table(name, values.dtype.str)
    picked = table[values.view(np.uint16 if values.dtype == np.uint16 else np.uint8)]
    rows = len(values)
    opening = np.broadcast_to(np.frombuffer(f',"{name}":['.encode(), np.uint8), (rows, len(name) + 5))
    first = _padded(picked[:, :1])[:, 1:]  # without its comma
    closing = np.broadcast_to(np.frombuffer(b"]", np.uint8), (rows, 1))
    return np.concatenate([opening, first, _padded(picked[:, 1:]), closing], axis=1)


@cache
def _value_table(name: str, kind: str) -> npt.NDArray[np.bytes_]:
    """``,value`` of every code of the type, by the code's bits as unsigned."""
    dtype = np.dtype(kind)
    codes = np.arange(1 << (8 * dtype.itemsize))
    values = codes.astype(np.uint16 if dtype.itemsize == 2 else np.uint8).view(dtype).tolist()
    absent = _ABSENT.get(name)
    return np.array([b",null" if value == absent else f",{value}".encode() for value in values])


def _quoted(texts: tuple[str, ...], none: int | None = None) -> dict[int, str]:
    table = {code: json.dumps(text) for code, text in enumerate(texts)}
    if none is not None:
        table[none] = "null"
    return table


def _padded(texts: npt.NDArray[np.bytes_]) -> Bytes:
    """Fixed-width texts as rows of bytes, zero after each text's end."""
    return texts.reshape(len(texts), -1).view(np.uint8)
