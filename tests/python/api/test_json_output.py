"""The JSON of a chart and its flow: one language or every script, the profile by its own
name, and real output valid against the published schema."""
import json
import shutil
from datetime import datetime
from pathlib import Path

import jsonschema
import pytest

from kaldra.ziwei import default_profile_path
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.cli import main

SCHEMA = json.loads((Path(__file__).resolve().parents[3] / "docs/chart.schema.json").read_text(encoding="utf-8"))
BIRTH = ["chart", "1990-05-17T14:30", "--tz", "Asia/Shanghai", "--gender", "female"]


def cli_json(capsys, *arguments: str) -> dict:
    assert main([*BIRTH, "--json", *arguments]) == 0
    return json.loads(capsys.readouterr().out)


@pytest.fixture(scope="module")
def validator() -> jsonschema.Draft202012Validator:
    jsonschema.Draft202012Validator.check_schema(SCHEMA)
    return jsonschema.Draft202012Validator(SCHEMA, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)


@pytest.mark.parametrize("arguments", [
    [],
    ["--lang", "en"],
    ["--at", "2024-06-01T12:00", "--lang", "zh-Hant"],
    ["--at", "1992-06-01T12:00", "--json-names", "all", "--select", "sihua_default=quanshu", "--chains"],
    ["--at", "2021-01-20T12:00", "--longitude", "121.5", "--rat-hour", "day_turns_at_midnight"],
], ids=["chart", "english", "flow", "childhood-all-names", "solar-time-flow"])
def test_real_output_follows_the_schema(capsys, validator, arguments):
    data = cli_json(capsys, *arguments)
    errors = [f"{list(error.absolute_path)}: {error.message}" for error in validator.iter_errors(data)]
    assert not errors
    assert ("flow" in data) == ("--at" in arguments)


@pytest.mark.parametrize("arguments, life, bureau, month_star", [
    ([], "命宫", "土五局", "月禄"),
    (["--lang", "zh-Hant"], "命宮", "土五局", "月祿"),
    (["--lang", "en"], "Life", "Earth 5", "Month Lu Cun"),
])
def test_names_come_in_the_chosen_language_only(capsys, arguments, life, bureau, month_star):
    data = cli_json(capsys, "--at", "2024-06-01T12:00", *arguments)
    assert (data["palaces"][0]["name"], data["bureau"]["name"]) == (life, bureau)
    # The 己巳 month puts its 禄存 at 午.
    month = data["flow"]["layers"][2]
    assert "liu_lucun" in [star["key"] for star in month["stars"][6]]
    assert month_star in [star["name"] for star in month["stars"][6]]


def test_json_names_all_gives_every_script(capsys):
    data = cli_json(capsys, "--json-names", "all", "--lang", "en")
    assert data["language"] == "all"
    assert data["palaces"][0]["name"] == {"zh_hans": "命宫", "zh_hant": "命宮", "en": "Life"}
    assert data["birth"]["zodiac"] == {"zh_hans": "马", "zh_hant": "馬", "en": "Horse"}


def test_the_profile_is_named_by_its_name_and_version(capsys):
    text = cli_json(capsys)
    assert text["profile"] == {"name": "kaldra-bundled", "version": "1.0"}
    assert str(default_profile_path().parent) not in json.dumps(text, ensure_ascii=False)


def test_a_profile_without_a_name_goes_by_its_folder(tmp_path):
    profile = tmp_path / "my-school"
    shutil.copytree(default_profile_path().parent, profile)
    text = (profile / "profile.toml").read_text(encoding="utf-8")
    (profile / "profile.toml").write_text(text.replace('name = "kaldra-bundled"\nversion = "1.0"\n', ""),
                                          encoding="utf-8")
    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai",
                             profile=profile / "profile.toml")
    assert chart.to_dict("en")["profile"] == {"name": "my-school", "version": None}


def seeded_charts(count: int = 120):
    """Charts of varied births: zones, both genders, chart modes, births near a boundary,
    a double hour alone, true solar time, standard time, other margins."""
    import random
    from datetime import timedelta

    rng = random.Random(20261215)
    zones = ("Asia/Shanghai", "America/New_York", "Australia/Lord_Howe", "Europe/London")
    for _ in range(count):
        when = datetime(1900, 1, 1) + timedelta(minutes=rng.randrange(180 * 525_600))
        birth = rng.choice(({}, {}, {"hour": rng.randrange(1, 13)}, {"longitude": rng.uniform(-180, 180)},
                            {"standard_time": True}, {"boundary_margin": timedelta(minutes=rng.randrange(121))}))
        if "hour" in birth:
            when = when.date()
        yield Chart.from_birth(when, rng.choice(("male", "female")), tz=rng.choice(zones),
                               chart_mode=rng.choice(("heaven", "earth", "human")), **birth)


@pytest.mark.parametrize("language", [None, "zh", "zh-Hant", "en"])
def test_json_text_is_the_documents_compact_json(language):
    # The text writer joins cached fragments; the document's shape is the dict writer's.
    for chart in seeded_charts():
        text = chart.to_json(language)
        assert text == json.dumps(chart.to_dict(language), ensure_ascii=False, separators=(",", ":"))


def test_json_text_refuses_an_unknown_language():
    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")
    with pytest.raises(ValueError, match="xx"):
        chart.to_json("xx")
