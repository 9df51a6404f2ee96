"""The births file as the command reads it: its header, and blocks of whole lines.

Lines end as a CSV reader counts them (Python's csv module, pyarrow): at ``\\n``,
``\\r\\n`` or a lone ``\\r``; line 1 is the header. A line may take MAX_LINE_BYTES: a
longer one is no birth, and is only ever held in bounded pieces, never whole. The
writing process cuts the file here, reading each byte once in bounded pieces; it keeps
only where each block stands and the number of its first line.
"""

from __future__ import annotations

import csv
from collections.abc import Iterator
from typing import BinaryIO

from kaldra.ziwei.batch.births import check_columns
from kaldra.ziwei.batch.job import ByteBlock
from kaldra.ziwei.errors import ChartError

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from pathlib import Path

__all__ = ["MAX_LINE_BYTES", "byte_blocks", "line_ends", "read_header", "too_long"]

MAX_LINE_BYTES = 1 << 16
# Bytes of a long line quoted in its error: enough to find the line, never the line.
QUOTED_BYTES = 40
# A long line is read past in pieces of this size.
PIECE_BYTES = 1 << 16


def line_ends(data: bytes) -> int:
    """The line ends in ``data``: ``\\n``, ``\\r\\n`` and lone ``\\r``."""
    return data.count(b"\n") + data.count(b"\r") - data.count(b"\r\n")


def too_long(length: int, start: bytes) -> str:
    """The error of a line of ``length`` bytes that begins with ``start``."""
    quoted = start[:QUOTED_BYTES].decode("utf-8", "replace")
    return (f"the line is {length:,} bytes long, more than the {MAX_LINE_BYTES:,} a birth may take; "
            f"it begins {quoted!r}")


def read_header(births: BinaryIO) -> tuple[str, ...]:
    """The columns of the header line; ``births`` is left at the start of line 2."""
    start = births.tell()
    data = births.read(MAX_LINE_BYTES + 4)
    if not data.removeprefix(b"\xef\xbb\xbf"):
        raise ChartError("the births file is empty: expected a header line of columns")
    end = _first_end(data)
    if (end if end >= 0 else len(data)) > MAX_LINE_BYTES:
        raise ChartError(f"the header line of the births file is longer than {MAX_LINE_BYTES:,} bytes")
    births.seek(start + len(data) if end < 0 else _past_end(births, data, end, start))
    try:
        (header,) = csv.reader([data[:end if end >= 0 else len(data)].decode("utf-8-sig")], strict=True)
    except UnicodeDecodeError:
        raise ChartError("the header line of the births file is not UTF-8 text") from None
    except (csv.Error, ValueError) as error:  # a quote left open, say
        raise ChartError(f"cannot read the header line of the births file: {error}") from None
    if not any(header):
        raise ChartError("the first line of the births file is empty: expected a header line of columns")
    check_columns(header)
    return tuple(header)


def byte_blocks(births: BinaryIO, source: Path, header: tuple[str, ...], size: int) -> Iterator[ByteBlock]:
    """Blocks of about ``size`` bytes of whole lines, from where ``births`` stands (the
    start of line 2). A line longer than MAX_LINE_BYTES that would end a block is left
    out of it and read past; its error goes with the block."""
    offset, line = births.tell(), 2
    while data := births.read(size):
        last = max(data.rfind(b"\n"), data.rfind(b"\r"))
        tail = offset if last < 0 else _past_end(births, data, last, offset)  # where the last line begins
        ends = line_ends(data)
        if tail >= offset + len(data):
            yield ByteBlock(source, header, offset, tail - offset, line)
            offset, line = tail, line + ends
        else:
            end, after = _line_end(births, offset + len(data))  # the last line goes on past the block
            if end - tail <= MAX_LINE_BYTES:
                yield ByteBlock(source, header, offset, after - offset, line)
            else:
                births.seek(tail)
                start = births.read(QUOTED_BYTES)
                yield ByteBlock(source, header, offset, tail - offset, line,
                                ((line + ends, too_long(end - tail, start)),))
            offset, line = after, line + ends + 1
        births.seek(offset)


def _first_end(data: bytes) -> int:
    """Where the first line end in ``data`` stands, -1 if none."""
    return min((index for index in (data.find(b"\n"), data.find(b"\r")) if index >= 0), default=-1)


def _past_end(births: BinaryIO, data: bytes, index: int, at: int) -> int:
    """The file position past the line end at ``data[index]`` (``data`` read from ``at``):
    a ``\\r`` and the ``\\n`` after it, which may be the file's next byte, end one line."""
    if data[index] == ord("\n"):
        return at + index + 1
    following = data[index + 1:index + 2]
    if not following:
        births.seek(at + index + 1)
        following = births.read(1)
    return at + index + (2 if following == b"\n" else 1)


def _line_end(births: BinaryIO, position: int) -> tuple[int, int]:
    """From ``position`` inside a line, where the line ends and where the next begins
    (both the file's end for a last line without an end), read in bounded pieces."""
    births.seek(position)
    while piece := births.read(PIECE_BYTES):
        index = _first_end(piece)
        if index >= 0:
            return position + index, _past_end(births, piece, index, position)
        position += len(piece)
    return position, position
