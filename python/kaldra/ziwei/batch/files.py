"""A CSV file of births to a file of chart rows (Parquet or JSON lines) on every core.

This process loads the profile and the modules every worker needs, forks the worker
processes while it still has one thread, cuts the CSV file into blocks of whole lines
and only writes: each worker reads its blocks from the file itself, charts them and
encodes them in the output form (`kaldra.ziwei.batch.lines`), a Parquet row group or
JSON-lines text. At most BLOCKS_IN_FLIGHT_PER_WORKER blocks per worker are in flight or
held, so memory stays bounded whatever the file's length. A birth without a chart goes
to the errors file (CSV: line, error) and the run goes on.

The workers leave Ctrl+C to this process, which ends the run and removes its partial
files (`kaldra.ziwei.batch.targets`); they end themselves when this process dies.
"""

from __future__ import annotations

import csv
import io
import multiprocessing
import os
import signal
import sys
from collections import deque
from collections.abc import Iterator, Sequence
from concurrent.futures import Future, ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool
from dataclasses import dataclass
from importlib.abc import MetaPathFinder
from importlib.machinery import ModuleSpec
from pathlib import Path
from types import ModuleType
from typing import TYPE_CHECKING, Any

from kaldra.ziwei.batch.job import BatchJob, ByteBlock, Failures
from kaldra.ziwei.batch.source import byte_blocks, line_ends, read_header
from kaldra.ziwei.batch.targets import check_targets, create, written
from kaldra.ziwei.chart.engine import resolve_engine
from kaldra.ziwei.errors import ChartError

if TYPE_CHECKING:
    from kaldra.ziwei.batch.parquet import ParquetPart

__all__ = ["FORMATS", "BatchJob", "BatchSummary", "ByteBlock", "Failures", "byte_blocks", "default_workers",
           "output_form", "run_batch"]

FORMATS = {".parquet": "parquet", ".jsonl": "jsonl"}
# Blocks in flight or held for the output order, at most, per worker: enough that a
# worker never waits for the writer while another finishes a slow block.
BLOCKS_IN_FLIGHT_PER_WORKER = 4
# numpy's OpenBLAS and pyarrow's jemalloc each start a thread when imported, unless told
# not to: the workers fork from a process with one thread (a fork copies only the thread
# that calls it, whatever locks the others hold), and the batch needs neither thread.
SINGLE_THREADED = {"OPENBLAS_NUM_THREADS": "1", "JE_ARROW_MALLOC_CONF": "background_thread:false"}
# Bytes of the births file per block, some twenty thousand births: each block of a
# Parquet file is one row group, whose footer costs as much to write for a few rows as
# for many. A JSON-lines block is built as text of fixed-width cells, 2 KB a chart.
BLOCK_BYTES = {"parquet": 1 << 20, "jsonl": 1 << 18}
# A smaller file is cut into about this many blocks per worker (of 64 KiB at least), so
# that at its end no worker waits long for another's last block.
BLOCKS_PER_WORKER = 4
SMALLEST_BLOCK_BYTES = 1 << 16
ERROR_COLUMNS = ("line", "error")
# prctl's option that sends a signal to a process when its parent dies (Linux).
PR_SET_PDEATHSIG = 1

# A block's output: a Parquet part or JSON lines (UTF-8), its number of charts, its failures.
Charted = tuple["ParquetPart | bytes", int, Failures]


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
    """Charts every birth of ``source`` into ``target`` with ``workers`` worker
    processes; the output and the errors file appear only when complete. It forks: call
    it from a process that has not started threads, nor imported numpy or pyarrow, as
    the command does."""
    check_targets(source, target, errors_path)
    summary = BatchSummary()
    with source.open("rb") as births_file:
        header = read_header(births_file)
        _load_for_workers(job)
        size = max(SMALLEST_BLOCK_BYTES, source.stat().st_size // (BLOCKS_PER_WORKER * workers))
        blocks = byte_blocks(births_file, source, header, min(BLOCK_BYTES[job.form], size))
        with (written(target, errors_path) as (output_partial, errors_partial), _Workers(workers) as pool,
              _output(output_partial, job, pool) as output,
              io.TextIOWrapper(create(errors_partial), encoding="utf-8", newline="") as errors_file,
              _progress_bar(source, progress) as bar):
            errors = csv.writer(errors_file)
            errors.writerow(ERROR_COLUMNS)
            for part, charts, failures in pool.results(blocks, job):
                output.write(part)
                errors.writerows(failures)
                summary.charts += charts
                summary.errors += len(failures)
                bar.update(charts + len(failures))
    return summary


# --- charting ----------------------------------------------------------------------------


def _load_for_workers(job: BatchJob) -> None:
    """What every worker needs, loaded once here for all of them to inherit."""
    for name, value in SINGLE_THREADED.items():
        os.environ.setdefault(name, value)
    import kaldra.ziwei.batch.lines  # noqa: F401 (numpy, pyarrow and the calendar's tables)

    resolve_engine(job.profile, job.selection)


class _Workers:
    """The worker processes, forked at once from this process while it has one thread."""

    def __init__(self, count: int):
        self.count = count
        self.pool = ProcessPoolExecutor(count, multiprocessing.get_context("fork"), initializer=_start_worker,
                                        initargs=(os.getpid(),))

    def __enter__(self) -> _Workers:
        self.pool.submit(int).result()  # forks every worker now, before the progress bar's thread
        return self

    def __exit__(self, *_: Any) -> None:
        self.pool.shutdown(cancel_futures=True)  # and waits for every worker to end

    def submit(self, function: Any, *arguments: Any) -> Future[Any]:
        return self.pool.submit(function, *arguments)

    def results(self, blocks: Iterator[ByteBlock], job: BatchJob) -> Iterator[Charted]:
        """Each block's result, in input order."""
        pending: deque[Future[Charted]] = deque()
        try:
            for block in blocks:
                if len(pending) >= self.count * BLOCKS_IN_FLIGHT_PER_WORKER:
                    yield pending.popleft().result()
                pending.append(self.pool.submit(_chart_lines, job, block))
            while pending:
                yield pending.popleft().result()
        except BrokenProcessPool as error:
            raise ChartError(f"a worker process stopped: {error}") from None


def _start_worker(parent: int) -> None:
    # Ctrl+C reaches every process of the terminal's group: the writing process alone
    # ends the run, and its workers end when it shuts them down.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    _end_with(parent)
    _look_for_pandas_now()


def _end_with(parent: int) -> None:
    """Has this worker killed when the writing process dies (killed, say), which leaves
    its workers waiting for blocks on a pipe whose other end they hold themselves."""
    import ctypes

    prctl = getattr(ctypes.CDLL(None, use_errno=True), "prctl", None)
    if prctl is not None:
        prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != parent:  # it died before the call
        os._exit(1)


def _look_for_pandas_now() -> None:
    """pyarrow imports pandas (a third of a second) the first time it is handed a Python
    value, to see whether that is a pandas object, and looks only once; a worker never
    hands it one, so its look finds none."""
    import pyarrow

    finder = _NoPandas()
    sys.meta_path.insert(0, finder)
    try:
        pyarrow.scalar(0)
    finally:
        sys.meta_path.remove(finder)


class _NoPandas(MetaPathFinder):
    def find_spec(self, name: str, path: Sequence[str] | None, target: ModuleType | None = None) -> ModuleSpec | None:
        if name.partition(".")[0] == "pandas":
            raise ModuleNotFoundError(f"no module named {name!r} in a batch worker", name=name)
        return None


def _chart_lines(job: BatchJob, block: ByteBlock) -> Charted:
    from kaldra.ziwei.batch.lines import chart_lines  # loaded by _load_for_workers

    return chart_lines(job, block)


# --- writing -----------------------------------------------------------------------------


class _JsonLines:
    def __init__(self, path: Path):
        self.file = create(path)

    def write(self, written: ParquetPart | bytes) -> None:
        assert isinstance(written, bytes)
        self.file.write(written)

    def close(self) -> None:
        self.file.close()


class _Parquet:
    """Each block's row group, as the worker encoded it."""

    def __init__(self, path: Path, job: BatchJob, workers: _Workers):
        from kaldra.ziwei.batch.parquet import PartsWriter

        self.file = create(path)
        self.parts = PartsWriter(self.file)
        self.job, self.workers = job, workers

    def write(self, written: ParquetPart | bytes) -> None:
        assert not isinstance(written, bytes)
        self.parts.write(written)

    def close(self) -> None:
        if self.parts.ends is None:  # a file without births: its footer still names the columns
            self.parts.write(self.workers.submit(_empty_part, self.job).result())
        self.parts.close()
        self.file.close()


def _empty_part(job: BatchJob) -> ParquetPart:
    from kaldra.ziwei.batch.parquet import encode_part
    from kaldra.ziwei.batch.tables import chart_schema

    return encode_part(chart_schema(profile=job.profile, selection=job.selection).empty_table())


class _output:
    """The output writer as a context manager: finished when the run is, else only closed."""

    def __init__(self, path: Path, job: BatchJob, workers: _Workers):
        self.writer = _JsonLines(path) if job.form == "jsonl" else _Parquet(path, job, workers)

    def __enter__(self) -> _JsonLines | _Parquet:
        return self.writer

    def __exit__(self, kind: Any, *_: Any) -> None:
        if kind is None:
            self.writer.close()
        else:
            self.writer.file.close()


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
        return sum(map(line_ends, iter(lambda: file.read(1 << 20), b"")))


def default_workers() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
