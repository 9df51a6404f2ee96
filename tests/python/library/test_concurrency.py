"""Writers at once on one SQLite library: the server with 20 concurrent API writers and a
command-line import in another process. Every entry arrives, the file stays whole, and
the writes that fail leave nothing behind. And commands that open a new library at once,
in SQLite or PostgreSQL, make its tables once."""

from __future__ import annotations

import json
import os
import sqlite3
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from urllib.error import HTTPError
from urllib.request import Request, urlopen

import pytest
from sqlalchemy import create_engine, text

from kaldra.ziwei.library.database import database_url

WRITERS = 20
PER_WRITER = 10
IMPORTED = 300


def _birth(number: int) -> dict[str, str]:
    year, month, day, hour = 1940 + number % 70, 1 + number % 12, 1 + number % 28, number % 24
    return {"birth": f"{year}-{month:02d}-{day:02d}T{hour:02d}:30", "tz": "Asia/Shanghai",
            "gender": "female" if number % 2 else "male"}


def _post(base: str, body: dict[str, object]) -> tuple[int, dict[str, object]]:
    request = Request(f"{base}api/library/entries", data=json.dumps(body).encode(), method="POST",
                      headers={"Content-Type": "application/json"})
    try:
        with urlopen(request, timeout=60) as answer:
            return answer.status, json.load(answer)
    except HTTPError as error:
        return error.code, json.load(error)


@pytest.fixture
def server(tmp_path):
    database = str(tmp_path / "shared.sqlite3")
    process = subprocess.Popen([sys.executable, "-m", "kaldra.ziwei", "serve", "--port", "0", "--database", database],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = process.stdout.readline()
        assert line.startswith("kaldra-ziwei: serving on http://127.0.0.1:"), line + process.stderr.read()
        yield line.split()[3], database
    finally:
        process.terminate()
        process.wait(timeout=20)


def test_the_command_line_and_twenty_api_writers_lose_nothing(server, tmp_path):
    base, database = server
    export = tmp_path / "import.jsonl"
    imported = {f"{number:012x}": number for number in range(IMPORTED)}
    export.write_text("".join(json.dumps({"uid": uid, "name": f"imported {number}", "tags": ["imported"],
                                          "birth": _birth(number)}) + "\n" for uid, number in imported.items()),
                      encoding="utf-8")
    start = threading.Barrier(WRITERS + 1)

    def write(writer: int) -> tuple[list[str], list[int]]:
        start.wait(timeout=60)
        saved, refused = [], []
        for index in range(PER_WRITER):
            number = 1000 + writer * PER_WRITER + index
            status, body = _post(base, {"name": f"api {number}", "tags": [f"writer{writer}"], "birth": _birth(number)})
            assert status == 201, body
            saved.append(str(body["uid"]))
            if index == PER_WRITER // 2:  # a write that fails on the way, among the others
                status, _ = _post(base, {"name": f"bad {number}", "birth": {**_birth(number), "tz": "No/Where"}})
                refused.append(status)
        return saved, refused

    with ThreadPoolExecutor(WRITERS) as pool:
        futures = [pool.submit(write, writer) for writer in range(WRITERS)]
        command = subprocess.Popen([sys.executable, "-m", "kaldra.ziwei", "library", "import", str(export),
                                    "--database", database], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, env={**os.environ})
        start.wait(timeout=60)
        results = [future.result(timeout=300) for future in futures]
        _, err = command.communicate(timeout=300)
    assert command.returncode == 0, err
    assert err == f"imported {IMPORTED} entries\n"
    saved = [uid for uids, _ in results for uid in uids]
    assert len(set(saved)) == WRITERS * PER_WRITER
    assert [status for _, refused in results for status in refused] == [422] * WRITERS

    with sqlite3.connect(database) as connection:
        assert connection.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        uids = {uid for (uid,) in connection.execute("SELECT uid FROM library_entries")}
        names = [name for (name,) in connection.execute("SELECT name FROM library_entries")]
        orphans = connection.execute("SELECT count(*) FROM library_stars WHERE entry NOT IN "
                                     "(SELECT id FROM library_entries)").fetchone()[0]
        charted = connection.execute("SELECT count(DISTINCT entry) FROM library_stars").fetchone()[0]
    assert uids == set(saved) | set(imported)
    assert not any(name.startswith("bad ") for name in names) and orphans == 0
    assert charted == len(uids) == WRITERS * PER_WRITER + IMPORTED


def test_commands_opening_a_new_library_at_once_make_it_once(database):
    commands = [subprocess.Popen([sys.executable, "-m", "kaldra.ziwei", "library", "list", "--database", database],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(3)]
    for command in commands:
        _, err = command.communicate(timeout=120)
        assert command.returncode == 0, err
    engine = create_engine(database_url(database))
    with engine.connect() as connection:
        assert connection.execute(text("SELECT count(*) FROM library_versions")).scalar_one() == 1
    engine.dispose()
