"""A CSV file of births to a file of chart rows (Parquet or JSON lines) on every core.

The main process cuts the CSV file into blocks of whole lines and writes the output;
worker processes, each with its own catalog, read their blocks from the file and chart
them. At most eight blocks per worker are in flight or held and the Parquet writer
holds one row group, so memory stays bounded whatever the file's length. A birth without a chart
goes to the errors file (CSV: line, error) and the run goes on.
"""

from __future__ import annotations

import csv
import multiprocessing
import os
from collections import deque
from collections.abc import Iterator
from concurrent.futures import Future, ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, BinaryIO

from kaldra.ziwei.batch import chart_schema
from kaldra.ziwei.batch.arrow import json_lines
from kaldra.ziwei.batch.births import BirthOptions, check_columns
from kaldra.ziwei.batch.block import BirthBlock
from kaldra.ziwei.batch.columns import ChartBlock, chart_block
from kaldra.ziwei.engine import resolve_engine
from kaldra.ziwei.errors import ChartError

__all__ = ["FORMATS", "BatchJob", "BatchSummary", "ByteBlock", "births_of", "byte_blocks", "default_workers", "output_form",
           "run_batch"]

FORMATS = {".parquet": "parquet", ".jsonl": "jsonl"}
BLOCKS_IN_FLIGHT_PER_WORKER = 4
# Blocks in flight or held for the output order, at most, per worker process: while one is
# slow (still starting, or short of a core), this process charts on instead of waiting.
BLOCKS_HELD_PER_WORKER = 8
# Bytes of the births file per block: some thousands of births. A chart is about 500
# bytes in Arrow and 10 KB as a JSON line, so JSON-lines blocks are smaller.
BLOCK_BYTES = {"parquet": 1 << 19, "jsonl": 1 << 17}
# Rows per Parquet row group: large groups cost less per row to write and to read.
ROW_GROUP_ROWS = 1 << 16
ERROR_COLUMNS = ("line", "error")

# A block's output: its charts, which the writing process turns into Arrow (the engine's
# buffers cost far less to send between processes than the Arrow columns), or
# JSON-lines text.
Written = ChartBlock | str
Failures = list[tuple[int, str]]  # (line, error)


@dataclass(frozen=True, slots=True)
class BatchJob:
    """How every birth of a file is charted, and the output form."""

    form: str  # a value of FORMATS
    profile: str | None = None
    selection: dict[str, Any] = field(default_factory=dict)
    options: dict[str, Any] = field(default_factory=dict)  # BirthOptions' fields: the run's chart options


@dataclass(slots=True)
class BatchSummary:
    charts: int = 0
    errors: int = 0


def output_form(target: Path) -> str:
    form = FORMATS.get(target.suffix.lower())
    if form is None:
        raise ChartError(f"output {target} must end in {' or '.join(FORMATS)}")
    return form


def run_batch(source: Path, target: Path, errors_path: Path, job: BatchJob, *, workers: int,
              progress: bool = False) -> BatchSummary:
    """Charts every birth of ``source`` into ``target``; the output appears only when complete."""
    summary = BatchSummary()
    partial = target.with_name(target.name + ".partial")
    with source.open("rb") as births_file:
        header = _header(births_file)
        with (_output(partial, job) as output, errors_path.open("w", newline="", encoding="utf-8") as errors_file,
              _progress_bar(source, progress) as bar):
            errors = csv.writer(errors_file)
            errors.writerow(ERROR_COLUMNS)
            blocks = byte_blocks(births_file, source, header, BLOCK_BYTES[job.form])
            for written, failures in _charted_blocks(blocks, job, workers):
                output.write(written)
                errors.writerows(failures)
                summary.errors += len(failures)
                summary.charts += _row_count(written)
                bar.update(_row_count(written) + len(failures))
    partial.replace(target)
    return summary


# --- reading -----------------------------------------------------------------------------


@dataclass(frozen=True, slots=True)
class ByteBlock:
    """Whole lines of the births file, by place: each worker reads its own."""

    source: Path
    header: tuple[str, ...]
    offset: int
    length: int
    first_line: int


def _header(births_file: BinaryIO) -> tuple[str, ...]:
    line = births_file.readline()
    try:
        header = next(csv.reader([line.decode("utf-8-sig")]), None)  # a spreadsheet may begin with a BOM
    except UnicodeDecodeError:
        raise ChartError("the header line of the births file is not UTF-8 text") from None
    if header is None:
        raise ChartError("the births file is empty: expected a header line of columns")
    check_columns(header)
    return tuple(header)


def byte_blocks(births_file: BinaryIO, source: Path, header: tuple[str, ...], size: int) -> Iterator[ByteBlock]:
    """Blocks of about ``size`` bytes, cut after a line's end."""
    offset, line = births_file.tell(), 2
    while data := births_file.read(size):
        if not data.endswith(b"\n"):
            data += births_file.readline()
        yield ByteBlock(source, header, offset, len(data), line)
        offset += len(data)
        line += data.count(b"\n")


def births_of(block: ByteBlock) -> tuple[BirthBlock, list[int], Failures]:
    """The births of a block with their line numbers, and the lines that are not births."""
    with block.source.open("rb") as file:
        file.seek(block.offset)
        data = file.read(block.length)
    lines = data.count(b"\n") + (not data.endswith(b"\n"))
    if b'"' not in data and not _has_empty_line(data):
        read = _fast_births(data, block, lines)
        if read is not None:
            return read
    return _births_line_by_line(data, block)


def _has_empty_line(data: bytes) -> bool:
    return data.startswith((b"\n", b"\r\n")) or b"\n\n" in data or b"\n\r\n" in data


def _fast_births(data: bytes, block: ByteBlock, lines: int) -> tuple[BirthBlock, list[int], Failures] | None:
    """pyarrow's reader, for a block without quotes or empty lines (so every line is one
    row); None when the block needs the careful reader."""
    import pyarrow as pa
    from pyarrow import csv as arrow_csv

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
    for line, raw in enumerate(data.splitlines(), start=block.first_line):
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


# --- charting ----------------------------------------------------------------------------


Charted = tuple[Written, Failures]


def _charted_blocks(blocks: Iterator[ByteBlock], job: BatchJob, workers: int) -> Iterator[Charted]:
    """Results in input order. With more than one worker, ``workers - 1`` processes chart
    blocks and this process, besides writing, charts one whenever every worker is busy and
    nothing is ready to write; at most BLOCKS_HELD_PER_WORKER blocks per worker process
    are in flight or held."""
    if workers <= 1:
        yield from (chart_lines(job, block) for block in blocks)
        return
    context = multiprocessing.get_context("spawn")
    processes = workers - 1
    pending: deque[Future[Charted] | Charted] = deque()
    try:
        with ProcessPoolExecutor(max_workers=processes, mp_context=context) as pool:
            for block in blocks:
                while pending and _is_ready(pending[0]):
                    yield _result(pending.popleft())
                running = sum(isinstance(result, Future) and not result.done() for result in pending)
                if running < processes * BLOCKS_IN_FLIGHT_PER_WORKER:
                    pending.append(pool.submit(chart_lines, job, block))
                else:  # every worker is busy and nothing is ready to write
                    pending.append(chart_lines(job, block))
                while len(pending) >= processes * BLOCKS_HELD_PER_WORKER:
                    yield _result(pending.popleft())
            while pending:
                yield _result(pending.popleft())
    except BrokenProcessPool as error:
        raise ChartError(f"a worker process stopped: {error}") from None


def _is_ready(result: Future[Charted] | Charted) -> bool:
    return not isinstance(result, Future) or result.done()


def _result(result: Future[Charted] | Charted) -> Charted:
    return result.result() if isinstance(result, Future) else result


def chart_lines(job: BatchJob, block: ByteBlock) -> tuple[Written, Failures]:
    """One block of lines charted in the output form, with the failures by line."""
    births, numbers, failures = births_of(block)
    engine = resolve_engine(job.profile, job.selection)
    ids: list[str | None] = births.ids if "id" in block.header else [str(line) for line in numbers]
    charts = chart_block(engine, births, ids, BirthOptions(**job.options))
    failures += [(numbers[position], error) for position, error in enumerate(charts.errors) if error is not None]
    failures.sort()
    return (json_lines(charts.arrow(failed_rows=False)) if job.form == "jsonl" else charts), failures


def _row_count(written: Written) -> int:
    if isinstance(written, str):
        return written.count("\n")
    return sum(error is None for error in written.errors)


# --- writing -----------------------------------------------------------------------------


class _JsonLines:
    def __init__(self, path: Path):
        self.file = path.open("w", encoding="utf-8")

    def write(self, written: Written) -> None:
        assert isinstance(written, str)
        self.file.write(written)

    def close(self) -> None:
        self.file.close()


class _Parquet:
    """Record batches gathered into row groups of about ROW_GROUP_ROWS."""

    def __init__(self, path: Path, job: BatchJob):
        import pyarrow.parquet as parquet

        self.writer = parquet.ParquetWriter(path, chart_schema(profile=job.profile, selection=job.selection))
        self.batches: list[Any] = []
        self.rows = 0

    def write(self, written: Written) -> None:
        assert not isinstance(written, str)
        batch = written.arrow(failed_rows=False)
        if batch.num_rows:
            self.batches.append(batch)
            self.rows += batch.num_rows
        if self.rows >= ROW_GROUP_ROWS:
            self._flush()

    def close(self) -> None:
        if self.batches:
            self._flush()
        self.writer.close()

    def _flush(self) -> None:
        import pyarrow as pa

        self.writer.write_table(pa.Table.from_batches(self.batches), row_group_size=self.rows)
        self.batches, self.rows = [], 0


class _output:
    """The output writer as a context manager; a failed run removes its partial file."""

    def __init__(self, path: Path, job: BatchJob):
        self.path = path
        self.writer = _JsonLines(path) if job.form == "jsonl" else _Parquet(path, job)

    def __enter__(self) -> _JsonLines | _Parquet:
        return self.writer

    def __exit__(self, kind: Any, *_: Any) -> None:
        self.writer.close()
        if kind is not None:
            self.path.unlink(missing_ok=True)


class _NoBar:
    def update(self, count: int) -> None:
        pass

    def __enter__(self) -> _NoBar:
        return self

    def __exit__(self, *_: Any) -> None:
        pass


def _progress_bar(source: Path, shown: bool) -> Any:
    if not shown:
        return _NoBar()
    from tqdm import tqdm

    return tqdm(total=max(_line_count(source) - 1, 0), unit=" births", unit_scale=True, smoothing=0.1)


def _line_count(path: Path) -> int:
    with path.open("rb") as file:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: file.read(1 << 20), b""))


def default_workers() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
