"""The library's errors: one line a user can act on, never the database's address."""

from __future__ import annotations

from kaldra.ziwei.errors import ChartError

__all__ = ["EntryNotFound", "LibraryError", "LibraryUnavailable"]


class LibraryError(ChartError):
    """A library that cannot be opened or used, or input it cannot take."""


class EntryNotFound(LibraryError):
    """No entry has the id asked for (or a short id names more than one)."""


class LibraryUnavailable(LibraryError):
    """The database could not be reached or refused the work; nothing was changed."""
