"""Timelines: decades, the years of a decade and the months of a year, read by hand for
1990-05-17 14:30 Shanghai, female (庚午, lunar month 4 day 23, hour 未): life 戌 丙, earth 5,
decades run backward (yang year, female) from age 5 on the life palace; palace stems by the
five tigers of 庚: 寅戊 卯己 辰庚 巳辛 午壬 未癸 申甲 酉乙 戌丙 亥丁 子戊 丑己.
"""
from datetime import datetime

import pytest

from kaldra.ziwei.chart.chart import Chart, ChartError
from kaldra.ziwei.reading import timeline

BRANCHES = "子丑寅卯辰巳午未申酉戌亥"


@pytest.fixture(scope="module")
def chart():
    return Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")


@pytest.mark.parametrize(("index", "branch", "stem", "ages", "years", "transformations"), [
    # The first decade on the life palace 丙戌: 同禄 机权 昌科 廉忌; virtual age 5 is 1994.
    (1, "戌", "丙", (5, 14), (1994, 2003), ("tiantong", "tianji", "wenchang", "lianzhen")),
    # Backward: the second on 酉 (乙: 机禄 梁权 紫科 阴忌).
    (2, "酉", "乙", (15, 24), (2004, 2013), ("tianji", "tianliang", "ziwei", "taiyin")),
    # The fourth on 未 (癸: 破禄 巨权 阴科 贪忌), ages 35-44.
    (4, "未", "癸", (35, 44), (2024, 2033), ("pojun", "jumen", "taiyin", "tanlang")),
    # The last on 亥 (丁: 阴禄 同权 机科 巨忌).
    (12, "亥", "丁", (115, 124), (2104, 2113), ("taiyin", "tiantong", "tianji", "jumen")),
])
def test_decades(chart, index, branch, stem, ages, years, transformations):
    decade = timeline.decades(chart)[index - 1]
    assert decade.index == index
    assert (decade.branch.zh, decade.pillar.stem.zh, decade.pillar.branch.zh) == (branch, stem, branch)
    assert (decade.start_age, decade.end_age) == ages
    assert (decade.start_year, decade.end_year) == years
    assert tuple(decade.transformations[kind] for kind in ("lu", "quan", "ke", "ji")) == transformations


def test_the_years_of_a_decade(chart):
    # Decade 4 is 2024-2033. 2024 甲辰: the year's life palace on 辰 (natal 迁移), 甲: 廉禄 破权 武科
    # 阳忌; virtual age 35. The small limit starts at 辰 for a 午 year and runs backward for a
    # female: age 35 is 34 steps back from 辰 -> 午.
    years = timeline.years(chart, 4)
    assert [entry.year for entry in years] == list(range(2024, 2034))
    first = years[0]
    assert (first.pillar.text("zh"), first.branch.zh, first.palace.zh_hans) == ("甲辰", "辰", "迁移")
    assert first.virtual_age == 35 and first.decade == 4
    assert first.small_limit.zh == "午"
    assert first.transformations == {"lu": "lianzhen", "quan": "pojun", "ke": "wuqu", "ji": "taiyang"}
    assert [entry.branch.zh for entry in years] == list("辰巳午未申酉戌亥子丑")


def test_the_months_of_a_year_with_dou_jun(chart):
    # 斗君 of 2024 (辰 year): from 辰 count back to the birth month 4 -> 丑, then forward to the
    # birth hour 未 -> 申. Month 1 stands there; 甲 year: month 1 is 丙寅 (five tigers), 丙: 同禄
    # 机权 昌科 廉忌. Month 3 (戊辰) on 戌, the natal life palace.
    months = timeline.months(chart, 2024)
    assert months.dou_jun.zh == "申"
    assert [entry.month for entry in months.months] == list(range(1, 13))
    first, third = months.months[0], months.months[2]
    assert (first.pillar.text("zh"), first.branch.zh, first.palace.zh_hans) == ("丙寅", "申", "夫妻")
    assert first.transformations["ji"] == "lianzhen"
    assert (third.pillar.text("zh"), third.branch.zh, third.palace.zh_hans) == ("戊辰", "戌", "命宫")


def test_months_before_the_birth_are_left_out(chart):
    # Born in month 4 of 1990: months 1-4 (read at mid-month) come before the birth. 斗君 still
    # stands: from the year branch 午 back 3 months -> 卯, forward 7 hours to 未 -> 戌. 1990
    # repeats its fifth month: the leap month is listed after it.
    months = timeline.months(chart, 1990)
    assert months.dou_jun.zh == "戌"
    assert [(entry.month, entry.is_leap) for entry in months.months] == [(5, False), (5, True), *(
        (month, False) for month in range(6, 13))]


# Lunar 2023 (癸卯) repeats its second month (闰二月, 2023-03-22 to 04-19). 斗君: from 卯 back to
# the birth month 4 -> 子, forward to the birth hour 未 -> 未; month n stands n - 1 palaces on.
# 癸 year: month 1 甲寅, month 2 乙卯, month 3 丙辰. The leap month, read at its day 15, counts
# as month 2 by split_at_16 and as_previous_month, as month 3 by as_next_month; by its own
# position it takes the third place (酉) and every later month moves one on.
@pytest.mark.parametrize(("rule", "leap", "third"), [
    ("split_at_16", ("申", "乙卯"), ("酉", "丙辰")),
    ("as_previous_month", ("申", "乙卯"), ("酉", "丙辰")),
    ("as_next_month", ("酉", "丙辰"), ("酉", "丙辰")),
    ("own_position", ("酉", "丙辰"), ("戌", "丁巳")),
])
def test_a_leap_month_is_its_own_entry_read_by_the_rule(chart, rule, leap, third):
    months = timeline.months(chart, 2023, rule)
    assert months.dou_jun.zh == "未"
    assert [(entry.month, entry.is_leap) for entry in months.months][:4] == [(1, False), (2, False), (2, True),
                                                                             (3, False)]
    assert len(months.months) == 13
    entries = {(entry.month, entry.is_leap): entry for entry in months.months}
    assert (entries[2, True].branch.zh, entries[2, True].pillar.text("zh")) == leap
    assert (entries[3, False].branch.zh, entries[3, False].pillar.text("zh")) == third


def test_the_childhood_years_before_the_first_decade(chart):
    # The first decade starts at age 5: ages 1-4 (1990-1993) are the childhood, decade 0. The
    # year's life palace is the year's branch; the small limit starts at 辰 for a 午 year and
    # runs backward for a female: 辰 卯 寅 丑.
    from kaldra.ziwei.reading.timeline import childhood

    assert childhood(chart) == type(childhood(chart))(1, 4, 1990, 1993)
    years = timeline.years(chart, 0)
    assert [(entry.year, entry.virtual_age, entry.decade) for entry in years] == [
        (1990, 1, 0), (1991, 2, 0), (1992, 3, 0), (1993, 4, 0)]
    assert [entry.branch.zh for entry in years] == list("午未申酉")
    assert [entry.small_limit.zh for entry in years] == list("辰卯寅丑")


@pytest.mark.parametrize(("call", "message"), [
    (lambda chart: timeline.years(chart, -1), "decade must be 0 to 12; got -1"),
    (lambda chart: timeline.years(chart, 13), "decade must be 0 to 12; got 13"),
    (lambda chart: timeline.months(chart, 1989), "lunar year 1989 is before the birth"),
    (lambda chart: timeline.months(chart, 10000), "lunar year 10000 is outside the supported range"),
])
def test_a_period_the_chart_does_not_have_is_refused(chart, call, message):
    with pytest.raises(ChartError, match=message):
        call(chart)


def test_the_page_steps_through_the_same_periods(chart):
    from kaldra.ziwei.web.timeline import timeline as page_periods

    # The childhood is one chip (ages 1-4), and each of its years can be reached.
    decades = page_periods(chart, "decade", None)
    assert [(item["start_age"], item["end_age"], item["is_childhood"]) for item in decades[:2]] == [
        (1, 4, True), (5, 14, False)]
    years = page_periods(chart, "year", datetime.fromisoformat(decades[0]["at"]))
    assert [(item["year"], item["virtual_age"]) for item in years] == [(1990, 1), (1991, 2), (1992, 3), (1993, 4)]
    assert [item["palace"]["key"] for item in years] == [entry.branch.key for entry in timeline.years(chart, 0)]
    # The months of 2023 are the timeline's, the leap second month third, as the reading's months list them.
    months = page_periods(chart, "month", datetime(2023, 6, 1, 12), {"leap_month": "own_position"})
    listed = timeline.months(chart, 2023, "own_position").months
    assert [(item["month"], item["is_leap"]) for item in months] == [(entry.month, entry.is_leap) for entry in listed]
    assert [item["palace"]["key"] for item in months] == [entry.branch.key for entry in listed]


# Days with a clock change (tzdata): New York 2024-03-10 02:00 EST -> 03:00 EDT and
# 2024-11-03 02:00 EDT -> 01:00 EST; Lord Howe 2024-10-06 02:00 -> 02:30 (+10:30 -> +11:00)
# and 2024-04-07 02:00 -> 01:30. The double hour 丑 (01:00-03:00) is the one they touch:
# its middle is that of the instants its clock times exist at.
@pytest.mark.parametrize(("zone", "day", "chou"), [
    ("America/New_York", "2024-03-10", "2024-03-10T01:30:00-05:00"),  # 01:00-02:00 EST only
    ("America/New_York", "2024-11-03", "2024-11-03T01:30:00-05:00"),  # 3 h: 01:00 EDT to 03:00 EST
    ("Australia/Lord_Howe", "2024-10-06", "2024-10-06T01:45:00+10:30"),  # 1.5 h: 01:00-02:00, 02:30-03:00
    ("Australia/Lord_Howe", "2024-04-07", "2024-04-07T01:45:00+10:30"),  # 2.5 h: 01:00 +11 to 03:00 +10:30
])
def test_the_double_hours_of_a_day_with_a_clock_change(zone, day, chou):
    from zoneinfo import ZoneInfo

    from kaldra.ziwei.web.timeline import timeline as page_periods

    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz=zone)
    hours = page_periods(chart, "hour", datetime.fromisoformat(f"{day}T12:00"))
    assert [item["branch"]["key"] for item in hours] == [
        "zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai"]
    assert hours[1]["at"] == chou
    # Each moment exists on the zone's clock as written, later than the one before; the
    # hour stems run on (five rats: each double hour the next stem).
    moments = [datetime.fromisoformat(item["at"]) for item in hours]
    assert all(moment.astimezone(ZoneInfo(zone)).utcoffset() == moment.utcoffset() for moment in moments)
    assert moments == sorted(set(moments))
    stems = [item["stem"]["index"] for item in hours]
    assert [(later - earlier) % 10 for earlier, later in zip(stems, stems[1:])] == [1] * 11
    assert [item["branch"]["key"] for item in hours if item["current"]] == ["wu"]


@pytest.mark.parametrize(("zone", "day"), [
    ("America/New_York", "2024-03-10"), ("America/New_York", "2024-11-03"),
    ("Australia/Lord_Howe", "2024-10-06"), ("Australia/Lord_Howe", "2024-04-07"),
])
def test_the_days_of_a_month_with_a_clock_change(zone, day):
    from kaldra.ziwei.web.timeline import timeline as page_periods

    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz=zone)
    days = page_periods(chart, "day", datetime.fromisoformat(f"{day}T12:00"))
    assert [item["day"] for item in days] == list(range(1, len(days) + 1)) and len(days) in (29, 30)
    clocks = [datetime.fromisoformat(item["at"]) for item in days]
    assert all(clock.time().hour == 12 for clock in clocks)
    assert [(later.date() - earlier.date()).days for earlier, later in zip(clocks, clocks[1:])] == [1] * (len(days) - 1)
    assert [item["at"][:10] for item in days if item["current"]] == [day]


def test_the_hours_of_a_late_rat_hour_are_those_of_the_next_day(chart):
    from kaldra.ziwei.web.timeline import timeline as page_periods

    # 23:30 opens the next day when the day turns at 23:00: its 子 is current, the first hour.
    hours = page_periods(chart, "hour", datetime(2024, 6, 1, 23, 30))
    assert hours[0]["at"].startswith("2024-06-02T00:00") and hours[0]["current"]


def test_the_api_lists_the_hours_of_a_spring_forward_day():
    from fastapi.testclient import TestClient

    from kaldra.ziwei.web.app import create_app

    answer = TestClient(create_app()).get("/api/timeline", params={
        "birth": "1990-05-17T14:30", "tz": "America/New_York", "gender": "f", "level": "hour",
        "within": "2024-03-10T12:00"})
    assert answer.status_code == 200
    assert [item["at"][11:] for item in answer.json()][1:3] == ["01:30:00-05:00", "04:00:00-04:00"]


def test_the_double_hours_of_a_chart_on_true_solar_time_are_those_of_its_clock():
    from kaldra.ziwei.web.timeline import timeline as page_periods

    # At 75° east, true solar time runs some three hours behind Beijing time: the double
    # hours stand where that clock shows their middles (00:00 for 子, then 02:00 ...).
    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai", longitude=75.0)
    hours = page_periods(chart, "hour", datetime(2024, 3, 10, 12))
    clocks = [chart.flow(datetime.fromisoformat(item["at"])).moment.virtual_time for item in hours]
    minutes = [hour * 60 + minute + second / 60 for *_, hour, minute, second in clocks]
    # The equation of time drifts a second or so over a double hour.
    assert all(abs(shown - 120 * index) < 1 for index, shown in enumerate(minutes))
    # Noon in Beijing is about 08:50 there: 辰.
    assert [item["branch"]["key"] for item in hours if item["current"]] == ["chen"]
