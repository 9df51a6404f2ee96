"""Fuzz run of the batch command's reading of births files: files made of valid and bad
births (bad zones and dates, zone folders, options), written with every kind of line
end and quoting, then mutated byte by byte (random bytes, CR, LF, quotes, NUL, long
fields, repeated lines, duplicated or unknown columns), each charted twice by
`run_batch` with other block sizes, worker counts and output forms.

    python tests/fuzz/fuzz_births.py [--seed N] [--seconds S]

Cases come from a fixed seed; each runs in a forked child bounded in time. The run
fails (exit status 1) on the first case whose child dies by a signal or hangs, whose
run raises anything but a one-line ChartError naming no file of the machine or prints
anything (a worker's traceback), or whose output disagrees with the csv module: every line of the file as it splits lines (at
``\\n``, ``\\r\\n``, a lone ``\\r``) after the header is charted or in the errors file,
never both; a line the csv module does not read alone as one row of the header's width
(or longer than the bound) is an error; charts come in line order with the ids of their
lines; both runs write the same. The case's file goes to build/fuzz-failures/.
"""

from __future__ import annotations

import argparse
import csv
import io
import json
import os
import random
import re
import signal
import sys
import tempfile
import time
import traceback
from pathlib import Path

from kaldra.ziwei.batch import files
from kaldra.ziwei.batch.births import check_columns
from kaldra.ziwei.batch.source import MAX_LINE_BYTES
from kaldra.ziwei.errors import ChartError

REPO = Path(__file__).resolve().parents[2]
FAILURES = REPO / "build" / "fuzz-failures"
CASE_SECONDS = 30  # a case that runs longer hangs
LINE_END = re.compile(rb"\r\n|\r|\n")  # how the csv module's file (newline="") splits lines
# Places of this machine that no error may name.
MACHINE_PATHS = (sys.prefix, "/usr/share/zoneinfo", "site-packages")

HEADERS = [
    ["when", "tz", "gender"],
    ["id", "when", "tz", "gender"],
    ["id", "when", "time", "hour", "tz", "gender", "longitude", "chart_mode", "standard_time"],
    ["id", "lunar_year", "lunar_month", "lunar_day", "lunar_leap", "hour", "tz", "gender", "rat_hour"],
]
VALUES = {
    "id": ["a", "", "7", "中文", " x ", "a,b"],
    "when": ["1990-05-17T14:30", "1984-03-15T10:30+08:00", "2023-04-20T23:40", "1990-05-17", "1990-02-30T10:00",
             "0001-01-01T00:00", "9999-12-31T23:59", "1990-04-15T02:30", "2021-03-14T02:30", "x", "", "1750-03-01T12:00",
             "1990-05-17 14:30:00Z", "1990-05-17T24:00", "+1990-05-17T14:30", "1990-05-17T14:30+99:00"],
    "time": ["", "", "14:30", "25:00", "14:30+08:00"],
    "hour": ["", "", "未", "wei", "13", "早子", "x"],
    "tz": ["Asia/Shanghai", "America/New_York", "Europe/London", "Asia", "America/Indiana", "Mars/Olympus", "",
           "../etc/passwd", "/etc/localtime", "UTC", "Etc/GMT+5", "asia/shanghai", "Asia/Shanghai/", "Asia//Taipei"],
    "gender": ["male", "female", "女", "m", "x", ""],
    "longitude": ["", "", "120", "-74.5", "200", "east", "nan"],
    "chart_mode": ["", "earth", "sky"],
    "standard_time": ["", "yes", "maybe"],
    "lunar_year": ["1990", "2023", "-5", "x", ""],
    "lunar_month": ["4", "2", "13", "3.5"],
    "lunar_day": ["23", "30", "1", "0"],
    "lunar_leap": ["", "true", "1", "perhaps"],
    "rat_hour": ["", "day_turns_at_midnight", "at_noon"],
}
TOKENS = [b"\r", b"\n", b"\r\n", b'"', b'""', b",", b"\x00", b"\xff", b"\xef\xbb\xbf", b"\xe4\xb8", b"\x85",
          "\u2028".encode(), b"\t", b" ", b"when", b",when", b"id,", b"Asia", b"America/Indiana", b"9999",
          b"\\", b"'"]
# Lengths of the long fields put into lines: around the bound of a line, and past a block.
LONG_FIELDS = [MAX_LINE_BYTES - 40, MAX_LINE_BYTES, MAX_LINE_BYTES + 1, 3 * MAX_LINE_BYTES, 5000]
BLOCK_BYTES = [1, 16, 64, 300, 4096, 1 << 20]
MOST_BLOCKS = {"jsonl": 200, "parquet": 4}


# --- the files ---------------------------------------------------------------------------


def births_file(rng: random.Random) -> bytes:
    """A births file of valid and bad births, its lines ended and quoted one way, mutated."""
    header = list(rng.choice(HEADERS))
    text = io.StringIO(newline="")
    writer = csv.writer(text, lineterminator=rng.choice(["\n", "\r\n", "\r"]),
                        quoting=rng.choice([csv.QUOTE_MINIMAL, csv.QUOTE_MINIMAL, csv.QUOTE_ALL]))
    writer.writerow(header)
    for _ in range(rng.randint(0, 40)):
        writer.writerow([rng.choice(VALUES[column]) for column in header])
    data = text.getvalue().encode()
    if rng.random() < 0.1:
        data = b"\xef\xbb\xbf" + data
    return mutate(rng, data) if rng.random() < 0.8 else data


def mutate(rng: random.Random, data: bytes) -> bytes:
    buffer = bytearray(data)
    for _ in range(rng.randint(1, 5)):
        at = rng.randint(0, len(buffer))
        kind = rng.randrange(7)
        if kind == 0 and buffer:
            buffer[min(at, len(buffer) - 1)] = rng.randrange(256)
        elif kind <= 2:
            buffer[at:at] = rng.choice(TOKENS)
        elif kind == 3:
            del buffer[at:at + rng.randint(1, 40)]
        elif kind == 4:
            line_start = buffer.rfind(b"\n", 0, at) + 1
            line_end = buffer.find(b"\n", at)
            line = bytes(buffer[line_start:line_end if line_end >= 0 else len(buffer)])
            buffer[line_start:line_start] = (line + b"\n") * rng.randint(1, 3)
        elif kind == 5:
            buffer[at:at] = bytes([rng.choice(b'xy,"\r\n')]) * rng.choice(LONG_FIELDS)
        else:  # a column more in the header: a duplicate or an unknown one
            ends = [index for index in (buffer.find(b"\n"), buffer.find(b"\r")) if index >= 0]
            at = min(ends, default=len(buffer))
            buffer[at:at] = b"," + rng.choice([b"when", b"tz", b"gender", b"id", b"zone"])
    return bytes(buffer)


# --- what the csv module reads -------------------------------------------------------------


def file_lines(data: bytes) -> list[bytes]:
    lines = LINE_END.split(data)
    if lines[-1] == b"":  # the file's last line end
        lines.pop()
    return lines


def readable_header(lines: list[bytes]) -> list[str] | None:
    """The header's columns when the file's first line is a usable header, else None."""
    if not lines or len(lines[0]) > MAX_LINE_BYTES:
        return None
    try:
        (header,) = csv.reader([lines[0].decode("utf-8-sig")], strict=True)
        check_columns(header)
    except (UnicodeDecodeError, csv.Error, ValueError):
        return None
    return header


def line_ids(lines: list[bytes], header: list[str]) -> dict[int, str | None | bool]:
    """Each line's id by number (None: an empty id), or False for a line that is no row."""
    ids: dict[int, str | None | bool] = {}
    for number, line in enumerate(lines[1:], start=2):
        try:
            if len(line) > MAX_LINE_BYTES:
                raise ValueError
            (row,) = csv.reader([line.decode("utf-8")], strict=True)
        except (UnicodeDecodeError, csv.Error, ValueError):
            ids[number] = False
            continue
        if len(row) != len(header):
            ids[number] = False
        elif "id" in header:
            ids[number] = row[header.index("id")] or None
        else:
            ids[number] = str(number)
    return ids


# --- one case ----------------------------------------------------------------------------


def chart(folder: Path, form: str, block_bytes: int, workers: int) -> tuple[list[str | None], list[list[str]]] | str:
    """The ids of the charts and the rows of the errors file of one run, or its ChartError."""
    files.BLOCK_BYTES = dict.fromkeys(files.FORMATS.values(), block_bytes)
    output = folder / f"charts-{block_bytes}-{workers}.{form}"
    errors = folder / f"errors-{block_bytes}-{workers}.csv"
    try:
        files.run_batch(folder / "births.csv", output, errors, files.BatchJob(form), workers=workers)
    except ChartError as error:
        return str(error)
    with errors.open(newline="", encoding="utf-8") as file:
        failures = list(csv.reader(file))
    if form == "jsonl":
        ids = [json.loads(line)["id"] for line in output.read_text(encoding="utf-8").splitlines()]
    else:
        import pyarrow.parquet as pq

        ids = pq.read_table(output, columns=["id"]).column("id").to_pylist()
    return ids, failures


def check(folder: Path, data: bytes, runs: list[tuple[str, int, int]]) -> str | None:
    """What is wrong with the runs of a case, or None."""
    results = [chart(folder, *run) for run in runs]
    lines = file_lines(data)
    header = readable_header(lines)
    for result in results:
        if isinstance(result, str):
            if header is not None:
                return f"a usable header refused: {result}"
            return _bad_message(result, folder)
    if header is None:
        return "an unusable header read"
    if results[0] != results[1]:
        return f"the runs differ: {runs}"
    ids, failures = results[0]
    assert not isinstance(ids, str)
    if failures[0] != ["line", "error"]:
        return f"errors file header {failures[0]}"
    numbers = [int(line) for line, _ in failures[1:]]
    failed = set(numbers)
    expected = line_ids(lines, header)
    if numbers != sorted(failed) or not failed <= set(expected):
        return f"error lines {numbers[:20]} of lines 2..{len(lines)}"
    if missed := [line for line, birth in expected.items() if birth is False and line not in failed]:
        return f"lines {missed[:20]} are no births, yet not in the errors file"
    if ids != [birth for line, birth in expected.items() if line not in failed]:
        return f"ids {ids[:20]} are not those of the lines not in the errors file"
    for line, message in failures[1:]:
        problem = _bad_message(message, folder, bound=4 * MAX_LINE_BYTES + 200)
        if problem is None and len(lines[int(line) - 1]) > MAX_LINE_BYTES and len(message) > 200:
            problem = f"a long line copied into its error ({len(message)} characters)"
        if problem is not None:
            return f"line {line}: {problem}"
    return None


def _bad_message(message: str, folder: Path, bound: int = 300) -> str | None:
    if "\n" in message or "\r" in message or len(message) > bound:
        return f"not one short line: {message[:200]!r}"
    if message.startswith("a worker process stopped"):
        return message
    if any(path in message for path in (*MACHINE_PATHS, str(folder))):
        return f"names a path of the machine: {message[:200]!r}"
    return None


# --- the run -----------------------------------------------------------------------------


def run_case(folder: Path, data: bytes, runs: list[tuple[str, int, int]]) -> str | None:
    """Runs a case in a forked child; returns what went wrong, or None."""
    for old in folder.iterdir():
        old.unlink()
    (folder / "births.csv").write_bytes(data)
    sys.stdout.flush()
    sys.stderr.flush()
    child = os.fork()
    if child == 0:
        status = 0
        try:
            signal.alarm(CASE_SECONDS)
            printed = folder / "stderr.txt"
            os.dup2(os.open(printed, os.O_WRONLY | os.O_CREAT), 2)  # the workers' too
            problem = check(folder, data, runs)
            if problem is None and printed.stat().st_size:
                problem = f"printed: {printed.read_text(errors='replace')[-2000:]}"
            if problem is not None:
                (folder / "problem.txt").write_text(problem, encoding="utf-8")
                status = 1
        except BaseException:
            (folder / "problem.txt").write_text(traceback.format_exc(), encoding="utf-8")
            status = 1
        finally:
            os._exit(status)
    _, status = os.waitpid(child, 0)
    if os.WIFSIGNALED(status):
        number = os.WTERMSIG(status)
        return "hang" if number == signal.SIGALRM else f"killed by {signal.Signals(number).name}"
    if os.WEXITSTATUS(status) != 0:
        problem = folder / "problem.txt"
        return problem.read_text(encoding="utf-8") if problem.exists() else f"exit status {os.WEXITSTATUS(status)}"
    return None


def fuzz(seed: int, seconds: float) -> bool:
    rng = random.Random(f"{seed}:births")
    deadline = time.monotonic() + seconds
    count = 0
    with tempfile.TemporaryDirectory(prefix="fuzz-births-") as folder:
        while time.monotonic() < deadline:
            data = births_file(rng)
            # Blocks of a few lines, or of the whole file; a few hundred blocks at most, a
            # few of Parquet (each row group's footer takes some 50 ms to encode).
            forms = ["jsonl", rng.choice(["jsonl", "parquet"])]
            runs = [(form, max(rng.choice(BLOCK_BYTES), len(data) // MOST_BLOCKS[form]), rng.choice([1, 2]))
                    for form in forms]
            problem = run_case(Path(folder), data, runs)
            count += 1
            if problem is not None:
                saved = FAILURES / f"births-{seed}-{count}"
                saved.mkdir(parents=True, exist_ok=True)
                (saved / "births.csv").write_bytes(data)
                (saved / "case.txt").write_text(f"runs (form, block bytes, workers): {runs}\n{problem}\n")
                print(f"fuzz births: case {count} of seed {seed}: {problem.splitlines()[-1][:300]}; kept in {saved}",
                      file=sys.stderr)
                return False
    print(f"fuzz births: {count} cases in {seconds:g} s, seed {seed}: no fault")
    return True


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--seconds", type=float, default=30.0, help="time budget")
    arguments = parser.parse_args()
    # What run_batch loads before it forks its workers (numpy and pyarrow told to start no
    # thread of their own), loaded once here for every case.
    for name, value in files.SINGLE_THREADED.items():
        os.environ.setdefault(name, value)
    from kaldra.ziwei import batch

    # The caches a run fills (the engine, the zones' offsets, the calendar's years) filled
    # here, for every case's workers to inherit instead of filling them again.
    warm = [{"when": when, "tz": tz, "gender": "male"} for when in VALUES["when"] for tz in VALUES["tz"]]
    for _ in batch.rows(warm):
        pass
    return 0 if fuzz(arguments.seed, arguments.seconds) else 1


if __name__ == "__main__":
    sys.exit(main())
