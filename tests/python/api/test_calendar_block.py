"""The block calendar gives chart_moment's facts for every birth it takes, and leaves the rest."""
import random
from datetime import datetime, timedelta, timezone

import numpy as np
import pytest

from kaldra.ziwei.calendar.block import block_facts
from kaldra.ziwei.calendar.facts import chart_moment
from kaldra.ziwei.calendar.zones import zone_offsets
from kaldra.ziwei.errors import ChartError

ZONES = ("Asia/Shanghai", "Asia/Taipei", "America/New_York", "Europe/London", "Australia/Lord_Howe",
         "America/St_Johns", "Pacific/Apia", "Asia/Kolkata")
EPOCH = datetime(1970, 1, 1)


def _columns(facts, row):
    columns = facts.columns
    return (
        {
            "solar_pillars": [int(code) for code in columns["solar_pillars"][row]],
            "lunar_year": int(columns["lunar_year"][row]),
            "lunar_month": int(columns["lunar_month"][row]),
            "lunar_day": int(columns["lunar_day"][row]),
            "lunar_is_leap": bool(columns["lunar_is_leap"][row]),
            "lunar_month_name": int(columns["lunar_month"][row]),
            "solar_day_from_previous_jie": int(columns["solar_day_from_previous_jie"][row]),
            "lunar_month_sequence": int(columns["lunar_month_sequence"][row]),
        },
        int(columns["instant_day"][row]),
        float(columns["instant_fraction"][row]),
        tuple(int(value) for value in columns["virtual_time"][row]),
    )


def _seconds(moment):
    return int((moment - EPOCH).total_seconds())


def _seeded_births(count):
    """Random wall times 1801-2199 in the zones, many at 23:xx (late rat), on jie days and
    around clock changes; both day turns; some on standard time."""
    rng = random.Random(20261215)
    span = int((datetime(2199, 12, 31) - datetime(1801, 1, 1)).total_seconds())
    births = []
    for _ in range(count):
        wall = datetime(1801, 1, 1) + timedelta(seconds=rng.randrange(span))
        kind = rng.random()
        if kind < 0.2:
            wall = wall.replace(hour=23)
        elif kind < 0.35:  # the day of a jie (惊蛰 of 1984 and 2024, 立春 of 2024) or a DST change
            wall = rng.choice([datetime(1984, 3, 5), datetime(2024, 3, 5), datetime(2024, 2, 4),
                               datetime(1990, 4, 15), datetime(2021, 3, 14), datetime(2021, 11, 7),
                               datetime(2023, 3, 26)]) + timedelta(minutes=rng.randrange(24 * 60))
        births.append((wall, rng.choice(ZONES), rng.random() < 0.5, rng.random() < 0.2))
    # Leap months (2023 闰二月, 2020 闰四月) and the range edges.
    births += [(datetime(2023, 3, 22, 23, 30), "Asia/Shanghai", True, False),
               (datetime(2020, 6, 1, 10, 0), "Asia/Taipei", False, False),
               (datetime(1801, 1, 1, 0, 0), "Asia/Shanghai", True, False),
               (datetime(2199, 12, 31, 23, 59), "America/New_York", True, False)]
    return births


def test_block_facts_equal_chart_moment_over_seeded_births():
    births = _seeded_births(3000)
    zones = [zone_offsets(zone) for zone in ZONES]
    walls = np.array([_seconds(wall) for wall, *_ in births], np.int64)
    facts = block_facts(walls, np.zeros(len(births), np.int64), np.zeros(len(births), np.bool_), zones,
                        np.array([ZONES.index(zone) for _, zone, *_ in births], np.int64),
                        np.array([turns for *_, turns, _ in births]),
                        np.array([standard for *_, standard in births]))
    left = 0
    for row, (wall, zone, turns_at_23, standard) in enumerate(births):
        try:
            moment = chart_moment(wall, tz=zone, standard_time=standard,
                                  rat_hour="day_turns_at_23" if turns_at_23 else "day_turns_at_midnight")
        except ChartError:  # a skipped or repeated wall time: for the one-at-a-time path to say
            assert not facts.taken[row], (wall, zone)
            continue
        if not facts.taken[row]:
            left += 1
            continue
        expected = (moment.facts, moment.instant_day, moment.instant_fraction, moment.virtual_time)
        assert _columns(facts, row) == expected, (wall, zone, turns_at_23, standard)
    assert left < len(births) // 50  # only births near a clock change


def test_written_offsets_are_read_on_their_own_clock_or_on_the_zone():
    # 1995-05-17T14:30+07:00 is 07:30 UTC: 15:30 in Shanghai (UTC+8, no daylight saving after 1991).
    walls = np.array([_seconds(datetime(1995, 5, 17, 14, 30))] * 2, np.int64)
    offsets = np.array([7 * 3600] * 2, np.int64)
    facts = block_facts(walls, offsets, np.ones(2, np.bool_), [zone_offsets("Asia/Shanghai")],
                        np.array([-1, 0], np.int64), np.ones(2, np.bool_), np.zeros(2, np.bool_))
    aware = datetime(1995, 5, 17, 14, 30, tzinfo=timezone(timedelta(hours=7)))
    on_own_clock = chart_moment(aware)
    on_zone = chart_moment(aware, tz="Asia/Shanghai")
    assert facts.taken.all()
    for row, moment in enumerate((on_own_clock, on_zone)):
        assert _columns(facts, row) == (moment.facts, moment.instant_day, moment.instant_fraction,
                                        moment.virtual_time)
    assert on_zone.virtual_time == (1995, 5, 17, 15, 30, 0)


@pytest.mark.parametrize(("wall", "zone", "why"), [
    (datetime(1990, 4, 15, 2, 30), "Asia/Shanghai", "skipped by daylight saving"),
    (datetime(2021, 11, 7, 1, 30), "America/New_York", "repeated"),
    (datetime(1800, 6, 1, 12, 0), "Asia/Shanghai", "before the tabulated years"),
    (datetime(2200, 6, 1, 12, 0), "Asia/Shanghai", "after them"),
    (datetime(1990, 5, 17, 14, 30), "Mars/Olympus", "unknown zone"),
])
def test_births_the_block_cannot_read_exactly_are_left_out(wall, zone, why):
    zones = [zone_offsets(zone)]
    facts = block_facts(np.array([_seconds(wall)], np.int64), np.zeros(1, np.int64), np.zeros(1, np.bool_),
                        zones, np.zeros(1, np.int64), np.ones(1, np.bool_), np.zeros(1, np.bool_))
    assert not facts.taken[0], why


@pytest.mark.parametrize("key", ["../etc/passwd", "/etc/localtime", "Asia/../../x", "", "Not/A_Zone"])
def test_zone_keys_that_are_not_zones_have_no_arrays(key):
    assert zone_offsets(key) is None
