"""A worker's part of the batch command: a block of lines of the births file read,
charted and encoded in the output form, ready for the writing process to append."""

from __future__ import annotations

import csv
from typing import Any

import numpy as np
import pyarrow as pa
from pyarrow import csv as arrow_csv

from kaldra.ziwei.batch.arrow import record_batch
from kaldra.ziwei.batch.births import BirthOptions
from kaldra.ziwei.batch.block import BirthBlock
from kaldra.ziwei.batch.columns import chart_block
from kaldra.ziwei.batch.job import BatchJob, ByteBlock, Failures
from kaldra.ziwei.batch.json_lines import json_lines
from kaldra.ziwei.batch.parquet import ParquetPart, encode_part
from kaldra.ziwei.batch.source import MAX_LINE_BYTES, too_long
from kaldra.ziwei.chart.engine import resolve_engine

__all__ = ["births_of", "chart_lines"]


def chart_lines(job: BatchJob, block: ByteBlock) -> tuple[ParquetPart | bytes, int, Failures]:
    """One block of lines charted in the output form, with its number of charts and the
    failures by line."""
    births, numbers, failures = births_of(block)
    engine = resolve_engine(job.profile, job.selection)
    ids: list[str | None] = births.ids if "id" in block.header else [str(line) for line in numbers]
    charts = chart_block(engine, births, ids, BirthOptions(**job.options))
    failures += [(numbers[position], error) for position, error in enumerate(charts.errors) if error is not None]
    failures.sort()
    count = charts.errors.count(None)
    if job.form == "jsonl":
        return json_lines(charts).encode(), count, failures
    return encode_part(pa.Table.from_batches([record_batch(charts, failed_rows=False)])), count, failures


def births_of(block: ByteBlock) -> tuple[BirthBlock, list[int], Failures]:
    """The births of a block with their line numbers, and the lines that are not births."""
    with block.source.open("rb") as file:
        file.seek(block.offset)
        data = file.read(block.length)
    read = None
    if _one_row_a_line(data):
        read = _fast_births(data, block, data.count(b"\n") + (not data.endswith(b"\n")))
    births, numbers, failures = read or _births_line_by_line(data, block)
    return births, numbers, failures + list(block.left_out)


def _one_row_a_line(data: bytes) -> bool:
    """Whether pyarrow's reader reads each line as one row, as the csv module does a line
    alone: no quote, no empty line, no lone \\r (a line end to both) and no line too long;
    and UTF-8 throughout (pyarrow fails to decode a short line's text for its handler)."""
    return (data != b"" and b'"' not in data and data.count(b"\r") == data.count(b"\r\n") and not _has_empty_line(data)
            and _longest_line(data) <= MAX_LINE_BYTES and _is_utf8(data))


def _is_utf8(data: bytes) -> bool:
    if data.isascii():
        return True
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def _has_empty_line(data: bytes) -> bool:
    return data.startswith((b"\n", b"\r\n")) or b"\n\n" in data or b"\n\r\n" in data


def _longest_line(data: bytes) -> int:
    """The bytes of the longest line, a \\r before its \\n counted in."""
    if len(data) <= MAX_LINE_BYTES:
        return len(data)
    ends = np.flatnonzero(np.frombuffer(data, np.uint8) == ord("\n"))
    return int(np.diff(ends, prepend=-1, append=len(data)).max()) - 1


def _fast_births(data: bytes, block: ByteBlock, lines: int) -> tuple[BirthBlock, list[int], Failures] | None:
    """pyarrow's reader, for a block without quotes or empty lines (so every line is one
    row); None when the block needs the careful reader."""
    header = block.header
    failures: Failures = []

    def invalid(row: Any) -> str:
        failures.append((block.first_line + row.number - 1, f"expected {len(header)} fields, got {row.actual_columns}"))
        return "skip"

    try:
        table = arrow_csv.read_csv(
            pa.py_buffer(data),
            read_options=arrow_csv.ReadOptions(column_names=list(header), use_threads=False,
                                               block_size=len(data) + 1),
            parse_options=arrow_csv.ParseOptions(quote_char=False, ignore_empty_lines=False,
                                                 invalid_row_handler=invalid),
            convert_options=arrow_csv.ConvertOptions(column_types={name: pa.string() for name in header}))
    except pa.ArrowInvalid:
        return None  # not UTF-8, say
    if table.num_rows + len(failures) != lines:
        return None
    skipped = {line for line, _ in failures}
    numbers = [line for line in range(block.first_line, block.first_line + lines) if line not in skipped]
    return BirthBlock.of_table(table), numbers, failures


def _births_line_by_line(data: bytes, block: ByteBlock) -> tuple[BirthBlock, list[int], Failures]:
    header = block.header
    numbers: list[int] = []
    births: list[dict[str, str]] = []
    failures: Failures = []
    for line, raw in enumerate(data.splitlines(), start=block.first_line):  # at \n, \r\n and \r
        if len(raw) > MAX_LINE_BYTES:
            failures.append((line, too_long(len(raw), raw)))
            continue
        try:
            (values,) = csv.reader([raw.decode("utf-8")], strict=True)
        except UnicodeDecodeError:
            failures.append((line, "not UTF-8 text"))
            continue
        except (csv.Error, ValueError) as error:  # a quoted field left open: it may not span lines
            failures.append((line, f"unreadable CSV: {error}"))
            continue
        if len(values) != len(header):
            failures.append((line, f"expected {len(header)} fields, got {len(values)}"))
            continue
        numbers.append(line)
        births.append(dict(zip(header, values, strict=True)))
    return BirthBlock.of_mappings(births), numbers, failures
