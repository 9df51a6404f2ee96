"""Natal charts per second from a CSV file of births to Parquet, and where the time goes.

    .venv/bin/python bench/bench_batch.py [--births N] [--runs N] [--workers N ...]
    .venv/bin/python bench/bench_batch.py --long-line MB

Writes N random births (1900-2080, five zones) to a temporary CSV file, then:
- runs ``kaldra-ziwei batch`` on it as a user does, in turn with each worker count
  (default: one per core, then one), several times, and reports the median charts per
  second of each (the whole command: start-up, workers and writing), its CPU seconds
  (the command's and its workers') and, against the first, the median of the run-by-run
  ratios of wall time;
- times each stage of a block in this process (cold caches first, then the median over
  the remaining blocks): reading the CSV block, calendar facts, the engine's columns,
  the Arrow record batch and the Parquet row group with its footer, as a worker does,
  and the block as JSON lines instead, with their bytes per chart.

With ``--long-line MB`` it instead measures the largest process of one run over a file
of 1,000 births with one line of MB megabytes in their midst (an error, read in bounded
pieces), against the same file without it.
"""
import argparse
import csv
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta
from pathlib import Path

import pyarrow as pa

from kaldra.ziwei.batch.arrow import record_batch
from kaldra.ziwei.batch.births import BirthOptions
from kaldra.ziwei.batch.block import engine_input
from kaldra.ziwei.batch.columns import chart_block
from kaldra.ziwei.batch.files import BLOCK_BYTES, ByteBlock, byte_blocks, default_workers
from kaldra.ziwei.batch.json_lines import json_lines
from kaldra.ziwei.batch.lines import births_of
from kaldra.ziwei.batch.parquet import encode_part
from kaldra.ziwei.chart.engine import resolve_engine

ZONES = ("Asia/Shanghai", "Asia/Taipei", "Asia/Hong_Kong", "America/New_York", "Europe/London")
STAGES = ("csv", "calendar", "engine", "arrow", "parquet", "json")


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


def run_command(births: Path, workers: int) -> tuple[float, float]:
    """Wall and CPU seconds of one run of the command (its workers' CPU included)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([sys.executable, "-m", "kaldra.ziwei", "batch", str(births), "-o",
                    str(births.with_name("charts.parquet")), "--workers", str(workers), "--no-progress"],
                   check=False, capture_output=True, env=os.environ)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def stage_times(path: Path) -> tuple[dict[str, list[float]], float]:
    """Microseconds per birth of each stage, one entry per block; bytes per chart as JSON lines."""
    engine = resolve_engine(None, None)
    options = BirthOptions()
    header = tuple(path.open().readline().strip().split(","))
    stages: dict[str, list[float]] = {name: [] for name in STAGES}
    json_bytes = charts_written = 0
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
        table = pa.Table.from_batches([record_batch(charts, failed_rows=False)])
        arrow = time.perf_counter()
        encode_part(table)
        parquet = time.perf_counter()
        lines = json_lines(charts).encode()
        json = time.perf_counter()
        json_bytes, charts_written = json_bytes + len(lines), charts_written + table.num_rows
        for name, seconds in zip(STAGES, (read - start, calendar - read, native - calendar, arrow - rebuilt,
                                          parquet - arrow, json - parquet), strict=True):
            stages[name].append(seconds / births.rows * 1e6)
    return stages, json_bytes / charts_written


def _byte_blocks(path: Path, header: tuple[str, ...]) -> list[ByteBlock]:
    with path.open("rb") as file:
        file.readline()
        return list(byte_blocks(file, path, header, BLOCK_BYTES["parquet"]))


def peak_memory(births: Path) -> float:
    """Megabytes of the largest process (the command or a worker) of one run."""
    script = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], capture_output=True); "
              "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    command = [sys.executable, "-m", "kaldra.ziwei", "batch", str(births), "-o",
               str(births.with_name("charts.parquet")), "--no-progress"]
    done = subprocess.run([sys.executable, "-c", script, *command], capture_output=True, text=True, check=True)
    return int(done.stdout) / 1024


def long_line(megabytes: int) -> None:
    with tempfile.TemporaryDirectory() as folder:
        births = Path(folder) / "births.csv"
        write_births(births, 1000)
        plain = peak_memory(births)
        lines = births.read_bytes().splitlines(keepends=True)
        with births.open("wb") as file:
            file.writelines(lines[:500])
            for _ in range(megabytes):
                file.write(b"x" * (1 << 20))
            file.writelines([b"\n", *lines[500:]])
        print(f"largest process of one run over 1,000 births: {plain:,.0f} MB; "
              f"with a line of {megabytes:,} MB among them: {peak_memory(births):,.0f} MB")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--births", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=5, help="runs of the command per worker count")
    parser.add_argument("--workers", type=int, nargs="+", default=[default_workers(), 1])
    parser.add_argument("--long-line", type=int, metavar="MB", help="measure memory with a line of MB megabytes")
    arguments = parser.parse_args()
    if arguments.long_line:
        long_line(arguments.long_line)
        return
    with tempfile.TemporaryDirectory() as folder:
        births = Path(folder) / "births.csv"
        write_births(births, arguments.births)
        runs: dict[int, list[tuple[float, float]]] = {workers: [] for workers in arguments.workers}
        for _ in range(arguments.runs):  # in turn, so that a change in the machine's load touches each alike
            for workers in arguments.workers:
                runs[workers].append(run_command(births, workers))
        first = runs[arguments.workers[0]]
        print(f"kaldra-ziwei batch, {arguments.births:,} births to Parquet, median of {arguments.runs} runs:")
        for workers, figures in runs.items():
            wall = statistics.median(seconds for seconds, _ in figures)
            cpu = statistics.median(seconds for _, seconds in figures)
            ratio = statistics.median(seconds / mine for (seconds, _), (mine, _) in zip(figures, first, strict=True))
            print(f"  --workers {workers}: {arguments.births / wall:9,.0f} charts/s, {wall:5.2f} s wall, "
                  f"{cpu:5.2f} s CPU, wall {ratio:4.2f}x --workers {arguments.workers[0]}")
        sample = Path(folder) / "sample.csv"
        with births.open() as source, sample.open("w") as target:
            target.writelines(line for _, line in zip(range(100_001), source))
        stages, json_bytes = stage_times(sample)
    print("one process, per birth (first block | median of the other blocks):")
    for name, samples in stages.items():
        print(f"  {name:9} {samples[0]:8.1f} us | {statistics.median(samples[1:] or samples):6.1f} us")
    print(f"JSON lines: {json_bytes:,.0f} bytes a chart")


if __name__ == "__main__":
    main()
