"""Lunar dates before the Gregorian reform (1582-10-15) as proleptic Gregorian civil dates.

lunar-python gives Julian-calendar solar dates before the reform; the package reads every
civil date in the proleptic Gregorian calendar (Python's ``date``), so each lunar date
goes through its Julian day number.

Published conversions (the emperors' deaths as histories of the Ming give them, in the
Julian calendar, e.g. The Cambridge History of China, vol. 7):
  洪武三十一年闰五月初十 (the Hongwu emperor's death) is 1398-06-24 Julian, 1398-07-02 Gregorian
    (the calendars stand 8 days apart from 1300-03 to 1400-02);
  永乐二十二年七月十八 (the Yongle emperor's death) is 1424-08-12 Julian, 1424-08-21 Gregorian
    (9 days apart from 1400-03 to 1500-02).
Across the reform, lunar-python's own solar dates: 万历十年九月十八 is 1582-10-04, the last
Julian day (1582-10-14 proleptic Gregorian); 九月十九 is 1582-10-15, the first Gregorian one.
"""
import random
from datetime import date, datetime, time, timedelta

import pytest

from kaldra.ziwei.calendar.facts import chart_moment, civil_date_of_lunar
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.errors import ChartError

SHANGHAI = "Asia/Shanghai"


def lunar_of(day):
    facts = chart_moment(datetime.combine(day, time(12)), tz=SHANGHAI).facts
    return facts["lunar_year"], facts["lunar_month"], facts["lunar_day"], facts["lunar_is_leap"]


@pytest.mark.parametrize(("lunar", "leap", "civil"), [
    ((1398, 5, 10), True, date(1398, 7, 2)),
    ((1424, 7, 18), False, date(1424, 8, 21)),
    ((1582, 9, 18), False, date(1582, 10, 14)),  # 1582-10-04 Julian
    ((1582, 9, 19), False, date(1582, 10, 15)),
])
def test_published_conversions(lunar, leap, civil):
    assert civil_date_of_lunar(*lunar, leap=leap) == civil
    assert lunar_of(civil) == (*lunar, leap)


def test_round_trips_from_year_2_to_the_reform():
    draw = random.Random(1582)
    wrong = []
    for year in sorted(draw.randrange(2, 1582) for _ in range(150)):
        lunar = (year, draw.randrange(1, 13), draw.randrange(1, 30))
        try:
            civil = civil_date_of_lunar(*lunar)
        except ChartError:  # a month the year skipped (8: the twelfth, 237: the third)
            continue
        if lunar_of(civil) != (*lunar, False):
            wrong.append((lunar, civil))
    assert wrong == []


def test_days_run_on_without_a_gap_across_the_reform():
    # Lunar 1582-9-10 .. 9-25 span 1582-09-26 Julian .. 1582-10-21 Gregorian.
    days = [civil_date_of_lunar(1582, 9, day) for day in range(10, 26)]
    assert [later - earlier for earlier, later in zip(days, days[1:])] == [timedelta(days=1)] * 15
    assert [lunar_of(day) for day in days] == [(1582, 9, day, False) for day in range(10, 26)]


def test_a_julian_leap_day_is_a_date_like_any_other():
    # 1500-02-29 exists only in the Julian calendar: lunar 1500-2-1, 1500-03-10 Gregorian.
    chart = Chart.from_lunar(1500, 2, 1, "午", gender="female", tz=SHANGHAI)
    assert chart.birth.when.date() == date(1500, 3, 10)
    assert (chart.birth.lunar_date.year, chart.birth.lunar_date.month, chart.birth.lunar_date.day) == (1500, 2, 1)


def test_lichun_turns_the_year_in_early_february():
    # Lichun (solar longitude 315°) falls on 3-5 February of the Gregorian calendar in any
    # century; 1500 is 庚申 (stem 6, branch 8), 1499 己未 (stem 5, branch 7).
    before = chart_moment(datetime(1500, 2, 1, 12), tz=SHANGHAI).facts["solar_pillars"][0]
    after = chart_moment(datetime(1500, 2, 7, 12), tz=SHANGHAI).facts["solar_pillars"][0]
    assert (before, after) == (5 * 16 + 7, 6 * 16 + 8)


@pytest.mark.parametrize(("year", "month", "message"), [
    (8, 12, "lunar year 8 has no month 12"),
    (237, 3, "lunar year 237 has no month 3"),
])
def test_a_month_a_reform_skipped_is_refused(year, month, message):
    with pytest.raises(ChartError, match=message):
        civil_date_of_lunar(year, month, 1)


def test_the_page_reads_a_month_before_the_reform():
    from fastapi.testclient import TestClient

    from kaldra.ziwei.web.app import create_app

    answer = TestClient(create_app()).get("/api/timeline", params={
        "lunar": "1501-5-1", "time": "12:00", "tz": SHANGHAI, "gender": "f", "level": "month",
        "within": "1501-06-15"})
    assert answer.status_code == 200
    months = answer.json()
    # Month 5 runs from 1501-05-27 to 06-24: 06-15 is in it; the birth on its first day.
    current = [item for item in months if item["current"]]
    assert [(item["month"], item["is_leap"]) for item in current] == [(5, False)]
    assert civil_date_of_lunar(1501, 5, 1) <= date(1501, 6, 15) < civil_date_of_lunar(1501, 6, 1)
    assert all(datetime.fromisoformat(item["at"]).date() == civil_date_of_lunar(1501, item["month"], 1,
                                                                                  leap=item["is_leap"])
               for item in months)
