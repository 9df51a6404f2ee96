"""Charts from a civil birth moment to palaces, stars and flows, checked against charts
worked by hand from the rules of the method for three named births."""
import json
import sys
import threading
from dataclasses import dataclass
from datetime import datetime, timedelta

import pytest

from kaldra.ziwei import Chart, ChartError, DateRangeError, ProfileError, SelectionError
from kaldra.ziwei.chart.plain import flow_dict

BRANCHES = "子丑寅卯辰巳午未申酉戌亥"


@dataclass(frozen=True)
class Worked:
    """A birth and what the method gives for it, branches written as characters."""

    when: datetime
    gender: str
    life: str
    body: str
    bureau: int  # index: 0 water 2, 1 wood 3, 2 metal 4, 3 earth 5, 4 fire 6
    majors: dict[str, str]
    transformations: dict[str, str]
    life_master: str
    body_master: str
    forward: bool
    first_small_limit: str  # branch of the small limit at virtual age 1


# 1990-05-17 14:30 Shanghai (daylight time), female. Lunar 1990 (庚午) month 4 day 23, hour 未.
# Life: 寅 + (4 - 1) = 巳, back 7 hours -> 戌; body 巳 + 7 -> 子. Five tigers for 庚: 寅 is 戊, so
# the life palace is 丙戌, 屋上土: earth 5. Day 23 = 5 x 5 - 2: 寅 + 4 = 午, 2 is even, forward
# 2 -> 紫微 申; 天府 mirrors across 寅申 -> 申. 庚: 阳禄 武权 阴科 同忌. Yang year, female:
# backward. Year 午 (寅午戌) starts the small limit at 辰.
SHANGHAI_1990 = Worked(
    when=datetime(1990, 5, 17, 14, 30), gender="female", life="戌", body="子", bureau=3,
    majors={"ziwei": "申", "tianji": "未", "taiyang": "巳", "wuqu": "辰", "tiantong": "卯", "lianzhen": "子",
            "tianfu": "申", "taiyin": "酉", "tanlang": "戌", "jumen": "亥", "tianxiang": "子",
            "tianliang": "丑", "qisha": "寅", "pojun": "午"},
    transformations={"lu": "taiyang", "quan": "wuqu", "ke": "taiyin", "ji": "tiantong"},
    life_master="lucun", body_master="huoxing", forward=False, first_small_limit="辰",
)
# 1984-03-15 10:30 Shanghai, male. Lunar 1984 (甲子) month 2 day 13, hour 巳.
# Life: 卯, back 5 -> 戌; body 卯 + 5 -> 申. 甲: 寅 is 丙, life 甲戌, 山头火: fire 6.
# Day 13 = 6 x 3 - 5: 寅 + 2 = 辰, 5 is odd, back 5 -> 紫微 亥; 天府 巳.
# 甲: 廉禄 破权 武科 阳忌. Yang year, male: forward. Year 子 (申子辰) starts at 戌.
SHANGHAI_1984 = Worked(
    when=datetime(1984, 3, 15, 10, 30), gender="male", life="戌", body="申", bureau=4,
    majors={"ziwei": "亥", "tianji": "戌", "taiyang": "申", "wuqu": "未", "tiantong": "午", "lianzhen": "卯",
            "tianfu": "巳", "taiyin": "午", "tanlang": "未", "jumen": "申", "tianxiang": "酉",
            "tianliang": "戌", "qisha": "亥", "pojun": "卯"},
    transformations={"lu": "lianzhen", "quan": "pojun", "ke": "wuqu", "ji": "taiyang"},
    life_master="lucun", body_master="huoxing", forward=True, first_small_limit="戌",
)
# 2023-04-10 08:00 Shanghai, female. Lunar 2023 (癸卯) leap month 2 day 20 (the leap month
# began on 2023-03-22): past the middle of a leap month it counts as month 3. Hour 辰.
# Life: 辰, back 4 -> 子; body 辰 + 4 -> 申. 癸: 寅 is 甲, life 甲子, 海中金: metal 4.
# Day 20 = 4 x 5: 寅 + 4 -> 紫微 午; 天府 戌. 癸: 破禄 巨权 阴科 贪忌. Yin year, female:
# forward. Year 卯 (亥卯未) starts at 丑.
SHANGHAI_2023_LEAP = Worked(
    when=datetime(2023, 4, 10, 8, 0), gender="female", life="子", body="申", bureau=2,
    majors={"ziwei": "午", "tianji": "巳", "taiyang": "卯", "wuqu": "寅", "tiantong": "丑", "lianzhen": "戌",
            "tianfu": "戌", "taiyin": "亥", "tanlang": "子", "jumen": "丑", "tianxiang": "寅",
            "tianliang": "卯", "qisha": "辰", "pojun": "申"},
    transformations={"lu": "pojun", "quan": "jumen", "ke": "taiyin", "ji": "tanlang"},
    life_master="tanlang", body_master="tiantong", forward=True, first_small_limit="丑",
)
WORKED = [SHANGHAI_1990, SHANGHAI_1984, SHANGHAI_2023_LEAP]


def chart_of(worked: Worked, **options) -> Chart:
    return Chart.from_birth(worked.when, worked.gender, tz="Asia/Shanghai", **options)


def branch(character: str) -> int:
    return BRANCHES.index(character)


@pytest.fixture(scope="module", params=WORKED, ids=["1990-female", "1984-male", "2023-leap-female"])
def worked_chart(request) -> tuple[Worked, Chart]:
    return request.param, chart_of(request.param)


def test_anchors_and_masters(worked_chart):
    worked, chart = worked_chart
    assert chart.life_palace.branch.index == branch(worked.life)
    assert chart.life_palace.index == 0 and chart.life_palace.name.zh_hans == "命宫"
    assert chart.body_palace.branch.index == branch(worked.body)
    assert chart.bureau.index == worked.bureau and chart.bureau.number == worked.bureau + 2
    assert (chart.life_master, chart.body_master) == (worked.life_master, worked.body_master)
    assert chart.moves_forward is worked.forward


def test_major_stars_and_birth_year_transformations(worked_chart):
    worked, chart = worked_chart
    placed = {key: chart.star_palace(key).branch.index for key in worked.majors}
    assert placed == {key: branch(where) for key, where in worked.majors.items()}
    assert chart.transformations == worked.transformations
    marked = {mark.kind: star.key for palace in chart.palaces for star in palace.stars
              for mark in star.transformations if mark.source == "birth_year"}
    assert marked == worked.transformations


def test_palaces_run_backward_from_life_with_five_tiger_stems(worked_chart):
    _, chart = worked_chart
    life = chart.life_palace.branch.index
    assert [palace.branch.index for palace in chart.palaces] == [(life - index) % 12 for index in range(12)]
    # Five tigers: the stem of 寅 follows the year stem, later branches count on from it.
    tiger_stem = (2 * chart.lunar_pillars["year"].stem.index + 2) % 10
    for palace in chart.palaces:
        assert palace.stem.index == (tiger_stem + (palace.branch.index - 2) % 12) % 10


def test_decades_and_small_limits(worked_chart):
    worked, chart = worked_chart
    step = 1 if worked.forward else -1
    for decade in range(12):
        palace = chart.palace_at((branch(worked.life) + step * decade) % 12)
        start = chart.bureau.number + 10 * decade
        assert (palace.decade.start, palace.decade.end) == (start, start + 9)
    assert chart.palace_at(branch(worked.first_small_limit)).small_limit_ages[:2] == (1, 13)
    ages = sorted(age for palace in chart.palaces for age in palace.small_limit_ages)
    assert ages == list(range(1, len(ages) + 1))


def test_brightness_is_named_by_level(worked_chart):
    _, chart = worked_chart
    keys = ("miao", "wang", "de", "li", "ping", "bu", "xian")
    bright = [star.brightness for palace in chart.palaces for star in palace.stars if star.brightness]
    assert {star.key for palace in chart.palaces for star in palace.stars
            if star.category == "major" and star.brightness is None} == set()
    assert all(brightness.key == keys[brightness.level] for brightness in bright)


@pytest.mark.parametrize("rule, life", [("as_previous_month", "亥"), ("split_at_16", "子"), ("as_next_month", "子")])
def test_the_leap_month_rule_reaches_the_engine(rule, life):
    # Counted as month 2 instead of 3, the life palace moves back one branch.
    chart = chart_of(SHANGHAI_2023_LEAP, leap_month=rule)
    assert chart.life_palace.branch.index == branch(life)
    assert chart.to_dict()["options"]["leap_month"] == rule


def test_a_selection_changes_the_transformations():
    # The quanshu variant of 庚: 阳禄 武权 同科 阴忌.
    chart = chart_of(SHANGHAI_1990, selection={"sihua_default": "quanshu"})
    assert chart.transformations == {"lu": "taiyang", "quan": "wuqu", "ke": "tiantong", "ji": "taiyin"}


@pytest.mark.parametrize("selection, message", [
    ({"sihua_defualt": "quanshu"}, "unknown selection key 'sihua_defualt'"),
    ({"placement": "by_month"}, "takes a map"),
    ({"sihua_default": "nonesuch"}, "sihua_default=nonesuch: not an option of the profile; choices: beipai"),
    ({"placement": {"nonesuch": "option1"}}, "placement.nonesuch: the profile has no such key"),
])
def test_bad_selections_are_refused(selection, message):
    with pytest.raises(SelectionError, match=message):
        chart_of(SHANGHAI_1990, selection=selection)


@pytest.mark.parametrize("gender", ["fem", "", "女性", None])
def test_gender_is_male_or_female(gender):
    with pytest.raises(ChartError, match=r"gender must be male or female \(also 男/女, m/f\)"):
        Chart.from_birth(datetime(1990, 5, 17, 14, 30), gender, tz="Asia/Shanghai")


@pytest.mark.parametrize("when, options, error, message", [
    (datetime(1990, 5, 17, 14, 30), {"profile": "/nonexistent/profile.toml"}, ProfileError,
     "cannot load profile /nonexistent/profile.toml"),
    (datetime(1, 6, 1), {}, DateRangeError, "outside the supported range"),
    (datetime(9999, 6, 1), {}, DateRangeError, "outside the supported range"),
    (datetime(1990, 5, 17, 14, 30), {"longitude": 200.0}, ChartError, "longitude must be in degrees east"),
])
def test_bad_births_raise_their_kind_of_chart_error(when, options, error, message):
    with pytest.raises(error, match=message) as raised:
        Chart.from_birth(when, "female", tz="Asia/Shanghai", **options)
    assert isinstance(raised.value, ValueError)


def test_to_dict_is_json_data(worked_chart):
    _, chart = worked_chart
    data = chart.to_dict()
    assert json.loads(json.dumps(data)) == data
    life = data["palaces"][0]
    assert life["name"] == {"zh_hans": "命宫", "zh_hant": "命宮", "en": "Life"}
    assert life["branch"]["key"] == data["life_palace"]
    stars = [star["key"] for palace in data["palaces"] for star in palace["stars"]]
    assert len(stars) == len(set(stars))


def test_values_charts_and_flows_share_are_read_only():
    # Charts of one engine share their options, transformation maps and records: a
    # caller's change to one chart must not reach another.
    first, second = chart_of(SHANGHAI_1990), chart_of(SHANGHAI_1990)
    year, other_year = (chart.flow(datetime(2024, 6, 1, 12, 0)).layer("year") for chart in (first, second))
    shared = [(first.birth.options, second.birth.options), (first.transformations, second.transformations),
              (year.transformations, other_year.transformations)]
    for mine, theirs in shared:
        assert mine == theirs
        with pytest.raises(TypeError):
            mine["lu"] = "ziwei"  # type: ignore[index]
    with pytest.raises(AttributeError):
        first.palaces[0].stars[0].key = "ziwei"  # type: ignore[misc]


def test_charts_read_long_ago_read_their_palaces_again():
    # Only the charts read last keep their palace records; the others read them anew, equal.
    charts = [Chart.from_birth(datetime(1990, 1, 1) + timedelta(days=day), "female", tz="Asia/Shanghai")
              for day in range(300)]
    first = charts[0].palaces
    assert charts[0].palaces is first
    for chart in charts[1:]:
        assert chart.palaces is chart.palaces
    assert charts[0].palaces == first and charts[0].palaces is not first
    assert charts[-1].life_palace is charts[-1].palaces[0]


@pytest.mark.parametrize("language", [None, "zh"])
def test_a_changed_to_dict_result_leaves_later_results_alone(language):
    # Stars, stems, branches and pillars are copied from forms written once per record:
    # every nested dict and list must be the caller's own.
    chart = chart_of(SHANGHAI_1990)
    before = json.dumps(chart.to_dict(language))
    data = chart.to_dict(language)
    pillars = list(data["birth"]["solar_pillars"].values())
    signs = [sign for pillar in pillars for sign in (pillar, pillar["stem"], pillar["branch"])]
    for palace in data["palaces"]:
        signs += [palace["branch"], palace["stem"]]
        for star in palace["stars"]:
            signs += [star, star["brightness"] or {}, *star["transformations"]]
            star["transformations"].append("changed")
    for value in signs:
        if isinstance(value.get("name"), dict):
            value["name"]["en"] = "changed"
        value["key"] = "changed"
    assert json.dumps(chart.to_dict(language)) == before


# --- flows ----------------------------------------------------------------------------


def test_flow_layers_of_a_worked_target():
    chart = chart_of(SHANGHAI_1990)
    flow = chart.flow(datetime(2024, 6, 1, 12, 0))
    # Virtual age 35 in 2024. Earth 5, backward from 戌: decade 4 (ages 35-44) stands at 未.
    assert (flow.decade.index, flow.decade.start_age, flow.decade.end_age) == (4, 35, 44)
    assert flow.decade.branch.zh == "未"
    # Small limit from 辰, backward: age 35 -> 辰 - 34 = 午.
    assert (flow.small_limit.virtual_age, flow.small_limit.branch.zh) == (35, "午")
    assert [layer.level for layer in flow.layers] == ["decade", "year", "month", "day", "hour"]
    year = flow.layer("year")
    # 2024 is 甲辰: the year palace is 辰; 甲 gives 廉禄 破权 武科 阳忌; 流禄存 of 甲 at 寅.
    assert (year.pillar.text("zh"), year.palace.zh) == ("甲辰", "辰")
    assert year.transformations == {"lu": "lianzhen", "quan": "pojun", "ke": "wuqu", "ji": "taiyang"}
    assert "liu_lucun" in [star.key for star in year.stars[branch("寅")]]
    assert year.palace_index(branch("辰")) == 0 and year.palace_index(branch("卯")) == 1
    data = flow_dict(flow)
    assert json.loads(json.dumps(data)) == data
    assert data["layers"][1]["palaces"][branch("辰")]["name"]["en"] == "Life"


def test_flow_decades_and_small_limits_agree_with_the_chart(worked_chart):
    worked, chart = worked_chart
    birth_year = chart.birth.lunar_date.year
    for palace in chart.palaces:
        # Midsummer keeps the civil year and the lunar year equal.
        flow = chart.flow(datetime(birth_year + palace.decade.start - 1, 7, 1, 12), deepest="decade")
        assert (flow.decade.start_age, flow.decade.branch) == (palace.decade.start, palace.branch)
        assert flow.small_limit.virtual_age in chart.palace_at(flow.small_limit.branch.index).small_limit_ages
        assert [layer.level for layer in flow.layers] == ["decade"]


def test_flows_from_two_threads_on_one_chart_each_get_their_own_layers():
    # The native chart keeps the layers of its last flow: another thread's flow
    # could replace them between setting and reading (a 2024 flow came back with
    # the layers of 2030).
    chart = chart_of(SHANGHAI_1990)
    targets = (datetime(2024, 6, 1, 12, 0), datetime(2030, 2, 10, 3, 0))
    expected = [chart.flow(target).layers for target in targets]
    wrong: list[int] = []

    def flows(index: int) -> None:
        for _ in range(150):
            if chart.flow(targets[index]).layers != expected[index]:
                wrong.append(index)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=flows, args=(index,)) for index in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert expected[0] != expected[1] and wrong == []


def test_a_flow_before_the_birth_is_refused():
    chart = chart_of(SHANGHAI_1990)
    with pytest.raises(ChartError, match="before the birth"):
        chart.flow(datetime(1990, 5, 17, 14, 0))
