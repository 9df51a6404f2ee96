"""Where a library lives and how it is opened: a SQLite file by default, or PostgreSQL.

SQLite runs in WAL mode with a busy timeout, so that the command line and the server
can use one file at once; every write transaction takes the write lock when it begins
(BEGIN IMMEDIATE), so two writers wait for each other instead of failing half-way.
Errors keep the database's own reason but never its address or password.
"""

from __future__ import annotations

import os
import re
from typing import Any

from sqlalchemy import Connection, Engine, create_engine, event
from sqlalchemy.engine import URL, make_url
from sqlalchemy.exc import ArgumentError

from kaldra.ziwei.library.errors import LibraryError

__all__ = ["DATABASE_VARIABLE", "WRITE", "database_url", "default_path", "describe", "open_engine", "reason"]

DATABASE_VARIABLE = "KALDRA_ZIWEI_LIBRARY"  # a database URL, or the path of a SQLite file
WRITE = {"library_write": True}  # execution options of a connection that writes
BUSY_TIMEOUT_MS = 30_000


def default_path() -> str:
    """``$XDG_DATA_HOME/kaldra-ziwei/library.sqlite3``, by default under ``~/.local/share``;
    a relative $XDG_DATA_HOME is ignored, as for the cache folder."""
    base = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "kaldra-ziwei", "library.sqlite3")


def database_url(given: str | None = None) -> URL:
    """The library's URL: ``given`` (the operator's ``--database``), else $KALDRA_ZIWEI_LIBRARY,
    else the default SQLite file. A plain path is a SQLite file; postgresql:// URLs use psycopg."""
    text = given or os.environ.get(DATABASE_VARIABLE) or default_path()
    if "://" not in text:
        return URL.create("sqlite", database=os.path.abspath(text))
    try:
        url = make_url(text)
    except (ArgumentError, ValueError):  # a bad port is a ValueError
        raise LibraryError("cannot read the library database URL: expected postgresql://USER@HOST/NAME, "
                           "sqlite:///PATH or a file path") from None
    if url.drivername in ("postgres", "postgresql"):  # without a driver named: psycopg, whatever the default
        url = url.set(drivername="postgresql+psycopg")
    if url.get_backend_name() not in ("sqlite", "postgresql"):
        raise LibraryError(f"a library is kept in SQLite or PostgreSQL, not {url.get_backend_name()}")
    return url


def describe(url: URL) -> str:
    """What to call the database in messages meant for its operator: the kind and the file or
    database name, never the host, user or password."""
    if url.get_backend_name() == "sqlite":
        return f"SQLite file {url.database}"
    return f"PostgreSQL database {url.database or '(default)'}"


def open_engine(url: URL) -> Engine:
    if url.get_backend_name() == "sqlite":
        if url.database and url.database != ":memory:":
            _create_private(url.database)
        engine = create_engine(url, connect_args={"timeout": BUSY_TIMEOUT_MS / 1000})
        event.listen(engine, "connect", _sqlite_connected)
        event.listen(engine, "begin", _sqlite_begin)
        return engine
    return create_engine(url, pool_pre_ping=True, pool_size=5, max_overflow=20)


def _create_private(path: str) -> None:
    """A new library file readable by its owner alone: it holds people's birth data. SQLite
    gives its journal files the same permissions."""
    os.makedirs(os.path.dirname(path) or ".", mode=0o700, exist_ok=True)
    try:
        os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o600))
    except FileExistsError:
        pass


def _sqlite_connected(connection: Any, _record: object) -> None:
    # The driver's own transaction handling is off: `_sqlite_begin` says how each begins.
    connection.isolation_level = None
    cursor = connection.cursor()
    cursor.execute(f"PRAGMA busy_timeout = {BUSY_TIMEOUT_MS}")
    cursor.execute("PRAGMA journal_mode = WAL")
    cursor.execute("PRAGMA synchronous = NORMAL")  # WAL keeps the file whole on power loss
    cursor.execute("PRAGMA foreign_keys = ON")
    cursor.close()


def _sqlite_begin(connection: Connection) -> None:
    writes = connection.get_execution_options().get("library_write", False)
    connection.exec_driver_sql("BEGIN IMMEDIATE" if writes else "BEGIN")


def reason(error: BaseException, url: URL) -> str:
    """The database's reason for an error, on one line, without the URL, host, socket
    folder, user or password."""
    original = getattr(error, "orig", None) or error
    text = " ".join(str(original).split("\n")[0].split())
    query = [value for key, values in url.query.items() if key != "port"
             for value in ((values,) if isinstance(values, str) else values)]
    secrets = [url.render_as_string(hide_password=False), url.password, url.host, url.username, *query]
    for secret in sorted((str(secret) for secret in secrets if secret), key=len, reverse=True):
        if len(secret) < 4 and secret in text:
            return type(original).__name__  # too short to hide by replacing it
        text = text.replace(secret, "***")
    text = re.sub(r"\b\w+://\S+", "***", text)  # any other URL the driver quotes
    return text or type(original).__name__
