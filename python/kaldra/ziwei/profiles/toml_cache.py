"""TOML files of a profile parsed once and kept, parsed, in the user's cache folder.

A cached entry holds the exact bytes of the file it was parsed from and is used only
while the file still holds those bytes; a missing, damaged or stale entry is ignored and
written anew. Entries are `marshal` data (plain values only, nothing that runs code when
read); a file with dates or times, which marshal cannot hold, is simply parsed each time.
"""

from __future__ import annotations

import marshal

from kaldra.ziwei.profiles.user_cache import cache_name, read_cached, write_cached

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any

__all__ = ["load_toml"]

_FORMAT = "kaldra-ziwei parsed toml 1"


def load_toml(path: str) -> dict[str, Any]:
    """The parsed contents of a TOML file: `OSError` when it cannot be read, ValueError
    (`tomllib.TOMLDecodeError` or `UnicodeDecodeError`) when it is not TOML."""
    with open(path, "rb") as file:
        source = file.read()
    name = cache_name("toml", path)
    cached = _cached_parse(read_cached(name), source)
    if cached is not None:
        return cached
    import tomllib  # only when the cache cannot answer: its import and the parse cost milliseconds

    data = tomllib.loads(source.decode())
    try:
        entry = marshal.dumps((_FORMAT, source, data))
    except ValueError:  # a date or time value
        return data
    write_cached(name, entry)
    return data


def _cached_parse(entry: bytes | None, source: bytes) -> dict[str, Any] | None:
    """The data of a cache entry written for exactly ``source``, else None."""
    if entry is None:
        return None
    try:
        form, cached_source, data = marshal.loads(entry)
    except (EOFError, ValueError, TypeError):
        return None
    if form != _FORMAT or cached_source != source or not isinstance(data, dict):
        return None
    return data
