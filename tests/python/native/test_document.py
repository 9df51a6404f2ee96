"""kaldra.ziwei._document: a chart's JSON document joined from fragments into one string
of the narrowest width that holds its widest character."""
import json
from datetime import datetime

import pytest

from kaldra.ziwei._document import ChartText
from kaldra.ziwei.chart import Chart
from kaldra.ziwei.chart.json_text import _fragments, chart_fragments
from kaldra.ziwei.vocabulary import OLDEST_AGE

LUNAR = 1  # small limits from the lunar year, the default


@pytest.fixture(scope="module")
def chart():
    return Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")


def renamed(fragments, key, prefix):
    """The fragments with ``prefix`` before the name of the star ``key``."""
    def rename(text):
        return text.replace(f'{{"key":"{key}","name":"', f'{{"key":"{key}","name":"{prefix}', 1)

    return {**fragments, "star_heads": list(map(rename, fragments["star_heads"])),
            "star_references": list(map(rename, fragments["star_references"]))}


def renamed_data(data, key, prefix):
    if isinstance(data, list):
        return [renamed_data(item, key, prefix) for item in data]
    if isinstance(data, dict):
        data = {name: renamed_data(value, key, prefix) for name, value in data.items()}
        if data.get("key") == key and isinstance(data.get("name"), str):
            data["name"] = prefix + data["name"]
    return data


def is_canonical(text):
    # A string of another width than its characters need compares unequal to its copy.
    return text == (text + " ")[:-1]


@pytest.mark.parametrize("language, prefix, width", [
    ("en", "", "ascii"),         # English names: every character ASCII
    ("en", "é", "latin-1"),      # one star's name past ASCII
    ("zh", "", "2 bytes"),       # Chinese names
    ("zh", "é", "2 bytes"),      # and one name of Latin-1 characters among them
    ("zh", "𠀀", "4 bytes"),     # a name beyond the basic plane
])
def test_the_document_is_in_the_width_its_characters_need(monkeypatch, chart, language, prefix, width):
    star = chart.life_palace.stars[0].key  # in the chart
    monkeypatch.setattr(_fragments(chart._engine, language), "text",
                        ChartText(**renamed(chart_fragments(chart._engine, language), star, prefix)))
    text = chart.to_json(language)
    assert json.loads(text) == renamed_data(chart.to_dict(language), star, prefix)
    assert is_canonical(text)
    assert {"ascii": text.isascii(), "latin-1": max(text) == "é", "2 bytes": "\uffff" >= max(text) > "\xff",
            "4 bytes": max(text) == "𠀀"}[width]


def test_a_wide_name_not_in_this_chart_leaves_it_narrow(monkeypatch, chart):
    placed = {star.key for palace in chart.palaces for star in palace.stars}
    elsewhere = next(entry.key for entry in chart._engine.stars if entry.key not in placed)
    monkeypatch.setattr(_fragments(chart._engine, "en"), "text",
                        ChartText(**renamed(chart_fragments(chart._engine, "en"), elsewhere, "𠀀")))
    text = chart.to_json("en")
    assert text.isascii() and is_canonical(text)
    assert json.loads(text) == chart.to_dict("en")


@pytest.mark.parametrize("tail", ["", "x" * 100_000, "é" * 50_000, "紫" * 70_000, "𠀀" * 40_000])
def test_a_document_far_longer_or_shorter_than_the_last_is_whole(chart, tail):
    # The string grows while it is written and is cut to the text's length at the end.
    text = ChartText(**chart_fragments(chart._engine, "zh"))
    short = text.document(chart._native, "{", "", "}", OLDEST_AGE, LUNAR)
    long = text.document(chart._native, "{", "", f',"tail":"{tail}"}}', OLDEST_AGE, LUNAR)
    again = text.document(chart._native, "{", "", "}", OLDEST_AGE, LUNAR)
    assert long == short[:-1] + f',"tail":"{tail}"}}' and again == short
    assert is_canonical(long) and is_canonical(short)


@pytest.mark.parametrize("field, count", [
    ("branches", 12), ("stems", 10), ("palace_names", 12), ("pillars", 120), ("zodiac", 12), ("branch_keys", 12),
    ("kinds", 4), ("star_references", None),  # None: one per star
])
def test_lists_of_fixed_length_must_have_it(chart, field, count):
    fragments = chart_fragments(chart._engine, "en")
    with pytest.raises(ValueError, match=f"needs {count or len(fragments['star_heads'])} "):
        ChartText(**{**fragments, field: fragments[field][1:]})


@pytest.mark.parametrize("field, kept", [("star_heads", 1), ("brightness", 1), ("marks", 0), ("bureaus", 0)])
def test_a_chart_with_a_part_the_fragments_lack_is_refused(chart, field, kept):
    fragments = chart_fragments(chart._engine, "en")
    fragments = {**fragments, field: fragments[field][:kept]}
    if field == "star_heads":
        fragments["star_references"] = fragments["star_references"][:kept]
    with pytest.raises(IndexError):
        ChartText(**fragments).document(chart._native, "", "", "", OLDEST_AGE, LUNAR)
