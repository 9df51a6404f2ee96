"""Helpers the Python tests share: the facts of a moment as the engine reads them, the
one valid birth request of the native tests, and editable copies of the small profile."""
import shutil
from pathlib import Path

from kaldra._native import CalendarDateTime, SplitJulianDate

SMALL_PROFILE_DIR = Path(__file__).resolve().parents[1] / "data" / "small_profile"
MISSING = object()


def pillar(stem: int, branch: int) -> int:
    """A pillar's code: stem * 16 + branch."""
    return stem * 16 + branch


def make_facts(pillars, lunar_year, lunar_month, lunar_day, *, jie_day, leap=False, month_sequence=None):
    """Facts of a moment: four pillar codes (year, month, day, hour), the lunar date and the
    day count from the last jie; ``month_sequence`` adds the key a flow target carries."""
    facts = {
        "solar_pillars": list(pillars),
        "lunar_year": lunar_year,
        "lunar_month": lunar_month,
        "lunar_day": lunar_day,
        "lunar_is_leap": leap,
        "lunar_month_name": lunar_month,
        "solar_day_from_previous_jie": jie_day,
    }
    if month_sequence is not None:
        facts["lunar_month_sequence"] = month_sequence
    return facts


def with_changes(facts, changes):
    """`facts` with keys replaced; a value of MISSING removes its key."""
    for key, value in changes.items():
        if value is MISSING:
            facts.pop(key, None)
        else:
            facts[key] = value
    return facts


def birth_facts():
    """Facts of 1984-03-15 10:30 (UTC+8): lunar 1984, month 2, day 13.

    Pillars jia-zi year, ding-mao month, wu-shen day, ding-si hour; jing zhe fell on
    1984-03-05."""
    return make_facts([pillar(0, 0), pillar(3, 3), pillar(4, 8), pillar(3, 5)], 1984, 2, 13, jie_day=11)


def birth_columns(births, genders, modes=(2, 0, 1, 1, 1)):
    """natal_columns' input for births given as (facts, instant_day, instant_fraction,
    virtual_time) with their gender codes; ``modes`` in the engine's order (leap month,
    chart mode, palace-stem, transformation and body-master years) for every birth."""
    import numpy as np

    def column(values, kind):
        return np.ascontiguousarray(np.array(values, kind))

    facts = [birth[0] for birth in births]
    columns = {
        "solar_pillars": column([fact["solar_pillars"] for fact in facts], np.uint8),
        "lunar_year": column([fact["lunar_year"] for fact in facts], np.int32),
        "solar_day_from_previous_jie": column([fact["solar_day_from_previous_jie"] for fact in facts], np.uint16),
        "instant_day": column([birth[1] for birth in births], np.int64),
        "instant_fraction": column([birth[2] for birth in births], np.float64),
        "virtual_time": column([list(birth[3]) for birth in births], np.int32),
        "gender": column(genders, np.uint8),
    }
    for name in ("lunar_month", "lunar_day", "lunar_is_leap"):
        columns[name] = column([fact[name] for fact in facts], np.uint8)
    names = ("leap_month_strategy", "chart_mode", "wu_hu_dun_boundary", "sihua_boundary", "body_master_boundary")
    for name, mode in zip(names, modes, strict=True):
        columns[name] = column([mode] * len(births), np.uint8)
    return columns


def times():
    """(instant_utc, virtual_time) of the birth of `birth_facts`: 02:30 UTC is
    Julian date 2445774.6041666..., split into its whole day and fraction."""
    return SplitJulianDate(2445774, 0.6041666666666666), CalendarDateTime(1984, 3, 15, 10, 30)


class ProfileCopy:
    """A copy of the small profile in a temporary folder, editable file by file."""

    def __init__(self, directory: Path):
        self.directory = directory
        shutil.copytree(SMALL_PROFILE_DIR, directory)

    @property
    def path(self) -> str:
        return str(self.directory / "profile.toml")

    def read(self, name: str) -> str:
        return (self.directory / name).read_text(encoding="utf-8")

    def write(self, name: str, text: str) -> None:
        (self.directory / name).write_text(text, encoding="utf-8")

    def edit(self, name: str, old: str, new: str) -> None:
        """Replaces the first occurrence of `old`; a missing `old` is a broken test."""
        text = self.read(name)
        assert old in text, f"{old!r} not found in {name}"
        self.write(name, text.replace(old, new, 1))
