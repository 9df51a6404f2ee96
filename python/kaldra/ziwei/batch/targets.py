"""The files a batch run writes: checked against the births file and each other before
anything is opened, written under temporary names and put in place only at the end.

A run writes the output and the errors file as ``NAME.partial``; when it is complete,
the errors file takes its name first and the output last, so that an output in place
always has its own errors beside it. A failed run removes its partial files.
"""

from __future__ import annotations

import os
from collections.abc import Iterator
from contextlib import contextmanager
from pathlib import Path
from typing import BinaryIO

from kaldra.ziwei.errors import ChartError

__all__ = ["check_targets", "create", "written"]


def check_targets(source: Path, output: Path, errors: Path) -> None:
    """Refuses an output or errors file that is the births file or the other one (also
    through another spelling or a link), or a folder."""
    for role, path in (("output", output), ("errors file", errors)):
        if path.is_dir():
            raise ChartError(f"the {role} {path} is a folder: give a file name")
    files = [("births file", source), ("output", output), ("errors file", errors),
             ("output's temporary file", _partial(output)), ("errors file's temporary file", _partial(errors))]
    seen: dict[object, tuple[str, Path]] = {}
    for role, path in files:
        other, other_path = seen.setdefault(_identity(path), (role, path))
        if other == role:
            continue
        if str(path) == str(other_path):
            raise ChartError(f"the {other} and the {role} are both {path}: give each its own file")
        raise ChartError(f"the {role} {path} is the {other} {other_path} by another name: give each its own file")


def _identity(path: Path) -> object:
    """An existing file by device and inode, whatever it is called; another by its full path."""
    try:
        status = path.stat()
    except OSError:
        return str(path.resolve())
    return status.st_dev, status.st_ino


def _partial(path: Path) -> Path:
    return path.with_name(path.name + ".partial")


@contextmanager
def written(output: Path, errors: Path) -> Iterator[tuple[Path, Path]]:
    """The partial names to write the output and the errors file under; put in place
    when the block ends without an error, removed when it raises (Ctrl+C included)."""
    partials = _partial(output), _partial(errors)
    try:
        yield partials
        os.replace(partials[1], errors)
        os.replace(partials[0], output)
    except BaseException:
        for partial in partials:
            partial.unlink(missing_ok=True)
        raise


def create(path: Path) -> BinaryIO:
    """A new file at ``path``, in place of any file or link there: never written through a link."""
    path.unlink(missing_ok=True)
    return path.open("xb")
