"""The tables of a library (SQLAlchemy Core), as the latest migration leaves them.

An entry keeps the birth request as entered (JSON text) and its own columns; its chart's
facts sit in the tables beside it, one row per star, transformation and pattern, indexed
for search. Entries are named outside by ``uid``; ``id`` only joins the tables.
"""

from __future__ import annotations

from sqlalchemy import (
    Column, DateTime, ForeignKey, Index, Integer, MetaData, SmallInteger, String, Table, Text,
)

__all__ = ["METADATA", "entries", "patterns", "stars", "tags", "transformations", "versions"]

METADATA = MetaData()

versions = Table(
    "library_versions", METADATA,
    Column("version", Integer, primary_key=True, autoincrement=False),
    Column("applied", DateTime(timezone=True), nullable=False),
)

entries = Table(
    "library_entries", METADATA,
    Column("id", Integer, primary_key=True),
    Column("uid", String(16), nullable=False, unique=True),
    Column("name", String(200), nullable=False),
    Column("name_folded", String(200), nullable=False, index=True),  # casefolded, for search
    Column("notes", Text, nullable=False),
    Column("request", Text, nullable=False),  # the birth request as JSON
    Column("profile", String(64), nullable=False),
    Column("created", DateTime(timezone=True), nullable=False),
    Column("changed", DateTime(timezone=True), nullable=False, index=True),
    # The chart's facts; facts_key says what made them (see facts.facts_key).
    Column("facts_key", String(200), nullable=False, index=True),
    Column("birth_year", Integer, nullable=False, index=True),
    Column("gender", String(8), nullable=False),
    Column("life_branch", SmallInteger, nullable=False, index=True),
    Column("body_branch", SmallInteger, nullable=False),
    Column("body_palace", SmallInteger, nullable=False),
    Column("bureau", SmallInteger, nullable=False, index=True),
)



def _entry() -> ForeignKey:
    return ForeignKey("library_entries.id", ondelete="CASCADE")


tags = Table(
    "library_tags", METADATA,
    Column("entry", Integer, _entry(), primary_key=True),
    Column("tag", String(64), primary_key=True),
    Index("library_tags_by_tag", "tag"),
)

stars = Table(
    "library_stars", METADATA,
    Column("entry", Integer, _entry(), nullable=False),
    Column("star", String(32), nullable=False),
    Column("palace", SmallInteger, nullable=False),
    Column("branch", SmallInteger, nullable=False),
    Index("library_stars_by_palace", "star", "palace"),
    Index("library_stars_by_branch", "star", "branch"),
    Index("library_stars_of_entry", "entry"),
)

transformations = Table(
    "library_transformations", METADATA,
    Column("entry", Integer, _entry(), nullable=False),
    Column("kind", String(4), nullable=False),
    Column("star", String(32), nullable=False),
    Column("palace", SmallInteger),
    Column("branch", SmallInteger),
    Index("library_transformations_by_kind", "kind", "star"),
    Index("library_transformations_of_entry", "entry"),
)

patterns = Table(
    "library_patterns", METADATA,
    Column("entry", Integer, _entry(), nullable=False),
    Column("pattern", String(64), nullable=False),
    Index("library_patterns_by_pattern", "pattern"),
    Index("library_patterns_of_entry", "entry"),
)
