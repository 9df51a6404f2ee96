"""The tabulated calendar years are lunar-python's own, and years outside the table are
still computed."""
from pathlib import Path

import pytest

from kaldra.ziwei.calendar import years as calendar_years
from kaldra.ziwei.calendar.years import FIRST_YEAR, LAST_YEAR, calendar_year, computed_year


# The table's ends, years with a leap month (1900: 8th, 1984: 10th, 2023: 2nd, 2033: the
# disputed 11th), and a year without one (2057).
@pytest.mark.parametrize("year", [FIRST_YEAR, 1900, 1984, 2023, 2033, 2057, LAST_YEAR])
def test_the_table_holds_what_the_library_computes(year):
    assert calendar_year(year) == computed_year(year)


@pytest.mark.parametrize("year", [FIRST_YEAR - 1, LAST_YEAR + 1, 1066])
def test_years_outside_the_table_are_computed(year):
    months, jie = calendar_year(year)
    assert len(months) in (12, 13) and len(jie) == 16


def test_a_damaged_table_is_ignored(tmp_path, monkeypatch):
    damaged = tmp_path / "calendar_years.bin"
    damaged.write_bytes(Path(calendar_years.TABLE).read_bytes()[:-1])
    monkeypatch.setattr(calendar_years, "TABLE", damaged)
    calendar_years._table.cache_clear()
    try:
        assert calendar_years._table() is None
        assert calendar_year(2023) == computed_year(2023)
    finally:
        calendar_years._table.cache_clear()
