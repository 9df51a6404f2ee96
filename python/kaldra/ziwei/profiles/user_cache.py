"""The user's cache folder, where parsed and compiled profile files are kept between runs.

A cached file is a convenience: each is written whole or not at all, and failing to read
or write one is never an error. Readers check what they read against the source files.

Nobody else may steer what the cache reads or writes, so:

- the folder is created with mode 0700 and used only while it is a folder (not a link)
  owned by the user that neither group nor others can write; otherwise the package does
  without the cache, as ssh does without such folders;
- files are opened through the open folder, never through a link, and read only when they
  are regular files owned by the user;
- a file is written under a random name created exclusively with mode 0600, then renamed
  into place, so no one can plant a link where it will be written;
- each file carries a seal, a keyed BLAKE2b digest of its name and contents under a random
  key the first write keeps in the folder (``key``, mode 0600): a file this user's runs did
  not write (copied in, forged) is ignored. Marshal data and compiled catalogs are loaded
  only from sealed files: a forged one could otherwise crash the reader or change charts.
"""

from __future__ import annotations

import os
import zlib

# hashlib would load OpenSSL first, milliseconds of every command's start-up.
from _blake2 import blake2b

from kaldra.ziwei.errors import ProfileError
from kaldra.ziwei.safe_files import is_own, read_regular_file

__all__ = ["cache_folder", "cache_name", "read_cached", "write_cached"]

_KEY_FILE = "key"
_KEY_BYTES = 32
_SEAL_BYTES = 32
# A parsed TOML entry holds the file's bytes (at most 64 MiB) besides its data.
_MAX_CACHED_BYTES = 256 << 20
_FOLDER_FLAGS = (os.O_RDONLY | getattr(os, "O_DIRECTORY", 0) | getattr(os, "O_NOFOLLOW", 0)
                 | getattr(os, "O_CLOEXEC", 0))
_NEW_FILE_FLAGS = (os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
                   | getattr(os, "O_CLOEXEC", 0))
# Every file is reached through the open folder; where the system cannot, there is no cache.
_USABLE = {os.open, os.rename, os.link, os.unlink} <= os.supports_dir_fd  # os.replace is rename's twin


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
    """The contents of a cached file this user's runs wrote, else None."""
    folder = _open_folder(create=False)
    if folder is None:
        return None
    try:
        key = _key(folder)
        if key is None:
            return None
        sealed = read_regular_file(name, _MAX_CACHED_BYTES, own_only=True, dir_fd=folder)
    except ProfileError:
        return None
    finally:
        os.close(folder)
    seal, data = sealed[:_SEAL_BYTES], sealed[_SEAL_BYTES:]
    # Timing reveals nothing here: whoever could measure it could read the key.
    return data if seal == _seal(key, name, data) else None


def write_cached(name: str, data: bytes) -> None:
    """Written whole or not at all: a reader never sees half a file."""
    folder = _open_folder(create=True)
    if folder is None:
        return
    try:
        key = _key(folder) or _new_key(folder)
        if key is None:
            return
        temporary = _new_file(folder, _seal(key, name, data) + data)
        if temporary is None:
            return
        try:
            os.replace(temporary, name, src_dir_fd=folder, dst_dir_fd=folder)
        except OSError:
            _remove(folder, temporary)
    finally:
        os.close(folder)


def _open_folder(create: bool) -> int | None:
    """The cache folder, open, when it is fit to use; else None."""
    if not _USABLE:
        return None
    path = cache_folder()
    if create:
        try:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.mkdir(path, 0o700)
        except FileExistsError:
            pass
        except OSError:
            return None
    try:
        folder = os.open(path, _FOLDER_FLAGS)  # a link is refused here (O_NOFOLLOW)
    except OSError:
        return None
    status = os.fstat(folder)
    if is_own(status) and not status.st_mode & 0o022:
        return folder
    os.close(folder)
    return None


def _key(folder: int) -> bytes | None:
    try:
        key = read_regular_file(_KEY_FILE, _KEY_BYTES, own_only=True, dir_fd=folder)
    except ProfileError:
        return None
    return key if len(key) == _KEY_BYTES else None


def _new_key(folder: int) -> bytes | None:
    """A new key, or the one another run made first (a link never replaces a file)."""
    temporary = _new_file(folder, os.urandom(_KEY_BYTES))
    if temporary is None:
        return None
    try:
        os.link(temporary, _KEY_FILE, src_dir_fd=folder, dst_dir_fd=folder)
    except OSError:
        pass
    _remove(folder, temporary)
    return _key(folder)


def _new_file(folder: int, data: bytes) -> str | None:
    """The random name of a new file of the folder holding ``data``, None when it cannot be written."""
    name = f".{os.urandom(8).hex()}.partial"
    try:
        descriptor = os.open(name, _NEW_FILE_FLAGS, 0o600, dir_fd=folder)
    except OSError:
        return None
    try:
        with open(descriptor, "wb") as file:
            file.write(data)
    except OSError:
        _remove(folder, name)
        return None
    return name


def _remove(folder: int, name: str) -> None:
    try:
        os.unlink(name, dir_fd=folder)
    except OSError:
        pass


def _seal(key: bytes, name: str, data: bytes) -> bytes:
    digest = blake2b(name.encode() + b"\0", key=key, digest_size=_SEAL_BYTES)
    digest.update(data)
    return digest.digest()
