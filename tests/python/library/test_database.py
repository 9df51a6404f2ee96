"""Where a library lives: URLs and paths, the default file, and messages that never show
the database's address or password."""

from __future__ import annotations

import os

import pytest

from kaldra.ziwei.library import LibraryError
from kaldra.ziwei.library.database import database_url, default_path, describe, reason


@pytest.mark.parametrize("given, driver, database", [
    ("cases.sqlite3", "sqlite", os.path.abspath("cases.sqlite3")),
    ("sqlite:////tmp/x.sqlite3", "sqlite", "/tmp/x.sqlite3"),
    ("postgresql://me@db.example/cases", "postgresql+psycopg", "cases"),
    ("postgres://me@db.example/cases", "postgresql+psycopg", "cases"),
    ("postgresql+psycopg://me@/cases?host=/run/postgresql", "postgresql+psycopg", "cases"),
])
def test_urls_and_paths(given, driver, database):
    url = database_url(given)
    assert (url.drivername, url.database) == (driver, database)


def test_the_variable_then_the_user_data_folder(monkeypatch, tmp_path):
    monkeypatch.setenv("KALDRA_ZIWEI_LIBRARY", "postgresql://me@/from_variable")
    assert database_url().database == "from_variable"
    assert database_url("given.sqlite3").database.endswith("given.sqlite3")
    monkeypatch.delenv("KALDRA_ZIWEI_LIBRARY")
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path))
    assert database_url().database == str(tmp_path / "kaldra-ziwei" / "library.sqlite3")
    monkeypatch.setenv("XDG_DATA_HOME", "relative/folder")  # ignored, as the XDG rules ask
    assert default_path() == os.path.expanduser("~/.local/share/kaldra-ziwei/library.sqlite3")


@pytest.mark.parametrize("given, message", [
    ("mysql://me@db/cases", "SQLite or PostgreSQL, not mysql"),
    ("postgresql://me@db:notaport/cases", "cannot read the library database URL"),
])
def test_other_databases_are_refused(given, message):
    with pytest.raises(LibraryError, match=message):
        database_url(given)


def test_messages_name_the_database_only():
    url = database_url("postgresql://keeper:hunter22@db.example:5433/cases?host=/srv/sockets")
    assert describe(url) == "PostgreSQL database cases"
    driver_text = ('connection to server at "db.example" (10.1.2.3), port 5433 failed: password authentication '
                   'failed for user "keeper" (password hunter22) via /srv/sockets and '
                   'postgresql://keeper:hunter22@db.example:5433/cases')
    hidden = reason(RuntimeError(driver_text), url)
    for secret in ("keeper", "hunter22", "db.example", "/srv/sockets", "postgresql://"):
        assert secret not in hidden
    assert "password authentication failed" in hidden


def test_a_secret_too_short_to_hide_hides_the_whole_message():
    url = database_url("postgresql://me:pw@host/cases")
    assert reason(RuntimeError("login pw refused"), url) == "RuntimeError"


def test_a_new_sqlite_library_is_its_owners_alone(tmp_path):
    from kaldra.ziwei.library import Library

    path = tmp_path / "private" / "library.sqlite3"
    Library.open(str(path)).close()
    assert path.stat().st_mode & 0o777 == 0o600
    assert path.parent.stat().st_mode & 0o777 == 0o700
