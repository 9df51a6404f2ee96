"""Reading a file the way the engine's loader does: a regular file only, of bounded size,
opened without blocking, so that a FIFO, a device or a directory named as a profile file
is refused at once instead of hanging or filling memory.
"""

from __future__ import annotations

import os
import stat

from kaldra.ziwei.errors import ProfileError

__all__ = ["MAX_FILE_BYTES", "is_own", "read_regular_file"]

# The engine's own bound on a rule file (kMaxRuleFileBytes in native/catalog/rule_files.hpp).
MAX_FILE_BYTES = 64 << 20

# O_NONBLOCK: opening a FIFO without a writer returns at once, so fstat can refuse it.
# O_NOCTTY: a terminal device named by mistake never becomes the controlling terminal.
_FLAGS = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOCTTY", 0) | getattr(os, "O_CLOEXEC", 0)


def read_regular_file(path: str | os.PathLike[str], limit: int = MAX_FILE_BYTES, *,
                      own_only: bool = False, dir_fd: int | None = None) -> bytes:
    """The bytes of a regular file of at most ``limit`` bytes, else one-line `ProfileError`.

    ``own_only`` is for files of the user's cache folder: a symbolic link is not followed
    and a file owned by anyone else is refused. ``dir_fd``: ``path`` is relative to that
    open folder.
    """
    flags = _FLAGS | (getattr(os, "O_NOFOLLOW", 0) if own_only else 0)
    try:
        descriptor = os.open(path, flags, dir_fd=dir_fd)
    except OSError as error:
        raise ProfileError(f"cannot read {os.fspath(path)}: {error.strerror or error}") from None
    try:
        status = os.fstat(descriptor)
        problem = _refusal(status, limit, own_only)
        if problem is not None:
            raise ProfileError(f"cannot read {os.fspath(path)}: {problem}")
        return _read_bounded(descriptor, status.st_size, limit, path)
    finally:
        os.close(descriptor)


def _refusal(status: os.stat_result, limit: int, own_only: bool) -> str | None:
    if stat.S_ISDIR(status.st_mode):
        return "it is a folder, not a file"
    if not stat.S_ISREG(status.st_mode):
        return "not a regular file"
    if status.st_size > limit:
        return f"larger than {_size_words(limit)}"
    if own_only and not is_own(status):
        return "owned by another user"
    return None


def is_own(status: os.stat_result) -> bool:
    """Whether the user running this owns a file (always, where files have no owner)."""
    return not hasattr(os, "getuid") or status.st_uid == os.getuid()


def _read_bounded(descriptor: int, size: int, limit: int, path: str | os.PathLike[str]) -> bytes:
    # The file may grow while it is read; the bound holds all the same.
    chunks: list[bytes] = []
    total = 0
    while True:
        try:
            chunk = os.read(descriptor, max(size - total, 0) + 65536)
        except OSError as error:
            raise ProfileError(f"cannot read {os.fspath(path)}: {error.strerror or error}") from None
        if not chunk:
            return b"".join(chunks)
        total += len(chunk)
        if total > limit:
            raise ProfileError(f"cannot read {os.fspath(path)}: larger than {_size_words(limit)}")
        chunks.append(chunk)


def _size_words(limit: int) -> str:
    return f"{limit >> 20} MiB" if limit >= 1 << 20 else f"{limit} bytes"
