"""Direct pybind11 bindings for the optional Kaldra Ziwei extension.

Results are plain dicts and lists of engine codes; `kaldra.ziwei` names them.
"""

from collections.abc import Buffer, Mapping
from types import CapsuleType
from typing import Any, SupportsIndex, SupportsInt, TypedDict

from kaldra._native import CalendarDateTime, SplitJulianDate

_Int = SupportsInt | SupportsIndex

# Result shapes. Stars are StarIds (65535: none), stems 0..9 from jia, branches 0..11 from zi.

Transforms = dict[str, int]  # "lu", "quan", "ke", "ji" -> StarId

class StarMetadata(TypedDict):
    id: int
    key: str
    category: int

class ChartSummary(TypedDict):
    gender: int
    bureau: int
    body_palace: int
    life_master: int
    body_master: int
    transforms: Transforms
    palace_stems: list[int]  # by branch

class DecadeResult(TypedDict):
    index: int
    start_age: int
    end_age: int
    start_year: int
    end_year: int
    is_childhood: bool
    life_palace: int

class SmallLimitResult(TypedDict):
    virtual_age: int
    stem: int
    branch: int

class FlowResult(TypedDict):
    effective_birth_year: int
    effective_target_year: int
    target_month: int
    target_month_sequence: int
    target_month_building_branch: int
    target_day: int
    target_hour_index: int
    target_rat_hour_segment: int
    target_month_is_leap: bool
    decade: DecadeResult
    small_limit: SmallLimitResult

class LayerSummary(TypedDict):
    level: int
    life_palace: int
    coordinate_stem: int
    coordinate_branch: int
    transforms: Transforms

# One-call readings: tuples of engine codes in a fixed order.
# summary: gender, bureau, body_palace, life_master, body_master, lu, quan, ke, ji, moves_forward.
ReadingSummary = tuple[int, int, int, int, int, int, int, int, int, bool]
# branch, stem, decade start age, decade end age, small-limit ages, star ids ascending.
PalaceReading = tuple[int, int, int, int, tuple[int, ...], tuple[int, ...]]
# anchors(), summary, 12 palaces (life first), then by StarId: palace or -1, level or -1, mask.
ChartReading = tuple[list[int], ReadingSummary, tuple[PalaceReading, ...], tuple[int, ...], tuple[int, ...],
                     tuple[int, ...]]
# level, life_palace, coordinate_stem, coordinate_branch, (lu, quan, ke, ji), flow star ids by branch.
LayerReading = tuple[int, int, int, int, tuple[int, int, int, int], tuple[tuple[int, ...], ...]]
# The values of FlowResult in its key order: target, decade, small limit; then the layers.
FlowTargetValues = tuple[int, int, int, int, int, int, int, int, bool]
DecadeValues = tuple[int, int, int, int, int, bool, int]
FlowReading = tuple[FlowTargetValues, DecadeValues, tuple[int, int, int], tuple[LayerReading, ...]]

class OptionChoices(TypedDict):
    default: str | None
    choices: list[str]

class OptionListing(TypedDict):
    placement_default: OptionChoices
    brightness_default: OptionChoices
    sihua_default: OptionChoices
    masters: OptionChoices
    longevity: OptionChoices
    placement: dict[str, OptionChoices]  # by star key
    brightness: dict[str, OptionChoices]  # by star key
    sihua: dict[str, OptionChoices]  # by stem key

class NatalColumns(TypedDict):
    """Charts of many births, one buffer per field: column c of row r is element
    c * rows + r. Rows are the births in order, `failed` those the engine refused."""

    rows: int
    natal_star_count: int
    failed: list[tuple[int, str]]  # (row, message)
    star_palace: bytes  # uint8 by natal star: palace 0 (life) .. 11, 255 none
    star_brightness: bytes  # int8 by natal star: level 0..6, -1 none
    star_transformations: bytes  # uint16 by natal star: transformation mask
    anchors: bytes  # uint8: life branch, body branch, bureau index, Ziwei branch, Tianfu branch
    masters: bytes  # uint16: life master, body master
    sihua: bytes  # uint16: the birth year's lu, quan, ke, ji stars

class NativeZiweiDataCatalog:
    def __init__(self, profile_path: str) -> None: ...
    def _core_context_capsule(self) -> CapsuleType: ...
    def reload(self) -> None: ...
    def options(self) -> OptionListing: ...
    def compiled(self, key: str) -> bytes:
        """The current snapshot as bytes, with the digests of its rule files and `key`."""
    @staticmethod
    def from_compiled(profile_path: str, compiled: bytes, key: str) -> NativeZiweiDataCatalog | None:
        """The catalog of compiled bytes; None unless they were written under `key` for
        `profile_path` and every rule file is unchanged since."""
    @property
    def generation(self) -> int: ...

class NativeZiweiContext:
    def __init__(self, catalog: CapsuleType, selection: dict[str, Any]) -> None: ...
    @property
    def generation(self) -> int: ...
    @property
    def star_count(self) -> int: ...
    @property
    def natal_star_count(self) -> int: ...
    def find_star(self, key: str, /) -> int: ...
    def star_metadata(self, star: _Int, /) -> StarMetadata: ...
    def stem_transformations(self, stem: _Int) -> Transforms: ...
    def create_chart(
        self,
        facts: dict[str, Any],
        instant_utc: SplitJulianDate,
        virtual_time: CalendarDateTime,
        gender: _Int,
        rat_hour_mode: _Int = 0,
        leap_month_strategy: _Int = 2,
        chart_mode: _Int = 0,
        wu_hu_dun_boundary: _Int = 1,
        sihua_boundary: _Int = 1,
        body_master_boundary: _Int = 1,
    ) -> NativeZiweiChart: ...
    def natal_columns(self, births: Mapping[str, Buffer]) -> NatalColumns:
        """Natal charts of many births from one buffer per fact, each C-contiguous with
        `width` values per birth: solar_pillars (uint8, 4: codes stem * 16 + branch),
        lunar_year (int32), lunar_month, lunar_day, lunar_is_leap (uint8),
        solar_day_from_previous_jie (uint16), instant_day (int64), instant_fraction
        (float64 in [0, 1)), virtual_time (int32, 6), gender and the modes
        leap_month_strategy, chart_mode, wu_hu_dun_boundary, sihua_boundary,
        body_master_boundary (uint8, as create_chart takes them). A birth the engine
        refuses is in `failed`; a missing or malformed column raises."""

class NativeZiweiChart:
    def anchors(self) -> list[int]: ...
    def summary(self) -> ChartSummary: ...
    def star_position(self, star: _Int, /) -> int: ...
    def star_palace(self, star: _Int, /) -> int: ...
    def brightness(self, star: _Int, /) -> int: ...
    def palace_stars(self, branch: _Int, /) -> list[int]: ...
    def transform_mask(self, star: _Int, /) -> int: ...
    def has_transform(self, star: _Int, mark: _Int, /) -> bool: ...
    def moves_forward(self) -> bool: ...
    def decade_ages(self) -> list[tuple[int, int]]: ...
    def small_limit_ages(self, branch: _Int, oldest_age: _Int, small_limit_year: _Int = 1) -> list[int]: ...
    def is_before_birth(self, instant_utc: SplitJulianDate) -> bool: ...
    def reading(self, oldest_age: _Int, small_limit_year: _Int = 1) -> ChartReading: ...
    def header(self) -> tuple[list[int], ReadingSummary]: ...
    def set_flow(
        self,
        facts: dict[str, Any],
        instant_utc: SplitJulianDate,
        virtual_time: CalendarDateTime,
        boundary: _Int = 1,
        rat_hour_mode: _Int = 0,
        childhood_strategy: _Int = 0,
        deepest_level: _Int = 4,
    ) -> FlowResult: ...
    def compute_flow(
        self,
        facts: dict[str, Any],
        instant_utc: SplitJulianDate,
        virtual_time: CalendarDateTime,
        boundary: _Int = 1,
        rat_hour_mode: _Int = 0,
        childhood_strategy: _Int = 0,
        deepest_level: _Int = 4,
        small_limit_year: _Int = 1,
    ) -> FlowReading: ...
    def truncate_flow(self, first_removed_level: _Int, /) -> None: ...
    @property
    def flow_layer_count(self) -> int: ...
    def flow_star_position(self, level: _Int, star: _Int, /) -> int: ...
    def flow_layer_summary(self, level: _Int, /) -> LayerSummary: ...
    def flow_palace_stars(self, level: _Int, branch: _Int, /) -> list[int]: ...
    def flow_layer_reading(self, level: _Int, /) -> LayerReading: ...
