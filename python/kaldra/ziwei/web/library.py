"""The library's routes, under ``/api/library``: saved charts, searched, changed, removed.

The operator picks the database when the server starts (`configure`); no request can name
a database or a file. With an access token configured, every route here needs it as
``Authorization: Bearer TOKEN``, compared in constant time. The routes are plain functions:
FastAPI runs them in its thread pool, so a database that makes them wait holds up no
other request.
"""

from __future__ import annotations

import hmac
import json
import os
import threading
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from typing import TYPE_CHECKING, Annotated, Any

from fastapi import APIRouter, Depends, Query, Request
from fastapi.responses import Response, StreamingResponse
from pydantic import BaseModel, ConfigDict, Field
from starlette.exceptions import HTTPException

from kaldra.ziwei.errors import ChartError, ProfileError
from kaldra.ziwei.library.birth import BUNDLED, REQUEST_FIELDS
from kaldra.ziwei.library.entry import LONGEST_NAME, LONGEST_NOTES, MOST_TAGS, Entry, entry_from_line
from kaldra.ziwei.library.errors import EntryNotFound, LibraryUnavailable
from kaldra.ziwei.library.query import LONGEST_QUERY, MOST_PER_PAGE
from kaldra.ziwei.profiles.bundled import BUNDLED_PROFILE
from kaldra.ziwei.safe_files import read_regular_file
from kaldra.ziwei.web.api import json_response
from kaldra.ziwei.web.hosts import is_loopback
from kaldra.ziwei.web.profiles import Profiles

if TYPE_CHECKING:
    from kaldra.ziwei.library.store import Library

__all__ = ["configure", "is_loopback", "router"]

TEXT = 64  # characters of a text parameter
SHORTEST_TOKEN = 16
_LONGEST_TOKEN_FILE = 64 << 10  # a token is one short line


@dataclass(frozen=True, slots=True)
class _Settings:
    database: str | None = None  # None: $KALDRA_ZIWEI_LIBRARY, else the user's SQLite file
    token: str | None = None


_settings = _Settings()
_opened: dict[_Settings, Any] = {}  # a Library for each settings; the database layer loads on first use
_opening = threading.Lock()


def configure(host: str, database: str | None = None, token: str | None = None,
              token_file: str | None = None) -> None:
    """The database and access token of this server's library, set before it serves.

    A server bound to an address other than loopback refuses to start without a token.
    A database the operator names is opened once here, so that one that cannot be used
    stops the start; each worker process then opens its own on first use."""
    global _settings
    if token is not None and token_file is not None:
        raise ChartError("give the access token with --token or --token-file, not both")
    if token_file is not None:
        token = _read_token(token_file)
    if token is not None and len(token.strip()) < SHORTEST_TOKEN:
        raise ChartError(f"the access token must have at least {SHORTEST_TOKEN} characters")
    if token is None and not is_loopback(host):
        raise ChartError(f"serving on {host}, beyond this machine, needs an access token for the library: "
                         "give --token-file FILE (or --token TOKEN)")
    from kaldra.ziwei.library.database import DATABASE_VARIABLE

    if database is not None or os.environ.get(DATABASE_VARIABLE):
        from kaldra.ziwei.library.store import Library

        Library.open(database).close()
    _settings = _Settings(database, None if token is None else token.strip())


def _read_token(path: str) -> str:
    # Read as profile files are: a FIFO or a device named here would hold the server's start.
    try:
        text = read_regular_file(path, _LONGEST_TOKEN_FILE).decode("utf-8")
    except ProfileError as error:
        raise ChartError(f"cannot read the access token file: {str(error).rpartition(': ')[2]}") from None
    except UnicodeDecodeError:
        raise ChartError("cannot read the access token file: it is not UTF-8 text") from None
    lines = text.splitlines()
    return lines[0].strip() if lines else ""


def _library(request: Request) -> Library:
    from kaldra.ziwei.library.store import Library

    settings = _settings
    _check_token(request, settings.token)
    with _opening:
        library = _opened.get(settings)
        if library is None:
            profiles: Profiles = request.app.state.profiles
            library = _opened[settings] = _failing_as_http(
                lambda: Library.open(settings.database, lambda name: _profile_path(profiles, name)))
    return library


def _profile_path(profiles: Profiles, name: str) -> str:
    # Entries saved from the command line name the bundled profile, offered here or not.
    if name == BUNDLED and name not in profiles.names:
        return BUNDLED_PROFILE
    return str(profiles.path(name))


def _check_token(request: Request, token: str | None) -> None:
    if token is None:
        return
    scheme, _, given = request.headers.get("authorization", "").partition(" ")
    if scheme.lower() != "bearer" or not hmac.compare_digest(given.strip().encode(), token.encode()):
        raise HTTPException(401, "the library needs this server's access token (Authorization: Bearer TOKEN)")


if TYPE_CHECKING:
    OpenLibrary = Annotated[Library, Depends(_library)]
else:  # the database layer is not imported until a library route is used
    OpenLibrary = Annotated[Any, Depends(_library)]

router = APIRouter(prefix="/api/library", tags=["library"])


# The birth as entered: the fields of /api/chart; those given are kept as they are.
_Birth = Annotated[dict[str, str | float | bool | list[Annotated[str, Field(max_length=64)]] | None],
                   Field(max_length=len(REQUEST_FIELDS),
                         description="the birth as /api/chart takes it: " + ", ".join(REQUEST_FIELDS))]


_Name = Annotated[str, Field(min_length=1, max_length=LONGEST_NAME)]
_Notes = Annotated[str, Field(max_length=LONGEST_NOTES)]
_Tags = Annotated[list[Annotated[str, Field(max_length=64)]], Field(max_length=MOST_TAGS)]


class NewEntry(BaseModel):
    model_config = ConfigDict(extra="forbid")

    name: _Name
    notes: _Notes = ""
    tags: _Tags = []
    birth: _Birth


class EntryChange(BaseModel):
    """What to change of an entry; what is left out stays."""

    model_config = ConfigDict(extra="forbid")

    name: _Name | None = None
    notes: _Notes | None = None
    tags: _Tags | None = None
    birth: _Birth | None = None


class RemovedEntry(NewEntry):
    """An entry as DELETE answered it, to put back as it was."""

    uid: Annotated[str, Field(min_length=12, max_length=12)]
    created: Annotated[str, Field(max_length=TEXT)]
    changed: Annotated[str, Field(max_length=TEXT)]


@router.get("/entries", summary="Entries a query finds (all without q), in its order, one page")
def search(library: OpenLibrary,
           q: Annotated[str, Query(max_length=LONGEST_QUERY, description="search terms, e.g. 紫微@命宫 tag:family "
                                   "(see docs/library.md)")] = "",
           limit: Annotated[int, Query(ge=1, le=MOST_PER_PAGE)] = 50,
           offset: Annotated[int, Query(ge=0)] = 0) -> Response:
    page = _failing_as_http(lambda: library.search(q, limit, offset), "q")
    return json_response({"entries": [entry.plain() for entry in page.entries], "total": page.total})


@router.post("/entries", summary="Save a birth with a name, notes and tags", status_code=201)
def add(library: OpenLibrary, request: Request, new: NewEntry) -> Response:
    birth = _birth_fields(new.birth, request)
    entry = _failing_as_http(lambda: library.add(birth, new.name, new.notes, new.tags), "birth")
    return _entry_response(entry, 201)


@router.post("/restore", summary="Put back an entry as DELETE answered it (undo)", status_code=201)
def restore(library: OpenLibrary, removed: RemovedEntry) -> Response:
    def put_back() -> Entry:
        return library.restore(entry_from_line(json.dumps(removed.model_dump())))

    return _entry_response(_failing_as_http(put_back, "birth"), 201)


@router.get("/entries/{uid}", summary="One entry")
def show(library: OpenLibrary, uid: Annotated[str, Field(max_length=12)]) -> Response:
    return _entry_response(_failing_as_http(lambda: library.get(uid)))


@router.patch("/entries/{uid}", summary="Change an entry's name, notes, tags or birth")
def edit(library: OpenLibrary, request: Request, uid: Annotated[str, Field(max_length=12)],
         change: EntryChange) -> Response:
    birth = None if change.birth is None else _birth_fields(change.birth, request)
    return _entry_response(_failing_as_http(
        lambda: library.edit(uid, name=change.name, notes=change.notes, tags=change.tags, birth=birth), "birth"))


@router.delete("/entries/{uid}", summary="Delete an entry; the answer is the entry, for /restore")
def remove(library: OpenLibrary, uid: Annotated[str, Field(max_length=12)]) -> Response:
    return _entry_response(_failing_as_http(lambda: library.remove(uid)))


@router.get("/export", summary="Every entry as JSON lines, as `kaldra-ziwei library export` writes them")
def export(library: OpenLibrary) -> Response:
    entries = _failing_as_http(lambda: list(library.export()))

    def lines() -> Iterator[str]:
        for entry in entries:
            yield json.dumps(entry.plain(), ensure_ascii=False) + "\n"

    return StreamingResponse(lines(), media_type="application/x-ndjson")


def _birth_fields(birth: dict[str, Any], request: Request) -> dict[str, Any]:
    default = request.app.state.profiles.default
    return birth if default == BUNDLED else {"profile": default} | birth


def _entry_response(entry: Entry, status: int = 200) -> Response:
    response = json_response(entry.plain())
    response.status_code = status
    return response


def _failing_as_http[T](work: Callable[[], T], field: str | None = None) -> T:
    """The work's answer; no such entry is 404, a database failure 503, and bad input a
    ChartError naming its field (the application answers it 422)."""
    try:
        return work()
    except EntryNotFound as error:
        raise HTTPException(404, one_line(error)) from None
    except LibraryUnavailable as error:
        raise HTTPException(503, one_line(error)) from None
    except ChartError as error:
        raise error.about(field or "q") from None


def one_line(error: Exception) -> str:
    return " ".join(str(error).split())
