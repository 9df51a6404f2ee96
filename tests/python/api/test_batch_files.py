"""The batch command's files: what it refuses to write over, what a failed or killed run
leaves, and how it reads lines (their ends, their length, the header).

The command forks its workers, so it runs in a process of its own, bounded in time;
runs that are killed or interrupted start a session of their own, whose processes are
looked for afterwards."""
import csv
import io
import json
import os
import resource
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from kaldra.ziwei.batch.files import byte_blocks
from kaldra.ziwei.batch.lines import births_of
from kaldra.ziwei.batch.source import MAX_LINE_BYTES, PIECE_BYTES, read_header
from kaldra.ziwei.cli import main

HEADER = "when,tz,gender\n"
BIRTH = "1990-05-17T14:30,Asia/Shanghai,female\n"


def command(*arguments, block_bytes=None, **popen):
    """The command started in a process of its own; ``block_bytes`` makes its blocks small."""
    code = "import sys; from kaldra.ziwei.cli import main; "
    if block_bytes:
        code += ("from kaldra.ziwei.batch import files; "
                 f"files.BLOCK_BYTES = dict.fromkeys(files.FORMATS.values(), {block_bytes}); ")
    return subprocess.Popen([sys.executable, "-c", code + "sys.exit(main(sys.argv[1:]))", "batch",
                             *map(str, arguments)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **popen)


def run(*arguments, block_bytes=None, **popen):
    with command(*arguments, block_bytes=block_bytes, **popen) as process:
        _, err = process.communicate(timeout=120)
    return process.returncode, err


def _rows(path):
    with path.open(newline="", encoding="utf-8") as file:
        return list(csv.reader(file))[1:]


# --- files it must not write over ---------------------------------------------------------


@pytest.fixture
def births(tmp_path):
    path = tmp_path / "births.csv"
    path.write_text(HEADER + BIRTH)
    return path


@pytest.mark.parametrize(("output", "errors", "message"), [
    ("o.parquet", "births.csv", "the births file and the errors file are both births.csv"),
    ("o.parquet", "sub/../births.csv", "the errors file sub/../births.csv is the births file births.csv by another"),
    ("o.parquet", "link.csv", "the errors file link.csv is the births file births.csv by another name"),
    ("o.parquet", "hard.csv", "the errors file hard.csv is the births file births.csv by another name"),
    ("o.parquet", "o.parquet", "the output and the errors file are both o.parquet"),
    ("o.jsonl", "old.jsonl", "the errors file old.jsonl is the output o.jsonl by another name"),
    ("o.parquet", "o.parquet.partial", "the errors file and the output's temporary file are both"),
    ("in.parquet", "e.csv", "the output in.parquet is the births file births.csv by another name"),
    ("o.parquet", "o.csv", None),  # no clash: it runs
    ("folder.parquet", "e.csv", "the output folder.parquet is a folder"),
    ("o.parquet", "folder.parquet", "the errors file folder.parquet is a folder"),
])
def test_a_written_file_that_is_another_of_the_run_is_refused_before_anything_is_written(
        births, tmp_path, output, errors, message):
    (tmp_path / "sub").mkdir()
    (tmp_path / "link.csv").symlink_to("births.csv")
    (tmp_path / "in.parquet").symlink_to("births.csv")
    os.link(births, tmp_path / "hard.csv")
    (tmp_path / "folder.parquet").mkdir()
    (tmp_path / "old.jsonl").write_text("{}\n")
    (tmp_path / "o.jsonl").symlink_to("old.jsonl")
    before = {path.name for path in tmp_path.iterdir()}
    status, err = run(births.name, "-o", output, "--errors", errors, "--workers", "1", cwd=tmp_path)
    assert births.read_text() == HEADER + BIRTH and (tmp_path / "old.jsonl").read_text() == "{}\n"
    if message is None:
        assert status == 0
        return
    assert (status, len(err.splitlines())) == (2, 1) and message in err
    assert {path.name for path in tmp_path.iterdir()} == before


# --- what a failed, killed or interrupted run leaves ---------------------------------------


@pytest.fixture
def slow_births(tmp_path):
    """Births read one at a time (true solar time): a run of many seconds."""
    path = tmp_path / "slow.csv"
    path.write_text("when,tz,gender,longitude\n" + "1990-05-17T14:30,Asia/Shanghai,female,120\n" * 200_000)
    return path


@pytest.fixture
def old_output(tmp_path):
    """The complete output and errors of an earlier run."""
    output, errors = tmp_path / "charts.jsonl", tmp_path / "charts.jsonl.errors.csv"
    output.write_text('{"id": "old"}\n')
    errors.write_text("line,error\n9,old\n")
    return output, errors


def _started(process, output):
    """Waits until the run's workers have charted some births into its partial output."""
    partial = output.with_name(output.name + ".partial")
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if _processes_of(process.pid) - {process.pid} and partial.exists() and partial.stat().st_size:
            return
        assert process.poll() is None, process.stderr.read()
        time.sleep(0.05)
    raise AssertionError("the run did not start")


def _processes_of(group):
    """The living processes of a process group."""
    found = set()
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:  # ended meanwhile
            continue
        if fields[0] != "Z" and int(fields[2]) == group:
            found.add(int(stat.parent.name))
    return found


def _gone(group, seconds=20):
    deadline = time.monotonic() + seconds
    while _processes_of(group) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not _processes_of(group)


def test_a_killed_run_leaves_the_old_files_and_no_process(slow_births, old_output, tmp_path):
    # SIGKILL gives no chance to clean up: the partial files stay, but beside the old
    # output there is no new errors file, and every worker ends with the writing process.
    process = command(slow_births, "-o", old_output[0], "--workers", "2", block_bytes=4096, start_new_session=True)
    try:
        _started(process, old_output[0])
        process.kill()
        process.wait(timeout=10)
        assert _gone(process.pid)
    finally:
        process.kill()
        process.communicate()
    assert [path.read_text() for path in old_output] == ['{"id": "old"}\n', "line,error\n9,old\n"]


@pytest.mark.parametrize(("stop", "status", "said"), [
    (lambda pid: os.killpg(pid, signal.SIGINT), 130, "interrupted"),  # Ctrl+C reaches the workers too
    (lambda pid: os.kill(pid, signal.SIGTERM), 143, "terminated"),
], ids=["ctrl-c", "sigterm"])
def test_a_stopped_run_ends_with_one_line_and_removes_its_partial_files(slow_births, old_output, tmp_path, stop,
                                                                         status, said):
    process = command(slow_births, "-o", old_output[0], "--workers", "2", block_bytes=4096, start_new_session=True)
    try:
        _started(process, old_output[0])
        stop(process.pid)
        _, err = process.communicate(timeout=60)
    finally:
        process.kill()
    assert (process.returncode, err) == (status, f"kaldra-ziwei: {said}: nothing written\n")
    assert _gone(process.pid) and not list(tmp_path.glob("*.partial"))
    assert [path.read_text() for path in old_output] == ['{"id": "old"}\n', "line,error\n9,old\n"]


def _small_files():
    """Files of 64 KiB at most, as on a full disk; writing past that fails instead of killing."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


@pytest.mark.parametrize("output", ["charts.jsonl", "charts.parquet"])
def test_a_run_that_cannot_write_removes_its_partial_files(tmp_path, output):
    births = tmp_path / "births.csv"
    births.write_text(HEADER + "".join(f"{1900 + index % 200}-0{1 + index % 9}-1{index % 10}T{index % 24:02}:30,"
                                       f"Asia/Shanghai,{('male', 'female')[index % 2]}\n" for index in range(5000)))
    status, err = run(births, "-o", tmp_path / output, "--workers", "2", preexec_fn=_small_files)
    assert (status, err) == (2, "kaldra-ziwei: error: File too large\n")
    assert [path.name for path in tmp_path.iterdir()] == ["births.csv"]


# --- reading the births file ------------------------------------------------------------


@pytest.mark.parametrize(("data", "message"), [
    (b"", "the births file is empty: expected a header line of columns"),
    (b"\xef\xbb\xbf", "the births file is empty"),
    (b"\r\n" + BIRTH.encode(), "the first line of the births file is empty"),
    (b"when,tz,when,gender\n" + BIRTH.encode(), "column 'when' is named twice"),
    (b'"when,tz,gender\n', "cannot read the header line of the births file: unexpected end of data"),
    (b"when,tz,g\xffender\n", "the header line of the births file is not UTF-8 text"),
    (b"when,tz,gender" + b",tz" * MAX_LINE_BYTES + b"\n", "the header line of the births file is longer than 65,536"),
    (b"when,tz,gender" + b"\0" * MAX_LINE_BYTES, "the header line of the births file is longer than 65,536"),
])
def test_a_births_file_without_a_usable_header_is_one_clear_error(tmp_path, capsys, data, message):
    births = tmp_path / "births.csv"
    births.write_bytes(data)
    assert main(["batch", str(births), "-o", str(tmp_path / "charts.parquet")]) == 2
    err = capsys.readouterr().err
    assert message in err and len(err.splitlines()) == 1
    assert [path.name for path in tmp_path.iterdir()] == ["births.csv"]


def _read_as_csv(data, header_has_id):
    """Each line's id as the csv module reads the file, or None for a line that is no
    row of the header's width (a line alone, as no quoted field here spans lines)."""
    reader = csv.reader(io.StringIO(data.decode("utf-8"), newline=""))
    width = len(next(reader))
    return {reader.line_num: (row[0] if header_has_id else str(reader.line_num)) if len(row) == width else None
            for row in reader}


# Line ends of every kind: a lone \r (an old Mac's line end, or a stray one inside a line)
# ends a line to a CSV reader, as \n and \r\n do.
LINE_ENDS = [
    ("cr only", b"when,tz,gender\r" + BIRTH.replace("\n", "\r").encode() * 3),
    ("stray cr", b"when,tz,gender\r\n1990-05-17T14:30,Asia/Shanghai,female\r\n1984-03-15T10:30,Asia/Sh\ranghai,male\n"
                 b"1990-05-17T14:30,Asia/Shanghai,male\r\n\r1990-05-17T14:30,Asia/Shanghai,female"),
    ("ids", b"id,when,tz,gender\na,1990-05-17T14:30,Asia/Shanghai,female\rb,1984-03-15T10:30,Asia/Sh\ranghai,male\n"
            b"c,1990-05-17T14:30,\"Asia/Shanghai\",male\r\n\n\rd,1990-05-17T14:30,Asia/Shanghai,female\r\n"),
]


@pytest.mark.parametrize(("name", "data"), LINE_ENDS, ids=[name for name, _ in LINE_ENDS])
def test_ids_and_line_numbers_are_those_a_csv_reader_counts(tmp_path, name, data):
    births = tmp_path / "births.csv"
    births.write_bytes(data)
    expected = _read_as_csv(data, name == "ids")
    if name == "stray cr":
        assert expected == {2: "2", 3: None, 4: None, 5: "5", 6: None, 7: "7"}
    for block_bytes, workers in [(None, 1), (16, 2), (60, 1)]:
        output = tmp_path / f"charts-{block_bytes}-{workers}.jsonl"
        status, _ = run(births, "-o", output, "--workers", workers, block_bytes=block_bytes)
        ids = [json.loads(line)["id"] for line in output.read_text().splitlines()]
        errors = [int(line) for line, _ in _rows(output.with_name(output.name + ".errors.csv"))]
        assert ids == [birth for birth in expected.values() if birth is not None]
        assert errors == [line for line, birth in expected.items() if birth is None]
        assert status == (1 if errors else 0)


def test_a_line_too_long_is_a_row_error_that_quotes_only_its_start(tmp_path):
    # One line longer than a block goes on past it; another, shorter than a block, lies
    # inside one. Neither is copied into the errors file; the lines around them are charted.
    births = tmp_path / "births.csv"
    long_lines = [len(BIRTH) + 3_000_000, len(BIRTH) + 100_000]
    births.write_text(HEADER + BIRTH + "x" * 3_000_000 + BIRTH + BIRTH + "y" * 100_000 + BIRTH + BIRTH)
    for block_bytes in (None, 1 << 18):
        output = tmp_path / "charts.jsonl"
        assert run(births, "-o", output, "--workers", "2", block_bytes=block_bytes)[0] == 1
        assert [json.loads(line)["id"] for line in output.read_text().splitlines()] == ["2", "4", "6"]
        errors = _rows(tmp_path / "charts.jsonl.errors.csv")
        assert [line for line, _ in errors] == ["3", "5"]
        for (_, error), (length, start) in zip(errors, zip(long_lines, "xy"), strict=True):
            assert error == (f"the line is {length - 1:,} bytes long, more than the 65,536 a birth may take; "
                             f"it begins {start * 40!r}")


class _Reads(io.BytesIO):
    """A file that notes the size of each read."""

    def __init__(self, data):
        super().__init__(data)
        self.sizes = []

    def read(self, size=-1):
        self.sizes.append(size)
        return super().read(size)


@pytest.mark.parametrize("size", [64, 4096, 1 << 20])
def test_the_file_is_read_in_bounded_pieces_and_blocks_are_bounded(size, tmp_path):
    data = (HEADER + BIRTH + "x" * (5 << 20) + "\r" + BIRTH + "y" * MAX_LINE_BYTES + "\r\n" + BIRTH).encode()
    births = tmp_path / "births.csv"
    births.write_bytes(data)
    file = _Reads(data)
    header = read_header(file)
    blocks = list(byte_blocks(file, births, header, size))
    assert 0 < max(file.sizes) <= max(size, PIECE_BYTES, MAX_LINE_BYTES + 4)
    assert max(block.length for block in blocks) <= size + MAX_LINE_BYTES + 2
    read = [births_of(block) for block in blocks]
    assert [line for _, numbers, _ in read for line in numbers] == [2, 4, 6]
    failures = [failure for _, _, failures in read for failure in failures]
    assert [(line, error[:12]) for line, error in failures] == [(3, "the line is "), (5, "expected 3 f")]


def test_a_short_line_that_is_not_utf8_is_its_error_and_nothing_more_is_printed(tmp_path):
    births = tmp_path / "births.csv"
    births.write_bytes((HEADER + BIRTH).encode() + b"\xfc,x\n" + BIRTH.encode())
    output = tmp_path / "charts.jsonl"
    assert run(births, "-o", output, "--workers", "1") == (
        1, f"2 charts written to {output}; 1 births without a chart in {output}.errors.csv\n")
    assert _rows(tmp_path / "charts.jsonl.errors.csv") == [["3", "not UTF-8 text"]]
