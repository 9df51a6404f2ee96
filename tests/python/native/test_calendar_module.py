"""kaldra.ziwei._calendar: the engine's calendar rules for the package's own calendar code."""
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
