"""The request model: one normalised birth request from whatever a face received, and its
errors naming their field in each face's words and language.

1990-05-17 is lunar 1990-4-23; 14:30 falls in the double hour 未 (13:00-15:00).
"""
from datetime import date, datetime, time, timedelta

import pytest

from kaldra.ziwei.chart.birth_input import LunarDateInput
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.request import BIRTH_FIELDS, birth_request, read_birth_request, read_flow_request
from kaldra.ziwei.cli import build_parser
from kaldra.ziwei.cli.birth import birth_request_from
from kaldra.ziwei.cli.common import one_line
from kaldra.ziwei.error_words import error_text
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.web.requests import BirthQuery, error_body, request_language

SHANGHAI = "Asia/Shanghai"


def from_python(**keywords):
    return birth_request(keywords.pop("when"), keywords.pop("gender"), **keywords)


def from_command_line(*arguments):
    return birth_request_from(build_parser("chart").parse_args(["chart", *arguments]))


def from_query(**parameters):
    query = BirthQuery(**parameters)
    return read_birth_request(query.model_dump(include=set(BIRTH_FIELDS)))


CLOCK = from_python(when=datetime(1990, 5, 17, 14, 30), gender="female", tz=SHANGHAI)
HOUR = from_python(when=date(1990, 5, 17), gender="female", tz=SHANGHAI, hour="wei")


@pytest.mark.parametrize(("request_of", "expected"), [
    (lambda: from_command_line("1990-05-17T14:30", "--tz", SHANGHAI, "--gender", "female"), CLOCK),
    (lambda: from_command_line("1990-05-17", "--time", "14:30", "--tz", SHANGHAI, "--gender", "女"), CLOCK),
    (lambda: from_command_line("--lunar", "1990-4-23", "--time", "14:30", "--tz", SHANGHAI, "--gender", "f"), CLOCK),
    (lambda: from_query(birth="1990-05-17T14:30", tz=SHANGHAI, gender="female"), CLOCK),
    (lambda: from_query(lunar="1990-4-23", time="14:30", tz=SHANGHAI, gender="F"), CLOCK),
    # A batch row: typed cells, the lunar columns as one lunar date.
    (lambda: read_birth_request({"lunar": LunarDateInput(1990, 4, 23, False), "time": time(14, 30),
                                 "tz": SHANGHAI, "gender": "female"}), CLOCK),
    (lambda: read_birth_request({"birth": datetime(1990, 5, 17, 14, 30), "tz": SHANGHAI, "gender": "女"}), CLOCK),
    # The double hour by its branch, its name or its number is one key.
    (lambda: from_command_line("1990-05-17", "--hour", "未", "--tz", SHANGHAI, "--gender", "female"), HOUR),
    (lambda: from_query(lunar="1990-4-23", hour="8", tz=SHANGHAI, gender="female"), HOUR),
    (lambda: from_python(when=date(1990, 5, 17), gender="女", tz=SHANGHAI, hour="未时"), HOUR),
])
def test_every_face_builds_the_same_normalised_request(request_of, expected):
    built = request_of()
    assert built == expected and hash(built) == hash(expected)


def test_options_and_selection_are_normalised():
    by_words = from_command_line("1990-05-17T14:30", "--tz", SHANGHAI, "--gender", "female", "--chart-mode", "earth",
                                 "--select", "placement.tianma=by_month", "--select", "sihua_default=quanshu")
    by_map = from_python(when=datetime(1990, 5, 17, 14, 30), gender="female", tz=SHANGHAI, chart_mode="earth",
                         selection={"sihua_default": "quanshu", "placement": {"tianma": "by_month"}})
    assert by_words == by_map and by_words.option("chart_mode") == "earth"
    assert Chart.from_request(by_words).to_dict() == Chart.from_birth(
        datetime(1990, 5, 17, 14, 30), "female", tz=SHANGHAI, chart_mode="earth",
        selection={"sihua_default": "quanshu", "placement": {"tianma": "by_month"}}).to_dict()


def test_the_flow_options_keep_their_old_names():
    # leap_month names the birth's option; the flow's is flow_leap_month, flow(leap_month=) as before.
    request = read_flow_request({"at": "2023-04-10T12:00", "flow_leap_month": "own_position"})
    assert request.option("flow_leap_month") == "own_position" and request.option("flow_year") == "lunar"
    parsed = build_parser("chart").parse_args(["chart", "x", "--gender", "f", "--flow-leap-month", "as_next_month"])
    assert parsed.flow_leap_month == "as_next_month" and parsed.leap_month == "split_at_16"
    chart = Chart.from_request(CLOCK)
    assert chart.flow_for(request) == chart.flow(datetime(2023, 4, 10, 12), leap_month="own_position")


@pytest.mark.parametrize(("fields", "field", "english", "chinese"), [
    ({"birth": "1990-05-17T14:30"}, "tz", "has no UTC offset: give the birth's time zone", "请给出出生地的时区"),
    ({"birth": "1990-05-17", "tz": SHANGHAI}, "time", "needs one time of day", "需要一个时间"),
    ({"birth": "1990-05-17", "hour": "wei"}, "tz", "needs the birth's time zone", "只给时辰的出生需要出生地的时区"),
    ({"birth": "1990-05-17", "time": "2pm", "tz": SHANGHAI}, "time", "cannot read time '2pm'", "无法读取时间"),
    ({"birth": "soon", "tz": SHANGHAI}, "birth", "cannot read birth date-time 'soon'", "无法读取出生时间"),
    ({"birth": "1990-05-17T14:30", "tz": "Mars/Olympus"}, "tz", "unknown time zone 'Mars/Olympus'", "未知时区"),
    ({"lunar": "1990/4/23", "hour": "wei", "tz": SHANGHAI}, "lunar", "cannot read the lunar date", "无法读取农历日期"),
    # The calendar's own refusal (1990 repeats its fifth month), named for the lunar date's field.
    ({"lunar": "1990-闰4-23", "hour": "wei", "tz": SHANGHAI}, "lunar",
     "lunar year 1990 has no leap month 4: its leap month is month 5", "农历 1990 年没有闰4月：这一年闰5月"),
    ({"lunar": "2020-1-30", "hour": "wei", "tz": SHANGHAI}, "lunar",
     "lunar year 2020 month 1 has days 1 to 29, not 30", "农历 2020 年1月只有 1 到 29 日，没有 30 日"),
    # The Wei calendar of 237 went from the second month to the fourth.
    ({"lunar": "237-3-1", "hour": "wei", "tz": SHANGHAI}, "lunar",
     "lunar year 237 has no month 3", "农历 237 年没有3月"),
    ({"birth": "1990-05-17T14:30", "tz": "America/Indiana"}, "tz", "unknown time zone 'America/Indiana'", "未知时区"),
    ({"birth": "1990-05-17T14:30", "tz": SHANGHAI, "chart_mode": "sky"}, "chart_mode",
     "chart_mode must be one of heaven, earth, human; got 'sky'", "盘式须为 heaven, earth, human 之一"),
    ({"birth": "1990-05-17T14:30", "tz": SHANGHAI, "select": ["sihua_default"]}, "select",
     "select expects KEY=OPTION", "规则选项应写成"),
])
def test_errors_name_their_field_in_the_pages_language_without_flags(fields, field, english, chinese):
    with pytest.raises(ChartError) as raised:
        read_birth_request({"gender": "female", **fields})
    error = raised.value
    assert error.field == field
    assert english in error_text(error, "en") and chinese in error_text(error, "zh-Hans")
    assert error_body(error, "zh") == {"error": error_text(error, "zh-Hans"), "field": field}
    assert "--" not in error_text(error, "en") + error_text(error, "zh-Hant")


@pytest.mark.parametrize(("fields", "words"), [
    ({"birth": "1990-05-17T14:30"}, "has no UTC offset: give --tz ZONE (e.g. Asia/Shanghai)"),
    ({"birth": "1990-05-17", "tz": SHANGHAI}, "--time HH:MM, or --hour with the double hour"),
    ({"birth": "1990-05-17", "time": "2pm", "tz": SHANGHAI}, "cannot read --time '2pm'"),
])
def test_the_command_line_words_its_flags(fields, words):
    with pytest.raises(ChartError) as raised:
        read_birth_request({"gender": "female", **fields})
    assert words in one_line(raised.value)


def test_python_callers_read_their_keywords():
    with pytest.raises(ChartError, match=r"give tz= \(an IANA zone") as raised:
        Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female")
    assert raised.value.field == "tz"
    with pytest.raises(TypeError, match="when must be a datetime or a date, got str"):
        Chart.from_birth("1990-05-17T14:30", "female", tz=SHANGHAI)
    with pytest.raises(TypeError, match="unexpected keyword argument 'colour'"):
        birth_request(datetime(1990, 5, 17, 14, 30), "female", tz=SHANGHAI, colour="red")


@pytest.mark.parametrize(("lang", "header", "language"), [
    ("zh-Hant", "en", "zh-Hant"),
    (None, "zh-TW,zh;q=0.9", "zh-Hant"),
    (None, "zh-CN,zh;q=0.9,en;q=0.8", "zh-Hans"),
    (None, "fr-FR,en-GB;q=0.5", "en"),
    ("klingon", None, "en"),
])
def test_the_language_of_an_answer(lang, header, language):
    assert request_language(lang, header) == language


def test_a_margin_is_minutes_to_faces_and_a_timedelta_to_python():
    assert read_birth_request({"birth": "1990-05-17T14:30", "tz": SHANGHAI, "gender": "f",
                               "boundary_margin": "30"}).boundary_margin == timedelta(minutes=30)
    with pytest.raises(ChartError, match="boundary_margin must be from 0 to 120 minutes, got 200"):
        read_birth_request({"birth": "1990-05-17T14:30", "tz": SHANGHAI, "gender": "f", "boundary_margin": 200})


@pytest.mark.parametrize(("language", "header", "message"), [
    ({"lang": "zh"}, {}, "出生时间“1990-05-17T14:30:00”没有 UTC 偏移：请给出出生地的时区"),
    ({}, {"accept-language": "zh-TW,zh;q=0.8"}, "出生時間「1990-05-17T14:30:00」沒有 UTC 偏移：請給出出生地的時區"),
    ({}, {}, "birth date-time '1990-05-17T14:30:00' has no UTC offset: give the birth's time zone"),
])
def test_the_api_answers_in_the_pages_language(language, header, message):
    from fastapi.testclient import TestClient

    from kaldra.ziwei.web import create_app

    with TestClient(create_app()) as client:
        answer = client.get("/api/chart", params={"birth": "1990-05-17T14:30", "gender": "female", **language},
                            headers=header)
    assert answer.status_code == 422
    assert answer.json() == {"error": message, "field": "tz"}
