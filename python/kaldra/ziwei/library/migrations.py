"""The library's schema version and the steps that bring an older library up to date.

Each step runs in its own transaction together with the row that records it, so a step
either happens whole or not at all; a library made by a newer version is refused rather
than written to.
"""

from __future__ import annotations

from collections.abc import Callable
from datetime import UTC, datetime

from sqlalchemy import Connection, inspect, select

from kaldra.ziwei.library.errors import LibraryError
from kaldra.ziwei.library.schema import METADATA, versions

__all__ = ["SCHEMA_VERSION", "apply_steps", "current_version"]


def _create_tables(connection: Connection) -> None:
    # The first version's tables are the current ones; a later step that changes a table
    # must give this one its own copy of the version-1 tables.
    METADATA.create_all(connection)


_STEPS: tuple[Callable[[Connection], None], ...] = (_create_tables,)  # step N makes version N
SCHEMA_VERSION = len(_STEPS)


def current_version(connection: Connection) -> int:
    if not inspect(connection).has_table(versions.name):
        return 0
    found = connection.execute(select(versions.c.version).order_by(versions.c.version.desc()).limit(1)).scalar()
    return found or 0


def apply_steps(connection: Connection, found: int) -> None:
    """Applies the steps after version ``found`` within the connection's transaction."""
    if found > SCHEMA_VERSION:
        raise LibraryError(f"this library was written by a newer kaldra-ziwei (schema {found}; "
                           f"this one reads up to {SCHEMA_VERSION})")
    for number in range(found + 1, SCHEMA_VERSION + 1):
        _STEPS[number - 1](connection)
        connection.execute(versions.insert().values(version=number, applied=datetime.now(UTC)))
