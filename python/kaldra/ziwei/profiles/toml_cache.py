"""TOML files of a profile parsed once and kept, parsed, in the user's cache folder.

A cached entry holds the exact bytes of the file it was parsed from and is used only
while the file still holds those bytes; a missing, damaged or stale entry is ignored and
written anew. Entries are `marshal` data (plain values only, nothing that runs code when
read); a file with dates or times, which marshal cannot hold, is simply parsed each time.
"""

from __future__ import annotations

import marshal

from kaldra.ziwei.errors import ProfileError
from kaldra.ziwei.profiles.user_cache import cache_name, read_cached, write_cached
from kaldra.ziwei.safe_files import read_regular_file

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any

__all__ = ["load_toml"]

_FORMAT = "kaldra-ziwei parsed toml 1"


def load_toml(path: str) -> dict[str, Any]:
    """The parsed contents of a TOML file: `ProfileError` when it cannot be read (not a
    regular file, too large) or nests too deep, ValueError (`tomllib.TOMLDecodeError` or
    `UnicodeDecodeError`) when it is not TOML."""
    source = read_regular_file(path)
    name = cache_name("toml", path)
    cached = _cached_parse(read_cached(name), source)
    if cached is not None:
        return cached
    import tomllib  # only when the cache cannot answer: its import and the parse cost milliseconds

    try:
        data = tomllib.loads(source.decode())
    except RecursionError:  # tomllib recurses once per level; the engine refuses such files too
        raise ProfileError(f"{path}: not a valid TOML file: arrays, inline tables or dotted keys "
                           "nest too deep") from None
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
