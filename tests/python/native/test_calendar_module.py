"""kaldra.ziwei._calendar: the engine's calendar rules for the package's own calendar code."""
from datetime import UTC, date, datetime, timedelta, timezone

import numpy as np
import pytest

from kaldra.ziwei import _calendar as calendar
from kaldra.ziwei.calendar.years import FIRST_YEAR, add_computed_year, load_native_years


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
# 23:30 with the day turning at 23:00 (ji-mao year, bing-zi month, ji-wei day, jia-zi hour),
# as (month serial, clock day, clock hour, day turns at 23): their jie (jingzhe 1984-03-05,
# daxue 1999-12-07) at noon.
COLUMN_MOMENTS = [((12 * 1984 + 1, 2445775, 10, True), (0, 3 * 16 + 3, 4 * 16 + 8, 3 * 16 + 5), 2445765),
                  ((12 * 1999 + 10, 2451545, 23, True), (5 * 16 + 3, 2 * 16 + 0, 5 * 16 + 7, 0), 2451520)]


def test_fact_columns_count_pillars_and_the_days_from_the_jie():
    load_native_years()
    moments, pillars, jie_days = zip(*COLUMN_MOMENTS)
    serial, day, hour, turns = (np.array(column) for column in zip(*moments))
    found, columns = calendar.fact_columns(serial, day, hour, np.array(jie_days), np.full(2, 12), turns)
    assert found.tolist() == [True, True]
    assert columns["solar_pillars"].dtype == np.uint8
    assert columns["solar_pillars"].tolist() == [list(codes) for codes in pillars]
    # 1984-03-15 is day 11 from jingzhe; 2000-01-01 23:30 reads 01-02, day 27 from daxue.
    assert columns["solar_day_from_previous_jie"].tolist() == [11, 27]
    assert (columns["lunar_year"].tolist(), columns["lunar_month"].tolist()) == ([1984, 1999], [2, 11])


def test_fact_columns_leave_a_day_no_loaded_year_holds_not_found(no_years):
    add_computed_year(2023)  # lunar 2023 runs from 2023-01-22: earlier days need 2022
    found, columns = calendar.fact_columns(np.array([12 * 2023, 12 * 2023 + 1]), np.array([2459950, 2460036]),
                                           np.array([12, 12]), np.array([2459950, 2460010]), np.array([0, 0]),
                                           np.array([True, True]))
    assert found.tolist() == [False, True]
    assert columns["lunar_year"].tolist() == [0, 2023] and columns["solar_pillars"][0].tolist() == [0, 0, 0, 0]


def test_jie_month_columns_agree_with_moment_facts():
    load_native_years()
    instant = datetime(2023, 4, 1, 4, tzinfo=UTC)
    serial, index = calendar.jie_month_columns(np.array([2460035]), np.array([2 / 3]), np.array([2023]))
    assert (serial.tolist(), index.tolist()) == ([12 * 2023 + 1], [3])  # the mao month, from jingzhe (daxue is 0)
    assert moment_of(instant)[0]["solar_pillars"][1] == 1 * 16 + 3


@pytest.mark.parametrize("columns, message", [
    (([1, 2], [1], [1], [1], [1], [True]), "the columns must be one-dimensional and of one length"),
    (([[1]], [1], [1], [1], [1], [True]), "the columns must be one-dimensional and of one length"),
    (([1], [1], [24], [1], [1], [True]), "clock hours must be from 0 through 23"),
    (([1], [1], [1], [1], [-1], [True]), "clock hours must be from 0 through 23"),
])
def test_fact_columns_refuse_ragged_columns_and_bad_hours(columns, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        calendar.fact_columns(*(np.array(column) for column in columns))


# 2023-04-01 12:00 in Beijing (04:00 UTC): lunar 2023 leap 2-11 (the leap second month began
# 2023-03-22, after months 1 and 2: its third place); jingzhe fell on 2023-03-06, so this is
# the 27th day of the mao month. Pillars: gui-mao year, yi-mao month (five tigers: a gui
# year opens with jia-yin), ji-chou day (JDN 2460036), geng-wu hour (five rats: a ji day
# opens with jia-zi).
NOON_2023_04_01 = {
    "solar_pillars": [9 * 16 + 3, 1 * 16 + 3, 5 * 16 + 1, 6 * 16 + 6],
    "lunar_year": 2023, "lunar_month": 2, "lunar_day": 11, "lunar_is_leap": True, "lunar_month_name": 2,
    "solar_day_from_previous_jie": 27, "lunar_month_sequence": 3,
}
BEIJING = timezone(timedelta(hours=8))


def beijing_clock(jie):
    clock = (datetime(2000, 1, 1, 12) + timedelta(days=jie - 2451545) + timedelta(hours=8)).replace(microsecond=0)
    return clock.toordinal() + 1721425, clock.hour


def moment_of(instant, turns_at_23=True):
    return calendar.moment_facts(instant, instant.astimezone(BEIJING), turns_at_23, beijing_clock)


@pytest.fixture
def no_years():
    """The count with no calendar year loaded; the table's years loaded again after."""
    calendar.load_years(FIRST_YEAR, b"")
    yield
    load_native_years.cache_clear()
    load_native_years()


def test_moment_facts_of_a_leap_month_day_from_the_table():
    load_native_years()
    facts, day, fraction, clock = moment_of(datetime(2023, 4, 1, 4, tzinfo=UTC))
    assert facts == NOON_2023_04_01 and list(facts) == list(NOON_2023_04_01)
    assert (day, fraction, clock) == (2460035, 2 / 3, (2023, 4, 1, 12, 0, 0))


def test_a_year_neither_loaded_nor_added_is_asked_for(no_years):
    instant = datetime(2023, 4, 1, 4, tzinfo=UTC)
    with pytest.raises(KeyError) as missing:
        moment_of(instant)
    assert missing.value.args == (2023,)
    add_computed_year(2023)
    assert moment_of(instant)[0] == NOON_2023_04_01


def test_late_rat_hour_reads_the_next_day_only_when_the_day_turns_at_23():
    load_native_years()
    late = datetime(2023, 3, 31, 15, 30, tzinfo=UTC)  # 23:30 in Beijing
    turned, civil = moment_of(late)[0], moment_of(late, turns_at_23=False)[0]
    assert (turned["lunar_day"], civil["lunar_day"]) == (11, 10)
    assert turned["solar_pillars"][2] == NOON_2023_04_01["solar_pillars"][2]
    assert turned["solar_pillars"][3] == civil["solar_pillars"][3] == 0  # jia-zi opens the ji-chou day
    assert turned["solar_day_from_previous_jie"] == civil["solar_day_from_previous_jie"] + 1


MINUTE, HOUR, DAY = 60_000_000, 3_600_000_000, 86_400_000_000


def test_facts_changes_on_even_clock_answer_each_side():
    # 14:55 in Beijing: 申 begins at 15:00, five minutes later; 未 began at 13:00, long before.
    load_native_years()
    instant = datetime(2023, 4, 1, 6, 55)
    assert calendar.facts_changes_on_even_clock(instant, 8 * HOUR, True, -15 * MINUTE, 15 * MINUTE) == (
        None, 5 * MINUTE)
    assert calendar.facts_changes_on_even_clock(instant, 8 * HOUR, True, -3 * HOUR, 0) == (-115 * MINUTE, None)


@pytest.mark.parametrize("call, error, message", [
    (lambda: calendar.load_years(FIRST_YEAR, b"\0" * 206), ValueError, "the table's records must be whole"),
    (lambda: calendar.load_years(FIRST_YEAR, b"\0" * 207), ValueError, "a record of the table is malformed"),
    (lambda: calendar.add_year(2023, [], [0.0] * 16), ValueError, "a year has 1 to 13 months and 16 jie"),
    (lambda: calendar.add_year(2023, [(1, 29, 1)], [0.0] * 15), ValueError, "a year has 1 to 13 months and 16 jie"),
    (lambda: calendar.moment_facts(date(2023, 4, 1), datetime(2023, 4, 1), True, beijing_clock), TypeError,
     "instant must be a datetime"),
    (lambda: calendar.moment_facts(datetime(2023, 4, 1), "12:00", True, beijing_clock), TypeError,
     "clock must be a datetime"),
    (lambda: calendar.moment_facts(datetime(2023, 4, 1), datetime(2023, 4, 1), True, lambda jie: (0, 24)),
     ValueError, "a jie's clock hour must be from 0 through 23"),
    (lambda: calendar.facts_changes_on_even_clock(datetime(2023, 4, 1), 0, True, MINUTE, MINUTE), ValueError,
     "earlier_span must be from minus two days through 0, later_span from 0 through two days"),
    (lambda: calendar.facts_changes_on_even_clock(datetime(2023, 4, 1), 2 * DAY, True, 0, MINUTE), ValueError,
     "clock_offset must be within a day"),
])
def test_calendar_years_refuse_bad_input(call, error, message):
    load_native_years()
    with pytest.raises(error, match=f"^{message}$"):
        call()
    assert moment_of(datetime(2023, 4, 1, 4, tzinfo=UTC))[0] == NOON_2023_04_01  # the loaded years stand
