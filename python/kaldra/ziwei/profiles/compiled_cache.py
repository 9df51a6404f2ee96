"""Loaded profiles kept between runs: a compiled catalog per profile in the user's cache
folder, so that a command need not parse the TOML rule files on every run.

A compiled catalog is used only when it was written by this very build of the engine for
this profile path and every rule file still holds the bytes it was read from (the engine
checks their digests); anything else (missing, damaged, stale, unreadable) is ignored and
written anew. The cache is a convenience: failing to write it is never an error.
"""

from __future__ import annotations

import os

import _ziwei_native as native

from kaldra.ziwei.profiles.user_cache import cache_name, read_cached, write_cached

__all__ = ["load_catalog"]


def load_catalog(profile: str | os.PathLike[str]) -> native.NativeZiweiDataCatalog:
    """The catalog of an absolute profile path, from the cache when it is current. Loading
    errors are the engine's, as from `NativeZiweiDataCatalog` itself."""
    path = os.fspath(profile)
    name = cache_name("catalog", path)
    key = _build_key()
    compiled = read_cached(name)
    if compiled is not None:
        catalog = native.NativeZiweiDataCatalog.from_compiled(path, compiled, key)
        if catalog is not None:
            return catalog
    catalog = native.NativeZiweiDataCatalog(path)
    write_cached(name, catalog.compiled(key))
    return catalog


def _build_key() -> str:
    """Which build of the engine wrote a compiled catalog: its layout is that build's."""
    status = os.stat(native.__file__)
    return f"{native.__file__}:{status.st_size}:{status.st_mtime_ns}"
