"""The option table: each option under its canonical name, flag, Python and engine keywords,
named and described in every script, its choices by human names; the profile's rule
options named by the profile's own names.toml."""
import shutil

import pytest

from kaldra.ziwei import default_profile_path
from kaldra.ziwei.chart.option_table import option_table
from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS
from kaldra.ziwei.cli import main

SCRIPTS = {"zh_hans", "zh_hant", "en"}


def rows(table):
    return {row["name"]: row for group in table["groups"] for row in group["options"]}


@pytest.fixture(scope="module")
def table():
    return rows(option_table())


def test_every_named_option_is_named_in_every_script_with_its_choices(table):
    for option in (*CHART_OPTIONS, *FLOW_OPTIONS):
        row = table[option.name]
        assert (row["flag"], row["keyword"], row["default"]) == (option.flag, option.python_keyword, option.default)
        assert set(row["title"]) == set(row["about"]) == SCRIPTS
        assert [choice["value"] for choice in row["choices"]] == list(option.choices)
        # A choice named by its code alone was left unnamed.
        assert all(choice["name"]["en"] != choice["value"] for choice in row["choices"])


@pytest.mark.parametrize(("name", "flag", "keyword"), [
    # leap_month is the birth's; the flow's keeps its flag and its keyword of Chart.flow.
    ("leap_month", "--leap-month", "leap_month"),
    ("flow_leap_month", "--flow-leap-month", "leap_month"),
    ("flow_year", "--flow-year", "boundary"),
    ("chart_mode", "--chart-mode", "chart_mode"),
])
def test_one_canonical_name_per_option(table, name, flag, keyword):
    assert (table[name]["flag"], table[name]["keyword"]) == (flag, keyword)


@pytest.mark.parametrize(("key", "title", "choice", "choice_name"), [
    ("sihua_default", "四化表（十干）", "quanshu", "全书"),
    ("sihua.geng", "庚干四化", "zhongzhou", "中州派"),  # the stem's own character
    ("placement.tianma", "天马安法", "by_month", "按生月"),  # the star's own name
    ("longevity", "长生十二神", "option1", "通行"),
])
def test_rule_options_are_named_as_schools_from_the_profile(key, title, choice, choice_name):
    row = rows(option_table(None, "zh"))[key]
    assert (row["kind"], row["flag"], row["title"]) == ("rule", "--select", title)
    assert {entry["value"]: entry["name"] for entry in row["choices"]}[choice] == choice_name
    assert row["about"]


def test_a_profile_without_option_names_goes_by_its_keys(tmp_path):
    copy = tmp_path / "rules"
    shutil.copytree(default_profile_path().parent, copy)
    names = copy / "names.toml"
    text = names.read_text(encoding="utf-8")
    names.write_text(text[:text.index("\n[rule_options]")] + "\n", encoding="utf-8")
    row = rows(option_table(copy / "profile.toml", "en"))["sihua.geng"]
    assert row["title"] == "sihua.geng"
    assert [choice["name"] for choice in row["choices"]] == ["beipai", "option1", "quanshu", "zhongzhou"]


def test_the_options_command_names_them_in_a_language(capsys):
    assert main(["options", "--lang", "zh-Hant"]) == 0
    lines = capsys.readouterr().out.splitlines()
    assert "  盤式  --chart-mode" in lines
    assert "    天盤 (heaven)* | 地盤 (earth) | 人盤 (human)" in lines
    assert "  庚干四化  --select sihua.geng=…" in lines
