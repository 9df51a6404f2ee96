"""The chart and flow options in words: each option's title and description, and the
human name of each choice, in simplified Chinese, traditional Chinese and English.

Keyed by an option's canonical name (`kaldra.ziwei.chart.options`); the rule options of a
profile are named by the profile's own ``names.toml`` instead (`option_table`).
"""

from __future__ import annotations

from collections.abc import Mapping
from functools import cache

from kaldra.ziwei.immutable import record
from kaldra.ziwei.profiles.names import Name

__all__ = ["OptionWords", "option_words"]


@record
class OptionWords:
    title: Name
    about: Name
    choices: Mapping[str, Name]


_YEARS = {"solar": Name("节气年（立春起）", "節氣年（立春起）", "Solar year, from lichun"),
          "lunar": Name("农历年（正月初一起）", "農曆年（正月初一起）", "Lunar year, from the new year")}
_LEAP = {"as_previous_month": Name("作本月", "作本月", "As the month it repeats"),
         "as_next_month": Name("作下月", "作下月", "As the next month"),
         "split_at_16": Name("十五日前作本月，十六日起作下月", "十五日前作本月，十六日起作下月", "Split at day 16")}


@cache
def option_words() -> Mapping[str, OptionWords]:
    return {
        "leap_month": OptionWords(
            Name("生月闰月", "生月閏月", "Leap birth month"),
            Name("生于闰月时算作哪个月", "生於閏月時算作哪個月", "which month a birth in a leap month counts as"),
            _LEAP),
        "chart_mode": OptionWords(
            Name("盘式", "盤式", "Chart mode"),
            Name("以哪一宫为命宫：天盘照算，地盘取身宫，人盘取福德宫",
                 "以哪一宮為命宮：天盤照算，地盤取身宮，人盤取福德宮",
                 "the palace read as the life palace: as computed, the body palace, or the palace of fortune"),
            {"heaven": Name("天盘", "天盤", "Heaven"), "earth": Name("地盘", "地盤", "Earth"),
             "human": Name("人盘", "人盤", "Human")}),
        "palace_stem_year": OptionWords(
            Name("宫干起年", "宮干起年", "Year of the palace stems"),
            Name("以哪一年的天干起宫干（并由此定五行局）", "以哪一年的天干起宮干（並由此定五行局）",
                 "the year whose stem gives the palace stems, and so the bureau"),
            _YEARS),
        "transformation_year": OptionWords(
            Name("生年四化起年", "生年四化起年", "Year of the birth transformations"),
            Name("以哪一年的天干取生年四化", "以哪一年的天干取生年四化",
                 "the year whose stem gives the birth-year transformations"),
            _YEARS),
        "body_master_year": OptionWords(
            Name("身主起年", "身主起年", "Year of the body master"),
            Name("以哪一年的地支取身主", "以哪一年的地支取身主", "the year whose branch gives the body master"),
            _YEARS),
        "small_limit_year": OptionWords(
            Name("小限起年", "小限起年", "Year of the small limits"),
            Name("以哪一年的地支起小限", "以哪一年的地支起小限", "the year whose branch starts the small limits"),
            _YEARS),
        "rat_hour": OptionWords(
            Name("子时换日", "子時換日", "Rat hour"),
            Name("日柱与农历日在何时换日", "日柱與農曆日在何時換日",
                 "when the day turns for the day pillar and the lunar date"),
            {"day_turns_at_23": Name("子初（23 时）换日", "子初（23 時）換日", "Day turns at 23:00"),
             "day_turns_at_midnight": Name("子正（0 时）换日", "子正（0 時）換日", "Day turns at midnight")}),
        "flow_year": OptionWords(
            Name("流年起算", "流年起算", "Flow years"),
            Name("流年、流月、流日按农历还是按节气计", "流年、流月、流日按農曆還是按節氣計",
                 "how flow years, months and days are counted: by the lunar calendar or by the solar terms"),
            _YEARS),
        "flow_leap_month": OptionWords(
            Name("流月闰月", "流月閏月", "Leap flow month"),
            Name("流运时刻在闰月时算作哪个月", "流運時刻在閏月時算作哪個月",
                 "which month a flow target in a leap month counts as"),
            {**_LEAP, "own_position": Name("独占一月（其后各月顺延）", "獨佔一月（其後各月順延）",
                                           "Its own place, later months one on")}),
        "childhood": OptionWords(
            Name("童限", "童限", "Childhood"),
            Name("起大限前童年各岁所行之宫", "起大限前童年各歲所行之宮",
                 "the palaces of the childhood years before the first decade"),
            {"traditional": Name("传统", "傳統", "Traditional"),
             "year_by_year": Name("逐年", "逐年", "Year by year")}),
    }
