"""Flow months in years with a leap month, worked by hand from the rules of the method.

Natal chart: a male born 1951-02-21 13:30 (+08:00), lunar 1951 month 1 day 16, hour 未.
The first month of a flow year stands at 斗君: from the year's branch count back to the
natal month (month 1: stay), then forward to the natal hour (未: seven places), so
斗君 = year branch + 7, and month m stands m - 1 places further: year branch + 6 + m.
The month's stem follows the five tigers from its building branch (month m: branch m + 1).

Leap months (lunar-python, as published for China): 2020 闰四 2020-05-23..06-20 (29 days),
2023 闰二 2023-03-22..04-19, 2025 闰六 2025-07-25..08-22, 1966 闰三 1966-04-21..05-19.
"""
from datetime import datetime, timedelta, timezone

import pytest

from kaldra.ziwei.calendar.facts import flow_month_keys
from kaldra.ziwei.chart.chart import Chart, ChartError

BEIJING = timezone(timedelta(hours=8))


@pytest.fixture(scope="module")
def chart() -> Chart:
    return Chart.from_birth(datetime(1951, 2, 21, 13, 30, tzinfo=BEIJING), "male")


def month_layer(chart: Chart, day: datetime, **options) -> tuple[str, str]:
    """(stem, palace branch) of the month layer at noon of ``day``."""
    layer = chart.flow(day.replace(hour=12), **options).layer("month")
    return layer.pillar.stem.zh, layer.palace.zh


# 2020 庚子: year branch 子, first month 戊寅, month m at 子 + 6 + m.
# 2023 癸卯: year branch 卯, first month 甲寅, month m at 卯 + 6 + m.
# 2025 乙巳: year branch 巳, first month 戊寅, month m at 巳 + 6 + m.
# 1966 丙午: year branch 午, first month 庚寅, month m at 午 + 6 + m.
LEAP_YEAR_CASES = [
    # name, target day, (month stem, month palace)
    ("2020 month 4 day 18", datetime(2020, 5, 10), ("辛", "戌")),  # 4: 辛巳, 子+10
    ("2020 闰四 day 8", datetime(2020, 5, 30), ("辛", "戌")),  # first half: month 4
    ("2020 闰四 day 15", datetime(2020, 6, 6), ("辛", "戌")),
    ("2020 闰四 day 16", datetime(2020, 6, 7), ("壬", "亥")),  # second half: month 5, 壬午, 子+11
    ("2020 month 5 day 11", datetime(2020, 7, 1), ("壬", "亥")),
    ("2020 month 11 day 6", datetime(2020, 12, 20), ("戊", "巳")),  # 11: 戊子, 子+17
    ("2023 month 2 day 10", datetime(2023, 3, 1), ("乙", "亥")),  # 2: 乙卯, 卯+8
    ("2023 闰二 day 4", datetime(2023, 3, 25), ("乙", "亥")),
    ("2023 闰二 day 20", datetime(2023, 4, 10), ("丙", "子")),  # month 3: 丙辰, 卯+9
    ("2023 month 3 day 12", datetime(2023, 5, 1), ("丙", "子")),
    ("2025 month 6 day 16", datetime(2025, 7, 10), ("癸", "巳")),  # 6: 癸未, 巳+12
    ("2025 闰六 day 8", datetime(2025, 8, 1), ("癸", "巳")),
    ("2025 闰六 day 22", datetime(2025, 8, 15), ("甲", "午")),  # month 7: 甲申, 巳+13
    ("2025 month 7 day 10", datetime(2025, 9, 1), ("甲", "午")),
    ("1966 month 3 day 20", datetime(1966, 4, 10), ("壬", "卯")),  # 3: 壬辰, 午+9
    ("1966 闰三 day 5", datetime(1966, 4, 25), ("壬", "卯")),
    ("1966 闰三 day 20", datetime(1966, 5, 10), ("癸", "辰")),  # month 4: 癸巳, 午+10
    ("1966 month 4 day 13", datetime(1966, 6, 1), ("癸", "辰")),
]


@pytest.mark.parametrize("day, expected", [case[1:] for case in LEAP_YEAR_CASES],
                         ids=[case[0] for case in LEAP_YEAR_CASES])
def test_months_around_a_leap_month_split_at_16(chart, day, expected):
    assert month_layer(chart, day) == expected


def test_the_twelfth_month_of_a_leap_year():
    # 2021-01-20 is day 8 of the twelfth month of 庚子 (闰四). Month 12 is 己丑 (戊寅 + 11)
    # and stands at 斗君 未 + 11 = 午; 己: 武曲禄 贪狼权 天梁科 文曲忌.
    chart = Chart.from_birth(datetime(1951, 2, 21, 13, 30, tzinfo=BEIJING), "male")
    flow = chart.flow(datetime(2021, 1, 20, 12, tzinfo=BEIJING))
    month = flow.layer("month")
    assert (month.pillar.text("zh"), month.palace.zh) == ("己丑", "午")
    assert flow.dou_jun.zh == "未"
    assert month.transformations == {"lu": "wuqu", "quan": "tanlang", "ke": "tianliang", "ji": "wenqu"}
    assert (flow.target.month, flow.target.month_sequence, flow.leap_month) == (12, 12, "split_at_16")
    # Day 8 counts on from the month's palace: 午 + 7 = 丑.
    assert flow.layer("day").palace.zh == "丑"


# 2020 闰四 day 8 and the fifth month after it, under each rule. own_position counts the
# leap month as the fifth place (亥, stem 戊 + 4 = 壬) and the fifth month as the sixth
# (子, 癸).
RULE_CASES = [
    ("split_at_16", ("辛", "戌"), ("壬", "亥")),
    ("as_previous_month", ("辛", "戌"), ("壬", "亥")),
    ("as_next_month", ("壬", "亥"), ("壬", "亥")),
    ("own_position", ("壬", "亥"), ("癸", "子")),
]


@pytest.mark.parametrize("rule, in_leap_month, month_after", RULE_CASES,
                         ids=[case[0] for case in RULE_CASES])
def test_leap_month_rules(chart, rule, in_leap_month, month_after):
    assert month_layer(chart, datetime(2020, 5, 30), leap_month=rule) == in_leap_month
    assert month_layer(chart, datetime(2020, 7, 1), leap_month=rule) == month_after


def test_an_unknown_leap_month_rule_is_refused_with_the_choices(chart):
    with pytest.raises(ChartError, match="^leap_month must be one of split_at_16, as_previous_month, "
                                         "as_next_month, own_position; got 2$"):
        chart.flow(datetime(2020, 7, 1, 12), leap_month=2)


# A leap twelfth month has not occurred since 1645 (lunar-python: next in 3358), so its
# keys are checked directly: counted as the next month it takes the thirteenth place with
# no building branch, which gives the first month's palace and the next first month's stem.
@pytest.mark.parametrize("month, leap, day, rule, keys", [
    (12, True, 16, "split_at_16", {"lunar_month_sequence": 13}),
    (12, True, 15, "split_at_16", {"lunar_month_sequence": 12, "lunar_month_building_branch": 1}),
    (11, True, 20, "as_next_month", {"lunar_month_sequence": 12, "lunar_month_building_branch": 1}),
    (11, False, 20, "as_next_month", {"lunar_month_sequence": 11, "lunar_month_building_branch": 0}),
])
def test_flow_month_keys_at_the_end_of_the_year(month, leap, day, rule, keys):
    facts = {"lunar_month": month, "lunar_is_leap": leap, "lunar_day": day, "lunar_month_sequence": 13}
    assert flow_month_keys(facts, rule) == keys
