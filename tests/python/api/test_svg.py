"""The SVG board: well-formed XML that a real renderer draws, flows highlighted."""
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree
from datetime import datetime

import pytest

from kaldra.ziwei import default_profile_path
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.render.svg import escape, quoteattr, render_svg, text_width

SVG = "{http://www.w3.org/2000/svg}"
BIRTH = datetime(1990, 5, 17, 14, 30)


@pytest.fixture(scope="module")
def chart() -> Chart:
    return Chart.from_birth(BIRTH, "female", tz="Asia/Shanghai")


def parse(document: str) -> ElementTree.Element:
    return ElementTree.fromstring(document.encode("utf-8"))


def texts(root: ElementTree.Element) -> list[str]:
    return [element.text for element in root.iter(f"{SVG}text")]


@pytest.mark.parametrize("language, life, tag", [("zh", "命宫", "zh-Hans"), ("zh-Hant", "命宮", "zh-Hant"),
                                                ("en", "Life", "en")])
def test_twelve_palaces_around_the_centre(chart, language, life, tag):
    root = parse(render_svg(chart, language=language))
    assert root.tag == f"{SVG}svg"
    assert root.get("{http://www.w3.org/XML/1998/namespace}lang") == tag
    cells = [group for group in root.iter(f"{SVG}g") if group.get("class") == "palace-cell"]
    assert sorted(int(group.get("data-branch")) for group in cells) == list(range(12))
    assert life in texts(root)


def test_english_transformations_are_badges_without_brackets(chart):
    # 巳 holds 太阳, the birth year's lu, and 辛's quan from its own stem; the year 甲's ji.
    flow = chart.flow(datetime(2024, 6, 1, 12))
    marks = [element.text for element in parse(render_svg(chart, flow, "en")).iter(f"{SVG}text")
             if element.get("class") == "mark"]
    assert {"Hua Lu", "self-cast Hua Quan", "Year Hua Ji", "Small limit Hua Quan"} <= set(marks)
    assert not any("[" in mark for mark in marks)


def test_flow_palaces_are_highlighted(chart):
    flow = chart.flow(datetime(2024, 6, 1, 12))
    root = parse(render_svg(chart, flow))
    highlighted = {}
    for rect in root.iter(f"{SVG}rect"):
        for name in rect.get("class", "").split():
            if name.startswith("flow-"):
                highlighted.setdefault(name, []).append(rect)
    assert len(highlighted["flow-decade"]) == 1 and len(highlighted["flow-year"]) == 1
    # The decade of ages 35-44 stands at 未, third cell of the top row; the year 2024 at 辰.
    decade, year = highlighted["flow-decade"][0], highlighted["flow-year"][0]
    assert (float(decade.get("x")), float(decade.get("y"))) == (2 * float(decade.get("width")), 0)
    assert float(year.get("x")) == 0 and float(year.get("y")) == float(year.get("height"))


def test_names_are_escaped(tmp_path):
    profile = tmp_path / "profile"
    shutil.copytree(default_profile_path().parent, profile)
    names = profile / "names.toml"
    names.write_text(names.read_text(encoding="utf-8").replace('"紫微"', '"<紫&微>"', 1), encoding="utf-8")
    chart = Chart.from_birth(BIRTH, "female", tz="Asia/Shanghai", profile=profile / "profile.toml")
    assert "<紫&微>" in texts(parse(render_svg(chart)))


@pytest.mark.skipif(shutil.which("rsvg-convert") is None, reason="rsvg-convert is not installed")
@pytest.mark.parametrize("language", ["zh", "en"])
def test_rsvg_convert_renders_it(chart, tmp_path, language):
    source = tmp_path / "chart.svg"
    source.write_text(render_svg(chart, chart.flow(datetime(2024, 6, 1, 12)), language), encoding="utf-8")
    result = subprocess.run(["rsvg-convert", "--format=png", str(source)], capture_output=True)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert result.stdout.startswith(b"\x89PNG\r\n\x1a\n")


@pytest.mark.parametrize("text", ['a < b & c > "d"', "tab\tand\nnew line", "命宫 'x'"])
def test_text_and_attributes_survive_xml_escaping(text):
    element = ElementTree.fromstring(f"<t a={quoteattr(text)}>{escape(text)}</t>")
    assert element.text == text and element.get("a") == text


@pytest.mark.parametrize("branch", [5, 4, 10, 0])
def test_flight_arrows_stay_inside_the_centre_clear_of_the_palaces(chart, branch):
    # Corner (巳), side (辰, 戌) and bottom (子) palaces: every arrow and label lies in the centre.
    root = parse(render_svg(chart, None, "en", flights=branch))
    centre = root.find(f".//{SVG}rect[@class='cell centre']")
    left, top = float(centre.get("x")), float(centre.get("y"))
    right, bottom = left + float(centre.get("width")), top + float(centre.get("height"))
    flights = root.find(f".//{SVG}g[@class='flights']")
    points = [(float(x), float(y)) for path in flights.iter(f"{SVG}path")
              for x, y in (pair.split(",") for pair in path.get("d").replace("M", " ").replace("L", " ").split())]
    for label in flights.iter(f"{SVG}text"):
        # A label runs from x, or back to it when anchored at its end; its width estimated generously.
        x, y, width = float(label.get("x")), float(label.get("y")), text_width(label.text, "palace")
        points += [(x, y), (x - width, y) if label.get("text-anchor") == "end" else (x + width, y)]
    assert len(points) > 8
    assert all(left <= x <= right and top <= y <= bottom for x, y in points)
