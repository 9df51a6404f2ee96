"""The library: entries saved in a database, their charts' facts beside them, searched.

Every change is one transaction: an entry is written with its tags and facts or not at
all, and an import is taken whole or not at all. Facts made under an older key (another
profile version or package, see `facts_key`) are made again when the library is opened.
"""

from __future__ import annotations

import json
import secrets
from collections.abc import Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass
from datetime import UTC, datetime
from typing import Any

from sqlalchemy import Connection, Engine, Row, Table, delete, func, insert, select, text, update
from sqlalchemy.exc import IntegrityError, SQLAlchemyError
from sqlalchemy.engine import URL

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.library.birth import BUNDLED, ProfilePaths, birth_request, chart_of
from kaldra.ziwei.library.database import WRITE, database_url, describe, open_engine, reason
from kaldra.ziwei.library.entry import Entry, checked_name, checked_notes, checked_tags, entry_from_line, utc
from kaldra.ziwei.library.errors import EntryNotFound, LibraryError, LibraryUnavailable
from kaldra.ziwei.library.facts import ChartFacts, chart_facts, facts_key
from kaldra.ziwei.library.migrations import apply_steps, current_version
from kaldra.ziwei.library.query import MOST_PER_PAGE, Query, parse_query
from kaldra.ziwei.library.schema import entries, patterns, stars, transformations
from kaldra.ziwei.library.schema import tags as tag_rows
from kaldra.ziwei.library.search import matching_entries, ordered
from kaldra.ziwei.profiles.bundled import BUNDLED_PROFILE
from kaldra.ziwei.profiles.identity import profile_identity

__all__ = ["ImportFailed", "Library", "Page", "bundled_only"]

BATCH = 200  # entries read, or made again, at a time
_SHORTEST_ID = 4
_MIGRATION_LOCK = 0x6B616C64  # PostgreSQL advisory lock: one process migrates at a time


def bundled_only(name: str) -> str:
    """The profiles the command line knows: the bundled one alone."""
    if name != BUNDLED:
        raise ChartError(f"unknown profile {name!r}: this library opens charts of the bundled profile")
    return BUNDLED_PROFILE


@dataclass(frozen=True, slots=True)
class Page:
    entries: tuple[Entry, ...]
    total: int  # entries matching the query, on every page


class ImportFailed(LibraryError):
    """Lines an import could not take, by line number; nothing was imported."""

    def __init__(self, problems: list[tuple[int, str]]):
        self.problems = problems
        line, problem = problems[0]
        more = f" (and {len(problems) - 1} more)" if len(problems) > 1 else ""
        super().__init__(f"line {line}: {problem}{more}; nothing was imported")


class Library:
    """A library open on its database; `close` ends its connections."""

    def __init__(self, engine: Engine, url: URL, profile_paths: ProfilePaths):
        self._engine = engine
        self._url = url
        self._profile_paths = profile_paths

    @classmethod
    def open(cls, database: str | None = None, profile_paths: ProfilePaths = bundled_only) -> Library:
        """The library at ``database`` (a URL or a SQLite path; default: $KALDRA_ZIWEI_LIBRARY,
        else the user's data folder), brought up to the current schema and facts."""
        url = database_url(database)
        library = cls(open_engine(url), url, profile_paths)
        try:
            library._migrate()
            library.refresh()
        except BaseException:
            library.close()
            raise
        return library

    def close(self) -> None:
        self._engine.dispose()

    @property
    def where(self) -> str:
        """The database, as its operator may be told (no host, user or password)."""
        return describe(self._url)

    # --- reading ---

    def get(self, uid: str) -> Entry:
        """The entry of a uid, or of a unique start of one (at least four digits)."""
        with self._reading() as connection:
            return self._entry(connection, self._id_of(connection, uid))

    def chart(self, entry: Entry) -> Chart:
        """The entry's chart, built again from its birth request."""
        return chart_of(entry.birth, self._profile_paths)

    def search(self, query: str | Query = "", limit: int = 50, offset: int = 0) -> Page:
        """The entries matching a query (see query.py), in its order, ``limit`` from ``offset``."""
        if not 1 <= limit <= MOST_PER_PAGE or offset < 0:
            raise LibraryError(f"a page holds 1 to {MOST_PER_PAGE} entries from an offset of 0 or more")
        parsed = parse_query(query) if isinstance(query, str) else query
        condition = matching_entries(parsed)
        with self._reading() as connection:
            total = connection.execute(select(func.count()).select_from(entries).where(condition)).scalar_one()
            rows = connection.execute(ordered(select(*entries.c).where(condition), parsed)
                                      .limit(limit).offset(offset)).all()
            return Page(self._entries(connection, rows), total)

    def export(self) -> Iterator[Entry]:
        """Every entry, the oldest first; read in one transaction, so the export is one state."""
        with self._reading() as connection:
            rows = connection.execute(select(*entries.c).order_by(entries.c.created, entries.c.id)).all()
            for start in range(0, len(rows), BATCH):
                yield from self._entries(connection, rows[start:start + BATCH])

    # --- writing ---

    def add(self, birth: Mapping[str, Any], name: str, notes: str = "", tags: Iterable[str] = ()) -> Entry:
        """Saves a birth request (the fields of `birth_request`) under a name."""
        now = datetime.now(UTC)
        entry = Entry(_new_uid(), checked_name(name), checked_notes(notes), checked_tags(list(tags)), now, now,
                      birth_request(birth))
        facts = self._facts(entry.birth)
        with self._writing() as connection:
            _insert(connection, [(entry, facts)])
        return entry

    def edit(self, uid: str, *, name: str | None = None, notes: str | None = None,
             tags: Iterable[str] | None = None, birth: Mapping[str, Any] | None = None) -> Entry:
        """Changes what is given of an entry; a new birth request makes its facts again."""
        values: dict[str, Any] = {"changed": datetime.now(UTC)}
        if name is not None:
            values["name"] = checked_name(name)
            values["name_folded"] = values["name"].casefold()
        if notes is not None:
            values["notes"] = checked_notes(notes)
        new_tags = None if tags is None else checked_tags(list(tags))
        facts = None
        if birth is not None:
            request = birth_request(birth)
            facts = self._facts(request)
            values.update(request=_json(request), profile=request.get("profile", BUNDLED))
        with self._writing() as connection:
            entry_id = self._id_of(connection, uid)
            connection.execute(update(entries).where(entries.c.id == entry_id).values(values))
            if new_tags is not None:
                connection.execute(delete(tag_rows).where(tag_rows.c.entry == entry_id))
                _insert_tags(connection, [(entry_id, new_tags)])
            if facts is not None:
                _replace_facts(connection, entry_id, facts)
            return self._entry(connection, entry_id)

    def remove(self, uid: str) -> Entry:
        """Deletes an entry; returns it as it was (the page's undo adds it back)."""
        with self._writing() as connection:
            entry_id = self._id_of(connection, uid)
            entry = self._entry(connection, entry_id)
            _delete_facts(connection, [entry_id])
            connection.execute(delete(tag_rows).where(tag_rows.c.entry == entry_id))
            connection.execute(delete(entries).where(entries.c.id == entry_id))
            return entry

    def restore(self, entry: Entry) -> Entry:
        """Adds back an entry as it was (its uid and times), as an undo of `remove`."""
        facts = self._facts(entry.birth)
        with self._writing() as connection:
            _insert(connection, [(entry, facts)])
        return entry

    def import_lines(self, lines: Iterable[str]) -> int:
        """Adds the entries of an export's lines, all of them or none: every bad line is
        reported with its number (blank lines are skipped). Returns how many were added."""
        read: list[tuple[int, Entry, ChartFacts]] = []
        problems: list[tuple[int, str]] = []
        seen: dict[str, int] = {}
        for number, line in enumerate(lines, start=1):
            if not line.strip():
                continue
            try:
                entry = entry_from_line(line)
                if entry.uid in seen:
                    raise ChartError(f"uid {entry.uid} is also on line {seen[entry.uid]}")
                seen[entry.uid] = number
                read.append((number, entry, self._facts(entry.birth)))
            except ChartError as error:
                problems.append((number, " ".join(str(error).split())))
        if problems:
            raise ImportFailed(problems)
        with self._writing() as connection:
            taken = set(connection.execute(select(entries.c.uid).where(entries.c.uid.in_(list(seen)))).scalars())
            if taken:
                raise ImportFailed([(number, f"uid {entry.uid} is already in the library")
                                    for number, entry, _ in read if entry.uid in taken])
            _insert(connection, [(entry, facts) for _, entry, facts in read])
        return len(read)

    def refresh(self, everything: bool = False) -> int:
        """Makes again the facts of entries made under an older key (all of them with
        ``everything``); returns how many. Entries of a profile not known here are left."""
        done = 0
        with self._reading() as connection:
            profiles = connection.execute(select(entries.c.profile).distinct()).scalars().all()
        for profile in profiles:
            try:
                identity = profile_identity(self._profile_paths(profile))
            except ChartError:
                continue
            key = facts_key(identity.name, identity.version)
            if everything:
                with self._writing() as connection:
                    connection.execute(update(entries).where(entries.c.profile == profile).values(facts_key=""))
            failed: set[int] = set()
            while (made := self._refresh_batch(profile, key, failed)) is not None:
                done += made
        return done

    # --- inside ---

    def _refresh_batch(self, profile: str, key: str, failed: set[int]) -> int | None:
        """Makes the facts of a batch again and says how many, None when none was left; an
        entry whose chart the profile no longer makes keeps its old facts (and is named in
        ``failed``, so it is not tried again)."""
        with self._writing() as connection:
            rows = connection.execute(select(entries.c.id, entries.c.request)
                                      .where(entries.c.profile == profile, entries.c.facts_key != key,
                                             entries.c.id.not_in(failed))
                                      .order_by(entries.c.id).limit(BATCH)).all()
            made = []
            for entry_id, request in rows:
                try:
                    made.append((entry_id, self._facts(json.loads(request))))
                except ChartError:
                    failed.add(entry_id)
            for entry_id, facts in made:
                connection.execute(update(entries).where(entries.c.id == entry_id).values(_fact_columns(facts)))
            _delete_facts(connection, [entry_id for entry_id, _ in made])
            _insert_facts(connection, made)
            return len(made) if rows else None

    def _facts(self, request: Mapping[str, Any]) -> ChartFacts:
        return chart_facts(chart_of(request, self._profile_paths))

    def _id_of(self, connection: Connection, uid: str) -> int:
        if not _SHORTEST_ID <= len(uid) <= 12 or any(character not in "0123456789abcdef" for character in uid):
            raise EntryNotFound(f"no entry {uid!r}: an entry's id is 4 to 12 of its hexadecimal digits")
        found = connection.execute(select(entries.c.id).where(entries.c.uid.startswith(uid)).limit(2)).scalars().all()
        if len(found) != 1:
            raise EntryNotFound(f"no entry {uid}" if not found else f"more than one entry starts with {uid}: "
                                "give more of its id")
        return found[0]

    def _entry(self, connection: Connection, entry_id: int) -> Entry:
        row = connection.execute(select(*entries.c).where(entries.c.id == entry_id)).one()
        return self._entries(connection, [row])[0]

    def _entries(self, connection: Connection, rows: Sequence[Row[Any]]) -> tuple[Entry, ...]:
        ids = [row.id for row in rows]
        tags_by_entry: dict[int, list[str]] = {}
        if ids:
            for entry_id, tag in connection.execute(select(tag_rows.c.entry, tag_rows.c.tag)
                                                    .where(tag_rows.c.entry.in_(ids)).order_by(tag_rows.c.tag)):
                tags_by_entry.setdefault(entry_id, []).append(tag)
        return tuple(Entry(row.uid, row.name, row.notes, tuple(tags_by_entry.get(row.id, ())), utc(row.created),
                           utc(row.changed), json.loads(row.request)) for row in rows)

    def _migrate(self) -> None:
        with self._writing() as connection:
            if connection.dialect.name == "postgresql":
                connection.execute(text("SELECT pg_advisory_xact_lock(:key)"), {"key": _MIGRATION_LOCK})
            apply_steps(connection, current_version(connection))

    def _reading(self) -> _Transaction:
        return _Transaction(self._engine, self._url, write=False)

    def _writing(self) -> _Transaction:
        return _Transaction(self._engine, self._url, write=True)


class _Transaction:
    """A connection in one transaction, committed when the block ends well and rolled back
    otherwise; a database error becomes a LibraryUnavailable without the database's address."""

    def __init__(self, engine: Engine, url: URL, write: bool):
        self.engine = engine
        self.url = url
        self.write = write
        self.connection: Connection | None = None

    def __enter__(self) -> Connection:
        connection = None
        try:
            connection = self.engine.connect()
            if self.write:
                connection = connection.execution_options(**WRITE)
            connection.begin()
        except SQLAlchemyError as error:
            if connection is not None:
                connection.close()
            raise LibraryUnavailable(f"cannot open the library ({describe(self.url)}): {reason(error, self.url)}"
                                     ) from None
        self.connection = connection
        return connection

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None, _trace: object) -> None:
        assert self.connection is not None
        try:
            if kind is None:
                self.connection.commit()
            else:
                self.connection.rollback()
        except SQLAlchemyError as failure:
            if kind is None:
                raise LibraryUnavailable(f"the library could not save the change: {reason(failure, self.url)}"
                                         ) from None
        finally:
            self.connection.close()
        if isinstance(error, SQLAlchemyError):
            raise LibraryUnavailable(f"the library failed: {reason(error, self.url)}") from None


def _new_uid() -> str:
    return secrets.token_hex(6)


def _json(request: Mapping[str, Any]) -> str:
    return json.dumps(dict(request), ensure_ascii=False, sort_keys=True)


def _fact_columns(facts: ChartFacts) -> dict[str, Any]:
    return {"facts_key": facts.key, "birth_year": facts.birth_year, "gender": facts.gender,
            "life_branch": facts.life_branch, "body_branch": facts.body_branch, "body_palace": facts.body_palace,
            "bureau": facts.bureau}


def _insert(connection: Connection, items: Sequence[tuple[Entry, ChartFacts]]) -> None:
    """Adds entries with their tags and facts, each table in one statement."""
    try:
        _insert_rows(connection, entries, [
            {"uid": entry.uid, "name": entry.name, "name_folded": entry.name.casefold(), "notes": entry.notes,
             "request": _json(entry.birth), "profile": entry.birth.get("profile", BUNDLED), "created": entry.created,
             "changed": entry.changed, **_fact_columns(facts)} for entry, facts in items])
    except IntegrityError:
        raise LibraryError(f"an entry {items[0][0].uid} is already in the library" if len(items) == 1
                           else "an entry of these ids is already in the library") from None
    ids: dict[str, int] = {}
    uids = [entry.uid for entry, _ in items]
    for start in range(0, len(uids), BATCH):
        found = connection.execute(select(entries.c.uid, entries.c.id).where(entries.c.uid.in_(uids[start:start + BATCH])))
        ids.update((uid, entry_id) for uid, entry_id in found)
    _insert_tags(connection, [(ids[entry.uid], entry.tags) for entry, _ in items])
    _insert_facts(connection, [(ids[entry.uid], facts) for entry, facts in items])


def _insert_tags(connection: Connection, tags_by_entry: Sequence[tuple[int, Iterable[str]]]) -> None:
    _insert_rows(connection, tag_rows, [{"entry": entry_id, "tag": tag} for entry_id, kept in tags_by_entry
                                        for tag in kept])


def _insert_facts(connection: Connection, facts_by_entry: Sequence[tuple[int, ChartFacts]]) -> None:
    for table, rows in (
        (stars, [{"entry": entry_id, "star": star.star, "palace": star.palace, "branch": star.branch}
                 for entry_id, facts in facts_by_entry for star in facts.stars]),
        (transformations, [{"entry": entry_id, "kind": item.kind, "star": item.star, "palace": item.palace,
                            "branch": item.branch}
                           for entry_id, facts in facts_by_entry for item in facts.transformations]),
        (patterns, [{"entry": entry_id, "pattern": key} for entry_id, facts in facts_by_entry
                    for key in facts.patterns]),
    ):
        _insert_rows(connection, table, rows)


def _insert_rows(connection: Connection, table: Table, rows: list[dict[str, Any]]) -> None:
    if rows:
        connection.execute(insert(table), rows)  # one executemany: the drivers batch or pipeline it


def _delete_facts(connection: Connection, entry_ids: Sequence[int]) -> None:
    for table in (stars, transformations, patterns):
        connection.execute(delete(table).where(table.c.entry.in_(entry_ids)))


def _replace_facts(connection: Connection, entry_id: int, facts: ChartFacts) -> None:
    _delete_facts(connection, [entry_id])
    _insert_facts(connection, [(entry_id, facts)])
