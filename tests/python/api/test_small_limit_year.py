"""The small limit counts from the chart's own year (the lunar year) unless
``small_limit_year="solar"`` names the year from lichun.

Age 1 stands by the triad of the year branch: 申子辰 at 戌, 巳酉丑 at 未, 寅午戌 at 辰,
亥卯未 at 丑; a man then goes forward a palace a year, a woman backward.
In 1945 lichun fell on 02-04 and the lunar new year on 02-13; in 2023 the new year
fell on 01-22 and lichun on 02-04."""
from datetime import datetime

import pytest

from kaldra.ziwei import Chart
from kaldra.ziwei.cli import main
from kaldra.ziwei.reading import timeline

CASES = [
    # birth, gender, (lunar year, branch of age 1), (solar year, branch of age 1)
    ("1945-01-20T08:00+08:00", "male", "戌", "戌"),  # before both: 甲申 by either year
    ("1945-02-07T08:00+08:00", "male", "戌", "未"),  # after lichun, before the new year: lunar 甲申, solar 乙酉
    ("1945-02-20T08:00+08:00", "female", "未", "未"),  # after both: 乙酉
    ("2023-01-25T08:00+08:00", "female", "丑", "辰"),  # after the new year, before lichun: lunar 癸卯, solar 壬寅
]


@pytest.mark.parametrize("birth, gender, lunar, solar", CASES)
def test_age_one_stands_by_the_triad_of_the_year_named(birth, gender, lunar, solar):
    for year, branch in (("lunar", lunar), ("solar", solar)):
        chart = Chart.from_birth(datetime.fromisoformat(birth), gender, small_limit_year=year)
        assert [palace.branch.zh for palace in chart.palaces if 1 in palace.small_limit_ages] == [branch]
    default = Chart.from_birth(datetime.fromisoformat(birth), gender)
    assert [palace.branch.zh for palace in default.palaces if 1 in palace.small_limit_ages] == [lunar]


@pytest.mark.parametrize("year, branch", [("lunar", "午"), ("solar", "卯")])
def test_small_limit_of_a_flow_counts_from_the_year_named(year, branch):
    # 1988 is 虚岁 45 (lunar 1944 甲申 to 1988); a man goes 44 palaces on from age 1:
    # 戌 + 44 = 午 by the chart's 申 year, 未 + 44 = 卯 by the solar 酉 year.
    chart = Chart.from_birth(datetime.fromisoformat("1945-02-07T08:00+08:00"), "male", small_limit_year=year)
    limit = chart.flow(datetime(1988, 6, 1, 12)).small_limit
    assert (limit.virtual_age, limit.branch.zh) == (45, branch)
    years = {entry.year: entry for entry in timeline.years(chart, 5)}
    assert years[1988].small_limit.zh == branch


def test_timeline_and_json_take_the_option(capsys):
    birth = ["1945-02-07T08:00+08:00", "--gender", "male"]
    assert main(["timeline", *birth, "--decade", "5"]) == 0
    row = next(line for line in capsys.readouterr().out.splitlines() if line.startswith("1988"))
    assert row.split()[5:7] == ["子女", "午"]
    assert main(["chart", *birth, "--json", "--small-limit-year", "solar"]) == 0
    assert '"small_limit_year": "solar"' in capsys.readouterr().out
