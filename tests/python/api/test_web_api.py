"""The HTTP API through the framework's test client: the CLI's JSON, one-line 422s with
their field, 404s, size bounds, no machine paths in any answer, offline docs."""
import json
import shutil
import signal
import subprocess
import sys
from urllib.request import urlopen

import pytest
from fastapi.testclient import TestClient

from kaldra.ziwei import default_profile_path
from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS
from kaldra.ziwei.cli import main
from kaldra.ziwei.web import Profiles, create_app
from kaldra.ziwei.web.requests import BirthQuery, parameter

BIRTH = {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}


@pytest.fixture(scope="module")
def client():
    with TestClient(create_app()) as client:
        yield client


@pytest.mark.parametrize("names", [[], ["--lang", "en"], ["--json-names", "all"]])
def test_chart_json_is_the_command_lines(client, capsys, names):
    """Names in one language unless every script is asked for, as on the command line."""
    at = "2024-06-01T12:00"
    assert main(["chart", BIRTH["birth"], "--tz", BIRTH["tz"], "--gender", "female", "--json", "--at", at,
                 "--select", "sihua_default=quanshu", *names]) == 0
    expected = json.loads(capsys.readouterr().out)
    query = BIRTH | {"at": at, "select": ["sihua_default=quanshu"]} | {
        flag.removeprefix("--").replace("-", "_"): value for flag, value in zip(names[::2], names[1::2])}
    for answer in (client.get("/api/chart", params=query), client.post("/api/chart", json=query)):
        assert answer.status_code == 200
        assert answer.json() == expected


@pytest.mark.parametrize(("change", "field", "message"), [
    ({"birth": "1990-13-01T10:00"}, "birth", "cannot read birth date-time '1990-13-01T10:00'"),
    ({"birth": "1990-05-17T14:30", "tz": None}, "tz", "has no UTC offset: give the birth's time zone"),
    ({"birth": "0001-01-01T10:00"}, "birth", "outside the supported range"),
    ({"tz": "Mars/Olympus"}, "tz", "unknown time zone 'Mars/Olympus'"),
    ({"gender": "x"}, "gender", "gender must be male or female (also 男/女, m/f); got 'x'"),
    ({"gender": None}, "gender", "gender: Field required"),
    ({"longitude": "500"}, "longitude", "longitude must be in degrees east within -180..180"),
    ({"longitude": "east"}, "longitude", "longitude: Input should be a valid number"),
    ({"rat_hour": "noon"}, "rat_hour", "rat_hour must be one of"),
    ({"chart_mode": "sky"}, "chart_mode", "chart_mode must be one of heaven, earth, human; got 'sky'"),
    ({"birth": "1990-05-17"}, "time", "needs one time of day"),
    ({"birth": "1990-05-17", "hour": "noon"}, "hour", "cannot read the double hour 'noon'"),
    ({"birth": None, "lunar": "1990-13-1", "time": "14:30"}, "lunar", "lunar month must be from 1 through 12"),
    # 1990 (庚午) repeats its fifth month, not its fourth.
    ({"birth": None, "lunar": "1990-4-23", "leap": "true", "time": "14:30"}, "lunar",
     "lunar year 1990 has no leap month 4"),
    ({"select": "colour=red"}, "select", "unknown selection key 'colour'"),
    ({"select": "sihua_default"}, "select", "select expects KEY=OPTION"),
    ({"select": "sihua_default=nowhere"}, "select", "selection sihua_default=nowhere: not an option of the profile; choices: beipai"),
    ({"profile": "other"}, "profile", "unknown profile 'other'; this server offers: bundled"),
    ({"at": "soon"}, "at", "cannot read at date-time 'soon'"),
    ({"at": "1980-01-01T00:00"}, "at", "is before the birth"),
    ({"colour": "red"}, "colour", "colour: Extra inputs are not permitted"),
])
def test_bad_input_is_one_line_422_naming_its_field(client, change, field, message):
    query = {key: value for key, value in (BIRTH | change).items() if value is not None}
    answer = client.get("/api/chart", params=query)
    assert answer.status_code == 422
    error = answer.json()
    assert error["field"] == field
    assert message in error["error"] and "\n" not in error["error"]


@pytest.mark.parametrize("other_form", [
    # 1990-05-17 is the 23rd day of the fourth lunar month of 1990.
    {"birth": None, "lunar": "1990-4-23", "time": "14:30"},
    # 14:30 and the middle of 未 (13:00-15:00) fall in one double hour.
    {"birth": "1990-05-17", "hour": "未"},
    {"birth": None, "lunar": "1990-4-23", "hour": "wei"},
])
def test_a_lunar_date_or_a_double_hour_gives_the_same_palaces(client, other_form):
    query = {key: value for key, value in (BIRTH | other_form).items() if value is not None}
    palaces = client.get("/api/chart", params=query).json()["palaces"]
    assert palaces == client.get("/api/chart", params=BIRTH).json()["palaces"]


@pytest.mark.parametrize("language, script", [("zh", "zh_hans"), ("zh-Hant", "zh_hant"), ("en", "en")])
def test_the_flow_levels_are_named_from_one_table(client, language, script):
    # The page names them from the meta; the board and the summary from the same table.
    from kaldra.ziwei.render.words import WORDS
    from kaldra.ziwei.reading.summary import _words

    names = client.get("/api/meta").json()["level_names"][script]
    assert names == WORDS[script]["flow_levels"]
    assert {level: names[level] for level in ("decade", "year", "month", "day", "hour")}.items() <= \
        _words(language)["levels"].items()


def test_every_option_is_offered_by_name(client):
    offered = client.get("/api/meta").json()["options"]
    assert set(offered) == {parameter(option) for option in (*CHART_OPTIONS, *FLOW_OPTIONS)}
    assert set(offered) <= set(BirthQuery.model_fields)
    rules = client.get("/api/options").json()
    assert "quanshu" in rules["sihua_default"]["choices"]
    assert all(len(entry["choices"]) > 1 for entry in rules.values())
    assert client.get("/api/options", params={"profile": "other"}).status_code == 422


@pytest.mark.parametrize(("path", "params"), [
    ("/api/board.svg", BIRTH | {"lang": "klingon"}),
    ("/api/timeline", BIRTH | {"level": "week"}),
    ("/api/timeline", BIRTH | {"level": "year"}),
    ("/api/timeline", BIRTH | {"level": "year", "within": "1980-01-01T00:00"}),
])
def test_other_endpoints_refuse_bad_input_with_422(client, path, params):
    answer = client.get(path, params=params)
    assert answer.status_code == 422 and answer.json()["error"]


@pytest.mark.parametrize("path", ["/nowhere", "/api/nowhere", "/static/nowhere.js", "/api"])
def test_unknown_routes_are_404(client, path):
    answer = client.get(path)
    assert answer.status_code == 404
    assert answer.json() == {"error": "not found"}


@pytest.mark.parametrize(("body", "message"), [
    (b"{bad json", "body: JSON decode error"),
    (b"[]", "body: Input should be a valid dictionary"),
])
def test_a_body_that_is_no_birth_is_422(client, body, message):
    answer = client.post("/api/chart", content=body, headers={"content-type": "application/json"})
    assert answer.status_code == 422 and answer.json()["error"].startswith(message)


def test_sizes_are_bounded(client):
    assert client.get("/api/chart", params=BIRTH | {"tz": "x" * 3000}).status_code == 414
    assert client.post("/api/chart", content=b" " * 20_000,
                       headers={"content-type": "application/json"}).status_code == 413
    too_many = [("select", f"placement.star{index}=by_month") for index in range(40)]
    assert client.get("/api/chart", params=list(BIRTH.items()) + too_many).status_code == 422
    assert client.get("/api/chart", params=BIRTH | {"tz": "x" * 100}).status_code == 422


def test_answers_never_show_machine_paths(tmp_path):
    """A profile copied to a folder of its own: no answer, good or bad, names that folder."""
    copy = tmp_path / "rules"
    shutil.copytree(default_profile_path().parent, copy)
    with TestClient(create_app(Profiles({"mine": copy / "profile.toml"}))) as client:
        answers = [client.get("/api/chart", params=BIRTH | change) for change in
                   ({}, {"select": "sihua_default=nowhere"}, {"select": "brightness.ziwei=none"},
                    {"select": "masters=none"}, {"profile": "bundled"})]
    assert answers[0].status_code == 200 and answers[0].json()["profile"]["name"] == "kaldra-bundled"
    assert [answer.status_code for answer in answers[1:]] == [422] * 4
    for answer in answers:
        assert str(tmp_path) not in answer.text and "site-packages" not in answer.text


def test_board_svg_marks_the_flow(client):
    natal = client.get("/api/board.svg", params=BIRTH | {"lang": "en"})
    flowing = client.get("/api/board.svg", params=BIRTH | {"at": "2024-06-01T12:00"})
    assert natal.headers["content-type"].startswith("image/svg+xml")
    assert natal.text.count('class="palace-cell"') == 12 and "Life" in natal.text
    assert 'class="cell flow-year' not in natal.text and 'class="cell flow-year' in flowing.text


def test_timeline_steps_from_decades_to_hours(client):
    decades = client.get("/api/timeline", params=BIRTH).json()
    # Earth 5 bureau: the childhood period, then decades from age 5 (5-14, 15-24, ...).
    assert [item["start_age"] for item in decades[1:4]] == [5, 15, 25]
    second = decades[2]
    years = client.get("/api/timeline", params=BIRTH | {"level": "year", "within": second["at"]}).json()
    assert [item["year"] for item in years] == list(range(second["start_year"], second["end_year"] + 1))
    assert [item["current"] for item in years].count(True) == 1
    # Lunar 2004 (甲申) has a leap second month: thirteen months.
    months = client.get("/api/timeline", params=BIRTH | {"level": "month", "within": "2004-07-01T12:00"}).json()
    assert len(months) == 13 and [item["is_leap"] for item in months].count(True) == 1
    days = client.get("/api/timeline", params=BIRTH | {"level": "day", "within": months[0]["at"]}).json()
    assert [item["day"] for item in days] == list(range(1, len(days) + 1)) and len(days) in (29, 30)
    hours = client.get("/api/timeline", params=BIRTH | {"level": "hour", "within": days[0]["at"]}).json()
    assert [item["branch"]["key"] for item in hours][:3] == ["zi", "chou", "yin"] and len(hours) == 12


def test_docs_and_page_work_offline(client):
    docs = client.get("/docs").text
    assert "/docs/assets/swagger-ui-bundle.js" in docs and "//cdn" not in docs
    assert client.get("/docs/assets/swagger-ui-bundle.js").status_code == 200
    assert "/api/chart" in client.get("/openapi.json").json()["paths"]
    page = client.get("/").text
    assert "/static/main.js" in page and "http" not in page.replace('"http://www.w3.org', "")


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
def test_serve_listens_on_loopback_and_stops_cleanly(stop):
    process = subprocess.Popen([sys.executable, "-m", "kaldra.ziwei", "serve", "--port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    assert line.startswith("kaldra-ziwei: serving on http://127.0.0.1:"), line
    with urlopen(f"{line.split()[3]}api/meta") as answer:
        assert json.load(answer)["profiles"] == ["bundled"]
    process.send_signal(stop)
    assert process.wait(timeout=10) == 0
    assert process.stderr.read() == "kaldra-ziwei: stopped\n"


@pytest.mark.parametrize(("arguments", "message"), [
    (["--profile", "nameless"], "--profile expects NAME=PATH, got 'nameless'"),
    (["--profile", "a=x.toml", "--profile", "a=y.toml"], "--profile 'a' is given twice"),
    (["--profile", "broken=/nonexistent/profile.toml"], "/nonexistent/profile.toml"),
])
def test_serve_refuses_bad_profiles_in_one_line(capsys, arguments, message):
    assert main(["serve", "--port", "0", *arguments]) == 2
    error = capsys.readouterr().err
    assert message in error and error.count("\n") == 1


def test_a_view_is_the_chart_its_flow_board_and_timeline_in_one_answer(client):
    at = "2024-06-01T12:00"
    view = client.get("/api/view", params=BIRTH | {"at": at, "level": "year", "lang": "en"}).json()
    chart = client.get("/api/chart", params=BIRTH | {"at": at, "json_names": "all"}).json()
    assert view["chart"]["palaces"] == chart["palaces"]
    assert view["chart"]["reading"]["patterns"] == chart["reading"]["patterns"]
    assert {chain["kind"] for chain in view["chart"]["reading"]["chains"]} == {"ji", "lu"}
    # A year marks the decade and the year, and nothing the user did not choose.
    assert [layer["level"] for layer in view["chart"]["flow"]["layers"]] == ["decade", "year"]
    assert view["level"] == "year" and list(view["timeline"]) == ["decade", "year", "month"]
    assert [row["current"] for row in view["timeline"]["year"]].count(True) == 1
    assert 'class="cell flow-year' in view["svg"] and "Life" in view["svg"]
    assert view["relations"]["palaces"]["2"]["square"] == [2, 8, 6, 10]
    natal = client.get("/api/view", params=BIRTH).json()
    assert "flow" not in natal["chart"] and natal["level"] is None and list(natal["timeline"]) == ["decade"]


def test_views_build_each_chart_once(client, monkeypatch):
    from kaldra.ziwei.web import view

    built = []
    build = view._build
    monkeypatch.setattr(view, "_build", lambda request: built.append(request) or build(request))
    birth = BIRTH | {"birth": "1991-03-02T08:15"}
    for year in range(2020, 2025):
        for level in ("year", "month"):
            answer = client.get("/api/view", params=birth | {"at": f"{year}-07-01T12:00", "level": level})
            assert answer.status_code == 200
    # The same birth written otherwise is the same request.
    client.get("/api/view", params=birth | {"birth": "1991-03-02", "time": "08:15", "lang": "en"})
    assert len(built) == 1


@pytest.mark.parametrize(("change", "field"), [
    ({"level": "week", "at": "2024-06-01T12:00"}, "level"),
    ({"lang": "klingon"}, "lang"),
    ({"at": "soon"}, "at"),
    ({"gender": "x"}, "gender"),
])
def test_a_bad_view_request_names_its_field(client, change, field):
    answer = client.get("/api/view", params=BIRTH | change)
    assert answer.status_code == 422 and answer.json()["field"] == field


@pytest.mark.parametrize(("path", "magic", "media"), [
    ("/api/board.png", b"\x89PNG", "image/png"),
    ("/api/board.pdf", b"%PDF", "application/pdf"),
])
def test_the_board_downloads_as_png_and_pdf(client, path, magic, media):
    answer = client.get(path, params=BIRTH | {"lang": "en", "at": "2024-06-01T12:00"})
    assert answer.status_code == 200 and answer.content.startswith(magic)
    assert answer.headers["content-type"] == media
    assert client.get(path, params=BIRTH | {"lang": "klingon"}).status_code == 422


def test_without_a_converter_pictures_are_503(client, monkeypatch):
    from kaldra.ziwei.render import picture as render

    monkeypatch.setattr(render, "CONVERTER", "no-such-converter")
    answer = client.get("/api/board.png", params=BIRTH)
    assert answer.status_code == 503 and answer.json() == {"error": "pictures cannot be made on this server"}


@pytest.mark.parametrize(("zone", "language", "message"), [
    ("Asia", "en", "unknown time zone 'Asia'"),
    ("America/Indiana", "zh-Hans", "未知时区“America/Indiana”"),
    ("Etc", "zh-Hant", "未知時區「Etc」"),
])
def test_a_zone_that_names_a_folder_is_422_in_the_asked_language(client, zone, language, message):
    """tzdata keeps zones in folders: a folder's name is no zone, not a failure of the server."""
    answer = client.get("/api/chart", params=BIRTH | {"tz": zone, "lang": language})
    assert answer.status_code == 422
    assert answer.json() == {"error": answer.json()["error"], "field": "tz"} and message in answer.json()["error"]


@pytest.mark.parametrize(("method", "path", "allowed"), [
    ("DELETE", "/api/meta", "GET"),
    ("PUT", "/api/chart", "GET, POST"),  # two routes on one path
    ("POST", "/static/main.js", "GET, HEAD"),
])
def test_a_method_not_answered_is_405_naming_the_ones_that_are(client, method, path, allowed):
    answer = client.request(method, path)
    assert answer.status_code == 405 and answer.headers["allow"] == allowed
    assert answer.json() == {"error": f"{method} is not answered here: it answers {allowed}"}


def test_an_unexpected_failure_is_a_500_in_one_line(monkeypatch):
    from kaldra.ziwei.web import api

    monkeypatch.setattr(api, "chart_document_json", lambda *_: 1 / 0)
    with TestClient(create_app()) as client:
        answer = client.get("/api/chart", params=BIRTH)
    assert answer.status_code == 500 and answer.json() == {"error": "internal error"}


def test_a_busy_server_answers_503_with_retry_after(monkeypatch):
    from kaldra.ziwei.web.work import Busy, Jobs

    async def full(*_):
        raise Busy

    monkeypatch.setattr(Jobs, "run", full)
    with TestClient(create_app()) as client:
        answer = client.get("/api/chart", params=BIRTH)
        assert client.get("/api/meta").status_code == 200  # not a chart: answered all the same
    assert answer.status_code == 503 and answer.headers["retry-after"] == "1"
    assert answer.json() == {"error": "the server is busy: try again shortly"}


def test_the_schema_lists_the_refusals_each_route_can_give(client):
    document = client.get("/openapi.json").json()
    assert set(document["components"]["schemas"]["Error"]["properties"]) == {"error", "field"}
    operations = {(method, path): operation for path, methods in document["paths"].items()
                  for method, operation in methods.items()}
    for (method, path), operation in operations.items():
        answers = operation["responses"]
        assert {"400", "414"} <= set(answers), (method, path)
        assert ("413" in answers) == ("requestBody" in operation), (method, path)
        for status in {"400", "413", "414", "422", "503"} & set(answers):
            assert answers[status]["content"]["application/json"]["schema"] == {"$ref": "#/components/schemas/Error"}
    assert "413" in operations["post", "/api/chart"]["responses"]
    busy = operations["get", "/api/view"]["responses"]["503"]
    assert "Retry-After" in busy["headers"]
    assert "503" not in operations["get", "/api/meta"]["responses"]


def test_patterns_say_whence_they_were_read_and_what_breaks_them(client):
    # 1953-03-27 13:00, female, Shanghai (worked in test_patterns): 紫府同宫 in the life palace 申,
    # broken by 地空 辰 and with no lucky star meeting it; 火贪 from the body palace 戌.
    found = client.get("/api/patterns", params={"birth": "1953-03-27T13:00", "tz": "Asia/Shanghai",
                                                "gender": "female"}).json()
    by_key = {(item["key"], item["read_from"]): item for item in found}
    zifu = by_key["zifu_tonggong", "life"]
    assert zifu["palace"] == 8 and zifu["whole"] is False and zifu["unsupported"] is True
    assert [(mark["star"]["key"], mark["palace"]) for mark in zifu["broken_by"]] == [("dikong", "chen")]
    assert by_key["huo_tan", "body"]["palace"] == 10


@pytest.mark.parametrize("level", ["decade", "year", "month"])
def test_a_view_past_the_twelfth_decade_is_marked_beyond_the_span(client, level):
    # Born 1990 (the 1990 chart: decades of ten years from age 5, the twelfth ending at 124),
    # 2125 is age 136: the fourteenth decade, whose palace came round again.
    view = client.get("/api/view", params={"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female",
                                           "at": "2125-06-01T12:00", "level": level})
    assert view.status_code == 200
    assert view.json()["chart"]["flow"]["decade"]["beyond_span"] is True
    years = client.get("/api/timeline", params={"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai",
                                                "gender": "female", "level": "year", "within": "2125-06-01"}).json()
    assert [item["year"] for item in years if item["current"]] == [2125]
