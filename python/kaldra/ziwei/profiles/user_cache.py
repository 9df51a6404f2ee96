"""The user's cache folder, where parsed and compiled profile files are kept between runs.

A cached file is a convenience: each is written whole or not at all, and failing to read
or write one is never an error. Readers check what they read against the source files.
"""

from __future__ import annotations

import os
import zlib

__all__ = ["cache_folder", "cache_name", "read_cached", "write_cached"]


def cache_folder() -> str:
    """``$XDG_CACHE_HOME/kaldra-ziwei``, by default ``~/.cache/kaldra-ziwei``. A relative
    $XDG_CACHE_HOME is ignored, as the XDG spec asks: it would scatter caches over the
    folders the command is run in."""
    base = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "kaldra-ziwei")


def cache_name(kind: str, source: str) -> str:
    # The name only spreads sources over files; readers check the contents.
    return f"{kind}-{zlib.crc32(source.encode()):08x}.bin"


def read_cached(name: str) -> bytes | None:
    try:
        with open(os.path.join(cache_folder(), name), "rb") as file:
            return file.read()
    except OSError:
        return None


def write_cached(name: str, data: bytes) -> None:
    """Written whole or not at all: a reader never sees half a file."""
    folder = cache_folder()
    target = os.path.join(folder, name)
    partial = f"{target}.{os.getpid()}.partial"
    try:
        os.makedirs(folder, exist_ok=True)
        with open(partial, "wb") as file:
            file.write(data)
        os.replace(partial, target)
    except OSError:
        try:
            os.unlink(partial)
        except OSError:
            pass
