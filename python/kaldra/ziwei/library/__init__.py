"""Saved charts: a library of birth requests with names, notes and tags, kept in SQLite or
PostgreSQL and searchable by what their charts hold (see docs/library.md).

The names below load on first use: the database layer is imported only by a caller that
opens a library.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

from kaldra.ziwei.lazy import lazy_exports

if TYPE_CHECKING:
    from kaldra.ziwei.library.birth import BUNDLED, birth_request
    from kaldra.ziwei.library.database import DATABASE_VARIABLE, default_path
    from kaldra.ziwei.library.entry import Entry
    from kaldra.ziwei.library.errors import EntryNotFound, LibraryError, LibraryUnavailable
    from kaldra.ziwei.library.query import Query, parse_query
    from kaldra.ziwei.library.store import ImportFailed, Library, Page

__all__ = [
    "BUNDLED", "DATABASE_VARIABLE", "Entry", "EntryNotFound", "ImportFailed", "Library", "LibraryError",
    "LibraryUnavailable", "Page", "Query", "birth_request", "default_path", "parse_query",
]

# Public name -> module of this package that defines it.
_LAZY = {
    "BUNDLED": "birth", "birth_request": "birth", "DATABASE_VARIABLE": "database", "default_path": "database",
    "Entry": "entry", "EntryNotFound": "errors", "LibraryError": "errors", "LibraryUnavailable": "errors",
    "Query": "query", "parse_query": "query", "ImportFailed": "store", "Library": "store", "Page": "store",
}

__getattr__, __dir__ = lazy_exports(__name__, _LAZY, globals(), __all__)
