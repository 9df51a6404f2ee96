"""A time zone's UTC offsets as arrays, to read many instants at once.

zoneinfo answers one datetime at a time. A zone's offset changes only at its
transitions, so the offset of an instant is a search among sorted transition times.
The transitions are those of the zone's file (RFC 8536 TZif, the file zoneinfo reads)
and, past the file's last one, those of its recurring rule, found by probing zoneinfo.
Every offset in the arrays is zoneinfo's own answer, checked on both sides of each
transition; a zone whose file cannot be read this way has no arrays, and its births
take the one-at-a-time path.
"""

from __future__ import annotations

import re
import struct
from dataclasses import dataclass
from datetime import UTC, datetime, tzinfo
from functools import cache
from importlib import resources
from pathlib import Path
from zoneinfo import TZPATH

import numpy as np
import numpy.typing as npt

from kaldra.ziwei.calendar.clock import zone_named
from kaldra.ziwei.errors import ChartError

__all__ = ["FIRST_INSTANT", "LAST_INSTANT", "WIDEST_OFFSET", "OffsetArrays", "ZoneOffsets", "zone_offsets"]

Seconds = npt.NDArray[np.int64]

# The arrays hold the instants from FIRST_INSTANT to LAST_INSTANT (Unix seconds, exclusive).
FIRST_INSTANT = int(datetime(1799, 1, 1, tzinfo=UTC).timestamp())
LAST_INSTANT = int(datetime(2201, 1, 1, tzinfo=UTC).timestamp())
# No zone's offset reaches this far from UTC (the widest, local mean times, stay under 16 h).
WIDEST_OFFSET = 18 * 3600
# Probes of a zone's recurring rule: a daylight-saving period is longer than this.
_PROBE_STEP = 7 * 86400

_KEY = re.compile(r"[A-Za-z0-9_+\-]+(/[A-Za-z0-9_+\-]+)*")
_HEADER = struct.Struct(">4sc15x6l")


@dataclass(frozen=True, slots=True)
class OffsetArrays:
    """Offsets of a zone from FIRST_INSTANT to ``until``: segment i runs from ``starts[i - 1]``
    (or FIRST_INSTANT) to ``starts[i]``, with UTC offset ``offsets[i]`` seconds, of which
    ``dst[i]`` is daylight saving."""

    starts: Seconds
    offsets: Seconds
    dst: Seconds
    until: int

    def segments(self, instants: Seconds) -> npt.NDArray[np.intp]:
        """The segment of each instant (Unix seconds before ``until``)."""
        return np.searchsorted(self.starts, instants, side="right")

    def wall_offsets(self, walls: Seconds) -> tuple[Seconds, npt.NDArray[np.bool_]]:
        """The offset of each wall time (Unix seconds as if at UTC), and whether it is the
        only one: no transition lies within WIDEST_OFFSET of the wall time, so the wall
        time is neither skipped nor repeated and its instant is ``wall - offset``."""
        first = self.segments(walls - WIDEST_OFFSET)
        return self.offsets[first], first == self.segments(walls + WIDEST_OFFSET)


_NOTHING = OffsetArrays(np.zeros(0, np.int64), np.zeros(1, np.int64), np.zeros(1, np.int64), FIRST_INSTANT)


class ZoneOffsets:
    """A zone's arrays: those of its file's transitions at once, those of its recurring
    rule (found by probing, which takes some tens of milliseconds) when first needed."""

    def __init__(self, zone: tzinfo, transitions: list[int], recurring: bool, listed: OffsetArrays):
        self._zone, self._transitions, self._recurring = zone, transitions, recurring
        self._arrays: list[OffsetArrays | None] = [listed]

    def covering(self, latest: int) -> OffsetArrays | None:
        """Arrays that hold instants up to ``latest``; None when the zone's rule cannot be
        read exactly this way, or ``latest`` is past LAST_INSTANT."""
        if self._recurring and len(self._arrays) == 1 and latest >= (self._arrays[0] or _NOTHING).until:
            changes = _probed_changes(self._zone, max(max(self._transitions, default=FIRST_INSTANT), FIRST_INSTANT))
            self._arrays.append(_offsets(self._zone, [*self._transitions, *changes], LAST_INSTANT))
        return next((arrays for arrays in self._arrays if arrays is not None and latest < arrays.until), None)


@cache
def zone_offsets(key: str) -> ZoneOffsets | None:
    """The arrays of an IANA zone; None when its file is unreadable here, or the zone is
    unknown: its births take the one-at-a-time path, which refuses them by name."""
    if not _KEY.fullmatch(key) or ".." in key.split("/"):
        return None
    try:
        zone = zone_named(key)
    except ChartError:
        return None
    data = _zone_file(key)
    parsed = None if data is None else _transitions(data)
    if parsed is None:
        return None
    transitions, footer = parsed
    # A rule with daylight saving goes on changing the offset after the file's last transition.
    recurring = "," in footer and max(transitions, default=FIRST_INSTANT) < LAST_INSTANT
    listed = _offsets(zone, transitions, max(transitions, default=FIRST_INSTANT) if recurring else LAST_INSTANT)
    return None if listed is None else ZoneOffsets(zone, transitions, recurring, listed)


def _zone_file(key: str) -> bytes | None:
    """The file zoneinfo reads for ``key``: the first on its search path, else the tzdata package's."""
    for folder in TZPATH:
        path = Path(folder) / key
        if path.is_file():
            return path.read_bytes()
    try:
        package, _, name = f"tzdata.zoneinfo.{key}".replace("/", ".").rpartition(".")
        return resources.files(package).joinpath(name).read_bytes()
    except (ImportError, OSError):
        return None


def _transitions(data: bytes) -> tuple[list[int], str] | None:
    """Transition times (Unix seconds) and the recurring rule of a TZif file."""
    if len(data) < _HEADER.size:
        return None
    magic, version, *counts = _HEADER.unpack_from(data)
    if magic != b"TZif" or version < b"2":
        return None  # a first-version file has 32-bit times and no rule: not worth reading here
    is_ut, is_std, leaps, times, types, chars = counts
    second = _HEADER.size + times * 5 + types * 6 + chars + leaps * 8 + is_std + is_ut
    if len(data) < second + _HEADER.size:
        return None
    magic, _, *counts = _HEADER.unpack_from(data, second)
    is_ut, is_std, leaps, times, types, chars = counts
    start = second + _HEADER.size
    end = start + times * 9 + types * 6 + chars + leaps * 12 + is_std + is_ut
    if magic != b"TZif" or leaps or len(data) < end:
        return None  # leap-second ("right/") files count time differently
    transitions = list(struct.unpack_from(f">{times}q", data, start))
    footer = data[end:].strip(b"\n").decode("ascii", "replace")
    return transitions, footer


def _offsets(zone: tzinfo, transitions: list[int], until: int) -> OffsetArrays | None:
    boundaries = sorted({time for time in transitions if FIRST_INSTANT < time < until})
    values = [_value(zone, FIRST_INSTANT)]
    starts = []
    for boundary in boundaries:
        value = _value(zone, boundary)
        if _value(zone, boundary - 1) != values[-1]:
            return None  # a change that the file did not list: the arrays would be wrong
        if value != values[-1]:
            starts.append(boundary)
            values.append(value)
    if any(abs(offset) >= WIDEST_OFFSET for offset, _ in values):
        return None
    return OffsetArrays(np.array(starts, np.int64), np.array([offset for offset, _ in values], np.int64),
                        np.array([dst for _, dst in values], np.int64), until)


def _probed_changes(zone: tzinfo, first: int) -> list[int]:
    changes = []
    before, value = first, _value(zone, first)
    for probe in range(first + _PROBE_STEP, LAST_INSTANT + _PROBE_STEP, _PROBE_STEP):
        probed = _value(zone, probe)
        if probed != value:
            low, high = before, probe  # value at low, another at high: bisect to the second
            while high - low > 1:
                middle = (low + high) // 2
                low, high = (middle, high) if _value(zone, middle) == value else (low, middle)
            changes.append(high)
            value = probed
        before = probe
    return changes


def _value(zone: tzinfo, instant: int) -> tuple[int, int]:
    """(UTC offset, daylight-saving part) in seconds at an instant, as zoneinfo says."""
    local = datetime.fromtimestamp(instant, zone)
    offset, dst = local.utcoffset(), local.dst()
    return (int(offset.total_seconds()) if offset is not None else 0,
            int(dst.total_seconds()) if dst is not None else 0)
