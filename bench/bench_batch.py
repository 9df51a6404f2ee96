"""Natal charts per second from a CSV file of births to Parquet, and where the time goes.

    .venv/bin/python bench/bench_batch.py [--births N] [--workers N]

Writes N random births (1900-2080, five zones) to a temporary CSV file, then:
- runs the batch command's pipeline on it with the given workers (default: one per
  core; N workers are N - 1 processes besides this one, which charts too) and reports
  charts per second over the whole run, worker start-up included;
- times each stage of a block in this process (cold caches first, then the median over
  the remaining blocks): reading the CSV block, calendar facts, the engine's columns
  and the Arrow record batch; then the Parquet encoding of all those blocks as one row
  group, as the command writes them.
"""
import argparse
import csv
import io
import random
import statistics
import tempfile
import time
from datetime import datetime, timedelta
from pathlib import Path

import pyarrow as pa
import pyarrow.parquet as pq

from kaldra.ziwei.batch import BLOCK_SIZE
from kaldra.ziwei.batch.births import BirthOptions
from kaldra.ziwei.batch.block import engine_input
from kaldra.ziwei.batch.columns import chart_block
from kaldra.ziwei.batch.files import BLOCK_BYTES, BatchJob, ByteBlock, byte_blocks, default_workers, run_batch
from kaldra.ziwei.batch.lines import births_of
from kaldra.ziwei.engine import resolve_engine

ZONES = ("Asia/Shanghai", "Asia/Taipei", "Asia/Hong_Kong", "America/New_York", "Europe/London")


def write_births(path: Path, count: int) -> None:
    rng = random.Random(20261215)
    start = datetime(1900, 1, 1)
    span = int((datetime(2080, 1, 1) - start).total_seconds() // 60)
    with path.open("w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(["id", "when", "tz", "gender"])
        for index in range(count):
            when = start + timedelta(minutes=rng.randrange(span))
            writer.writerow([index, when.isoformat(), rng.choice(ZONES), rng.choice(("male", "female"))])


def stage_times(path: Path) -> dict[str, list[float]]:
    """Microseconds per birth of each stage, one entry per block."""
    engine = resolve_engine(None, None)
    options = BirthOptions()
    header = tuple(path.open().readline().strip().split(","))
    stages: dict[str, list[float]] = {name: [] for name in ("csv", "calendar", "engine", "arrow")}
    batches = []
    for block in _byte_blocks(path, header):
        start = time.perf_counter()
        births, numbers, _ = births_of(block)
        read = time.perf_counter()
        facts = engine_input(births, options, engine.names.branches).columns
        calendar = time.perf_counter()
        engine.context.natal_columns(facts)
        native = time.perf_counter()
        charts = chart_block(engine, births, [str(number) for number in numbers], options)  # again, for its batch
        rebuilt = time.perf_counter()
        record_batch = charts.arrow(failed_rows=False)
        arrow = time.perf_counter()
        batches.append(record_batch)
        count = births.rows
        for name, seconds in (("csv", read - start), ("calendar", calendar - read), ("engine", native - calendar),
                              ("arrow", arrow - rebuilt)):
            stages[name].append(seconds / count * 1e6)
    table = pa.Table.from_batches(batches)
    start = time.perf_counter()
    pq.write_table(table, io.BytesIO(), row_group_size=table.num_rows)
    stages["parquet"] = [(time.perf_counter() - start) / table.num_rows * 1e6] * 2
    return stages


def _byte_blocks(path: Path, header: tuple[str, ...]) -> list[ByteBlock]:
    with path.open("rb") as file:
        file.readline()
        return list(byte_blocks(file, path, header, BLOCK_BYTES["parquet"]))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--births", type=int, default=200_000)
    parser.add_argument("--workers", type=int, default=default_workers())
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        births = Path(folder) / "births.csv"
        write_births(births, arguments.births)
        start = time.perf_counter()
        summary = run_batch(births, Path(folder) / "charts.parquet", Path(folder) / "errors.csv",
                            BatchJob("parquet"), workers=arguments.workers)
        elapsed = time.perf_counter() - start
        print(f"{summary.charts} charts to Parquet with {arguments.workers} workers in {elapsed:.2f} s: "
              f"{summary.charts / elapsed:,.0f} charts/s ({summary.errors} errors)")
        sample = Path(folder) / "sample.csv"
        with births.open() as source, sample.open("w") as target:
            target.writelines(line for _, line in zip(range(8 * BLOCK_SIZE + 1), source))
        stages = stage_times(sample)
    print("one process, per birth (first block | median of the other blocks):")
    for name, samples in stages.items():
        print(f"  {name:9} {samples[0]:8.1f} us | {statistics.median(samples[1:]):6.1f} us")


if __name__ == "__main__":
    main()
