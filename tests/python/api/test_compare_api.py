"""``/api/compare``: the command's JSON, and errors that name their side and field in the
answer's language. The pairs' derivations are in test_compare."""
import json

import pytest
from fastapi.testclient import TestClient

from kaldra.ziwei.cli import main
from kaldra.ziwei.web import create_app

QUERY = {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female",
         "b_birth": "1984-03-15T10:30", "b_tz": "Asia/Shanghai", "b_gender": "male", "at": "2024-06-01T12:00"}


@pytest.fixture(scope="module")
def client():
    with TestClient(create_app()) as client:
        yield client


@pytest.mark.parametrize("language", ["zh", "en"])
def test_the_answer_is_the_command_s_json(client, capsys, language):
    assert main(["compare", "1990-05-17T14:30", "1984-03-15T10:30", "--tz", "Asia/Shanghai", "--gender", "female",
                 "--b-tz", "Asia/Shanghai", "--b-gender", "male", "--at", "2024-06-01T12:00", "--json",
                 "--lang", language]) == 0
    answer = client.get("/api/compare", params=QUERY | {"lang": language})
    assert answer.status_code == 200
    assert answer.json() == json.loads(capsys.readouterr().out)


def test_each_side_has_its_own_options(client):
    # B by its lunar date and double hour, on the earth chart (its body palace as life palace).
    query = QUERY | {"b_birth": None, "b_lunar": "1984-2-13", "b_hour": "巳", "b_chart_mode": "earth",
                     "select": ["sihua_default=quanshu"]}
    data = client.get("/api/compare", params={key: value for key, value in query.items() if value}).json()
    assert data["charts"]["b"]["options"]["chart_mode"] == "earth"
    assert data["charts"]["a"]["options"]["chart_mode"] == "heaven"
    assert data["charts"]["a"]["selection"] == {"sihua_default": "quanshu"}
    assert data["charts"]["b"]["selection"] == {}


@pytest.mark.parametrize(("change", "language", "field", "message"), [
    ({"b_tz": "Mars/Base"}, "en", "b_tz", "chart B: unknown time zone 'Mars/Base'"),
    ({"b_tz": "Mars/Base"}, "zh", "b_tz", "乙盘：未知时区“Mars/Base”"),
    ({"tz": "Mars/Base"}, "zh-Hant", "tz", "甲盤：未知時區「Mars/Base」"),
    ({"b_birth": "1984-03-15"}, "en", "b_time", "chart B: birth date 1984-03-15 needs one time of day"),
    ({"b_gender": "x"}, "en", "b_gender", "chart B: gender must be male or female"),
    ({"b_birth": "1995-01-01T10:00", "at": "1992-01-01T12:00"}, "en", "at",
     "chart B: flow target 1992-01-01T12:00:00 is before the birth"),
    ({"at": "1980-01-01T12:00"}, "en", "at", "chart A: flow target 1980-01-01T12:00:00 is before the birth"),
    ({"b_gender": None}, "en", "b_gender", "b_gender: Field required"),
])
def test_an_error_names_its_side_and_field(client, change, language, field, message):
    query = {key: value for key, value in (QUERY | change | {"lang": language}).items() if value is not None}
    answer = client.get("/api/compare", params=query)
    assert answer.status_code == 422
    assert answer.json()["field"] == field
    assert answer.json()["error"].startswith(message), answer.json()["error"]
