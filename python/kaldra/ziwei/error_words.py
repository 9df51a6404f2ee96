"""The request model's error messages in zh-Hans, zh-Hant and en, each face in its own terms.

A message names other fields through ``{label[FIELD]}`` (what the face calls the field:
``--tz`` on the command line, ``时区`` on a Chinese page) and ``{ask[FIELD]}`` (what it asks
the user to give: ``--tz ZONE (e.g. Asia/Shanghai)``, ``出生地的时区``); ``{this}`` is the
label of the field the error is about. Faces pass their own `FaceWords`; the web's are
`web_words` of the page's language. An error without a key (one raised below the
request model, by the calendar or the engine) is shown in English as raised.
"""

from __future__ import annotations

from collections.abc import Callable, Mapping

from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.vocabulary import script_of

__all__ = ["MESSAGES", "PYTHON_WORDS", "FaceWords", "error_text", "request_error", "web_words"]


@record
class FaceWords:
    labels: Mapping[str, str]  # canonical field -> how the face names it
    asks: Mapping[str, str]  # canonical field -> what the face asks the user to give

    def label(self, field: str) -> str:
        return self.labels.get(field, field)

    def ask(self, field: str) -> str:
        return self.asks.get(field) or self.label(field)


type Scripts = Mapping[str, str]  # script (zh_hans, zh_hant, en) -> text

_ISO = "1990-05-17T14:30"
MESSAGES: Mapping[str, Scripts] = {
    "bad_moment": {
        "en": "cannot read {this} date-time {value!r}: expected ISO 8601 such as " + _ISO
              + " or 1990-05-17T14:30+08:00",
        "zh_hans": "无法读取{this}“{value}”：请按 ISO 8601 书写，如 " + _ISO + " 或 1990-05-17T14:30+08:00",
        "zh_hant": "無法讀取{this}「{value}」：請按 ISO 8601 書寫，如 " + _ISO + " 或 1990-05-17T14:30+08:00"},
    "no_offset": {
        "en": "{label[birth]} date-time {value!r} has no UTC offset: give {ask[tz]}",
        "zh_hans": "{label[birth]}“{value}”没有 UTC 偏移：请给出{ask[tz]}",
        "zh_hant": "{label[birth]}「{value}」沒有 UTC 偏移：請給出{ask[tz]}"},
    "time_no_offset": {
        "en": "{label[time]} {value!r} has no UTC offset: give {ask[tz]}",
        "zh_hans": "{label[time]}“{value}”没有 UTC 偏移：请给出{ask[tz]}",
        "zh_hant": "{label[time]}「{value}」沒有 UTC 偏移：請給出{ask[tz]}"},
    "hour_needs_zone": {
        "en": "a birth given by its double hour needs {ask[tz]}",
        "zh_hans": "只给时辰的出生需要{ask[tz]}",
        "zh_hant": "只給時辰的出生需要{ask[tz]}"},
    "unknown_zone": {
        "en": "unknown time zone {value!r}: expected an IANA name such as 'Asia/Shanghai'",
        "zh_hans": "未知时区“{value}”：请用 IANA 时区名，如 Asia/Shanghai",
        "zh_hant": "未知時區「{value}」：請用 IANA 時區名，如 Asia/Shanghai"},
    "one_time_of_day": {
        "en": "birth date {value} needs one time of day: {ask[time]}, or {ask[hour]} when only that is known",
        "zh_hans": "出生日期 {value} 需要一个时间：{ask[time]}；只知道时辰时给出{ask[hour]}",
        "zh_hant": "出生日期 {value} 需要一個時間：{ask[time]}；只知道時辰時給出{ask[hour]}"},
    "has_its_time": {
        "en": "birth {value!r} already has its time: leave out {label[time]} and {label[hour]}",
        "zh_hans": "出生时间“{value}”已有时刻：不要再给{label[time]}或{label[hour]}",
        "zh_hant": "出生時間「{value}」已有時刻：不要再給{label[time]}或{label[hour]}"},
    "bad_time": {
        "en": "cannot read {this} {value!r}: expected HH:MM, optionally with an offset such as 14:30+08:00",
        "zh_hans": "无法读取{this}“{value}”：请写成 HH:MM，可带偏移，如 14:30+08:00",
        "zh_hant": "無法讀取{this}「{value}」：請寫成 HH:MM，可帶偏移，如 14:30+08:00"},
    "birth_twice": {
        "en": "give the birth either as {ask[birth]} or as {ask[lunar]}, not both",
        "zh_hans": "出生日期请只给一种：{ask[birth]}或{ask[lunar]}",
        "zh_hant": "出生日期請只給一種：{ask[birth]}或{ask[lunar]}"},
    "no_birth": {
        "en": "give the birth date and time (e.g. 1990-05-17T14:30) or {ask[lunar]}",
        "zh_hans": "请给出出生日期和时间（如 1990-05-17T14:30）或{ask[lunar]}",
        "zh_hant": "請給出出生日期和時間（如 1990-05-17T14:30）或{ask[lunar]}"},
    "leap_without_lunar": {
        "en": "{this} marks the month of a {label[lunar]} date",
        "zh_hans": "{this}只用于{label[lunar]}",
        "zh_hant": "{this}只用於{label[lunar]}"},
    "bad_margin": {
        "en": "{this} must be from 0 to {widest}, got {value}",
        "zh_hans": "{this}须在 0 到 {widest} 之间，收到 {value}",
        "zh_hant": "{this}須在 0 到 {widest} 之間，收到 {value}"},
    "bad_gender": {
        "en": "gender must be male or female (also 男/女, m/f); got {value!r}",
        "zh_hans": "性别须为男或女（也可写 male/female、m/f）；收到“{value}”",
        "zh_hant": "性別須為男或女（也可寫 male/female、m/f）；收到「{value}」"},
    "bad_hour": {
        "en": "cannot read the double hour {value!r}: give its branch (子 .. 亥, e.g. 未 or wei), "
              "its number 1 (子) to 12 (亥), or 早子/晚子 (early_rat, late_rat)",
        "zh_hans": "无法读取时辰“{value}”：请给地支（子 .. 亥，如 未）、序号 1（子）到 12（亥），或早子、晚子",
        "zh_hant": "無法讀取時辰「{value}」：請給地支（子 .. 亥，如 未）、序號 1（子）到 12（亥），或早子、晚子"},
    "bad_lunar": {
        "en": "cannot read the lunar date {value!r}: expected YEAR-MONTH-DAY such as 1990-4-23, "
              "or 1990-闰4-23 for a leap month",
        "zh_hans": "无法读取农历日期“{value}”：请写成 年-月-日，如 1990-4-23，闰月写 1990-闰4-23",
        "zh_hant": "無法讀取農曆日期「{value}」：請寫成 年-月-日，如 1990-4-23，閏月寫 1990-閏4-23"},
    "bad_choice": {
        "en": "{this} must be one of {choices}; got {value!r}",
        "zh_hans": "{this}须为 {choices} 之一；收到“{value}”",
        "zh_hant": "{this}須為 {choices} 之一；收到「{value}」"},
    "bad_number": {
        "en": "{this} {value!r} is not a number",
        "zh_hans": "{this}“{value}”不是数字",
        "zh_hant": "{this}「{value}」不是數字"},
    "bad_longitude": {
        "en": "longitude must be in degrees east within -180..180, got {value!r}",
        "zh_hans": "经度须为 -180 到 180 之间的东经度数，收到 {value}",
        "zh_hant": "經度須為 -180 到 180 之間的東經度數，收到 {value}"},
    "bad_flag": {
        "en": "{this} must be true or false (also yes/no, 1/0); got {value!r}",
        "zh_hans": "{this}须为 true 或 false（也可写 yes/no、1/0）；收到“{value}”",
        "zh_hant": "{this}須為 true 或 false（也可寫 yes/no、1/0）；收到「{value}」"},
    "bad_select": {
        "en": "{this} expects KEY=OPTION, got {value!r}",
        "zh_hans": "{this}应写成 键=选项，收到“{value}”",
        "zh_hant": "{this}應寫成 鍵=選項，收到「{value}」"},
    "select_per_entry": {
        "en": "{this} key {value!r} chooses per star or stem: give {value}.KEY={option}",
        "zh_hans": "{this}的键“{value}”按星或天干选择：请写成 {value}.键={option}",
        "zh_hant": "{this}的鍵「{value}」按星或天干選擇：請寫成 {value}.鍵={option}"},
    "select_key": {
        "en": "{this} key {value!r}: expected one of {choices}",
        "zh_hans": "{this}的键“{value}”不对：应为 {choices} 之一",
        "zh_hant": "{this}的鍵「{value}」不對：應為 {choices} 之一"},
    "not_the_leap_month": {
        "en": "lunar year {year} has no leap month {month}: its leap month is month {leap}",
        "zh_hans": "农历 {year} 年没有闰{month}月：这一年闰{leap}月",
        "zh_hant": "農曆 {year} 年沒有閏{month}月：這一年閏{leap}月"},
    "no_leap_month": {
        "en": "lunar year {year} has no leap month {month}: it has no leap month",
        "zh_hans": "农历 {year} 年没有闰{month}月：这一年没有闰月",
        "zh_hant": "農曆 {year} 年沒有閏{month}月：這一年沒有閏月"},
    "lunar_month_range": {
        "en": "lunar month must be from 1 through 12, got {month}",
        "zh_hans": "农历月份须为 1 到 12，收到 {month}",
        "zh_hant": "農曆月份須為 1 到 12，收到 {month}"},
    "no_such_month": {
        "en": "lunar year {year} has no month {month}: the calendar of that year skipped it",
        "zh_hans": "农历 {year} 年没有{month}月：那一年的历法跳过了这个月",
        "zh_hant": "農曆 {year} 年沒有{month}月：那一年的曆法跳過了這個月"},
    "lunar_day_range": {
        "en": "lunar year {year} month {month} has days 1 to {count}, not {day}",
        "zh_hans": "农历 {year} 年{month}月只有 1 到 {count} 日，没有 {day} 日",
        "zh_hant": "農曆 {year} 年{month}月只有 1 到 {count} 日，沒有 {day} 日"},
    "lunar_leap_day_range": {
        "en": "lunar year {year} leap month {month} has days 1 to {count}, not {day}",
        "zh_hans": "农历 {year} 年闰{month}月只有 1 到 {count} 日，没有 {day} 日",
        "zh_hant": "農曆 {year} 年閏{month}月只有 1 到 {count} 日，沒有 {day} 日"},
    "needs_within": {
        "en": "the {value}s of which period? give {ask[within]}",
        "zh_hans": "要列出哪个时段的细分？请给出{ask[within]}",
        "zh_hant": "要列出哪個時段的細分？請給出{ask[within]}"},
}

# How Python callers name the fields: by the keywords of Chart.from_birth and Chart.flow.
PYTHON_WORDS = FaceWords(
    labels={"birth": "when", "select": "selection", "boundary_margin": "boundary_margin",
            "flow_year": "boundary", "flow_leap_month": "leap_month"},
    asks={"tz": "tz= (an IANA zone such as 'Asia/Shanghai')", "time": "the birth time",
          "hour": "its double hour (e.g. hour='未')", "lunar": "Chart.from_lunar", "birth": "when",
          "within": "within=DATETIME", "at": "at=DATETIME"},
)

# The page's words by script. In English a field goes by its API parameter (the canonical
# name: birth, at, chart_mode); in Chinese by the label of the page's form. Neither names a flag.
_WEB_LABELS: Mapping[str, Mapping[str, str]] = {
    "en": {},
    "zh_hans": {"birth": "出生时间", "lunar": "农历日期", "leap": "闰月", "time": "时间", "hour": "时辰", "tz": "时区",
                "gender": "性别", "longitude": "经度", "at": "流运时间", "select": "规则选项", "within": "时段",
                "level": "层级", "profile": "规则集", "lang": "语言"},
    "zh_hant": {"birth": "出生時間", "lunar": "農曆日期", "leap": "閏月", "time": "時間", "hour": "時辰", "tz": "時區",
                "gender": "性別", "longitude": "經度", "at": "流運時間", "select": "規則選項", "within": "時段",
                "level": "層級", "profile": "規則集", "lang": "語言"},
}
_WEB_ASKS: Mapping[str, Mapping[str, str]] = {
    "en": {"tz": "the birth's time zone", "time": "the time of birth", "hour": "the double hour",
           "birth": "a civil date", "lunar": "a lunar date", "within": "a moment of that period",
           "at": "a flow moment"},
    "zh_hans": {"tz": "出生地的时区", "time": "出生的钟点", "hour": "时辰", "birth": "公历日期", "lunar": "农历日期",
                "within": "该时段内的一个时刻", "at": "流运时间"},
    "zh_hant": {"tz": "出生地的時區", "time": "出生的鐘點", "hour": "時辰", "birth": "公曆日期", "lunar": "農曆日期",
                "within": "該時段內的一個時刻", "at": "流運時間"},
}


def web_words(language: str) -> FaceWords:
    """The page's words in ``language`` (zh, zh-Hans, zh-Hant, en); the options by their names."""
    from kaldra.ziwei.option_words import option_words  # here: a chart that is read needs no words

    script = script_of(language)
    titles = {} if script == "en" else {name: getattr(words.title, script) for name, words in option_words().items()}
    return FaceWords(labels={**titles, **_WEB_LABELS[script]}, asks=_WEB_ASKS[script])


def request_error(key: str, field: str | None, **values: object) -> ChartError:
    """The error of message ``key`` about ``field``; its ``str()`` is worded for Python callers."""
    error = ChartError("", field=field, key=key, values=values)
    error.args = (error_text(error, "en", PYTHON_WORDS),)
    return error


def error_text(error: ChartError, language: str = "en", words: FaceWords | None = None) -> str:
    """The error's message in ``language``, naming fields as ``words`` does (default: the
    page's words in that language)."""
    if error.key is None:
        return " ".join(str(error).split())
    script = script_of(language)
    words = words if words is not None else web_words(language)
    template = MESSAGES[error.key][script]
    this = words.label(error.field) if error.field is not None else ""
    return template.format(this=this, label=_Lookup(words.label), ask=_Lookup(words.ask), **error.values)


class _Lookup:
    """``{label[tz]}`` in a template: the face's word for a field."""

    def __init__(self, word: Callable[[str], str]):
        self._word = word

    def __getitem__(self, field: str) -> str:
        return self._word(field)
