"""Calendar facts against almanac data.

Almanac facts used below (Beijing time, UTC+8; solar-term minutes as published in the
Chinese astronomical almanac and the Hong Kong Observatory's calendar tables):
  solar terms: xiaohan 小寒 2024-01-06 04:49, lichun 立春 2024-02-04 16:27,
    jingzhe 惊蛰 2024-03-05 10:23, lidong 立冬 2024-11-07 06:20, daxue 大雪 2024-12-06 23:17
  day pillars: 2024-01-01 is jia-zi 甲子, 2024-02-10 (Spring Festival) is jia-chen 甲辰;
    others below are counted from these by hand
  lunar months: 2023 leap 2nd month 闰二月 2023-03-22..04-19, 3rd month from 2023-04-20;
    2020 leap 4th month 闰四月 2020-05-23..06-20, 5th month from 2020-06-21;
    2025 leap 6th month 闰六月 from 2025-07-25; 11th month of 2023 from 2023-12-13;
    12th month of 2023 has 30 days (除夕 2024-02-09 is 腊月三十);
    5th month of 2024 from 2024-06-06
  equation of time at 12:00 UT (apparent minus mean): 2024-02-11 -14m12s, 2024-05-14 +3m39s,
    2024-07-26 -6m32s, 2024-11-03 +16m27s
"""

import random
import re
from datetime import UTC, date, datetime, timedelta, timezone, tzinfo
from zoneinfo import ZoneInfo

import pytest
from lunar_python import LunarMonth, Solar

from kaldra.ziwei.calendar.facts import (
    RatHour, chart_moment, equation_of_time, first_moment_on_clock, moment_on_clock,
)
from kaldra.ziwei.errors import ChartError, DateRangeError

STEMS = "甲乙丙丁戊己庚辛壬癸"
BRANCHES = "子丑寅卯辰巳午未申酉戌亥"
AT_23 = RatHour.DAY_TURNS_AT_23
AT_MIDNIGHT = RatHour.DAY_TURNS_AT_MIDNIGHT
SHANGHAI = "Asia/Shanghai"
NEW_YORK = "America/New_York"


def pillar_codes(text):
    """'甲辰 丙寅 ...' -> pillar codes (stem * 16 + branch)."""
    return [STEMS.index(pair[0]) * 16 + BRANCHES.index(pair[1]) for pair in text.split()]


def facts_at(local_time, zone=SHANGHAI, rat_hour=AT_23, **options):
    return chart_moment(
        datetime.fromisoformat(local_time), tz=zone, rat_hour=rat_hour, **options
    ).facts


@pytest.mark.parametrize(
    ("local_time", "zone", "rat_hour", "pillars"),
    [
        # lichun 16:27: year and month turn at the exact instant, not at the date
        ("2024-02-04 16:20", SHANGHAI, AT_23, "癸卯 乙丑 戊戌 庚申"),
        ("2024-02-04 16:35", SHANGHAI, AT_23, "甲辰 丙寅 戊戌 庚申"),
        # the same instants seen from New York (lichun 08:27 UTC): local day and hour
        ("2024-02-04 03:20", NEW_YORK, AT_23, "癸卯 乙丑 戊戌 甲寅"),
        ("2024-02-04 03:35", NEW_YORK, AT_23, "甲辰 丙寅 戊戌 甲寅"),
        # jingzhe 10:23 turns the month only
        ("2024-03-05 10:15", SHANGHAI, AT_23, "甲辰 丙寅 戊辰 丁巳"),
        ("2024-03-05 10:30", SHANGHAI, AT_23, "甲辰 丁卯 戊辰 丁巳"),
        # 23:00 to 01:00 on lunar new year's eve; the rat hour always takes the next day's stem
        ("2024-02-09 22:59", SHANGHAI, AT_23, "甲辰 丙寅 癸卯 癸亥"),
        ("2024-02-09 23:30", SHANGHAI, AT_23, "甲辰 丙寅 甲辰 甲子"),
        ("2024-02-09 23:30", SHANGHAI, AT_MIDNIGHT, "甲辰 丙寅 癸卯 甲子"),
        ("2024-02-10 00:30", SHANGHAI, AT_23, "甲辰 丙寅 甲辰 甲子"),
        ("2024-02-10 00:30", SHANGHAI, AT_MIDNIGHT, "甲辰 丙寅 甲辰 甲子"),
        # the civil new year changes neither the year nor the month pillar
        ("2023-12-31 23:30", SHANGHAI, AT_23, "癸卯 甲子 甲子 甲子"),
        ("2023-12-31 23:30", SHANGHAI, AT_MIDNIGHT, "癸卯 甲子 癸亥 甲子"),
    ],
)
def test_solar_pillars(local_time, zone, rat_hour, pillars):
    assert facts_at(local_time, zone, rat_hour)["solar_pillars"] == pillar_codes(pillars)


@pytest.mark.parametrize(
    ("local_time", "rat_hour", "lunar"),
    [
        # (year, month, day, is_leap, sequence within the year)
        ("2023-03-21 12:00", AT_23, (2023, 2, 30, False, 2)),
        ("2023-03-21 23:30", AT_23, (2023, 2, 1, True, 3)),
        ("2023-03-22 12:00", AT_MIDNIGHT, (2023, 2, 1, True, 3)),
        ("2023-04-20 12:00", AT_23, (2023, 3, 1, False, 4)),
        ("2020-05-23 12:00", AT_23, (2020, 4, 1, True, 5)),
        ("2020-06-21 12:00", AT_23, (2020, 5, 1, False, 6)),
        ("2025-07-25 12:00", AT_23, (2025, 6, 1, True, 7)),
        # months after 2023's leap month keep their shifted place into January 2024
        ("2024-01-01 12:00", AT_23, (2023, 11, 20, False, 12)),
        ("2024-02-09 23:30", AT_23, (2024, 1, 1, False, 1)),
        ("2024-02-09 23:30", AT_MIDNIGHT, (2023, 12, 30, False, 13)),
    ],
)
def test_lunar_date(local_time, rat_hour, lunar):
    facts = facts_at(local_time, rat_hour=rat_hour)
    assert (
        facts["lunar_year"],
        facts["lunar_month"],
        facts["lunar_day"],
        facts["lunar_is_leap"],
        facts["lunar_month_sequence"],
    ) == lunar
    assert facts["lunar_month_name"] == facts["lunar_month"]


@pytest.mark.parametrize(
    ("local_time", "rat_hour", "day_count"),
    [
        ("2024-02-04 16:20", AT_23, 30),  # xiaohan 01-06 is day 1
        ("2024-02-04 16:35", AT_23, 1),
        ("2024-03-05 10:15", AT_23, 31),  # lichun 02-04 is day 1; February 2024 has 29 days
        ("2024-03-05 10:30", AT_23, 1),
        ("2024-03-04 23:30", AT_23, 31),
        ("2024-03-04 23:30", AT_MIDNIGHT, 30),
        # daxue at 23:17 belongs to the next day when the day turns at 23:00
        ("2024-12-06 23:10", AT_23, 31),  # lidong 11-07 is day 1
        ("2024-12-06 23:10", AT_MIDNIGHT, 30),
        ("2024-12-06 23:25", AT_23, 1),
        ("2024-12-06 23:25", AT_MIDNIGHT, 1),
        ("2024-12-07 00:30", AT_23, 1),
        ("2024-12-07 00:30", AT_MIDNIGHT, 2),
    ],
)
def test_days_from_previous_jie(local_time, rat_hour, day_count):
    assert facts_at(local_time, rat_hour=rat_hour)["solar_day_from_previous_jie"] == day_count


def test_facts_hold_exactly_the_engine_keys():
    assert set(facts_at("2024-06-01 12:00")) == {
        "solar_pillars",
        "lunar_year",
        "lunar_month",
        "lunar_day",
        "lunar_is_leap",
        "lunar_month_name",
        "solar_day_from_previous_jie",
        "lunar_month_sequence",
    }


@pytest.mark.parametrize(
    ("when", "zone", "expected"),
    [
        (datetime(2000, 1, 1, 12, tzinfo=UTC), None, (2451545, 0.0)),
        (datetime(2000, 1, 1, tzinfo=UTC), None, (2451544, 0.5)),
        (datetime(2000, 1, 1, 8), SHANGHAI, (2451544, 0.5)),
        (datetime(1999, 12, 31, 18, tzinfo=UTC), None, (2451544, 0.25)),
        (datetime(1858, 11, 17, tzinfo=UTC), None, (2400000, 0.5)),  # MJD 0
        (
            datetime(2000, 1, 1, 11, 59, 59, 999999, tzinfo=UTC),
            None,
            (2451544, 1 - 1 / 86_400_000_000),
        ),
    ],
)
def test_julian_date_split(when, zone, expected):
    moment = chart_moment(when, tz=zone)
    assert (moment.instant_day, moment.instant_fraction) == expected


@pytest.mark.parametrize(
    ("day", "almanac_seconds"),
    [
        (date(2024, 2, 11), -14 * 60 - 12),
        (date(2024, 5, 14), 3 * 60 + 39),
        (date(2024, 7, 26), -6 * 60 - 32),
        (date(2024, 11, 3), 16 * 60 + 27),
    ],
)
def test_equation_of_time_matches_almanac(day, almanac_seconds):
    noon = datetime(day.year, day.month, day.day, 12, tzinfo=UTC)
    assert equation_of_time(noon).total_seconds() == pytest.approx(almanac_seconds, abs=30)


def test_virtual_time_keeps_the_civil_clock_across_the_day_turn():
    moment = chart_moment(datetime(2024, 2, 9, 23, 30, 15, 900_000), tz=SHANGHAI, rat_hour=AT_23)
    assert moment.virtual_time == (2024, 2, 9, 23, 30, 15)


def test_true_solar_time_adds_longitude_and_equation_of_time():
    # 120°E is the zone's meridian, so only the equation of time (+16m27s) remains
    moment = chart_moment(datetime(2024, 11, 3, 12), tz=SHANGHAI, longitude=120.0)
    solar_noon = datetime(2024, 11, 3, 12, 16, 27)
    assert abs(datetime(*moment.virtual_time) - solar_noon) <= timedelta(seconds=30)


@pytest.mark.parametrize(
    ("rat_hour", "day_pillar", "lunar_day"),
    [(AT_23, "戊申", 8), (AT_MIDNIGHT, "丁未", 7)],
)
def test_true_solar_time_can_move_the_chart_to_the_previous_evening(
    rat_hour, day_pillar, lunar_day
):
    # 01:30 Beijing time at 87.6°E is 23:20 local mean time on 06-12 (equation of time ~0)
    moment = chart_moment(
        datetime(2024, 6, 13, 1, 30), tz=SHANGHAI, longitude=87.6, rat_hour=rat_hour
    )
    assert moment.virtual_time[:5] == (2024, 6, 12, 23, 20)
    assert moment.facts["solar_pillars"][2:] == pillar_codes(f"{day_pillar} 壬子")
    assert (moment.facts["lunar_month"], moment.facts["lunar_day"]) == (5, lunar_day)


@pytest.mark.parametrize(("standard_time", "clock"), [(False, (13, 30)), (True, (12, 30))])
def test_daylight_saving_is_kept_unless_standard_time_is_asked(standard_time, clock):
    moment = chart_moment(datetime(2024, 7, 1, 13, 30), tz=NEW_YORK, standard_time=standard_time)
    assert moment.virtual_time[3:5] == clock


# Shanghai kept daylight saving 1986-1991: in 1990 its clocks went from 02:00 to 03:00 on
# 04-15 and from 02:00 back to 01:00 on 09-16.
@pytest.mark.parametrize(
    ("when", "message"),
    [
        (
            datetime(1990, 4, 15, 2, 30),
            "1990-04-15T02:30:00 does not exist in Asia/Shanghai: the clocks moved forward over it "
            "(UTC+08:00 to UTC+09:00); check the time or give its UTC offset",
        ),
        (
            datetime(1990, 9, 16, 1, 30),
            "1990-09-16T01:30:00 occurs twice in Asia/Shanghai (the clocks were turned back): give "
            "its UTC offset, 1990-09-16T01:30:00+09:00 or 1990-09-16T01:30:00+08:00",
        ),
        (
            datetime(1990, 4, 15, 2, 30, tzinfo=ZoneInfo(SHANGHAI)),
            "1990-04-15T02:30:00 does not exist in Asia/Shanghai",
        ),
    ],
)
def test_a_wall_time_that_a_clock_change_skipped_or_repeated_is_refused(when, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        chart_moment(when, tz=None if when.tzinfo else SHANGHAI)


@pytest.mark.parametrize(
    ("when", "instant_hour"),
    [
        (datetime(1990, 9, 16, 1, 30, tzinfo=timezone(timedelta(hours=9))), 16),
        (datetime(1990, 9, 16, 1, 30, fold=1), 17),  # PEP 495: the second 01:30
        (datetime(1990, 4, 15, 3, 30), 18),  # just after the gap
    ],
)
def test_an_offset_or_fold_settles_a_clock_change(when, instant_hour):
    moment = chart_moment(when, tz=SHANGHAI)
    assert moment.virtual_time[3:5] == (when.hour, when.minute)
    assert round((moment.instant_fraction * 24 + 12) % 24, 6) == instant_hour + 0.5


class _UnhashableZone(tzinfo):
    """A caller's own fixed UTC+8 zone that cannot be hashed (the facts cache frames by zone)."""

    __hash__ = None  # type: ignore[assignment]

    def utcoffset(self, when):
        return timedelta(hours=8)

    def dst(self, when):
        return timedelta(0)

    def tzname(self, when):
        return "UTC+8"


@pytest.mark.parametrize(("clock", "zone", "instant"), [
    (datetime(2024, 3, 10, 2, 30), NEW_YORK, datetime(2024, 3, 10, 7, tzinfo=UTC)),  # skipped: 03:00 EDT
    (datetime(2024, 3, 10, 1, 59), NEW_YORK, datetime(2024, 3, 10, 6, 59, tzinfo=UTC)),
    (datetime(2024, 11, 3, 1, 30), NEW_YORK, datetime(2024, 11, 3, 5, 30, tzinfo=UTC)),  # shown twice: EDT first
    (datetime(2024, 10, 6, 2, 10), "Australia/Lord_Howe", datetime(2024, 10, 5, 15, 30, tzinfo=UTC)),  # 02:30 +11
    (datetime(2011, 12, 30, 12), "Pacific/Apia", datetime(2011, 12, 30, 10, tzinfo=UTC)),  # the day Samoa skipped
])
def test_the_first_moment_a_clock_shows_a_time(clock, zone, instant):
    assert first_moment_on_clock(clock, tz=zone) == instant


def test_the_first_moment_on_true_solar_time_is_the_one_moment():
    clock = datetime(2024, 3, 10, 2, 30)
    assert first_moment_on_clock(clock, tz=NEW_YORK, longitude=-74.0) == moment_on_clock(
        clock, tz=NEW_YORK, longitude=-74.0)


def test_a_zone_that_cannot_be_hashed_gives_the_same_facts():
    when = datetime(1990, 5, 17, 14, 30)
    assert chart_moment(when.replace(tzinfo=_UnhashableZone())).facts == chart_moment(when, tz=SHANGHAI).facts


def test_aware_datetime_with_tz_is_read_on_that_zone_clock():
    moment = chart_moment(datetime(2024, 2, 4, 8, 20, tzinfo=UTC), tz=SHANGHAI)
    assert moment.virtual_time[:5] == (2024, 2, 4, 16, 20)


@pytest.mark.parametrize(
    ("when", "options", "error", "message"),
    [
        (datetime(2024, 1, 1), {}, ChartError, "naive datetime"),
        (datetime(2024, 1, 1), {"tz": "Mars/Olympus"}, ChartError, "unknown time zone"),
        (datetime(2024, 1, 1), {"tz": "../etc/passwd"}, ChartError, "unknown time zone"),
        (
            datetime(2024, 1, 1, tzinfo=UTC),
            {"rat_hour": "noon"},
            ChartError,
            "rat_hour must be one of",
        ),
        (datetime(2024, 1, 1, tzinfo=UTC), {"longitude": 181.0}, ChartError, "longitude"),
        (datetime(2024, 1, 1, tzinfo=UTC), {"longitude": float("nan")}, ChartError, "longitude"),
        (datetime(1, 6, 1, tzinfo=UTC), {}, DateRangeError, "outside the supported range"),
        (datetime(9999, 6, 1, tzinfo=UTC), {}, DateRangeError, "outside the supported range"),
        (datetime(1, 1, 1, 0, 30), {"tz": "Asia/Tokyo"}, DateRangeError, "outside the supported range"),
        (date(2024, 1, 1), {"tz": SHANGHAI}, TypeError, "must be a datetime"),
    ],
)
def test_bad_input_is_refused(when, options, error, message):
    with pytest.raises(error, match=message):
        chart_moment(when, **options)


def lunar_python_pillars(lunar, sect):
    eight_characters = lunar.getEightChar()
    eight_characters.setSect(sect)
    return " ".join(
        (
            eight_characters.getYear(),
            eight_characters.getMonth(),
            eight_characters.getDay(),
            eight_characters.getTime(),
        )
    )


def test_agrees_with_lunar_python_eight_characters():
    # lunar-python derives the pillars and the lunar date by its own route; its sects 1 and 2
    # are the two rat-hour conventions. Beijing time, so that both read the same clock.
    beijing = timezone(timedelta(hours=8))
    sample = random.Random(20240204)
    for _ in range(150):
        minutes = sample.randrange(198 * 525_960)
        when = datetime(1901, 1, 1, tzinfo=beijing) + timedelta(minutes=minutes)
        lunar = Solar.fromYmdHms(
            when.year, when.month, when.day, when.hour, when.minute, 0
        ).getLunar()
        for sect, rat_hour in ((1, AT_23), (2, AT_MIDNIGHT)):
            facts = chart_moment(when, rat_hour=rat_hour).facts
            assert facts["solar_pillars"] == pillar_codes(lunar_python_pillars(lunar, sect)), when
        # lunar-python dates the lunar calendar by the civil day
        facts = chart_moment(when, rat_hour=AT_MIDNIGHT).facts
        month = LunarMonth.fromYm(lunar.getYear(), lunar.getMonth())
        expected = (lunar.getYear(), lunar.getDay(), month.getIndex())
        assert (
            facts["lunar_year"],
            facts["lunar_day"],
            facts["lunar_month_sequence"],
        ) == expected, when


def test_native_times():
    native = pytest.importorskip("kaldra._native")
    moment = chart_moment(datetime(2000, 1, 1, 20, 0, 30), tz=SHANGHAI)
    instant, clock = moment.native_times()
    assert instant == native.SplitJulianDate(2451545, 30 / 86400)
    assert clock == native.CalendarDateTime(2000, 1, 1, 20, 0, 30)
