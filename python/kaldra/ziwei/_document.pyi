"""Charts of the Ziwei engine as the package's JSON document."""

from collections.abc import Sequence
from typing import SupportsIndex, SupportsInt

from _ziwei_native import NativeZiweiChart

_Int = SupportsInt | SupportsIndex

def origin_branch(chart: NativeZiweiChart) -> int:
    """The branch of the chart's 来因宫: the palace among 寅 to 亥 whose stem is the lunar year's."""

class ChartText:
    def __init__(
        self,
        *,
        star_heads: Sequence[str],
        brightness: Sequence[str],
        marks: Sequence[str],
        branches: Sequence[str],
        stems: Sequence[str],
        palace_names: Sequence[str],
        pillars: Sequence[str],
        zodiac: Sequence[str],
        bureaus: Sequence[str],
        branch_keys: Sequence[str],
        star_references: Sequence[str],
        kinds: Sequence[str],
    ) -> None: ...
    def document(
        self,
        chart: NativeZiweiChart,
        birth: str,
        settings: str,
        tail: str,
        oldest_age: _Int,
        small_limit_year: _Int,
    ) -> str:
        """The chart's JSON document: birth, the pillars and zodiac, settings, the bureau through the transformations, the palaces, then tail."""
