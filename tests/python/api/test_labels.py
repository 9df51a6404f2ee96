"""What charts, flows and boards call things: flow pillars beside their palaces, flow stars
named by layer, cycle members told apart, 童限, daylight saving, the Chinese lunar date,
the late rat hour, 来因宫, 生肖, 斗君 and the small limit's transformations, in all three
scripts. Every case is worked by hand in its comment."""
import shutil
from datetime import datetime

import pytest

from kaldra.ziwei import default_profile_path
from kaldra.ziwei.chart.chart import Chart, ChartError
from kaldra.ziwei.chart.plain import flow_dict
from kaldra.ziwei.render.board import render_board
from kaldra.ziwei.render.layout import build_board, line_text
from kaldra.ziwei.render.words import WORDS, lunar_day_text, lunar_month_text

BRANCHES = "子丑寅卯辰巳午未申酉戌亥"


def branch(character: str) -> int:
    return BRANCHES.index(character)


def shanghai(*when: int, gender: str = "female", **options) -> Chart:
    return Chart.from_birth(datetime(*when), gender, tz="Asia/Shanghai", **options)


# 1990-05-17 14:30 Shanghai (daylight time), female: lunar 庚午 year, month 4, day 23, 未 hour;
# life 戌, earth 5 (worked in test_chart_api). A yang year and a woman: backward.
@pytest.fixture(scope="module")
def chart() -> Chart:
    return shanghai(1990, 5, 17, 14, 30)


# 2024-06-01 12:00 is lunar 甲辰 month 4 day 25, a 丙申 day, the 午 hour; virtual age 35.
# Decade 4 (ages 35-44) stands three palaces back from 戌: 未, stem 癸 (five tigers of 庚: 戊寅
# .. 癸未). 斗君: from the year branch 辰 as month 1 back to month 4 (卯 寅 丑), then from 子 at
# 丑 forward to 未: 丑 + 7 = 申. Month 4 is 己巳 (甲 year: 丙寅 + 3) at 申 + 3 = 亥; day 25
# at 亥 + 24 = 亥; hour 午 (丙 day: 戊子 + 6 = 甲午) at 亥 + 6 = 巳.
@pytest.fixture(scope="module")
def flow(chart):
    return chart.flow(datetime(2024, 6, 1, 12))


def cell_text(board, character: str) -> str:
    cell = board.cells[branch(character)]
    return "\n".join(line_text(line, board.phrase_gap) for line in (cell.title, *cell.body, *cell.footer))


def centre_text(board) -> str:
    return "\n".join(line_text(line, board.phrase_gap) for line in board.centre)


# --- flow pillars and palaces ---------------------------------------------------------


def test_each_layer_has_its_own_pillar_and_its_palace(flow):
    layers = {layer.level: (layer.pillar.text("zh"), layer.palace.zh) for layer in flow.layers}
    assert layers == {"decade": ("癸未", "未"), "year": ("甲辰", "辰"), "month": ("己巳", "亥"),
                      "day": ("丙申", "亥"), "hour": ("甲午", "巳")}
    assert flow.dou_jun.zh == "申"


def test_the_board_and_json_show_pillar_and_palace_apart(chart, flow):
    centre = centre_text(build_board(chart, flow))
    assert "流月 己巳  命在亥" in centre and "流时 甲午  命在巳" in centre and "斗君 申" in centre
    month = flow_dict(flow, "zh")["layers"][2]
    assert (month["pillar"]["name"], month["palace"]["name"]) == ("己巳", "亥")


def test_dou_jun_needs_the_month_layer(chart):
    flow = chart.flow(datetime(2024, 6, 1, 12), deepest="year")
    assert flow.dou_jun is None
    assert "斗君" not in render_board(chart, flow)


def test_the_small_limit_casts_its_stem_transformations(chart, flow):
    # Small limit at 35 from 辰, backward: 辰 - 34 = 午, palace stem 壬 (戊寅 + 4). 壬: 天梁禄
    # 紫微权 左辅科 武曲忌.
    small = flow.small_limit
    assert (small.stem.zh, small.branch.zh) == ("壬", "午")
    assert small.transformations == {"lu": "tianliang", "quan": "ziwei", "ke": "zuofu", "ji": "wuqu"}
    assert "紫微旺 小化权" in cell_text(build_board(chart, flow), "申")


# --- flow stars named by layer ----------------------------------------------------------


# 禄存 by stem: 癸 子 (decade 癸未), 甲 寅 (year), 己 午 (month 己巳), 丙 巳 (day 丙申), 甲 寅 (hour).
@pytest.mark.parametrize("level, place, hans, hant, english", [
    ("decade", "子", "运禄", "運祿", "Decade Lu Cun"),
    ("year", "寅", "流禄", "流祿", "Year Lu Cun"),
    ("month", "午", "月禄", "月祿", "Month Lu Cun"),
    ("day", "巳", "日禄", "日祿", "Day Lu Cun"),
    ("hour", "寅", "时禄", "時祿", "Hour Lu Cun"),
])
def test_flow_stars_are_named_by_their_layer(flow, level, place, hans, hant, english):
    stars = {star.key: star for star in flow.layer(level).stars[branch(place)]}
    name = stars["liu_lucun"].name
    assert (name.zh_hans, name.zh_hant, name.en) == (hans, hant, english)


def test_cells_list_the_decade_and_year_flow_stars(chart, flow):
    board = build_board(chart, flow)
    assert "运禄" in cell_text(board, "子") and "流禄" in cell_text(board, "寅")
    assert "月禄" not in "".join(cell_text(board, character) for character in BRANCHES)


# --- stars that share a name ------------------------------------------------------------


# 博士 from 禄存 (庚: 申), backward for a yang-year woman: 大耗 is tenth, 申 - 9 = 亥. 岁前 from
# 岁建 on the year branch 午, forward: 大耗 seventh, 午 + 6 = 子. 将前: 将星 午 (寅午戌), forward:
# 咸池 tenth, 午 + 9 = 卯, where the year-branch 咸池 (寅午戌 → 卯) also stands.
def test_cycle_members_are_told_apart_from_their_namesakes(chart):
    board = build_board(chart)
    assert "大耗(博士)" in cell_text(board, "亥") and "大耗(岁前)" in cell_text(board, "子")
    words = cell_text(board, "卯").split()
    assert "咸池" in words and "咸池(将前)" in words
    stars = {star.key: star for star in chart.palace_at(branch("卯")).stars}
    assert (stars["xianchi"].cycle, stars["jiangqian_xianchi"].cycle.key) == (None, "jiangqian")
    plain = {star["key"]: star for palace in chart.to_dict("zh")["palaces"] for star in palace["stars"]}
    assert (plain["boshi_dahao"]["cycle"], plain["suiqian_dahao"]["cycle"]) == ("boshi", "suiqian")


def test_stars_of_different_chinese_names_have_different_english_ones(chart):
    chinese_by_english = {}
    for name in chart.names.stars.values():
        assert chinese_by_english.setdefault(name.en, name.zh_hans) == name.zh_hans, name
    assert chart.star_name("feilian").en != chart.star_name("boshi_feilian").en


# --- the centre of the board -----------------------------------------------------------


def test_a_childhood_period_is_labelled_as_one(chart):
    # 1992 is virtual age 3; the earth bureau's first decade starts at 5, so ages 1-4 are 童限.
    flow = chart.flow(datetime(1992, 6, 1, 12))
    assert flow.decade.is_childhood
    assert "童限 1–4" in centre_text(build_board(chart, flow))
    assert "Childhood: 1–4" in centre_text(build_board(chart, flow, "en"))
    assert "大限 3–3" not in centre_text(build_board(chart, flow))


@pytest.mark.parametrize("standard_time, language, expected, absent", [
    # China kept daylight saving time in 1990: 14:30 civil was 13:30 standard time.
    (False, "zh", ["1990-05-17 14:30 UTC+09:00  夏令时"], "标准时"),
    (True, "zh", ["1990-05-17 14:30 UTC+09:00  夏令时", "标准时 1990-05-17 13:30"], None),
    (True, "en", ["1990-05-17 14:30 UTC+09:00 · daylight saving time", "Standard time: 1990-05-17 13:30"], None),
])
def test_daylight_saving_is_shown(standard_time, language, expected, absent):
    centre = centre_text(build_board(shanghai(1990, 5, 17, 14, 30, standard_time=standard_time), None, language))
    assert all(text in centre for text in expected)
    assert absent is None or absent not in centre


def test_a_birth_outside_daylight_saving_says_nothing_of_it():
    assert "夏令时" not in centre_text(build_board(shanghai(1984, 3, 15, 10, 30, gender="male")))


@pytest.mark.parametrize("when, hans, hant, english", [
    ((1990, 5, 17, 14, 30), "农历 庚午年 四月廿三 未时", "農曆 庚午年 四月廿三 未時",
     "Lunar Geng-Wu year, month 4, day 23, Wei hour"),
    # The 2024 new year fell on 2024-02-10: the 13th is 正月初四 of 甲辰, 辰 hour at 08:00.
    ((2024, 2, 13, 8, 0), "农历 甲辰年 正月初四 辰时", "農曆 甲辰年 正月初四 辰時",
     "Lunar Jia-Chen year, month 1, day 4, Chen hour"),
    # 癸卯 had a leap second month from 2023-03-22: 2023-04-10 is its 20th day.
    ((2023, 4, 10, 8, 0), "农历 癸卯年 闰二月二十 辰时", "農曆 癸卯年 閏二月二十 辰時",
     "Lunar Gui-Mao year, leap month 2, day 20, Chen hour"),
])
def test_the_lunar_date_is_written_the_chinese_way(when, hans, hant, english):
    chart = shanghai(*when)
    for language, expected in (("zh", hans), ("zh-Hant", hant), ("en", english)):
        assert expected in centre_text(build_board(chart, None, language))


@pytest.mark.parametrize("day, text", [(1, "初一"), (4, "初四"), (10, "初十"), (11, "十一"), (19, "十九"),
                                       (20, "二十"), (21, "廿一"), (23, "廿三"), (29, "廿九"), (30, "三十")])
def test_lunar_days(day, text):
    assert lunar_day_text(day) == text


@pytest.mark.parametrize("script, month, leap, text", [
    ("zh_hans", 1, False, "正月"), ("zh_hans", 4, True, "闰四月"), ("zh_hans", 11, False, "冬月"),
    ("zh_hans", 12, False, "腊月"), ("zh_hant", 12, True, "閏臘月"), ("en", 4, True, "leap month 4"),
])
def test_lunar_months(script, month, leap, text):
    assert lunar_month_text(month, leap, WORDS[script]) == text


@pytest.mark.parametrize("rat_hour, chart_day", [("day_turns_at_23", "1990-05-18"),
                                                 ("day_turns_at_midnight", "1990-05-17")])
def test_a_late_rat_birth_shows_the_civil_date_and_the_chart_day(rat_hour, chart_day):
    chart = shanghai(1990, 5, 17, 23, 30, rat_hour=rat_hour)
    centre = centre_text(build_board(chart))
    assert "阳历 1990-05-17 23:30" in centre and f"排盘日 {chart_day}  晚子时" in centre
    assert chart.to_dict("en")["birth"]["chart_date"] == chart_day


# 来因宫: the palace among 寅..亥 whose five-tiger stem is the year stem. 庚: 寅 is 戊, so 庚
# stands at 辰; 甲: 寅 丙 .. 戌 甲; 癸: 寅 甲 .. 亥 癸. 壬: 寅 壬, and 子 repeats it: 寅, never 子;
# 辛: 寅 庚, 卯 辛, and 丑 repeats it: 卯, never 丑. 生肖 by the lunar year branch.
@pytest.mark.parametrize("when, gender, origin, zodiac", [
    ((1990, 5, 17, 14, 30), "female", "辰", ("马", "馬", "Horse")),
    ((1984, 3, 15, 10, 30), "male", "戌", ("鼠", "鼠", "Rat")),
    ((2023, 4, 10, 8, 0), "female", "亥", ("兔", "兔", "Rabbit")),
    ((1992, 6, 1, 12, 0), "male", "寅", ("猴", "猴", "Monkey")),
    ((1991, 6, 1, 12, 0), "female", "卯", ("羊", "羊", "Goat")),
])
def test_origin_palace_and_zodiac(when, gender, origin, zodiac):
    chart = shanghai(*when, gender=gender)
    assert chart.origin_palace.branch.zh == origin
    assert (chart.zodiac.zh_hans, chart.zodiac.zh_hant, chart.zodiac.en) == zodiac
    assert "来因" in cell_text(build_board(chart), origin)
    assert chart.to_dict("zh")["origin_palace"] == chart.origin_palace.branch.key


# --- languages --------------------------------------------------------------------------


@pytest.mark.parametrize("language, words", [
    ("zh", ["命宫", "太阳旺", "农历", "来因宫 迁移 庚辰", "生肖 马"]),
    ("zh-Hans", ["命宫", "太阳旺", "农历"]),
    ("zh-Hant", ["命宮", "太陽旺", "農曆", "來因宮 遷移 庚辰", "生肖 馬", "流時 甲午  命在巳"]),
    ("en", ["Life", "Tai Yang (Prosperous)", "Origin palace: Travel Geng-Chen", "Zodiac: Horse",
            "Key: Hua Lu prosperity · Hua Quan power · Hua Ke fame · Hua Ji obstacle"]),
])
def test_boards_in_each_language(chart, flow, language, words):
    board = render_board(chart, flow, language)
    assert all(word in board for word in words)


def test_an_unknown_language_is_refused(chart):
    with pytest.raises(ChartError, match="^language must be one of zh, zh-Hans, zh-Hant, en; got 'fr'$"):
        render_board(chart, None, "fr")
    with pytest.raises(ChartError, match="language must be one of"):
        chart.to_dict("zh_hant")


def test_a_names_file_without_the_newer_tables_still_names_everything(tmp_path):
    # A names.toml written before zodiac, cycles and layer names: the bundled zodiac, flow
    # stars by their plain names, no cycle tags.
    profile = tmp_path / "profile"
    shutil.copytree(default_profile_path().parent, profile)
    names = profile / "names.toml"
    text = names.read_text(encoding="utf-8")
    text = text[:text.index("zodiac = [")] + text[text.index("\n[brightness]"):text.index("\n[cycles]")]
    names.write_text(text, encoding="utf-8")
    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai",
                             profile=profile / "profile.toml")
    assert chart.zodiac.zh_hans == "马"
    flow = chart.flow(datetime(2024, 6, 1, 12))
    assert "流禄" in [star.name.zh_hans for star in flow.layer("decade").stars[branch("子")]]
    assert "大耗(岁前)" not in cell_text(build_board(chart), "子")
