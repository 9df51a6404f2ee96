"""An entry of the library as its callers see it, and as one line of an export."""

from __future__ import annotations

import json
from collections.abc import Mapping
from datetime import UTC, datetime
from typing import Any

from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.library.birth import birth_request
from kaldra.ziwei.library.query import tags_of

__all__ = ["Entry", "entry_from_line", "utc"]

LONGEST_NAME = 200
LONGEST_NOTES = 4000  # characters: a request body holds them in any script
MOST_TAGS = 32
_LINE_KEYS = {"uid", "name", "notes", "tags", "created", "changed", "birth"}


@record
class Entry:
    uid: str
    name: str
    notes: str
    tags: tuple[str, ...]
    created: datetime  # UTC
    changed: datetime
    birth: Mapping[str, Any]  # the birth request as entered (see birth.birth_request)

    def plain(self) -> dict[str, Any]:
        """As JSON-ready data: one line of an export, and what the API answers."""
        return {"uid": self.uid, "name": self.name, "notes": self.notes, "tags": list(self.tags),
                "created": self.created.isoformat(), "changed": self.changed.isoformat(), "birth": dict(self.birth)}


def checked_name(name: object) -> str:
    if not isinstance(name, str) or not name.strip() or len(name) > LONGEST_NAME:
        raise ChartError(f"the name must be text of 1 to {LONGEST_NAME} characters", field="name")
    return name.strip()


def checked_notes(notes: object) -> str:
    if not isinstance(notes, str) or len(notes) > LONGEST_NOTES:
        raise ChartError(f"the notes must be text of at most {LONGEST_NOTES} characters", field="notes")
    return notes


def checked_tags(tags: object) -> tuple[str, ...]:
    if not isinstance(tags, (list, tuple)) or not all(isinstance(tag, str) for tag in tags):
        raise ChartError("the tags must be a list of text", field="tags")
    try:
        kept = tags_of(tags)
    except ChartError as error:
        raise error.about("tags") from None
    if len(kept) > MOST_TAGS:
        raise ChartError(f"an entry has at most {MOST_TAGS} tags", field="tags")
    return kept


def utc(moment: datetime) -> datetime:
    """A stored time as an aware UTC time (SQLite gives it back without its zone)."""
    return moment.replace(tzinfo=UTC) if moment.tzinfo is None else moment.astimezone(UTC)


def entry_from_line(line: str) -> Entry:
    """An entry from one line of an export; anything wrong is a `ChartError` saying what."""
    try:
        data = json.loads(line)
    except ValueError as error:
        raise ChartError(f"not JSON: {error}") from None
    if not isinstance(data, dict):
        raise ChartError("expected a JSON object")
    unknown = sorted(set(data) - _LINE_KEYS)
    missing = sorted({"uid", "name", "birth"} - set(data))
    if unknown or missing:
        raise ChartError(f"unknown key {unknown[0]!r}" if unknown else f"missing key {missing[0]!r}")
    uid = data["uid"]
    if not isinstance(uid, str) or not _is_uid(uid):
        raise ChartError("uid must be 12 lowercase hexadecimal digits")
    if not isinstance(data["birth"], dict):
        raise ChartError("birth must be a JSON object of birth fields")
    now = datetime.now(UTC)
    created = _time(data.get("created"), "created", now)
    return Entry(uid, checked_name(data["name"]), checked_notes(data.get("notes", "")),
                 checked_tags(data.get("tags", [])), created, _time(data.get("changed"), "changed", created),
                 birth_request(data["birth"]))


def _is_uid(text: str) -> bool:
    return len(text) == 12 and all(character in "0123456789abcdef" for character in text)


def _time(value: object, what: str, default: datetime) -> datetime:
    if value is None:
        return default
    try:
        moment = datetime.fromisoformat(value) if isinstance(value, str) else None
    except ValueError:
        moment = None
    if moment is None or moment.tzinfo is None:
        raise ChartError(f"{what} must be an ISO 8601 time with its UTC offset")
    return moment.astimezone(UTC)
