"""Two charts read together (合盘), checked against two pairs of charts worked by hand.

Four-transformation table (the bundled default): 甲 廉贞禄 破军权 武曲科 太阳忌; 乙 天机禄
天梁权 紫微科 太阴忌; 丙 天同禄 天机权 文昌科 廉贞忌; 丁 太阴禄 天同权 天机科 巨门忌; 庚 太阳禄
武曲权 太阴科 天同忌; 壬 天梁禄 紫微权 左辅科 武曲忌; 癸 破军禄 巨门权 太阴科 贪狼忌.
Palaces run backward from the life palace: 命 兄弟 夫妻 子女 财帛 疾厄 迁移 交友 官禄 田宅 福德 父母.

Pair 1 (both as in test_reading):
A 1990-05-17 14:30 Shanghai, female: 庚午, life 戌, earth 5. Stems (five tigers of 庚 from 寅戊):
寅戊 卯己 辰庚 巳辛 午壬 未癸 申甲 酉乙 戌丙 亥丁 子戊 丑己. Majors: 紫微天府 申, 天机 未, 太阳 巳,
武曲 辰, 天同 卯, 廉贞天相 子, 太阴 酉, 贪狼 戌, 巨门 亥, 天梁 丑, 七杀 寅, 破军 午.
B 1984-03-15 10:30 Shanghai, male: 甲子, life 戌, fire 6. Stems (甲 from 寅丙): 寅丙 卯丁 辰戊 巳己
午庚 未辛 申壬 酉癸 戌甲 亥乙 子丙 丑丁. Majors: 紫微七杀 亥, 天机天梁 戌, 太阳巨门 申, 武曲贪狼 未,
天同太阴 午, 廉贞破军 卯, 天府 巳, 天相 酉; 子 丑 寅 辰 empty.
At 2024-06-01 (甲辰): A, a yang-year woman, runs backward from 戌 at 5: age 35 is in 未 (癸, 35-44);
B, a yang-year man, forward from 戌 at 6: age 41 is in 丑 (丁, 36-45).

Pair 2:
A 1954-06-13 07:00 Shanghai, male: 甲午 5-13 辰. Life: 寅 on to month 5 (午), back to 辰 -> 寅;
丙寅 fire 6; 13 = 6x3-5: 辰 back 5 -> 紫微 亥; 天府 across the 寅申 line at 巳. 紫微 亥, 天机 戌,
太阳 申, 武曲 未, 天同 午, 廉贞 卯; 天府 巳, 太阴 午, 贪狼 未, 巨门 申, 天相 酉, 天梁 戌, 七杀 亥,
破军 卯. Stems as B of pair 1 (甲). Palaces from 寅: 命 寅 ... 迁移 申, 交友 未, 官禄 午, 财帛 戌, 父母 卯.
B 1972-05-06 01:00 Shanghai, male: 壬子 3-23 丑. Life: 寅 on to month 3 (辰), back 1 -> 卯; stems of 壬
from 寅壬: 卯癸, 癸卯 metal 4; 23 = 4x6-1: 未 back 1 -> 紫微 午; 天府 戌. 紫微 午, 天机 巳, 太阳 卯,
武曲 寅, 天同 丑, 廉贞 戌; 天府 戌, 太阴 亥, 贪狼 子, 巨门 丑, 天相 寅, 天梁 卯, 七杀 辰, 破军 申.
Palaces from 卯: 命 卯, 兄弟 寅, 夫妻 丑, 子女 子, 财帛 亥, 疾厄 戌, 迁移 酉, 交友 申.
"""
import json
from datetime import datetime

import pytest

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.cli import main

BRANCHES = "子丑寅卯辰巳午未申酉戌亥"
MAJORS = {"ziwei", "tianji", "taiyang", "wuqu", "tiantong", "lianzhen", "tianfu", "taiyin", "tanlang", "jumen",
          "tianxiang", "tianliang", "qisha", "pojun"}
BIRTHS = {
    "1990": ("1990-05-17T14:30", "female"),
    "1984": ("1984-03-15T10:30", "male"),
    "1954": ("1954-06-13T07:00", "male"),
    "1972": ("1972-05-06T01:00", "male"),
}


def branch(character):
    return BRANCHES.index(character)


@pytest.fixture(scope="module")
def charts():
    return {name: Chart.from_birth(datetime.fromisoformat(when), gender, tz="Asia/Shanghai")
            for name, (when, gender) in BIRTHS.items()}


@pytest.fixture(scope="module")
def pair_1(charts):
    return charts["1990"].compare(charts["1984"], datetime(2024, 6, 1, 12))


@pytest.fixture(scope="module")
def pair_2(charts):
    return charts["1954"].compare(charts["1972"])


def majors(stars):
    return {star.key for star in stars if star.key in MAJORS}


# (pair, receiving side, branch, the receiver's palace there, the giver's majors on that branch)
STARS = [
    ("pair_1", "a", "戌", "命宫", {"tianji", "tianliang"}),  # A's life receives B's 天机 天梁
    ("pair_1", "a", "申", "夫妻", {"taiyang", "jumen"}),  # A's spouse receives B's 太阳 巨门
    ("pair_1", "a", "寅", "官禄", set()),  # B's 寅 is empty
    ("pair_1", "b", "申", "夫妻", {"ziwei", "tianfu"}),  # B's spouse receives A's 紫微 天府
    ("pair_2", "a", "寅", "命宫", {"wuqu", "tianxiang"}),  # 1954's life receives 1972's 武曲 天相
    ("pair_2", "a", "亥", "子女", {"taiyin"}),
    ("pair_2", "a", "辰", "福德", {"qisha"}),  # empty in A, 七杀 in B
    ("pair_2", "b", "卯", "命宫", {"lianzhen", "pojun"}),  # 1972's life receives 1954's 廉贞 破军
]


@pytest.mark.parametrize(("pair", "receiver", "where", "palace", "stars"), STARS)
def test_the_other_chart_s_stars_stand_in_this_chart_s_palaces_by_branch(request, pair, receiver, where, palace,
                                                                         stars):
    comparison = request.getfixturevalue(pair)
    crossing = comparison.b_into_a if receiver == "a" else comparison.a_into_b
    assert crossing.receiving(branch(where)).name.zh_hans == palace
    assert majors(crossing.stars_on(branch(where))) == stars


# (pair, casting side, casting palace's branch, kind, star, the other's branch where it lands)
FLIGHTS = [
    ("pair_1", "a", "戌", "lu", "tiantong", "午"),  # A's life 丙: 天同禄 into B's 财帛
    ("pair_1", "a", "戌", "quan", "tianji", "戌"),  # 天机权 into B's life
    ("pair_1", "a", "戌", "ji", "lianzhen", "卯"),  # 廉贞忌 into B's 交友
    ("pair_1", "a", "申", "ji", "taiyang", "申"),  # A's spouse 甲: 太阳忌 into B's spouse
    ("pair_1", "b", "戌", "lu", "lianzhen", "子"),  # B's life 甲: 廉贞禄 into A's 福德
    ("pair_1", "b", "戌", "quan", "pojun", "午"),
    ("pair_1", "b", "戌", "ke", "wuqu", "辰"),
    ("pair_1", "b", "申", "quan", "ziwei", "申"),  # B's spouse 壬: 紫微权 into A's spouse
    ("pair_2", "a", "寅", "lu", "tiantong", "丑"),  # 1954's life 丙: 天同禄 into 1972's 夫妻
    ("pair_2", "a", "寅", "ji", "lianzhen", "戌"),  # 廉贞忌 into 1972's 疾厄
    ("pair_2", "b", "卯", "lu", "pojun", "卯"),  # 1972's life 癸: 破军禄 into 1954's 父母
    ("pair_2", "b", "卯", "quan", "jumen", "申"),
    ("pair_2", "b", "卯", "ji", "tanlang", "未"),
]


@pytest.mark.parametrize(("pair", "giver", "source", "kind", "star", "target"), FLIGHTS)
def test_palace_stems_fly_into_the_other_chart(request, pair, giver, source, kind, star, target):
    comparison = request.getfixturevalue(pair)
    crossing = comparison.a_into_b if giver == "a" else comparison.b_into_a
    flight = next(flight for flight in crossing.flights[branch(source)] if flight.kind == kind)
    assert (flight.star, flight.target) == (star, branch(target))


# (pair, giver, level, kind, star, the receiver's branch, its palace there)
LANDINGS = [
    ("pair_1", "a", "birth_year", "lu", "taiyang", "申", "夫妻"),  # 庚
    ("pair_1", "a", "birth_year", "ji", "tiantong", "午", "财帛"),
    ("pair_1", "a", "decade", "lu", "pojun", "卯", "交友"),  # decade 未 癸
    ("pair_1", "a", "decade", "ji", "tanlang", "未", "子女"),
    ("pair_1", "a", "year", "lu", "lianzhen", "卯", "交友"),  # 2024 甲
    ("pair_1", "b", "birth_year", "lu", "lianzhen", "子", "福德"),  # 甲
    ("pair_1", "b", "birth_year", "ji", "taiyang", "巳", "疾厄"),
    ("pair_1", "b", "decade", "lu", "taiyin", "酉", "兄弟"),  # decade 丑 丁
    ("pair_1", "b", "decade", "ji", "jumen", "亥", "父母"),
    ("pair_1", "b", "year", "ji", "taiyang", "巳", "疾厄"),
    ("pair_2", "a", "birth_year", "lu", "lianzhen", "戌", "疾厄"),  # 甲
    ("pair_2", "a", "birth_year", "ji", "taiyang", "卯", "命宫"),
    ("pair_2", "b", "birth_year", "lu", "tianliang", "戌", "财帛"),  # 壬
    ("pair_2", "b", "birth_year", "ji", "wuqu", "未", "交友"),
]


@pytest.mark.parametrize(("pair", "giver", "level", "kind", "star", "target", "palace"), LANDINGS)
def test_lu_and_ji_land_in_the_other_chart(request, pair, giver, level, kind, star, target, palace):
    comparison = request.getfixturevalue(pair)
    crossing = comparison.a_into_b if giver == "a" else comparison.b_into_a
    landing = next(landing for landing in crossing.landings if (landing.level, landing.kind) == (level, kind))
    assert (landing.star, landing.target) == (star, branch(target))
    assert crossing.receiving(landing.target).name.zh_hans == palace


def test_without_a_flow_only_the_birth_years_land(pair_2):
    assert pair_2.flow is None and pair_2.other_flow is None
    assert [(landing.level, landing.kind) for landing in pair_2.a_into_b.landings] == [
        ("birth_year", "lu"), ("birth_year", "ji")]


def test_a_naive_moment_is_one_instant_on_chart_a_s_zone(charts):
    new_york = Chart.from_birth(datetime(1984, 3, 15, 10, 30), "male", tz="America/New_York")
    comparison = charts["1990"].compare(new_york, datetime(2024, 6, 1, 12))
    assert comparison.flow.at == comparison.other_flow.at
    assert comparison.other_flow.at.utcoffset().total_seconds() == 8 * 3600


def test_a_flow_before_chart_b_s_birth_names_chart_b(charts):
    with pytest.raises(ValueError, match="^chart B: flow target 1986-01-01T12:00:00 is before the birth 1990-05-17"):
        charts["1984"].compare(charts["1990"], datetime(1986, 1, 1, 12))


# --- the command ------------------------------------------------------------------------

PAIR_1 = ["1990-05-17T14:30", "1984-03-15T10:30", "--tz", "Asia/Shanghai", "--gender", "female",
          "--b-tz", "Asia/Shanghai", "--b-gender", "male", "--at", "2024-06-01T12:00"]


@pytest.mark.parametrize(("language", "lines"), [
    ("zh", ["乙盘星曜入甲盘宫位", "命宫 戌   甲    廉贞 → 福德 子  破军 → 财帛 午  武曲 → 迁移 辰  太阳 → 疾厄 巳",
            "大限  化忌  贪狼 → 子女 未"]),
    ("zh-Hant", ["乙盤星曜入甲盤宮位", "大限  化忌  貪狼 → 子女 未"]),
    ("en", ["Chart B's stars in chart A's palaces", "Decade      Hua Ji  Tan Lang → Children Wei"]),
])
def test_the_command_prints_tables_in_each_language(capsys, language, lines):
    assert main(["compare", *PAIR_1, "--lang", language]) == 0
    out = capsys.readouterr().out
    for line in lines:
        assert line in out, line


def test_the_command_s_json(capsys):
    assert main(["compare", *PAIR_1, "--json"]) == 0
    data = json.loads(capsys.readouterr().out)
    assert set(data) == {"kinds", "charts", "flows", "a_into_b", "b_into_a"}
    life = data["b_into_a"]["stars"][0]
    assert (life["branch"], life["palace"], life["giver_palace"]) == ("xu", "命宫", "命宫")
    assert {star["key"] for star in life["stars"]} >= {"tianji", "tianliang"}
    assert data["a_into_b"]["landings"][0] == {
        "level": "birth_year", "kind": "lu", "star": {"key": "taiyang", "name": "太阳"}, "target": "shen",
        "target_palace": "夫妻"}
    assert data["flows"]["b"]["decade"]["branch"]["key"] == "chou"


@pytest.mark.parametrize(("arguments", "message"), [
    (["1990-05-17T14:30", "1984-03-15T10:30", "--tz", "Asia/Shanghai", "--gender", "female", "--b-gender", "male"],
     "chart B: birth date-time '1984-03-15T10:30:00' has no UTC offset: give --b-tz ZONE"),
    (["1990-05-17T14:30", "1984-03-15T10:30", "--gender", "female", "--b-tz", "Asia/Shanghai", "--b-gender", "male"],
     "chart A: birth date-time '1990-05-17T14:30:00' has no UTC offset: give --tz ZONE"),
    (["1990-05-17T14:30", "1984-03-15T10:30", "--tz", "Asia/Shanghai", "--gender", "female", "--b-tz", "Mars/Base",
      "--b-gender", "male"], "chart B: unknown time zone 'Mars/Base'"),
    (["1990-05-17T14:30", "--tz", "Asia/Shanghai", "--gender", "female", "--b-gender", "male"],
     "chart B: give the birth date and time (e.g. 1990-05-17T14:30) or --b-lunar DATE"),
    ([*PAIR_1[:-1], "1980-01-01T00:00"], "chart A: flow target 1980-01-01T00:00"),
])
def test_the_command_names_the_side_of_an_error(capsys, arguments, message):
    assert main(["compare", *arguments]) == 2
    assert message in capsys.readouterr().err


def test_a_lunar_chart_a_leaves_the_one_date_to_chart_b(capsys):
    assert main(["compare", "1984-03-15T10:30", "--lunar", "1990-4-23", "--time", "14:30", "--tz", "Asia/Shanghai",
                 "--gender", "female", "--b-tz", "Asia/Shanghai", "--b-gender", "male", "--json"]) == 0
    data = json.loads(capsys.readouterr().out)
    assert data["charts"]["a"]["birth"]["chart_date"] == "1990-05-17"
    assert data["charts"]["b"]["birth"]["chart_date"] == "1984-03-15"
