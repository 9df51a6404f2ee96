"""One Parquet file from row groups that worker processes encode on their own.

A worker encodes its record batch as a whole Parquet file in memory (`encode_part`) and
sends the file's pages and its footer's row groups with their file positions cut out.
The writing process (`PartsWriter`) appends the pages of each part in turn, writes the
positions where those pages now stand, and at the end writes one footer with every
row group. It needs neither pyarrow nor the charts, only bytes.
"""

from __future__ import annotations

import io
from dataclasses import dataclass
from typing import TYPE_CHECKING, BinaryIO

from kaldra.ziwei.batch.thrift import (
    I64,
    LIST,
    STRUCT,
    FieldSpan,
    element_spans,
    field_spans,
    integer,
    list_header,
    varint,
    zigzag,
)

if TYPE_CHECKING:
    import pyarrow as pa

__all__ = ["ParquetPart", "PartsWriter", "RowGroup", "encode_part"]

MAGIC = b"PAR1"
# Field ids of the Parquet footer (parquet.thrift).
_NUM_ROWS, _ROW_GROUPS = 3, 4  # FileMetaData
_COLUMNS, _GROUP_OFFSET, _ORDINAL = 1, 5, 7  # RowGroup
_CHUNK_OFFSETS = (2, 4, 6)  # ColumnChunk: file_offset, offset_index_offset, column_index_offset
_META_DATA = 3  # ColumnChunk
# ColumnMetaData: data_page_offset, index_page_offset, dictionary_page_offset, bloom_filter_offset
_PAGE_OFFSETS = (9, 10, 11, 14)


@dataclass(frozen=True, slots=True)
class RowGroup:
    """A row group of a footer with its file positions and ordinal cut out:
    ``pieces[0]``, position 0, ``pieces[1]``, ... A position counts from the start
    of the part's pages; an ordinal is None."""

    pieces: list[bytes]
    positions: list[int | None]

    def encoded(self, start: int, ordinal: int) -> bytes:
        """The row group with its pages at ``start`` in the file, as row group ``ordinal``."""
        out = [self.pieces[0]]
        for position, piece in zip(self.positions, self.pieces[1:], strict=True):
            out += (varint(zigzag(ordinal if position is None else start + position)), piece)
        return b"".join(out)


@dataclass(frozen=True, slots=True)
class ParquetPart:
    pages: bytes
    row_groups: list[RowGroup]
    rows: int
    head: bytes  # the footer's fields before num_rows: version and schema
    tail: bytes  # the footer's fields after row_groups, and its end


def encode_part(table: pa.Table) -> ParquetPart:
    """The table as one row group (none without rows)."""
    import pyarrow.parquet as parquet

    sink = io.BytesIO()
    parquet.write_table(table, sink, row_group_size=max(table.num_rows, 1))
    data = sink.getvalue()
    footer = data[len(data) - 8 - int.from_bytes(data[-8:-4], "little"):-8]
    fields, _ = field_spans(footer, 0)
    num_rows, groups = (next(field for field in fields if field.id == number) for number in (_NUM_ROWS, _ROW_GROUPS))
    _, spans, _ = element_spans(footer, groups.value)
    if not table.num_rows:  # its footer, for the schema, without its empty row group
        return ParquetPart(b"", [], 0, footer[:num_rows.start], footer[groups.end:])
    return ParquetPart(data[len(MAGIC):len(data) - 8 - len(footer)],
                       [_row_group(footer, start, end) for start, end in spans], table.num_rows,
                       footer[:num_rows.start], footer[groups.end:])


def _row_group(footer: bytes, start: int, end: int) -> RowGroup:
    cuts: list[tuple[FieldSpan, bool]] = []  # a field to cut out, and whether it is the ordinal
    fields, _ = field_spans(footer, start)
    for field in fields:
        if field.id in (_GROUP_OFFSET, _ORDINAL):
            cuts.append((field, field.id == _ORDINAL))
        elif field.id == _COLUMNS:
            for chunk_start, _ in element_spans(footer, field.value)[1]:
                chunk, _ = field_spans(footer, chunk_start)
                cuts += [(span, False) for span in chunk if span.id in _CHUNK_OFFSETS]
                for meta in (span for span in chunk if span.id == _META_DATA):
                    cuts += [(span, False) for span in field_spans(footer, meta.value)[0] if span.id in _PAGE_OFFSETS]
    cuts.sort(key=lambda cut: cut[0].value)
    pieces, positions, previous = [], [], start
    for span, is_ordinal in cuts:
        pieces.append(footer[previous:span.value])
        positions.append(None if is_ordinal else integer(footer, span.value) - len(MAGIC))
        previous = span.end
    pieces.append(footer[previous:end])
    return RowGroup(pieces, positions)


class PartsWriter:
    """A Parquet file written part by part."""

    def __init__(self, file: BinaryIO):
        self.file = file
        file.write(MAGIC)
        self.position = len(MAGIC)
        self.row_groups: list[bytes] = []
        self.rows = 0
        self.ends: tuple[bytes, bytes] | None = None  # head and tail of the footer

    def write(self, part: ParquetPart) -> None:
        self.ends = self.ends or (part.head, part.tail)
        self.row_groups += [group.encoded(self.position, len(self.row_groups) + index)
                            for index, group in enumerate(part.row_groups)]
        self.file.write(part.pages)
        self.position += len(part.pages)
        self.rows += part.rows

    def close(self) -> None:
        """The footer. A file needs one part at least, if only of no rows, for its schema."""
        assert self.ends is not None, "no part written"
        head, tail = self.ends
        footer = b"".join([
            head, bytes([1 << 4 | I64]), varint(zigzag(self.rows)),  # num_rows and row_groups follow the schema
            bytes([1 << 4 | LIST]), list_header(STRUCT, len(self.row_groups)), *self.row_groups, tail])
        self.file.write(footer + len(footer).to_bytes(4, "little") + MAGIC)
