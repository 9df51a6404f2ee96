"""Words of the board itself, by script.

Star, palace, brightness, zodiac and other names of the method come from the profile's
``names.toml`` through the chart; these are the board's own labels around them.
"""

from __future__ import annotations

from kaldra.ziwei.level_words import LEVEL_NAMES

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any


__all__ = ["WORDS", "lunar_day_text", "lunar_month_text"]

_DIGITS = "一二三四五六七八九十"


def lunar_day_text(day: int) -> str:
    """A lunar day the Chinese way: 初一 .. 初十, 十一 .. 二十, 廿一 .. 廿九, 三十."""
    tens, units = divmod(day, 10)
    if day <= 10:
        return "初" + _DIGITS[day - 1]
    if units == 0:
        return _DIGITS[tens - 1] + "十"
    return ("十", "廿")[tens - 1] + _DIGITS[units - 1]


def lunar_month_text(month: int, is_leap: bool, words: dict[str, Any]) -> str:
    """A lunar month the Chinese way: 正月, 四月, 闰四月, 冬月, 腊月."""
    return (words["leap"] if is_leap else "") + words["lunar_months"][month - 1]


_SIMPLIFIED: dict[str, Any] = {
    "cell_width": 26,
    "phrase_gap": "  ",
    "tight": True,  # brightness and cycle tags join the star's name without a gap
    "brightness": "{}",
    "mark": "{}",
    "label": "{}",
    "cycle_tag": "({})",
    "body": "身",
    "borrowed": "借{}",
    "origin": "来因",
    "decade": "大限",
    "childhood": "童限",
    "small_limit": "小限",
    "flow_levels": LEVEL_NAMES["zh_hans"],
    "flow_prefixes": {"decade": "大", "year": "年", "month": "月", "day": "日", "hour": "时",
                      "small_limit": "小"},
    "flow_palace": "{level}{palace}",
    "flow_here": "{level}命",
    "flow_pillar": "{pillar}  命在{palace}",
    "dou_jun": "斗君",
    "sources": {"birth_year": "", "palace_stem": "自", "opposite_palace_stem": "对"},
    "yin_yang": ("阳", "阴"),
    "genders": {"male": "男", "female": "女"},
    "gender_value": "{yin_yang}{gender}",
    "civil_time": "阳历",
    "daylight_saving": "夏令时",
    "standard_time": "标准时",
    "solar_time": "真太阳时",
    "chart_day": "排盘日",
    "late_rat": "晚子时",
    "double_hour_only": "{date} {hour}时（仅知时辰）",
    "rat_halves": {"early_rat": "早子", "late_rat": "晚子"},
    "near_boundary": "临界",
    "boundary_kinds": {"double_hour": "换时辰", "day": "换日", "jie": "交节", "lichun": "立春"},
    "boundary_sides": {"earlier": "{minutes}分钟前", "later": "{minutes}分钟后"},
    "other_side": "另一侧：",
    "no_near_boundary": "出生前后{minutes}分钟内无时辰、日、节气交界",
    "difference_value": "{what}{value}",
    "differences": {"hour_branch": "时辰", "year_pillar": "年柱", "month_pillar": "月柱", "day_pillar": "日柱",
                    "lunar_date": "农历", "life_palace": "命宫", "body_palace": "身宫", "bureau": "", "ziwei": "紫微"},
    "zone": "时区",
    "gender": "性别",
    "zodiac": "生肖",
    "lunar_date": "农历 {year}年 {month}{day} {hour}时",
    "lunar_months": ("正月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月",
                     "冬月", "腊月"),
    "leap": "闰",
    "pillars": "四柱",
    "bureau": "五行局",
    "origin_palace": "来因宫",
    "life_master": "命主",
    "body_master": "身主",
    "flow": "流运",
    "virtual_age": "虚岁",
    "decade_years": "{start}–{end}年",
    "decade_span": "{start}–{end}岁 {years}",
    "ages": "{start}–{end}",
    "near_when": "{kinds} {time} ({when})",
    "key_label": "",
    "key": (),  # the Chinese names say what they are
}

_TRADITIONAL: dict[str, Any] = {
    **_SIMPLIFIED,
    "origin": "來因",
    "flow_levels": LEVEL_NAMES["zh_hant"],
    "flow_prefixes": {"decade": "大", "year": "年", "month": "月", "day": "日", "hour": "時",
                      "small_limit": "小"},
    "sources": {"birth_year": "", "palace_stem": "自", "opposite_palace_stem": "對"},
    "yin_yang": ("陽", "陰"),
    "civil_time": "陽曆",
    "daylight_saving": "夏令時",
    "standard_time": "標準時",
    "solar_time": "真太陽時",
    "chart_day": "排盤日",
    "late_rat": "晚子時",
    "double_hour_only": "{date} {hour}時（僅知時辰）",
    "near_boundary": "臨界",
    "boundary_kinds": {"double_hour": "換時辰", "day": "換日", "jie": "交節", "lichun": "立春"},
    "boundary_sides": {"earlier": "{minutes}分鐘前", "later": "{minutes}分鐘後"},
    "other_side": "另一側：",
    "no_near_boundary": "出生前後{minutes}分鐘內無時辰、日、節氣交界",
    "differences": {"hour_branch": "時辰", "year_pillar": "年柱", "month_pillar": "月柱", "day_pillar": "日柱",
                    "lunar_date": "農曆", "life_palace": "命宮", "body_palace": "身宮", "bureau": "", "ziwei": "紫微"},
    "zone": "時區",
    "gender": "性別",
    "lunar_date": "農曆 {year}年 {month}{day} {hour}時",
    "lunar_months": ("正月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月",
                     "冬月", "臘月"),
    "leap": "閏",
    "origin_palace": "來因宮",
    "flow": "流運",
    "virtual_age": "虛歲",
    "decade_span": "{start}–{end}歲 {years}",
}

_ENGLISH: dict[str, Any] = {
    "cell_width": 34,
    "phrase_gap": " · ",
    "tight": False,
    "brightness": "({})",
    "mark": "[{}]",
    "label": "{}:",
    "cycle_tag": "of {}",  # parentheses hold the brightness alone
    "body": "[Body]",
    "borrowed": "borrows {}",
    "origin": "[Origin]",
    "decade": "Decade",
    "childhood": "Childhood",
    "small_limit": "Small limit",
    "flow_levels": LEVEL_NAMES["en"],
    "flow_prefixes": {level: f"{name} " for level, name in LEVEL_NAMES["en"].items()},
    "flow_palace": "{level} {palace}",
    "flow_here": "{level} Life",
    "flow_pillar": "{pillar}, Life palace at {palace}",
    "dou_jun": "Dou Jun",
    "sources": {"birth_year": "", "palace_stem": "self-cast ", "opposite_palace_stem": "opposite-cast "},
    "yin_yang": ("yang", "yin"),
    "genders": {"male": "male", "female": "female"},
    "gender_value": "{gender}, {yin_yang} year",
    "civil_time": "Born",
    "daylight_saving": "daylight saving time",
    "standard_time": "Standard time",
    "solar_time": "True solar time",
    "chart_day": "Chart day",
    "late_rat": "late rat hour",
    "double_hour_only": "{date}, {hour} double hour, no clock time given",
    "rat_halves": {"early_rat": "early Zi", "late_rat": "late Zi"},
    "near_boundary": "Near",
    "boundary_kinds": {"double_hour": "double-hour change", "day": "day turn", "jie": "jie term",
                       "lichun": "lichun"},
    "boundary_sides": {"earlier": "{minutes} minutes earlier", "later": "{minutes} minutes later"},
    "other_side": "other side:",
    "no_near_boundary": "no double-hour change, day turn, jie or lichun within {minutes} minutes of the birth",
    "difference_value": "{what} {value}",
    "differences": {"hour_branch": "hour", "year_pillar": "year", "month_pillar": "month", "day_pillar": "day",
                    "lunar_date": "lunar", "life_palace": "life", "body_palace": "body", "bureau": "",
                    "ziwei": "Zi Wei"},
    "zone": "Zone",
    "gender": "Gender",
    "zodiac": "Zodiac",
    "lunar_date": "Lunar {year} year, {month}, day {day}, {hour} hour",
    "lunar_months": tuple(f"month {month}" for month in range(1, 13)),
    "leap": "leap ",
    "pillars": "Pillars",
    "bureau": "Bureau",
    "origin_palace": "Origin palace",
    "life_master": "Life master",
    "body_master": "Body master",
    "flow": "Flow",
    "virtual_age": "age",
    "decade_years": "{start}–{end}",
    "decade_span": "ages {start}–{end}, {years}",
    "ages": "ages {start}–{end}",
    "near_when": "{kinds} {time}, {when}",
    # The transformations' glosses, beside their pinyin names.
    "key_label": "Key",
    "key": ("Hua Lu prosperity", "Hua Quan power", "Hua Ke fame", "Hua Ji obstacle"),
}

# By the script of a language (see kaldra.ziwei.chart.records.script_of).
WORDS: dict[str, dict[str, Any]] = {"zh_hans": _SIMPLIFIED, "zh_hant": _TRADITIONAL, "en": _ENGLISH}
