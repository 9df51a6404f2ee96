"""Patterns (格局): each bundled pattern found in a real birth worked by hand, and absent from
a near miss that lacks one of its conditions; patterns weighed (spoilers, supports), read
from the body palace and a flow's palaces, their options; the pattern file's language and
its errors.

Near misses are sketches: palaces filled with hand-chosen stars through the chart records
(real births lacking exactly one condition are rare), each next to the sketch that has the
pattern, so the one change is what decides.

Rules used in the derivations: life = 寅 + (month - 1) - hour; palace stems by the five
tigers; bureau by the 纳音 of the life palace; 紫微 from the lunar day and the bureau; from
紫微 z: 天机 z-1, 太阳 z-3, 武曲 z-4, 天同 z-5, 廉贞 z-8; 天府 f = 寅申 mirror of z, 太阴 f+1,
贪狼 f+2, 巨门 f+3, 天相 f+4, 天梁 f+5, 七杀 f+6, 破军 f+10. 禄存 by year stem (甲寅 乙卯 丙戊巳
丁己午 庚申 辛酉 壬亥 癸子), 擎羊 one on, 陀罗 one back; 文昌 戌 - hour, 文曲 辰 + hour; 左辅
辰 + (month - 1), 右弼 戌 - (month - 1); 地劫 亥 + hour, 地空 亥 - hour; 火星 and 铃星 from the
year-branch group (寅午戌 丑/卯, 申子辰 寅/戌, 巳酉丑 卯/戌, 亥卯未 酉/戌) forward by the hour;
天马 by year-branch group (寅午戌 申, 申子辰 寅, 巳酉丑 亥, 亥卯未 巳); 天魁天钺 甲戊庚 丑未, 癸 卯巳.
Body palace = 寅 + (month - 1) + hour. 戊 casts 贪狼禄 太阴权 右弼科 天机忌, 癸 破军禄 巨门权 太阴科 贪狼忌.
"""
import os
from datetime import datetime
from pathlib import Path

import pytest

from kaldra.ziwei.chart.chart import Chart, ChartError
from kaldra.ziwei.chart.records import Brightness, Name, Palace, Sign, Star
from kaldra.ziwei.reading.patterns import BUNDLED_PATTERNS, Facts, Found, Mark, find_patterns, load_patterns, matching

BRANCHES = "子丑寅卯辰巳午未申酉戌亥"
MAJORS = {"ziwei", "tianji", "taiyang", "wuqu", "tiantong", "lianzhen", "tianfu", "taiyin", "tanlang", "jumen",
          "tianxiang", "tianliang", "qisha", "pojun"}
LEVELS = ("miao", "wang", "de", "li", "ping", "bu", "xian")

# (pattern, birth in Shanghai, gender, derivation)
BIRTHS = [
    ("zifu_tonggong", "1980-10-25T15:00", "female",
     "庚申 9-17 申: life 寅; 戊寅 earth 5; 17 = 5x4-3: 巳 back 3 -> 紫微 寅, 天府 寅"),
    ("zifu_chaoyuan", "1999-12-10T05:00", "female",
     "己卯 11-3 卯: life 酉; 癸酉 metal 4; 3 = 4x1-1: 寅 back 1 -> 紫微 丑 (trine), 天府 卯 (opposite)"),
    ("junchen_qinghui", "1966-02-16T07:00", "male",
     "丙午 1-27 辰: life 戌; 戊戌 wood 3; 27 = 3x9 -> 紫微 戌; 左辅 辰 (opposite), 右弼 戌"),
    ("riyue_bingming", "1985-09-12T13:00", "female",
     "乙丑 7-28 未: life 丑; 己丑 fire 6; 28 = 6x5-2: 午 on 2 -> 紫微 申: 太阳 巳, 天府 申, 太阴 酉"),
    ("rizhao_leimen", "1972-05-06T01:00", "male",
     "壬子 3-23 丑: life 卯; 癸卯 metal 4; 23 = 4x6-1: 未 back 1 -> 紫微 午, 太阳 卯"),
    ("yuelang_tianmen", "1957-03-24T07:00", "male",
     "丁酉 2-23 辰: life 亥; 辛亥 metal 4; 紫微 午 as above, 天府 戌, 太阴 亥"),
    ("mingzhu_chuhai", "1963-01-26T13:00", "female",
     "癸卯 1-2 未: life 未; 己未 fire 6; 2 = 6x1-4: 寅 on 4 -> 紫微 午: 太阳 卯, 太阴 亥; no major on 未"),
    ("jiyue_tongliang", "1954-06-13T07:00", "male",
     "甲午 5-13 辰: life 寅; 丙寅 fire 6; 13 = 6x3-5: 辰 back 5 -> 紫微 亥: 天机 天梁 戌, 天同 太阴 午"),
    ("sha_po_lang", "1990-05-17T14:30", "female",
     "庚午 4-23 未: life 戌; 紫微 申, 天府 申: 贪狼 戌, 七杀 寅, 破军 午"),
    ("ling_tan", "1990-05-17T14:30", "female",
     "as above; 寅午戌 铃星 卯 + 7 hours -> 戌 with 贪狼"),
    ("shizhong_yinyu", "1993-09-13T15:00", "male",
     "癸酉 7-27 申: life 子; 甲子 metal 4; 27 = 4x7-1: 申 back 1 -> 紫微 未, 天府 酉, 巨门 子 (癸 quan)"),
    ("riyue_fanbei", "2004-08-19T03:00", "male",
     "as above: 太阳 戌 (不), 太阴 辰 (陷); 戌 is a trine of 午"),
    ("huo_tan", "1968-12-22T09:00", "male",
     "戊申 11-3 巳: life 未; 己未 fire 6; 3 = 6x1-3: 寅 back 3 -> 紫微 亥, 天府 巳, 贪狼 未 (庙); "
     "申子辰 火星 寅 + 5 -> 未"),
    ("lu_ma_jiaochi", "1990-02-14T11:00", "female",
     "庚午 1-19 午: life 申; 禄存 (庚) 申, 天马 (寅午戌) 申"),
    ("yingxing_rumiao", "1958-05-25T09:00", "female",
     "戊戌 4-7 巳: life 子; 甲子 metal 4; 7 = 4x2-1: 卯 back 1 -> 紫微 寅, 天府 寅, 破军 子 (庙)"),
    ("matou_daijian", "1978-03-08T15:00", "female",
     "戊午 1-30 申: life 午; 禄存 (戊) 巳, 擎羊 午"),
    ("jixiang_liming", "1978-03-08T15:00", "female",
     "as above; 戊午 fire 6; 30 = 6x5 -> 紫微 午"),
    ("wengui_wenhua", "1975-10-15T05:00", "male",
     "乙卯 9-11 卯: life 未; 文昌 戌 - 3 = 未, 文曲 辰 + 3 = 未"),
    ("fuxiang_chaoyuan", "1988-09-26T11:00", "male",
     "戊辰 8-16 午: life 卯; 乙卯 water 2; 16 = 2x8: 紫微 酉, 天府 未 (career), 天相 亥 (wealth)"),
    ("qisha_chaodou", "1994-07-15T21:00", "female",
     "甲戌 6-7 亥: life 申; 壬申 metal 4; 紫微 寅, 天府 寅, 七杀 申"),
    ("qisha_yangdou", "1957-11-21T07:00", "female",
     "丁酉 9-30 辰: life 午; 丙午 water 2; 30 = 2x15: 紫微 辰, 天府 子, 七杀 午 (武曲天府 across)"),
    ("yangliang_changlu", "1958-02-20T17:00", "female",
     "戊戌 1-3 酉: life 巳; 丁巳 earth 5; 3 = 5x1-2: 寅 on 2 -> 紫微 辰: 太阳 丑, 天府 子, 天梁 巳; "
     "文昌 戌 - 9 = 丑; 禄存 (戊) 巳"),
    ("luhe_yuanyang", "1955-08-02T07:00", "male",
     "乙未 6-15 辰: life 卯; 己卯 earth 5; 15 = 5x3 -> 紫微 辰, 天机 卯 (乙 lu); 禄存 (乙) 卯"),
    ("liangchong_huagai", "1955-08-02T07:00", "male",
     "as above, and 地劫 亥 + 4 = 卯"),
    ("juji_tonglin", "1955-08-02T07:00", "male",
     "as above: 天机 卯, 天府 子, 巨门 卯"),
    ("sanqi_jiahui", "1971-09-15T19:00", "male",
     "辛亥 7-26 戌: life 戌; 戊戌 wood 3; 26 = 3x9-1: 戌 back 1 -> 紫微 酉: 太阳 午 (quan), 天府 未, "
     "巨门 戌 (lu); 文曲 辰 + 10 = 寅 (ke)"),
    ("zuogui_xianggui", "2000-08-19T01:00", "male",
     "庚辰 7-20 丑: life 未; 庚: 天魁 丑 (opposite), 天钺 未"),
    ("zuoyou_tonggong", "1967-05-17T19:00", "female",
     "丁未 4-9 戌: life 未; 左辅 辰 + 3 = 未, 右弼 戌 - 3 = 未"),
    ("wenxing_gongming", "1998-01-28T03:00", "female",
     "戊寅 1-1 寅: life 子; 文昌 戌 - 2 = 申, 文曲 辰 + 2 = 午"),
    ("xiongsu_qianyuan", "1981-11-29T07:00", "female",
     "辛酉 11-4 辰: life 申; 丙申 fire 6; 4 = 6x1-2: 寅 on 2 -> 紫微 辰, 廉贞 申"),
    ("lianzhen_wenwu", "1962-12-06T03:00", "female",
     "壬寅 11-10 寅: life 戌; 庚戌 metal 4; 10 = 4x3-2: 辰 on 2 -> 紫微 午: 廉贞 戌, 武曲 寅; 文曲 午"),
    ("riyue_jiaming", "1999-02-05T11:00", "male",
     "戊寅 12-20 午: life 未; 己未 fire 6; 20 = 6x4-4: 巳 on 4 -> 紫微 酉: 太阳 午, 天府 未, 太阴 申"),
    ("zuoyou_jiaming", "2003-06-21T21:00", "female",
     "癸未 5-22 亥: life 未; 左辅 辰 + 4 = 申, 右弼 戌 - 4 = 午"),
    ("changqu_jiaming", "1977-10-01T15:00", "male",
     "丁巳 8-19 申: life 丑; 文昌 戌 - 8 = 寅, 文曲 辰 + 8 = 子"),
    ("quanlu_xunfeng", "1971-09-03T11:00", "female",
     "辛亥 7-14 午: life 寅; 庚寅 wood 3; 14 = 3x5-1: 午 back 1 -> 紫微 巳: 太阳 寅 (辛 quan), 天府 亥, "
     "巨门 寅 (辛 lu)"),
    ("yangtuo_jiaji", "2007-09-06T03:00", "female",
     "丁亥 7-25 寅: life 午; 丙午 water 2; 25 = 2x13-1: 寅 back 1 -> 紫微 丑, 天府 卯, 巨门 午 (丁 ji); "
     "禄存 午, 擎羊 未, 陀罗 巳"),
    ("huoling_jiaming", "2002-04-14T01:00", "male",
     "壬午 3-2 丑: life 卯; 寅午戌: 火星 丑 + 1 = 寅, 铃星 卯 + 1 = 辰"),
    ("kongjie_jiaming", "1951-12-03T01:00", "male",
     "辛卯 11-5 丑: life 亥; 地劫 子, 地空 戌"),
    ("xingqiu_jiayin", "1962-09-19T17:00", "female",
     "壬寅 8-21 酉: life 子; 壬子 wood 3; 21 = 3x7 -> 紫微 申: 廉贞 子, 天府 申, 天相 子; 擎羊 (壬) 子"),
    ("malu_kongwang", "1959-11-12T11:00", "male",
     "己亥 10-12 午: life 巳; 天马 (亥卯未) 巳, 地空 亥 - 6 = 巳"),
    ("lingchang_tuowu", "1996-07-04T11:00", "male",
     "丙子 5-19 午: life 子; 庚子 earth 5; 19 = 5x4-1: 巳 back 1 -> 紫微 辰, 武曲 子; "
     "铃星 戌 + 6 = 辰, 文昌 戌 - 6 = 辰, 陀罗 (丙) 辰"),
    ("fanshui_taohua", "1982-11-21T21:00", "female",
     "壬戌 10-7 亥: life 子; 壬子 wood 3; 7 = 3x3-2: 辰 on 2 -> 紫微 午, 天府 戌, 贪狼 子; 擎羊 (壬) 子"),
    ("fengliu_caizhang", "1985-09-17T13:00", "female",
     "乙丑 8-3 未: life 寅; 戊寅 earth 5; 3 = 5x1-2 -> 紫微 辰, 天府 子, 贪狼 寅; 陀罗 (乙) 寅"),
]


@pytest.mark.parametrize(("key", "when", "gender", "derivation"), BIRTHS, ids=[birth[0] for birth in BIRTHS])
def test_a_birth_that_has_the_pattern(key, when, gender, derivation):
    chart = Chart.from_birth(datetime.fromisoformat(when), gender, tz="Asia/Shanghai")
    found = {item.pattern.key: item.branch for item in find_patterns(chart) if item.subject == "life"}
    assert found.get(key) == chart.life_palace.branch.index, derivation


def test_every_bundled_pattern_has_a_birth_and_a_near_miss():
    keys = {pattern.key for pattern in load_patterns(BUNDLED_PATTERNS)}
    assert keys == {birth[0] for birth in BIRTHS} == {sketch[0] for sketch in SKETCHES}


# --- near misses ----------------------------------------------------------------------


def sketch_palaces(placements: dict[str, str]) -> list[Palace]:
    """Twelve palaces holding the named stars: ``{"ziwei": "寅", "pojun": "子庙"}`` (a level
    after the branch sets the star's brightness)."""
    stars: dict[int, list[Star]] = {index: [] for index in range(12)}
    for key, where in placements.items():
        level = next((LEVELS.index(name) for name in LEVELS if where.endswith(name)), None)
        brightness = None if level is None else Brightness(level, LEVELS[level], Name("", "", ""))
        category = "major" if key in MAJORS else "lucky"
        stars[BRANCHES.index(where[0])].append(Star(key, Name(key, key, key), category, brightness, ()))
    blank = Name("", "", "")
    return [Palace(0, blank, Sign(branch, "", BRANCHES[branch], ""), Sign(0, "", "", ""), False,
                   tuple(stars[branch]), None, ()) for branch in range(12)]


def sketch_found(key: str, life: str, placements: dict[str, str], transformations: dict[str, str],
                 layer: dict[str, str] | None = None) -> Found | None:
    """The pattern read from the life palace of a sketch, with a flow layer's transformations."""
    facts = Facts(sketch_palaces(placements), transformations)
    if layer is not None:
        facts = facts.with_transformations(layer)
    found = matching(load_patterns(BUNDLED_PATTERNS), facts, BRANCHES.index(life))
    return next((item for item in found if item.pattern.key == key), None)


def sketch_has(key: str, life: str, placements: dict[str, str], transformations: dict[str, str]) -> bool:
    return sketch_found(key, life, placements, transformations) is not None


# (pattern, life, placements, birth-year transformations, the near miss: changed placements, life)
SKETCHES = [
    ("zifu_tonggong", "寅", {"ziwei": "寅", "tianfu": "寅"}, {}, {"tianfu": "申"}, None),
    ("zifu_chaoyuan", "酉", {"ziwei": "丑", "tianfu": "卯"}, {}, {"ziwei": "酉"}, None),
    ("junchen_qinghui", "戌", {"ziwei": "戌", "zuofu": "辰", "youbi": "戌"}, {}, {"youbi": "亥"}, None),
    ("riyue_bingming", "丑", {"taiyang": "巳", "taiyin": "酉"}, {}, {"taiyin": "戌"}, None),
    ("rizhao_leimen", "卯", {"taiyang": "卯"}, {}, {"taiyang": "辰"}, "辰"),
    ("yuelang_tianmen", "亥", {"taiyin": "亥"}, {}, {"taiyin": "子"}, "子"),
    ("mingzhu_chuhai", "未", {"taiyang": "卯", "taiyin": "亥"}, {}, {"tianji": "未"}, None),
    ("jiyue_tongliang", "寅", {"tianji": "寅", "taiyin": "寅", "tiantong": "申", "tianliang": "申"}, {},
     {"tianliang": "酉"}, None),
    ("sha_po_lang", "戌", {"tanlang": "戌", "qisha": "寅", "pojun": "午"}, {}, {"pojun": "未"}, None),
    ("shizhong_yinyu", "午", {"jumen": "午"}, {"quan": "jumen"}, {"jumen": "巳"}, "巳"),
    ("huo_tan", "辰", {"tanlang": "辰miao", "huoxing": "辰"}, {}, {"huoxing": "午"}, None),
    ("ling_tan", "戌", {"tanlang": "戌miao", "lingxing": "戌"}, {}, {"tanlang": "戌ping"}, None),
    ("lu_ma_jiaochi", "申", {"tianma": "申", "lucun": "申"}, {}, {"lucun": "酉"}, None),
    ("yingxing_rumiao", "子", {"pojun": "子miao"}, {}, {"pojun": "子wang"}, None),
    ("matou_daijian", "午", {"qingyang": "午"}, {}, {"qingyang": "子"}, "子"),
    ("jixiang_liming", "午", {"ziwei": "午"}, {}, {"ziwei": "子"}, "子"),
    ("wengui_wenhua", "未", {"wenchang": "未", "wenqu": "未"}, {}, {"wenqu": "丑"}, None),
    # 天府 in the life palace itself faces nothing: the old triad reading took it.
    ("fuxiang_chaoyuan", "卯", {"tianfu": "未", "tianxiang": "亥"}, {}, {"tianfu": "卯", "tianxiang": "未"}, None),
    ("qisha_chaodou", "申", {"qisha": "申"}, {}, {"qisha": "子"}, "子"),
    ("qisha_yangdou", "子", {"qisha": "子"}, {}, {"qisha": "寅"}, "寅"),
    ("yangliang_changlu", "巳", {"taiyang": "丑", "tianliang": "巳", "wenchang": "丑", "lucun": "巳"}, {},
     {"lucun": "午"}, None),
    ("luhe_yuanyang", "卯", {"lucun": "卯", "tianji": "酉"}, {"lu": "tianji"}, {"tianji": "辰"}, None),
    ("sanqi_jiahui", "戌", {"jumen": "戌", "taiyang": "午", "wenqu": "寅"},
     {"lu": "jumen", "quan": "taiyang", "ke": "wenqu"}, {"wenqu": "卯"}, None),
    ("zuogui_xianggui", "未", {"tianyue": "未", "tiankui": "丑"}, {}, {"tiankui": "子"}, None),
    ("zuoyou_tonggong", "未", {"zuofu": "未", "youbi": "未"}, {}, {"youbi": "丑"}, None),
    ("wenxing_gongming", "子", {"wenchang": "申", "wenqu": "午"}, {}, {"wenchang": "子"}, None),
    ("xiongsu_qianyuan", "申", {"lianzhen": "申"}, {}, {"lianzhen": "子"}, "子"),
    ("lianzhen_wenwu", "戌", {"lianzhen": "戌", "wuqu": "寅", "wenqu": "午"}, {}, {"wenqu": "未"}, None),
    ("juji_tonglin", "卯", {"jumen": "卯", "tianji": "卯"}, {}, {"jumen": "辰", "tianji": "辰"}, "辰"),
    ("riyue_jiaming", "未", {"taiyang": "午", "taiyin": "申"}, {}, {"taiyin": "酉"}, None),
    ("zuoyou_jiaming", "未", {"zuofu": "申", "youbi": "午"}, {}, {"youbi": "申"}, None),
    ("changqu_jiaming", "丑", {"wenchang": "寅", "wenqu": "子"}, {}, {"wenqu": "丑"}, None),
    ("quanlu_xunfeng", "寅", {"taiyang": "寅", "jumen": "寅"}, {"lu": "jumen", "quan": "taiyang"},
     {"jumen": "申"}, None),
    ("liangchong_huagai", "卯", {"lucun": "卯", "tianji": "卯", "dijie": "卯"}, {"lu": "tianji"},
     {"dijie": "辰"}, None),
    ("yangtuo_jiaji", "午", {"jumen": "午", "qingyang": "未", "tuoluo": "巳"}, {"ji": "jumen"},
     {"jumen": "子"}, None),
    ("huoling_jiaming", "卯", {"huoxing": "寅", "lingxing": "辰"}, {}, {"lingxing": "巳"}, None),
    ("kongjie_jiaming", "亥", {"dikong": "戌", "dijie": "子"}, {}, {"dikong": "子"}, None),
    ("xingqiu_jiayin", "子", {"lianzhen": "子", "tianxiang": "子", "qingyang": "子"}, {}, {"qingyang": "丑"}, None),
    ("malu_kongwang", "巳", {"tianma": "巳", "dikong": "巳"}, {}, {"dikong": "午"}, None),
    ("lingchang_tuowu", "子", {"wuqu": "子", "lingxing": "辰", "wenchang": "辰", "tuoluo": "辰"}, {},
     {"tuoluo": "卯"}, None),
    ("riyue_fanbei", "午", {"taiyang": "戌bu", "taiyin": "辰xian"}, {}, {"taiyin": "辰miao"}, None),
    ("fanshui_taohua", "子", {"tanlang": "子", "qingyang": "子"}, {}, {"qingyang": "丑"}, None),
    ("fengliu_caizhang", "寅", {"tanlang": "寅", "tuoluo": "寅"}, {}, {"tanlang": "申", "tuoluo": "申"}, "申"),
]


@pytest.mark.parametrize(("key", "life", "placements", "transformations", "change", "moved_life"), SKETCHES,
                         ids=[sketch[0] for sketch in SKETCHES])
def test_a_near_miss_lacks_the_pattern(key, life, placements, transformations, change, moved_life):
    assert sketch_has(key, life, placements, transformations)
    assert not sketch_has(key, moved_life or life, {**placements, **change}, transformations)


@pytest.mark.parametrize(("key", "life", "placements", "transformations"), [
    ("lu_ma_jiaochi", "申", {"tianma": "申", "wuqu": "申"}, {"lu": "wuqu"}),  # 天马 with the birth-year lu
    ("lu_ma_jiaochi", "申", {"tianma": "寅", "lucun": "寅"}, {}),  # with 禄存 in the travel palace across
    ("quanlu_xunfeng", "寅", {"taiyang": "寅", "lucun": "寅"}, {"quan": "taiyang"}),  # quan with 禄存
    ("yangliang_changlu", "巳", {"taiyang": "丑", "tianliang": "巳", "wenchang": "丑", "tianji": "酉"},
     {"lu": "tianji"}),  # the birth-year lu instead of 禄存
])
def test_other_variants_of_a_pattern(key, life, placements, transformations):
    assert sketch_has(key, life, placements, transformations)


# --- weighed: spoilers and supports ----------------------------------------------------


def chart_of(when: str, gender: str) -> Chart:
    return Chart.from_birth(datetime.fromisoformat(when), gender, tz="Asia/Shanghai")


def found_in(chart: Chart, key: str, subject: str, **options: bool) -> Found:
    return next(item for item in find_patterns(chart, **options) if (item.pattern.key, item.subject) == (key, subject))


def test_a_spoiled_unsupported_pattern_and_one_spoiled_from_the_body_palace():
    # 1953-03-27 13:00, female: 癸巳 2-13 未. Life 寅 + 1 - 7 = 申; 庚申 wood 3; 13 = 3x5-2: 午 on 2
    # -> 紫微 申, 天府 申: 紫府同宫. Its 三方四正 申 寅 子 辰: 地空 亥 - 7 = 辰 spoils it; 禄存 (癸) 子
    # puts 擎羊 丑 and 陀罗 亥 outside it, 贪狼忌 (天府 + 2 = 戌) is outside; of the six lucky stars
    # 左辅 巳, 右弼 酉, 文昌 卯, 文曲 亥, 天魁 卯, 天钺 巳 none meets: unsupported.
    # Body 寅 + 1 + 7 = 戌: 贪狼 戌 (庙) with 火星 (巳酉丑 卯 + 7 = 戌) is 火贪, spoiled by 地空 辰,
    # 地劫 (亥 + 7 = 午) and 贪狼's own ji.
    chart = chart_of("1953-03-27T13:00", "female")
    zifu = found_in(chart, "zifu_tonggong", "life")
    assert zifu.broken_by == (Mark("dikong", BRANCHES.index("辰")),)
    assert zifu.unsupported and zifu.supported_by == () and not zifu.whole
    huo_tan = found_in(chart, "huo_tan", "body")
    assert huo_tan.branch == BRANCHES.index("戌")
    assert huo_tan.broken_by == (Mark("dikong", BRANCHES.index("辰")), Mark("dijie", BRANCHES.index("午")),
                                 Mark("tanlang", BRANCHES.index("戌"), "ji"))


def test_a_whole_pattern_names_its_supports():
    # 1988-09-26 11:00, male (fuxiang_chaoyuan above): 左辅 辰 + 7 = 亥, 右弼 戌 - 7 = 卯, 天钺 (戊) 未
    # meet in 卯 酉 未 亥; 禄存 (戊) 巳 with 擎羊 午 and 陀罗 辰, 地劫 and 地空 both 巳, 天机忌 申: none
    # in the 三方四正.
    found = found_in(chart_of("1988-09-26T11:00", "male"), "fuxiang_chaoyuan", "life")
    assert found.whole and found.broken_by == ()
    assert {(mark.star, BRANCHES[mark.branch]) for mark in found.supported_by} == {
        ("zuofu", "亥"), ("youbi", "卯"), ("tianyue", "未")}


def test_a_flow_layer_s_ji_spoils_a_pattern_read_in_that_layer():
    placements = {"ziwei": "寅", "tianfu": "寅", "zuofu": "午"}
    assert sketch_found("zifu_tonggong", "寅", placements, {}).whole
    spoiled = sketch_found("zifu_tonggong", "寅", placements, {}, layer={"ji": "ziwei"})
    assert spoiled.broken_by == (Mark("ziwei", BRANCHES.index("寅"), "ji"),)


# --- read from the body palace and a flow's palaces -------------------------------------


def test_patterns_read_from_the_body_and_the_flow_palaces():
    # 1968-12-22 09:00, male (huo_tan above): life 未, body 寅 + 10 + 5 = 巳; 地劫 亥 + 5 = 辰 and
    # 地空 亥 - 5 = 午 flank 巳: 空劫夹命 read from the body palace. In 2025 (乙巳) the year's life
    # palace is 巳 too; the decade (ages 56-65, forward from 未 for a yang man) stands on 子.
    chart = chart_of("1968-12-22T09:00", "male")
    natal = {(item.pattern.key, item.subject, BRANCHES[item.branch]) for item in find_patterns(chart)}
    assert ("kongjie_jiaming", "body", "巳") in natal and ("huo_tan", "life", "未") in natal
    flow = chart.flow(datetime(2025, 7, 1, 12), deepest="year")
    with_flow = {(item.pattern.key, item.subject, BRANCHES[item.branch]) for item in find_patterns(chart, flow)}
    assert with_flow - natal == {("kongjie_jiaming", "year", "巳")}
    assert not any(item.subject == "body" for item in find_patterns(chart, from_body=False))


def test_the_body_palace_on_the_life_palace_is_read_once():
    # 1988-09-26 11:00: body 寅 + 7 + 6 = 卯, the life palace (命身同宫).
    assert {item.subject for item in find_patterns(chart_of("1988-09-26T11:00", "male"))} == {"life"}


# --- options --------------------------------------------------------------------------

# (pattern, birth, derivation, option): found with the option off, not with the default.
TURNED = [
    ("huo_tan", "1970-01-11T21:00", "male",
     "己酉 12-4 亥: life 寅; 丙寅 fire 6; 4 = 6x1-2: 寅 on 2 -> 紫微 辰, 天府 子, 贪狼 寅 (平); "
     "火星 卯 + 11 -> 寅", "tanlang_bright"),
    ("shizhong_yinyu", "2004-08-19T03:00", "male",
     "甲申 7-4 寅: life 午; 庚午 earth 5; 4 = 5x1-1: 寅 back 1 -> 紫微 丑, 天府 卯, 巨门 午; 甲 transforms "
     "廉贞 破军 武曲 太阳, not 巨门", "jumen_lu_quan"),
]


@pytest.mark.parametrize(("key", "when", "gender", "derivation", "option"), TURNED, ids=[item[0] for item in TURNED])
def test_an_option_turns_a_reading(key, when, gender, derivation, option):
    chart = chart_of(when, gender)
    assert key not in {item.pattern.key for item in find_patterns(chart)}, derivation
    assert key in {item.pattern.key for item in find_patterns(chart, **{option: False})}, derivation
    assert key in {item.pattern.key for item in find_patterns(chart, options={option: False})}, derivation


@pytest.mark.parametrize(("options", "message"), [
    ({"tanlang": False}, "no pattern option 'tanlang'; options: tanlang_bright, jumen_lu_quan, from_body"),
    ({"from_body": "no"}, "pattern option from_body is true or false; got 'no'"),
])
def test_a_bad_option_is_refused(options, message):
    with pytest.raises(ChartError, match=message):
        find_patterns(chart_of("1988-09-26T11:00", "male"), options=options)


# --- the pattern file -----------------------------------------------------------------

GOOD = """
[[pattern]]
key = "test"
zh_hans = "测"
zh_hant = "測"
en = "Test"
kind = "auspicious"
source = "s"
reading = "r"
"""


@pytest.mark.parametrize(("body", "message"), [
    ('when = [{ at = "above", has = ["ziwei"] }]', "at must be one of"),
    ('when = [{ has = ["ziwei"], lacks = ["tianfu"] }]', "exactly one test"),
    ('when = [{ hass = ["ziwei"] }]', "unknown condition keys hass"),
    ('when = [{ transformed = ["big"] }]', "transformed must be one of"),
    ('when = [{ flank = ["huoxing", "lingxing"] }]', "flank takes two stars"),
    ('when = [{ branch = ["noon"] }]', "branch must be one of"),
    ('when = [{ star = "ziwei", brightness = ["dim"] }]', "brightness must be one of"),
    ("when = []", "needs conditions"),
    ('when = [{ has = "ziwei" }]', "has takes a list of star keys"),
    ('when = [{ if = "nosuch", has = ["ziwei"] }]', "if names an option of the file's .options.; got 'nosuch'"),
    ('when = [{ has = ["ziwei"] }]\nspoilers = [{ has = ["dikong"] }]', "a spoiler or support makes one test"),
    ('when = [{ has = ["ziwei"] }]\npalace = "soul"', "palace must be one of life, body, decade, year"),
])
def test_a_bad_pattern_is_refused_with_file_and_key(tmp_path, body, message):
    path = tmp_path / "patterns.toml"
    path.write_text("format_version = 1\n" + GOOD + body + "\n", encoding="utf-8")
    with pytest.raises(ChartError, match=message) as error:
        load_patterns(path)
    assert str(path) in str(error.value) and "'test'" in str(error.value)


def test_options_of_a_file_are_true_or_false(tmp_path):
    path = tmp_path / "patterns.toml"
    path.write_text("format_version = 1\n[options]\nbright = 1\n" + GOOD + 'when = [{ has = ["ziwei"] }]\n',
                    encoding="utf-8")
    with pytest.raises(ChartError, match="options is a table of names set to true or false"):
        load_patterns(path)


def test_a_pattern_read_only_from_the_palaces_it_names(tmp_path):
    path = tmp_path / "patterns.toml"
    path.write_text("format_version = 1\n" + GOOD + 'palace = "body"\nwhen = [{ has = ["ziwei"] }]\n',
                    encoding="utf-8")
    facts = Facts(sketch_palaces({"ziwei": "寅"}), {})
    patterns = load_patterns(path)
    assert matching(patterns, facts, BRANCHES.index("寅"), "life") == ()
    assert [item.subject for item in matching(patterns, facts, BRANCHES.index("寅"), "body")] == ["body"]


def profile_with_patterns(directory: Path, conditions: str) -> Path:
    """A copy of the bundled profile with a patterns.toml of one pattern of its own."""
    directory.mkdir()
    for file in (Path(BUNDLED_PATTERNS).parents[1] / "profile").glob("*.toml"):
        (directory / file.name).write_text(file.read_text(encoding="utf-8"), encoding="utf-8")
    (directory / "patterns.toml").write_text("format_version = 1\n" + GOOD + conditions + "\n", encoding="utf-8")
    return directory / "profile.toml"


def test_a_profile_carries_its_own_patterns(tmp_path):
    profile = profile_with_patterns(tmp_path / "own", 'when = [{ has = ["ziwei"] }]')
    chart = Chart.from_birth(datetime(1980, 10, 25, 15), "female", tz="Asia/Shanghai", profile=profile)
    assert [item.pattern.key for item in find_patterns(chart)] == ["test"]  # 紫微 寅 in the life palace
    # Edited on disk (a later modification time), the file is read again.
    patterns = profile.parent / "patterns.toml"
    patterns.write_text(patterns.read_text(encoding="utf-8").replace('"ziwei"', '"taiyang"'), encoding="utf-8")
    later = patterns.stat().st_mtime_ns + 1_000_000_000
    os.utime(patterns, ns=(later, later))
    assert find_patterns(chart) == ()  # 太阳 stands on 亥 (紫微 寅 less 3), not in the life palace


def test_patterns_naming_unknown_stars_are_refused(tmp_path):
    profile = profile_with_patterns(tmp_path / "unknown", 'when = [{ has = ["nosuchstar"] }]')
    chart = Chart.from_birth(datetime(1980, 10, 25, 15), "female", tz="Asia/Shanghai", profile=profile)
    with pytest.raises(ChartError, match="names stars the profile does not have: nosuchstar"):
        find_patterns(chart)
