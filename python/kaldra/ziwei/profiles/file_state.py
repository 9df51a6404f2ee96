"""What the caches of profile files key on besides a file's path: its size and
modification time, so that a file edited on disk is read again."""

from __future__ import annotations

import os

__all__ = ["FileState", "file_state"]

type FileState = tuple[int, int] | None  # (size, mtime in ns); None when the file cannot be read


def file_state(path: str | os.PathLike[str]) -> FileState:
    try:
        status = os.stat(path)
    except OSError:
        return None
    return status.st_size, status.st_mtime_ns
