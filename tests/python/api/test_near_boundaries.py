"""Births near a boundary, worked by hand (Asia/Shanghai, female, the day turning at 23:00
unless said otherwise).

Calendar facts: 2024-01-01 is 甲子 and lunar 2023 month 11 day 20; lichun 2024 at 16:27
(lunar-python 16:27:07, the almanac 16:26:53); jingzhe 2024-03-05 10:23 (lunar-python
10:22:45); lunar 1990 month 4 day 23 is 1990-05-17 (庚午 year, daylight saving, UTC+9).
"""
import json
import math
from datetime import date, datetime, timedelta

import pytest

from kaldra.ziwei.chart.chart import Chart, ChartError
from kaldra.ziwei.cli import main

SHANGHAI = "Asia/Shanghai"


def boundaries(chart: Chart) -> list[tuple[str, tuple[str, ...], str, int, dict[str, str]]]:
    """(side, kinds, boundary HH:MM:SS, minutes, {what: value there}) per boundary."""
    return [(near.side, near.kinds, near.at.strftime("%H:%M:%S"), near.minutes,
             {difference.what: _text(difference.there) for difference in near.differences})
            for near in chart.near_boundaries]


def _text(value) -> str:
    if hasattr(value, "name"):  # a bureau
        return value.name.zh_hans
    if hasattr(value, "is_leap"):  # a lunar date
        return f"{value.month}/{value.day}"
    return value.text("zh")


CASES = [
    # 14:55 未, five minutes before 申. Lunar month 4: life 寅 + 3 = 巳, back 8 (申) -> 酉,
    # body 巳 + 8 -> 丑. 庚 year: 酉 is 乙酉, water 2; day 23 = 2 x 12 - 1: 寅 + 11 = 丑,
    # 1 is odd, back 1 -> 紫微 子.
    ("double hour", datetime(1990, 5, 17, 14, 55), {},
     [("later", ("double_hour",), "15:00:00", 5,
       {"hour_branch": "申", "life_palace": "酉", "body_palace": "丑", "bureau": "水二局", "ziwei": "子"})]),
    # 23:05 opens 01-02 (乙丑, lunar 11/21); five minutes earlier is 亥 of 01-01 (甲子,
    # 11/20). Month 11: 子 hour -> life 子, 亥 hour -> life 子 - 11 = 丑, body 子 + 11 = 亥.
    # 癸 year: 子 甲子 and 丑 乙丑 are both metal 4; day 20 = 4 x 5: 寅 + 4 -> 紫微 午.
    ("day turn", datetime(2024, 1, 1, 23, 5), {},
     [("earlier", ("double_hour", "day"), "23:00:00", 5,
       {"hour_branch": "亥", "day_pillar": "甲子", "lunar_date": "11/20", "life_palace": "丑",
        "body_palace": "亥", "ziwei": "午"})]),
    # 16:20, seven minutes before lichun: the year and month pillars turn, the lunar chart stays.
    ("lichun", datetime(2024, 2, 4, 16, 20), {},
     [("later", ("lichun",), "16:27:07", 8, {"year_pillar": "甲辰", "month_pillar": "丙寅"})]),
    # 10:30, after jingzhe: the month before was 丙寅.
    ("jie", datetime(2024, 3, 5, 10, 30), {}, [("earlier", ("jie",), "10:22:45", 8, {"month_pillar": "丙寅"})]),
    ("none", datetime(1990, 5, 17, 14, 30), {}, []),
    ("margin 15", datetime(2024, 1, 1, 22, 30), {}, []),
    ("margin 40", datetime(2024, 1, 1, 22, 30), {"boundary_margin": timedelta(minutes=40)},
     [("later", ("double_hour", "day"), "23:00:00", 30,
       {"hour_branch": "子", "day_pillar": "乙丑", "lunar_date": "11/21", "life_palace": "子",
        "body_palace": "子", "ziwei": "辰"})]),
]


@pytest.mark.parametrize("when, options, expected", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_boundaries_within_the_margin(when, options, expected):
    assert boundaries(Chart.from_birth(when, "female", tz=SHANGHAI, **options)) == expected


# Births the quick check must not pass over: a clock change carrying the clock over an
# odd hour (London's clocks went from 02:00 GMT to 03:00 BST on 1978-03-19), an odd hour
# on true solar time, a jie, and births a margin away from all of them.
QUICK_CHECK_CASES = [
    (datetime(1978, 3, 19, 1, 45), {"tz": "Europe/London", "rat_hour": "day_turns_at_midnight"}),
    (datetime(1978, 3, 19, 1, 30), {"tz": "Europe/London", "standard_time": True}),
    (datetime(1990, 5, 17, 14, 52), {"tz": SHANGHAI, "longitude": 116.4}),
    (datetime(2024, 3, 5, 10, 30), {"tz": SHANGHAI}),
    (datetime(2024, 3, 5, 10, 40), {"tz": SHANGHAI, "boundary_margin": timedelta(minutes=10)}),
    (datetime(1990, 5, 17, 14, 0), {"tz": SHANGHAI}),
    (datetime(2024, 1, 1, 23, 50), {"tz": SHANGHAI, "rat_hour": "day_turns_at_midnight"}),
]


@pytest.mark.parametrize("when, options", QUICK_CHECK_CASES)
def test_the_quick_check_finds_what_reading_the_window_finds(monkeypatch, when, options):
    from kaldra.ziwei.chart import boundaries as module

    quick = Chart.from_birth(when, "female", **options).near_boundaries
    monkeypatch.setattr(module, "_surely_far", lambda chart, margin: False)
    assert quick == Chart.from_birth(when, "female", **options).near_boundaries


def _halving(instant, clock_offset, toward, differs):
    """The change found by halving alone, from the facts read second by second."""
    same, other = 0, math.ceil(abs(toward) / timedelta(seconds=1))
    while other - same > 1:
        middle = (same + other) // 2
        same, other = (same, middle) if differs(middle) else (middle, other)
    return timedelta(seconds=other if toward > timedelta(0) else -same)


@pytest.mark.parametrize("when, options", [(case[1], {"tz": SHANGHAI, **case[2]}) for case in CASES]
                         + QUICK_CHECK_CASES)
def test_the_boundary_found_at_an_event_is_the_one_halving_finds(monkeypatch, when, options):
    from kaldra.ziwei.chart import boundaries as module

    by_events = Chart.from_birth(when, "female", **options).near_boundaries
    monkeypatch.setattr(module, "_even_clock_offset", lambda chart, window: None)  # the facts read in Python
    read_here = Chart.from_birth(when, "female", **options).near_boundaries
    monkeypatch.setattr(module, "change_near", _halving)
    assert by_events == read_here == Chart.from_birth(when, "female", **options).near_boundaries


def test_a_double_hour_alone_looks_across_the_whole_double_hour():
    # 申 (15:00-17:00) holds lichun 16:27: read at 16:00, the birth may be either side.
    chart = Chart.from_birth(date(2024, 2, 4), "female", tz=SHANGHAI, hour="申")
    assert boundaries(chart) == [
        ("later", ("lichun",), "16:27:07", 28, {"year_pillar": "甲辰", "month_pillar": "丙寅"})]


@pytest.mark.parametrize("rat_hour, expected", [
    # 子 of 02-04 runs from 23:00 on 02-03: one chart day when the day turns at 23:00, two
    # when it turns at midnight (the late part is 02-03's: 戊戌 day -> 紫微 moves).
    ("day_turns_at_23", []),
    ("day_turns_at_midnight", [("earlier", ("day",), "00:00:00", 0)]),
])
def test_the_rat_hour_alone_crosses_the_day_only_when_it_turns_at_midnight(rat_hour, expected):
    chart = Chart.from_birth(date(2024, 2, 4), "female", tz=SHANGHAI, hour="子", rat_hour=rat_hour)
    assert [found[:4] for found in boundaries(chart)] == expected


def test_near_boundaries_in_json_and_on_the_board(capsys):
    birth = ["chart", "1990-05-17T14:55", "--tz", SHANGHAI, "--gender", "f"]
    assert main([*birth, "--json"]) == 0
    data = json.loads(capsys.readouterr().out)
    assert data["birth"]["boundary_margin_minutes"] == 15
    [near] = data["near_boundaries"]
    assert (near["side"], near["kinds"], near["at"], near["minutes"]) == (
        "later", ["double_hour"], "1990-05-17T15:00:00+09:00", 5)
    assert [item["what"] for item in near["differences"]] == [
        "hour_branch", "life_palace", "body_palace", "bureau", "ziwei"]
    assert main(birth) == 0
    board = capsys.readouterr().out
    assert "临界 换时辰 15:00 (5分钟后)" in board and "命宫酉" in board
    assert main([*birth, "--alternatives", "--lang", "en"]) == 0
    assert capsys.readouterr().out == (
        "Near: double-hour change 15:00, 5 minutes later\n"
        "other side: hour Shen · life You · body Chou · Water 2 · Zi Wei Zi\n")


@pytest.mark.parametrize("margin", [timedelta(minutes=-1), timedelta(hours=3)])
def test_a_margin_outside_two_hours_is_refused(margin):
    with pytest.raises(ChartError, match="boundary_margin must be from 0 to 2:00:00"):
        Chart.from_birth(datetime(2024, 1, 1, 12), "female", tz=SHANGHAI, boundary_margin=margin)
