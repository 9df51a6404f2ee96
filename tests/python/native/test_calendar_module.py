"""kaldra.ziwei._calendar: the engine's calendar rules for the package's own calendar code."""
import numpy as np
import pytest

from kaldra.ziwei import _calendar as calendar


# Five tigers: jia and ji years open with bing-yin, so the mao month of 1984
# (jia-zi) is ding-mao as in birth_facts(); wu and gui years open with jia-yin.
@pytest.mark.parametrize(
    "year_stem, month_branch, stem",
    [(0, 2, 2), (0, 3, 3), (5, 3, 3), (0, 0, 2), (0, 1, 3), (4, 2, 0), (9, 1, 1), (2, 2, 6)],
)
def test_month_stem_follows_the_five_tigers(year_stem, month_branch, stem):
    assert calendar.month_stem(year_stem, month_branch) == stem
    assert calendar.month_stem(year_stem=year_stem, month_branch=month_branch) == stem


@pytest.mark.parametrize(
    "year_stem, month_branch, message",
    [(10, 0, "year_stem must be from 0 through 9"), (-1, 0, "year_stem must be from 0 through 9"),
     (0, 12, "month_branch must be from 0 through 11"), (0, -1, "month_branch must be from 0 through 11")],
)
def test_month_stem_refuses_values_out_of_range(year_stem, month_branch, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        calendar.month_stem(year_stem, month_branch)


# 1984-03-15 10:30 (jia-zi year, ding-mao month, wu-shen day, ding-si hour) and 2000-01-01
# 23:30 with the day turning at 23:00 (ji-mao year, bing-zi month, ji-wei day, jia-zi hour).
MOMENTS = [((12 * 1984 + 1, 2445775, 2445775, 10), (0, 3 * 16 + 3, 4 * 16 + 8, 3 * 16 + 5)),
           ((12 * 1999 + 10, 2451546, 2451545, 23), (5 * 16 + 3, 2 * 16 + 0, 5 * 16 + 7, 0))]


def test_solar_pillars_of_a_moment_and_of_columns_agree():
    for moment, codes in MOMENTS:
        assert calendar.solar_pillars(*moment) == codes
    columns = [np.array(column, np.int64) for column in zip(*(moment for moment, _ in MOMENTS))]
    table = calendar.solar_pillar_columns(*columns)
    assert table.dtype == np.uint8 and table.tolist() == [list(codes) for _, codes in MOMENTS]


@pytest.mark.parametrize("columns, message", [
    (([1, 2], [1], [1], [1]), "the four columns must be one-dimensional and of one length"),
    (([[1]], [1], [1], [1]), "the four columns must be one-dimensional and of one length"),
    (([1], [1], [1], [24]), "clock_hour must be from 0 through 23"),
])
def test_solar_pillar_columns_refuse_ragged_columns_and_bad_hours(columns, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        calendar.solar_pillar_columns(*(np.array(column, np.int64) for column in columns))
    if message.startswith("clock_hour"):
        with pytest.raises(ValueError, match=f"^{message}$"):
            calendar.solar_pillars(0, 0, 0, -1)
