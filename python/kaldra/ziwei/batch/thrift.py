"""Thrift's compact protocol, as far as a Parquet footer needs it: where the fields of a
struct and the elements of a list lie in the bytes, found without decoding the rest,
and the few encodings needed to write a field anew.

Changing an integer in place needs no other byte changed: the protocol writes a struct
or list without its length in bytes, so a field may grow or shrink.
"""

from __future__ import annotations

from typing import NamedTuple

__all__ = ["I64", "LIST", "STRUCT", "FieldSpan", "element_spans", "field_spans", "integer", "list_header",
           "varint", "zigzag"]

STOP, TRUE, FALSE, BYTE, I16, I32, I64, DOUBLE, BINARY, LIST, SET, MAP, STRUCT = range(13)
_INTEGERS = (I16, I32, I64)


class FieldSpan(NamedTuple):  # a tuple: a footer has thousands
    id: int
    kind: int
    start: int  # the field's header
    value: int  # its value
    end: int


def zigzag(number: int) -> int:
    return (number << 1) ^ (number >> 63)


def varint(number: int) -> bytes:
    out = bytearray()
    while number > 0x7F:
        out.append(number & 0x7F | 0x80)
        number >>= 7
    out.append(number)
    return bytes(out)


def integer(data: bytes, position: int) -> int:
    """The zigzag varint at ``position``."""
    number, _ = _varint(data, position)
    return (number >> 1) ^ -(number & 1)


def list_header(element: int, size: int) -> bytes:
    return bytes([size << 4 | element]) if size < 15 else bytes([0xF0 | element]) + varint(size)


def field_spans(data: bytes, position: int) -> tuple[list[FieldSpan], int]:
    """The fields of the struct at ``position``, and where its stop byte ends."""
    spans: list[FieldSpan] = []
    last = 0
    while True:
        start = position
        header = data[position]
        position += 1
        if header == STOP:
            return spans, position
        kind, delta = header & 0x0F, header >> 4
        if delta:
            last += delta
        else:
            number, position = _varint(data, position)
            last = (number >> 1) ^ -(number & 1)
        value = position
        if kind not in (TRUE, FALSE):  # a boolean field's value is in its header
            position = _skip(data, position, kind)
        spans.append(FieldSpan(last, kind, start, value, position))


def element_spans(data: bytes, position: int) -> tuple[int, list[tuple[int, int]], int]:
    """The element type of the list at ``position``, where each element lies, and where the list ends."""
    element, size, position = _list_header(data, position)
    spans = []
    for _ in range(size):
        start = position
        position = _skip_element(data, position, element)
        spans.append((start, position))
    return element, spans, position


def _varint(data: bytes, position: int) -> tuple[int, int]:
    number, shift = 0, 0
    while True:
        byte = data[position]
        position += 1
        number |= (byte & 0x7F) << shift
        if byte < 0x80:
            return number, position
        shift += 7


def _list_header(data: bytes, position: int) -> tuple[int, int, int]:
    header = data[position]
    size, element = header >> 4, header & 0x0F
    if size == 15:
        size, position = _varint(data, position + 1)
        return element, size, position
    return element, size, position + 1


def _skip_struct(data: bytes, position: int) -> int:
    while header := data[position]:
        position += 1
        if not header >> 4:  # the field id follows
            position = _skip(data, position, I16)
        kind = header & 0x0F
        if kind not in (TRUE, FALSE):
            position = _skip(data, position, kind)
    return position + 1


def _skip(data: bytes, position: int, kind: int) -> int:
    """Where the value of ``kind`` at ``position`` ends."""
    if kind in _INTEGERS:
        while data[position] & 0x80:
            position += 1
        return position + 1
    if kind == BINARY:
        size, position = _varint(data, position)
        return position + size
    if kind == STRUCT:
        return _skip_struct(data, position)
    if kind in (LIST, SET):
        element, size, position = _list_header(data, position)
        for _ in range(size):
            position = _skip_element(data, position, element)
        return position
    if kind == MAP:
        size, position = _varint(data, position)
        if size:
            key, value = data[position] >> 4, data[position] & 0x0F
            position += 1
            for _ in range(size):
                position = _skip_element(data, _skip_element(data, position, key), value)
        return position
    if kind == BYTE:
        return position + 1
    if kind == DOUBLE:
        return position + 8
    raise ValueError(f"unknown Thrift compact type {kind}")


def _skip_element(data: bytes, position: int, kind: int) -> int:
    return position + 1 if kind in (TRUE, FALSE) else _skip(data, position, kind)  # a boolean element is a byte
