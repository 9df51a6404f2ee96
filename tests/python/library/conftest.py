"""Libraries to test against: a SQLite file, and a database on a throwaway PostgreSQL
cluster (initdb in a temporary folder, started on a free port with its socket there,
stopped when the session ends). Running as root, the cluster runs as ``nobody``."""

from __future__ import annotations

import glob
import itertools
import os
import shutil
import socket
import subprocess
import tempfile
from collections.abc import Iterator

import pytest

from kaldra.ziwei.library import Library

SUPERUSER = "postgres"
_databases = itertools.count()


def _postgres_bin() -> str | None:
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    return os.path.dirname(found[-1]) if found else None


CLUSTER_COMMAND_SECONDS = 120

def _free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return int(probe.getsockname()[1])


def _as_cluster_user(command: list[str]) -> list[str]:
    # initdb and postgres refuse to run as root.
    return ["runuser", "-u", "nobody", "--", *command] if os.geteuid() == 0 else command


def _run_cluster_command(command: list[str], check: bool = True) -> None:
    """Runs a PostgreSQL program, bounded in time, without the sanitizers' runtime that
    the sanitized test run preloads: the server's own programs hang under it."""
    environment = {key: value for key, value in os.environ.items() if key != "LD_PRELOAD"}
    subprocess.run(_as_cluster_user(command), check=check, capture_output=True, env=environment,
                   timeout=CLUSTER_COMMAND_SECONDS)


@pytest.fixture(scope="session")
def postgres_cluster() -> Iterator[tuple[str, int]]:
    """The socket folder and port of a running throwaway cluster."""
    binaries = _postgres_bin()
    if binaries is None:
        if os.environ.get("CI"):
            pytest.fail("PostgreSQL is not installed: scripts/setup.sh installs it")
        pytest.skip("PostgreSQL is not installed (scripts/setup.sh installs it)")
    folder = tempfile.mkdtemp(prefix="kaldra-pg-")
    if os.geteuid() == 0:
        shutil.chown(folder, "nobody", "nogroup")
    data, port = os.path.join(folder, "data"), _free_port()
    _run_cluster_command([f"{binaries}/initdb", "-D", data, "-U", SUPERUSER, "-A", "trust",
                          "--no-sync", "--encoding", "UTF8", "--locale", "C"])
    options = f"-k {folder} -p {port} -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
    _run_cluster_command([f"{binaries}/pg_ctl", "-D", data, "-o", options, "-l", os.path.join(folder, "log"),
                          "-w", "start"])
    try:
        yield folder, port
    finally:
        _run_cluster_command([f"{binaries}/pg_ctl", "-D", data, "-m", "immediate", "-w", "stop"], check=False)
        shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def postgres_url(postgres_cluster) -> str:
    """A new empty database on the cluster, as a library URL."""
    import psycopg

    folder, port = postgres_cluster
    name = f"library_{os.getpid()}_{next(_databases)}"
    with psycopg.connect(host=folder, port=port, user=SUPERUSER, dbname="postgres", autocommit=True) as server:
        server.execute(f'CREATE DATABASE "{name}"')  # the name is made here, never given
    return f"postgresql://{SUPERUSER}@/{name}?host={folder}&port={port}"


@pytest.fixture(params=["sqlite", "postgresql"])
def database(request, tmp_path) -> str:
    """The URL of an empty library in each kind of database."""
    if request.param == "sqlite":
        return str(tmp_path / "library.sqlite3")
    return request.getfixturevalue("postgres_url")


@pytest.fixture
def library(database) -> Iterator[Library]:
    opened = Library.open(database)
    yield opened
    opened.close()
