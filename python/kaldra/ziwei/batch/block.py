"""A block of births read into the engine's fact columns.

Most births of a table are civil date-times written alike (``1990-05-17T14:30``, maybe
with seconds or an offset) in zones with offset arrays: those are read column by column
(`calendar_block`). Every other birth (a lunar date, a double hour, true solar time, a
time near a clock change, a value that needs a message) is read on its own
(`births.read_birth`), with the same facts; a birth that cannot be read gets its error.
"""

from __future__ import annotations

from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np
import numpy.typing as npt
import pyarrow as pa
import pyarrow.compute as pc

from kaldra.ziwei.batch.births import (
    BIRTH_COLUMNS,
    FLAG_WORDS,
    LUNAR_COLUMNS,
    BirthOptions,
    RowBirth,
    birth_id,
    present,
    read_birth,
)
from kaldra.ziwei.calendar.block import block_facts, civil_from_days, days_from_civil
from kaldra.ziwei.calendar.facts import RatHour
from kaldra.ziwei.calendar.zones import ZoneOffsets, zone_offsets
from kaldra.ziwei.chart.birth_input import GENDER_WORDS
from kaldra.ziwei.chart.options import CHART_OPTIONS, ENGINE_MODE_OPTIONS, RAT_HOUR
from kaldra.ziwei.chart.records import Sign
from kaldra.ziwei.vocabulary import GENDERS

__all__ = ["BirthBlock", "EngineInput", "engine_input"]

_WHEN = (r"^(?P<year>\d{4})-(?P<month>\d{2})-(?P<day>\d{2})[T ](?P<hour>\d{2}):(?P<minute>\d{2})"
         r"(?::(?P<second>\d{2}))?(?P<zone>Z|[+-]\d{2}:\d{2})?$")
# Only the row-by-row path reads these.
_ROW_BY_ROW_COLUMNS = (*LUNAR_COLUMNS, "time", "hour", "longitude")
_GENDER_WORDS = tuple(GENDER_WORDS)
_GENDER_CODES = np.array([GENDERS.index(GENDER_WORDS[word]) for word in _GENDER_WORDS], np.uint8)
# Chart options that the natal columns do not depend on (the small limits' year).
_UNCHARTED_OPTIONS = tuple(option for option in CHART_OPTIONS if option not in (*ENGINE_MODE_OPTIONS, RAT_HOUR))
_MODE_COLUMNS = ("leap_month_strategy", "chart_mode", "wu_hu_dun_boundary", "sihua_boundary",
                 "body_master_boundary")  # natal_columns' names of ENGINE_MODE_OPTIONS


@dataclass(frozen=True, slots=True)
class BirthBlock:
    """Births as text columns (None where a cell is empty or not text), and a way to the
    whole birth of a row for the row-by-row path."""

    columns: Mapping[str, pa.Array]
    rows: int
    birth: Callable[[int], Mapping[str, Any]]
    typed: npt.NDArray[np.bool_]  # rows with a value that is not text: read row by row
    ids: list[str | None]  # each birth's own id as text

    @classmethod
    def of_mappings(cls, births: Sequence[Mapping[str, Any]]) -> BirthBlock:
        typed = np.zeros(len(births), np.bool_)
        columns = {}
        for name in BIRTH_COLUMNS:
            values = [present(birth, name) for birth in births]
            is_text = [value is None or isinstance(value, str) for value in values]
            if name != "id":
                typed |= ~np.array(is_text, np.bool_)
            columns[name] = pa.array([value if text else None for value, text in zip(values, is_text, strict=True)],
                                     pa.string())
        return cls(columns, len(births), births.__getitem__, typed, [birth_id(birth) for birth in births])

    @classmethod
    def of_table(cls, table: pa.Table) -> BirthBlock:
        """A table of text columns, as a CSV reader gives it."""
        columns = {name: table.column(name).combine_chunks() for name in table.schema.names}
        names = table.schema.names

        def birth(row: int) -> dict[str, Any]:
            return {name: columns[name][row].as_py() for name in names}

        ids: list[str | None] = [None] * table.num_rows
        if "id" in columns:
            ids = [None if value in (None, "") else value for value in columns["id"].to_pylist()]
        return cls(columns, table.num_rows, birth, np.zeros(table.num_rows, np.bool_), ids)

    def column(self, name: str) -> pa.Array:
        """A column with empty cells as nulls; an absent column is all nulls."""
        column = self.columns.get(name)
        if column is None:
            return pa.nulls(self.rows, pa.string())
        return pc.if_else(pc.equal(column, ""), pa.scalar(None, pa.string()), column)


@dataclass(slots=True)
class EngineInput:
    """natal_columns' input for a block: every row's facts; ``errors[i]`` is why birth i has none."""

    columns: dict[str, npt.NDArray[Any]]
    errors: list[str | None]


def engine_input(block: BirthBlock, defaults: BirthOptions, branches: tuple[Sign, ...]) -> EngineInput:
    rows = block.rows
    row_by_row = block.typed.copy()
    for name in _ROW_BY_ROW_COLUMNS:
        row_by_row |= _present(block.column(name))

    word, bad = _codes(pc.utf8_lower(pc.utf8_trim_whitespace(block.column("gender"))), _GENDER_WORDS, None)
    row_by_row |= bad
    gender = _GENDER_CODES[word]
    modes = {}
    for name, option in zip(_MODE_COLUMNS, ENGINE_MODE_OPTIONS, strict=True):
        default = option.choices.index(getattr(defaults, option.name))
        modes[name], bad = _codes(block.column(option.name), option.choices, default)
        row_by_row |= bad
        modes[name] = modes[name].astype(np.uint8)
    for option in _UNCHARTED_OPTIONS:  # not in the natal columns, yet a wrong choice is still an error
        row_by_row |= _codes(block.column(option.name), tuple(map(str, option.choices)), 0)[1]
    rat_choices = tuple(str(choice) for choice in RatHour)
    rat_hour, bad = _codes(block.column("rat_hour"), rat_choices, rat_choices.index(defaults.rat_hour))
    row_by_row |= bad
    words = tuple(FLAG_WORDS)
    standard, bad = _codes(pc.utf8_lower(pc.utf8_trim_whitespace(block.column("standard_time"))), words,
                           words.index(str(defaults.standard_time).lower()))
    row_by_row |= bad

    walls, offsets, has_offset, readable = _wall_times(block.column("when"))
    row_by_row |= ~readable
    zone_names = block.column("tz")
    keys = pc.unique(zone_names.drop_null())
    zones = [_zone_arrays(key) for key in keys.to_pylist()]
    zone_index = pc.fill_null(pc.index_in(zone_names, value_set=keys), -1).to_numpy().astype(np.int64)
    facts = block_facts(walls, offsets, has_offset, zones, zone_index,
                        rat_hour == rat_choices.index(RatHour.DAY_TURNS_AT_23),
                        np.array([FLAG_WORDS[words[code]] for code in range(len(words))])[standard])
    taken = facts.taken & ~row_by_row
    columns = facts.columns
    columns["gender"] = gender
    columns.update(modes)

    errors: list[str | None] = [None] * rows
    for row in np.flatnonzero(~taken).tolist():
        try:
            _fill(columns, row, read_birth(block.birth(row), defaults, branches))
        except MemoryError:
            raise
        except Exception as error:  # whatever one birth raises is its own error: the others go on
            errors[row] = _row_error(error)
    return EngineInput(columns, errors)


def _zone_arrays(key: str) -> ZoneOffsets | None:
    """The zone's offset arrays; None when it has none, or its lookup fails in any way:
    its births are then read one at a time, where the failure is each birth's error."""
    try:
        return zone_offsets(key)
    except Exception:
        return None


def _row_error(error: Exception) -> str:
    """A birth's error as one line. Below the request model an error may be no message
    for the user (an OSError names a file of this machine): such an error is named by
    its kind."""
    if isinstance(error, (ValueError, TypeError)):
        return " ".join(str(error).split())
    if isinstance(error, OSError) and error.strerror:
        return f"cannot chart the birth: {error.strerror.lower()}"
    return f"cannot chart the birth: {type(error).__name__}"


def _present(column: pa.Array) -> npt.NDArray[np.bool_]:
    return np.asarray(pc.is_valid(column).to_numpy(zero_copy_only=False), np.bool_)


def _codes(column: pa.Array, choices: tuple[str, ...], default: int | None) -> tuple[npt.NDArray[np.int64],
                                                                                      npt.NDArray[np.bool_]]:
    """Each value's index in ``choices``, ``default`` for an empty cell; and the rows whose
    value is none of them (or empty without a default), for the row-by-row path to name."""
    index = pc.index_in(column, value_set=pa.array(choices, pa.string()))
    unknown = pc.and_(pc.is_null(index), pc.is_valid(column))
    if default is None:
        unknown = pc.or_(unknown, pc.is_null(column))
    codes = pc.fill_null(index, default if default is not None else 0).to_numpy().astype(np.int64)
    return codes, np.asarray(unknown.to_numpy(zero_copy_only=False), np.bool_)


def _wall_times(when: pa.Array) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.bool_],
                                         npt.NDArray[np.bool_]]:
    """Wall time (Unix seconds as if at UTC), written offset, whether one was written, and
    whether the text is a date-time this reads exactly as datetime.fromisoformat does."""
    parts = pc.extract_regex(pc.fill_null(when, ""), _WHEN)
    matched = np.asarray(pc.is_valid(parts).to_numpy(zero_copy_only=False), np.bool_)

    def number(name: str) -> npt.NDArray[np.int64]:
        field = pc.struct_field(parts, name)
        return pc.cast(pc.if_else(pc.equal(pc.fill_null(field, ""), ""), "0", field), pa.int64()).to_numpy()

    year, month, day = number("year"), number("month"), number("day")
    hour, minute, second = number("hour"), number("minute"), number("second")
    days = days_from_civil(year, month, day)
    readable = matched & (month >= 1) & (month <= 12) & (day >= 1) & (hour <= 23) & (minute <= 59) & (second <= 59)
    readable &= (year >= 1) & np.all(np.stack(civil_from_days(days)) == np.stack([year, month, day]), axis=0)
    zone = pc.fill_null(pc.struct_field(parts, "zone"), "")
    has_offset = np.asarray(pc.not_equal(zone, "").to_numpy(zero_copy_only=False), np.bool_)
    offset_text = pc.if_else(pc.equal(zone, "Z"), "+00:00", pc.if_else(has_offset, zone, "+00:00"))
    sign = np.where(np.asarray(pc.starts_with(offset_text, "-").to_numpy(zero_copy_only=False)), -1, 1)
    offset_hours = pc.cast(pc.utf8_slice_codeunits(offset_text, 1, 3), pa.int64()).to_numpy()
    offset_minutes = pc.cast(pc.utf8_slice_codeunits(offset_text, 4, 6), pa.int64()).to_numpy()
    readable &= (offset_hours <= 23) & (offset_minutes <= 59)
    walls = days * 86400 + hour * 3600 + minute * 60 + second
    return walls, sign * (offset_hours * 3600 + offset_minutes * 60), has_offset, readable


def _fill(columns: dict[str, npt.NDArray[Any]], row: int, birth: RowBirth) -> None:
    facts, moment = birth.moment.facts, birth.moment
    columns["solar_pillars"][row] = facts["solar_pillars"]
    for name in ("lunar_year", "lunar_month", "lunar_day", "lunar_is_leap", "lunar_month_sequence",
                 "solar_day_from_previous_jie"):
        columns[name][row] = facts[name]
    columns["instant_day"][row] = moment.instant_day
    columns["instant_fraction"][row] = moment.instant_fraction
    columns["virtual_time"][row] = moment.virtual_time
    columns["gender"][row] = birth.gender
    for name, code in zip(_MODE_COLUMNS, birth.modes, strict=True):
        columns[name][row] = code
