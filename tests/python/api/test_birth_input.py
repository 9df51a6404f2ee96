"""Birth input as people have it: named options, a double hour alone, lunar dates, gender words.

Calendar facts used (Hong Kong Observatory tables): lunar 1990 (庚午) month 4 day 23 is
1990-05-17; the leap 2nd month of 2023 began on 2023-03-22; 2021 has no leap month, 2023's
is the 2nd; lunar 2020 month 1 has 29 days. The lunar new year 1990 fell on 01-27, lichun
on 02-04.
"""
from datetime import date, datetime, time, timedelta, timezone

import pytest

from kaldra.ziwei.chart.chart import Chart, ChartError

SHANGHAI = "Asia/Shanghai"


# 1990-01-30 12:00 Shanghai: lunar year 庚午 (from 01-27), solar year 己巳 (until lichun
# 02-04). Lunar month 1 day 4, hour 午: life 寅 back 6 -> 申. Palace stems by five tigers:
# 庚 gives 戊寅 .. 甲申, 己 gives 丙寅 .. 壬申. Transformations: 庚 阳禄 武权 阴科 同忌,
# 己 武禄 贪权 梁科 曲忌. Body master by year branch: 午 火星, 巳 天机.
YEAR_OPTION_CASES = [
    ("palace_stem_year", "lunar", lambda chart: chart.life_palace.stem.zh, "甲"),
    ("palace_stem_year", "solar", lambda chart: chart.life_palace.stem.zh, "壬"),
    ("transformation_year", "lunar", lambda chart: chart.transformations["lu"], "taiyang"),
    ("transformation_year", "solar", lambda chart: chart.transformations["lu"], "wuqu"),
    ("body_master_year", "lunar", lambda chart: chart.body_master, "huoxing"),
    ("body_master_year", "solar", lambda chart: chart.body_master, "tianji"),
]


@pytest.mark.parametrize("option, value, read, expected", YEAR_OPTION_CASES,
                         ids=[f"{case[0]}={case[1]}" for case in YEAR_OPTION_CASES])
def test_year_options_by_name(option, value, read, expected):
    chart = Chart.from_birth(datetime(1990, 1, 30, 12), "male", tz=SHANGHAI, **{option: value})
    assert chart.life_palace.branch.zh == "申"
    assert read(chart) == expected
    assert chart.to_dict()["options"][option] == value


# 2023-04-10 08:00 Shanghai: life 子, body 申. Heaven reads the life palace as computed,
# earth the body palace, human the palace of fortune (福德, ten places on: 子 + 2 = 寅).
@pytest.mark.parametrize("mode, life", [("heaven", "子"), ("earth", "申"), ("human", "寅")])
def test_chart_modes_by_name(mode, life):
    chart = Chart.from_birth(datetime(2023, 4, 10, 8), "female", tz=SHANGHAI, chart_mode=mode)
    assert chart.life_palace.branch.zh == life


@pytest.mark.parametrize("option, value, message", [
    ("chart_mode", 1, "chart_mode must be one of heaven, earth, human; got 1"),
    ("leap_month", 2, "leap_month must be one of as_previous_month, as_next_month, split_at_16; got 2"),
    ("leap_month", "own_position", "leap_month must be one of as_previous_month, as_next_month, split_at_16"),
    ("transformation_year", "civil", "transformation_year must be one of solar, lunar; got 'civil'"),
])
def test_an_option_outside_its_names_is_refused_with_the_choices(option, value, message):
    with pytest.raises(ChartError, match=f"^{message}"):
        Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz=SHANGHAI, **{option: value})


# A double hour is read at its middle: 未 13-15 at 14:00; 子 opens the date (23:00 the
# evening before to 01:00) at 00:00; 早子 00:00-01:00 at 00:30; 晚子 23:00-24:00 of the
# date at 23:30.
@pytest.mark.parametrize("hour, key, clock", [
    ("未", "wei", (17, 14, 0)),
    ("未时", "wei", (17, 14, 0)),
    ("Wei", "wei", (17, 14, 0)),
    (8, "wei", (17, 14, 0)),
    ("8", "wei", (17, 14, 0)),
    ("亥", "hai", (17, 22, 0)),
    ("子", "zi", (17, 0, 0)),
    ("早子", "early_rat", (17, 0, 30)),
    ("晚子", "late_rat", (17, 23, 30)),
    ("夜子时", "late_rat", (17, 23, 30)),
    ("late-rat", "late_rat", (17, 23, 30)),
])
def test_a_double_hour_alone_is_read_at_its_middle(hour, key, clock):
    chart = Chart.from_birth(date(1990, 5, 17), "female", tz=SHANGHAI, hour=hour)
    assert chart.birth.double_hour.key == key
    assert chart.birth.moment.virtual_time[2:5] == clock
    assert chart.to_dict()["birth"]["double_hour"]["key"] == key


def test_a_double_hour_is_read_on_the_charts_own_clock():
    # On true solar time at 87.6°E the middle of 未 is 14:00 solar time, about 17:05 on the
    # zone's clock (daylight saving, UTC+9); on standard time it is 15:00 on that clock.
    solar = Chart.from_birth(date(1990, 5, 17), "female", tz=SHANGHAI, hour="未", longitude=87.6)
    standard = Chart.from_birth(date(1990, 5, 17), "female", tz=SHANGHAI, hour="未", standard_time=True)
    assert solar.birth.moment.virtual_time[3:] == (14, 0, 0)
    assert (solar.birth.when.hour, solar.birth.when.minute) == (17, 5)
    assert standard.birth.moment.virtual_time[3:] == (14, 0, 0)
    assert standard.birth.when.hour == 15


@pytest.mark.parametrize("when, hour, message", [
    (date(1990, 5, 17), None, "1990-05-17 needs one time of day: the birth time, or its double hour"),
    (datetime(1990, 5, 17, 14, 30), "未", "birth '1990-05-17T14:30:00' already has its time"),
    (date(1990, 5, 17), 0, "cannot read the double hour 0: give its branch"),
    (date(1990, 5, 17), 13, "cannot read the double hour 13"),
    (date(1990, 5, 17), "午未", "cannot read the double hour '午未'"),
    (date(1990, 5, 17), True, "cannot read the double hour True"),
])
def test_a_birth_needs_exactly_one_time_of_day(when, hour, message):
    with pytest.raises(ChartError, match=message):
        Chart.from_birth(when, "female", tz=SHANGHAI, hour=hour)


@pytest.mark.parametrize("first, then, expected", [
    # The same arguments, read from the first birth: each birth's own time and gender are checked.
    ({}, {"gender": "x"}, "gender"),
    ({}, {"when": date(1990, 5, 17)}, "needs one time of day"),
    ({"when": datetime(1990, 5, 17, 14, 30, tzinfo=timezone(timedelta(hours=8))), "tz": None},
     {"when": datetime(1990, 5, 17, 14, 30)}, "no UTC offset"),
    ({"when": date(1990, 5, 17), "hour": 1}, {"hour": True},
     "cannot read the double hour True"),
    # Equal values of another type are read apart, as if first.
    ({"longitude": 120}, {"longitude": 120.0}, 120.0),
    ({"standard_time": 1}, {"standard_time": True}, True),
])
def test_births_charted_alike_are_checked_and_kept_as_if_each_were_first(first, then, expected):
    arguments = {"when": datetime(1990, 5, 17, 14, 30), "gender": "female", "tz": SHANGHAI}
    Chart.from_birth(**{**arguments, **first})
    later = {**arguments, **first, **then}
    if isinstance(expected, str):
        with pytest.raises(ChartError, match=expected):
            Chart.from_birth(**later)
        return
    birth = Chart.from_birth(**later).birth
    value = birth.longitude if "longitude" in then else birth.standard_time
    assert value == expected and type(value) is type(expected)


@pytest.mark.parametrize("word, gender", [("男", "male"), ("女", "female"), ("m", "male"), ("F", "female"),
                                          ("Female", "female")])
def test_gender_words(word, gender):
    assert Chart.from_birth(datetime(1990, 5, 17, 14, 30), word, tz=SHANGHAI).birth.gender == gender


def test_a_lunar_birth_date_gives_the_civil_dates_chart():
    by_lunar = Chart.from_lunar(1990, 4, 23, time(14, 30), gender="female", tz=SHANGHAI)
    by_civil = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz=SHANGHAI)
    assert by_lunar.birth.when == by_civil.birth.when
    assert by_lunar.to_dict() == by_civil.to_dict()


def test_a_lunar_birth_in_a_leap_month_with_a_double_hour():
    # 2023 闰二月 day 20 is 2023-04-10; 辰 is read at 08:00.
    chart = Chart.from_lunar(2023, 2, 20, "辰", gender="female", tz=SHANGHAI, leap=True)
    assert chart.birth.when.replace(tzinfo=None) == datetime(2023, 4, 10, 8)
    assert (chart.birth.lunar_date.month, chart.birth.lunar_date.is_leap) == (2, True)


@pytest.mark.parametrize("year, month, day, leap, message", [
    (2021, 4, 10, True, "lunar year 2021 has no leap month 4: it has no leap month"),
    (2023, 4, 10, True, "lunar year 2023 has no leap month 4: its leap month is month 2"),
    (2020, 1, 30, False, "lunar year 2020 month 1 has days 1 to 29, not 30"),
    (2020, 13, 1, False, "lunar month must be from 1 through 12, got 13"),
    (10000, 1, 1, False, "lunar year 10000 is outside the supported range 2 to 9998"),
    (1, 1, 1, False, "lunar year 1 is outside the supported range"),
])
def test_a_lunar_date_the_calendar_lacks_is_refused(year, month, day, leap, message):
    with pytest.raises(ChartError, match=f"^{message}"):
        Chart.from_lunar(year, month, day, "午", gender="male", tz=SHANGHAI, leap=leap)
