"""What a batch worker is given: how every birth is charted and the output form, and
the block of the births file it reads."""

from __future__ import annotations

from dataclasses import dataclass, field

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from pathlib import Path
    from typing import Any

__all__ = ["BatchJob", "ByteBlock", "Failures"]

Failures = list[tuple[int, str]]  # (line, error)


@dataclass(frozen=True, slots=True)
class BatchJob:
    """How every birth of a file is charted, and the output form."""

    form: str  # a value of FORMATS
    profile: str | None = None
    selection: dict[str, Any] = field(default_factory=dict)
    options: dict[str, Any] = field(default_factory=dict)  # BirthOptions' fields: the run's chart options


@dataclass(frozen=True, slots=True)
class ByteBlock:
    """Whole lines of the births file, by place: each worker reads its own. ``left_out``:
    the lines after them that are no births (too long to read), with their errors."""

    source: Path
    header: tuple[str, ...]
    offset: int
    length: int
    first_line: int
    left_out: tuple[tuple[int, str], ...] = ()
