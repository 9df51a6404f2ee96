"""Saved charts: a library of birth requests with names, notes and tags, kept in SQLite or
PostgreSQL and searchable by what their charts hold (see docs/library.md)."""

from kaldra.ziwei.library.birth import BUNDLED, birth_request
from kaldra.ziwei.library.database import DATABASE_VARIABLE, default_path
from kaldra.ziwei.library.entry import Entry
from kaldra.ziwei.library.errors import EntryNotFound, LibraryError
from kaldra.ziwei.library.query import Query, parse_query
from kaldra.ziwei.library.store import ImportFailed, Library, Page

__all__ = [
    "BUNDLED", "DATABASE_VARIABLE", "Entry", "EntryNotFound", "ImportFailed", "Library", "LibraryError", "Page",
    "Query", "birth_request", "default_path", "parse_query",
]
