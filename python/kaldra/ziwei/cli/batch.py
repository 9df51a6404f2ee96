"""``kaldra-ziwei batch``: chart every birth of a CSV file into Parquet or JSON lines."""

from __future__ import annotations

import argparse
import signal
import sys
from pathlib import Path

from kaldra.ziwei.chart.options import CHART_OPTIONS
from kaldra.ziwei.cli.common import PROGRAM, SubParsers, UsageError, parse_selection, selection_help

__all__ = ["register", "run"]

# Exit status of a run that charted the file but left some births in the errors file.
SOME_BIRTHS_FAILED = 1
# Exit status of a run ended by Ctrl+C or by SIGTERM: that of a shell's command killed by it.
INTERRUPTED = 128 + signal.SIGINT
TERMINATED = 128 + signal.SIGTERM


def register(commands: SubParsers) -> None:
    batch = commands.add_parser(
        "batch", help="chart every birth of a CSV file",
        description="Chart every birth of a CSV file into Parquet (one row per chart, a column per star's "
                    "palace, brightness and transformations) or JSON lines, on every core. Columns: when (or "
                    "lunar_year, lunar_month, lunar_day, lunar_leap), time or hour with a date alone, tz, gender, "
                    "longitude, id (without id, a row's id is its line number) and the chart options by name "
                    f"({', '.join(option.name for option in CHART_OPTIONS)}, standard_time), which override the "
                    "options below for their row; see docs/batch.md. "
                    "Births without a chart go to the errors file; exit status 1 when there are any.")
    batch.add_argument("births", type=Path, help="CSV file with a header line")
    batch.add_argument("-o", "--output", type=Path, required=True, help="FILE.parquet or FILE.jsonl")
    batch.add_argument("--errors", type=Path, metavar="FILE",
                       help="CSV of the births without a chart, by line (default: OUTPUT.errors.csv)")
    batch.add_argument("--workers", type=int, metavar="N", help="worker processes (default: one per core)")
    batch.add_argument("--no-progress", action="store_true", help="no progress bar, even on a terminal")
    batch.add_argument("--standard-time", action="store_true",
                       help="read births on their zone's standard time, without daylight saving")
    for option in CHART_OPTIONS:
        batch.add_argument(option.flag, dest=option.name, choices=[str(choice) for choice in option.choices],
                           default=str(option.default), help=f"{option.summary} (default: {option.default})")
    batch.add_argument("--profile", metavar="PATH", help="profile.toml of a rule profile (default: the bundled one)")
    batch.add_argument("--select", metavar="KEY=OPTION", action="append", default=[], help=selection_help())
    batch.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    from kaldra.ziwei.batch.files import BatchJob, default_workers, output_form, run_batch

    form = output_form(arguments.output)
    if form == "parquet":
        _require("pyarrow", "writing Parquet")
    progress = not arguments.no_progress and sys.stderr.isatty()
    if progress:
        _require("tqdm", "the progress bar (or give --no-progress)")
    workers = arguments.workers if arguments.workers is not None else default_workers()
    if workers < 1:
        raise UsageError(f"--workers must be at least 1, got {workers}")
    errors = arguments.errors or arguments.output.with_name(arguments.output.name + ".errors.csv")
    options = {option.name: getattr(arguments, option.name) for option in CHART_OPTIONS}
    job = BatchJob(form, arguments.profile, parse_selection(arguments.select),
                   dict(options, standard_time=arguments.standard_time))
    previous = signal.signal(signal.SIGTERM, _terminate)
    try:
        summary = run_batch(arguments.births, arguments.output, errors, job, workers=workers, progress=progress)
    except KeyboardInterrupt:  # the run has removed its partial files
        print(f"{PROGRAM}: interrupted: nothing written", file=sys.stderr)
        return INTERRUPTED
    except _Terminated:
        print(f"{PROGRAM}: terminated: nothing written", file=sys.stderr)
        return TERMINATED
    finally:
        signal.signal(signal.SIGTERM, previous)
    if summary.charts + summary.errors == 0:
        print(f"{arguments.births} holds no births, only its header line: {arguments.output} written "
              "without rows", file=sys.stderr)
        return 0
    print(f"{summary.charts} charts written to {arguments.output}; "
          f"{summary.errors} births without a chart in {errors}", file=sys.stderr)
    return SOME_BIRTHS_FAILED if summary.errors else 0


class _Terminated(BaseException):
    """SIGTERM, raised where the run stands so that it ends as on Ctrl+C."""


def _terminate(number: int, frame: object) -> None:
    raise _Terminated


def _require(module: str, purpose: str) -> None:
    import importlib.util

    if importlib.util.find_spec(module) is None:
        raise UsageError(f"{purpose} needs {module}: pip install 'kaldra-ziwei[batch]'")
