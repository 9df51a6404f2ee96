"""The reading on the command line and in text: chains, flights as arrows, the Markdown
summary, the timeline table, the reading JSON and their one-line errors. The chart is the
1990-05-17 14:30 Shanghai female birth worked in test_reading.py (life 戌 丙)."""
import json
import re
from datetime import datetime
import xml.etree.ElementTree as ElementTree

import pytest

from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.cli import main
from kaldra.ziwei.reading.summary import summary_of
from kaldra.ziwei.render.layout import display_width

BIRTH = ["1990-05-17T14:30", "--tz", "Asia/Shanghai", "--gender", "female"]
CHART = ["chart", *BIRTH]
SVG = "{http://www.w3.org/2000/svg}"


def run(capsys, *arguments: str) -> tuple[int, str, str]:
    status = main(list(arguments))
    captured = capsys.readouterr()
    return status, captured.out, captured.err


def test_chains_print_one_line_per_palace(capsys):
    status, out, _ = run(capsys, *CHART, "--chains")
    lines = out.splitlines()
    assert status == 0 and len(lines) == 13
    # The birth year 庚 first: 天同忌 -> 卯 (交友); 卯己 文曲忌 -> 亥 (父母); 亥丁 巨门忌 stays in 亥.
    assert lines[0] == "生年忌：命宫(庚) 天同化忌 → 交友(己) 文曲化忌 → 父母(丁) 巨门化忌 → 父母 ⟲"
    # 戌丙 廉贞忌 -> 子 (福德); 子戊 天机忌 -> 未 (子女); 未癸 贪狼忌 -> back to 戌.
    assert lines[1] == "命宫(丙) 廉贞化忌 → 福德(戊) 天机化忌 → 子女(癸) 贪狼化忌 → 命宫 ⟲"


def test_chains_with_a_flow_name_the_decade_and_year_palaces(capsys):
    _, out, _ = run(capsys, *CHART, "--chains", "lu", "--at", "2024-06-01T12:00")
    lines = out.splitlines()
    assert len(lines) == 15 and lines[0].startswith("生年禄：命宫[大限田宅, 流年迁移](庚) 太阳化禄 → 疾厄")
    # The year 甲辰 starts on 辰, its own life palace (natal 迁移, decade 子女): 甲 廉贞禄 -> 子.
    assert lines[-1].startswith("流年禄：迁移[大限子女, 流年命宫](甲) 廉贞化禄 → 福德")


def test_chains_in_json(capsys):
    _, out, _ = run(capsys, *CHART, "--chains", "--json")
    chain = json.loads(out)["reading"]["chains"][0]
    assert [step["palace"] for step in chain["steps"]] == ["xu", "zi", "wei"]
    assert chain["steps"][-1]["target"] == "xu" and chain["closes"]


def test_json_carries_flights_and_borrowed_stars(capsys):
    _, out, _ = run(capsys, *CHART, "--json")
    reading = json.loads(out)["reading"]
    life = reading["flights"][0]
    assert (life["palace"], life["stem"]) == ("xu", "bing")
    assert [(flight["kind"], flight["star"]["key"], flight["target"]) for flight in life["flights"]] == [
        ("lu", "tiantong", "mao"), ("quan", "tianji", "wei"), ("ke", "wenchang", "mao"), ("ji", "lianzhen", "zi")]
    assert reading["borrowed"] == {}  # every palace of this chart holds a major star
    # 贪狼 with 铃星 on 戌, 七杀 寅 and 破军 午 in its trines; from the body palace 子 (寅 + 3 + 7),
    # 紫微 天府 on 申, a trine.
    assert [(found["key"], found["palace"], found["read_from"]) for found in reading["patterns"]] == [
        ("sha_po_lang", "xu", "life"), ("ling_tan", "xu", "life"), ("zifu_chaoyuan", "zi", "body")]
    _, out, _ = run(capsys, "chart", "1984-03-15T10:30", "--tz", "Asia/Shanghai", "--gender", "male", "--json")
    assert json.loads(out)["reading"]["borrowed"]["yin"] == ["taiyang", "jumen"]


def test_the_boards_mark_borrowed_stars(capsys, tmp_path):
    # 1984-03-15 10:30: 寅 is empty and borrows 太阳 巨门 from 申.
    birth = ["chart", "1984-03-15T10:30", "--tz", "Asia/Shanghai", "--gender", "male"]
    _, out, _ = run(capsys, *birth)
    assert "借太阳  借巨门" in out
    assert len({display_width(line) for line in out.splitlines()}) == 1
    path = tmp_path / "chart.svg"
    run(capsys, *birth, "--svg", str(path))
    cell = ElementTree.parse(path).getroot().find(f".//{SVG}g[@data-branch='2']")
    assert [text.text for text in cell.findall(f"{SVG}text[@class='borrowed']")] == ["借太阳", "借巨门"]


@pytest.mark.parametrize("palace", ["巳", "si", "疾厄"])
def test_flights_of_a_palace_as_svg_arrows(capsys, tmp_path, palace):
    # 巳 辛: 巨门禄 -> 亥, 太阳权 stays (自化), 文曲科 -> 亥, 文昌忌 -> 卯.
    path = tmp_path / "chart.svg"
    status, _, _ = run(capsys, *CHART, "--svg", str(path), "--flights", palace)
    assert status == 0
    arrows = ElementTree.parse(path).getroot().findall(f".//{SVG}g[@class='flights']/{SVG}g")
    assert [(arrow.get("data-source"), arrow.get("data-target")) for arrow in arrows] == [
        ("5", "11"), ("5", "5"), ("5", "11"), ("5", "3")]
    assert [arrow.find(f"{SVG}path").get("class") for arrow in arrows] == [
        "flight lu", "flight quan", "flight ke", "flight ji"]


@pytest.mark.parametrize(("extra", "message"), [
    (["--flights", "命"], "no palace '命'"),
    (["--svg", "/dev/null", "--flights", "命"], "no palace '命'"),
    (["--format", "markdown", "--json"], "--format markdown prints the summary instead of JSON"),
    (["--chains", "ke"], "invalid choice: 'ke'"),
    (["--width", "12"], "--width must be at least 20 columns; got 12"),
])
def test_reading_options_fail_with_one_line(capsys, extra, message):
    status, out, err = run(capsys, *CHART, *extra)
    assert status == 2 and out == ""
    assert message in err and len(err.splitlines()) == 1


def test_markdown_summary(capsys):
    status, out, _ = run(capsys, *CHART, "--format", "markdown")
    assert status == 0
    assert out.startswith("# 紫微斗数命盘\n")
    assert "### 命宫 丙戌\n- 主星：贪狼(庙)\n" in out
    assert "- 宫干飞化：天同化禄 → 交友，天机化权 → 子女，文昌化科 → 交友，廉贞化忌 → 福德\n" in out
    assert "- 主星：太阴(旺) 化科 自化忌\n" in out  # 酉: birth-year ke, and 乙's ji in its own palace
    assert "- 生年四化：太阳化禄，武曲化权，太阴化科，天同化忌\n" in out
    # 华盖 of the 将前 cycle stands on 戌 beside the minor star 华盖 (from the 午 year): tagged.
    assert "- 杂曜：解神，龙池，华盖，旬空\n- 神煞：胎，伏兵，华盖(将前)，官符\n" in out
    assert "- 铃贪：命宫（从命宫看）；" in out and "- 杀破狼：命宫（从命宫看）；成格\n" in out


def test_markdown_summary_reads_the_flow_whole(capsys):
    # 2024-06-01 12:00 (worked in test_labels): virtual age 35; the small limit at 35 stands on
    # 午 (财帛), stem 壬: 天梁禄 紫微权 左辅科 武曲忌; 斗君 申 (夫妻).
    _, out, _ = run(capsys, *CHART, "--format", "markdown", "--at", "2024-06-01T12:00", "--chains")
    assert "- 时间：2024-06-01 12:00，虚岁 35\n" in out
    assert "- 小限：小限壬午，小限命宫在财帛（午）\n" in out
    assert "- 小限四化：天梁化禄 → 田宅，紫微化权 → 夫妻，左辅化科 → 子女，武曲化忌 → 迁移\n" in out
    assert "- 斗君：申，在夫妻\n" in out
    # 午's flow stars, each named by its layer as the board names them: the year 辰's 年解 counts
    # back from 戌 (子) to 午.
    wealth = out.split("### 财帛 壬午\n")[1].split("###")[0]
    assert "- 流曜：" in wealth and "流年解" in wealth
    # The chains follow the summary, the decade's and the year's own stems last.
    chains = out.split("## 化忌连锁\n\n")[1].splitlines()
    assert len(chains) == 15 and chains[0].startswith("- 生年忌：命宫[大限田宅, 流年迁移](庚) 天同化忌 → ")
    assert chains[-1].startswith("- 流年忌：迁移[大限子女, 流年命宫](甲) 太阳化忌 → 疾厄")


@pytest.mark.parametrize("language, expected", [
    ("zh", "命宫 丙戌：天同化禄 → 交友，天机化权 → 子女，文昌化科 → 交友，廉贞化忌 → 福德\n"),
    # 巳 辛: 巨门禄 to 亥 (opposite), 太阳权 in itself, 文曲科 to 亥, 文昌忌 to 卯.
    ("en", "Health Xin-Si: Ju Men Hua Lu → opposite Parents, Tai Yang Hua Quan → self, "
           "Wen Qu Hua Ke → opposite Parents, Wen Chang Hua Ji → Friends\n"),
])
def test_flights_print_as_text_without_a_picture(capsys, language, expected):
    palace = "命宫" if language == "zh" else "si"
    status, out, _ = run(capsys, *CHART, "--flights", palace, "--lang", language)
    assert status == 0 and out == expected


@pytest.mark.parametrize("birth, born", [
    (["1993-03-05T13:30+08:00"], "- 出生：1993-03-05 13:30 UTC+08:00\n"),  # the offset is the zone: once
    (["1993-03-05T13:30", "--tz", "Asia/Shanghai"], "- 出生：1993-03-05 13:30 UTC+08:00 Asia/Shanghai\n"),
])
def test_markdown_header_names_the_zone_once(capsys, birth, born):
    _, out, _ = run(capsys, "chart", *birth, "--gender", "male", "--format", "markdown")
    assert born in out


def test_markdown_summary_with_a_flow_and_in_english():
    chart = Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")
    flow = chart.flow(datetime(2024, 6, 1, 12), deepest="year")
    text = summary_of(chart, "en", flow)
    assert text == summary_of(chart, "en", flow)  # stable
    # 辰, the natal travel palace, is the year's life palace and the decade's children palace.
    assert "### Travel Geng-Chen\n" in text
    assert "- Flow palaces: Decade Children, Year Life\n" in text
    assert "- Year: Jia-Chen, its Life palace on Travel at Chen\n" in text
    # The year's 太阳忌 lands on 巳, the natal health palace.
    assert "- Year transformations: Lian Zhen Hua Lu → Fortune, Po Jun Hua Quan → Wealth, " \
           "Wu Qu Hua Ke → Travel, Tai Yang Hua Ji → Health\n" in text
    assert "- Birth-year transformations: Tai Yang Hua Lu, Wu Qu Hua Quan, Tai Yin Hua Ke, Tian Tong Hua Ji\n" in text
    # Brightness in parentheses, transformations in brackets, a shared name by its cycle.
    assert "- Major stars: Tai Yang (Prosperous) [Hua Lu] [self-cast Hua Quan]\n" in text
    assert "Hua Gai of Jiang Qian" in text
    assert "命" not in text


def test_timeline_tables(capsys):
    status, out, _ = run(capsys, "timeline", *BIRTH)
    lines = out.splitlines()
    # The childhood (ages 1-4, before the first decade at 5) comes first, then the twelve decades.
    assert status == 0 and len(lines) == 14
    assert lines[1].split() == ["0", "童限", "—", "1–4", "1990–1993", "—"]
    assert lines[2].split() == ["1", "命宫", "丙戌", "5–14", "1994–2003",
                                "天同化禄", "天机化权", "文昌化科", "廉贞化忌"]
    _, out, _ = run(capsys, "timeline", *BIRTH, "--decade", "0")
    assert [line.split()[:3] for line in out.splitlines()[1:]] == [
        ["1990", "庚午", "1"], ["1991", "辛未", "2"], ["1992", "壬申", "3"], ["1993", "癸酉", "4"]]
    _, out, _ = run(capsys, "timeline", *BIRTH, "--decade", "4")
    assert out.splitlines()[1].split()[:5] == ["2024", "甲辰", "35", "迁移", "辰"]
    _, out, _ = run(capsys, "timeline", *BIRTH, "--year", "2024", "--lang", "en")
    lines = out.splitlines()
    assert lines[0] == "Dou Jun: Spouse Shen"
    assert lines[2].endswith("Tian Tong Hua Lu, Tian Ji Hua Quan, Wen Chang Hua Ke, Lian Zhen Hua Ji")


def test_timeline_json(capsys):
    _, out, _ = run(capsys, "timeline", *BIRTH, "--year", "2024", "--json")
    data = json.loads(out)
    assert data["year"] == 2024 and data["dou_jun"]["key"] == "shen" and len(data["months"]) == 12
    first = data["months"][0]
    assert (first["pillar"]["name"], first["branch"]["key"], first["palace"]) == ("丙寅", "shen", "夫妻")
    assert first["transformations"]["ji"] == {"key": "lianzhen", "name": "廉贞"}
    _, out, _ = run(capsys, "timeline", *BIRTH, "--json", "--json-names", "all")
    decade = json.loads(out)[0]
    assert decade["palace"] == {"zh_hans": "命宫", "zh_hant": "命宮", "en": "Life"}
    assert (decade["start_age"], decade["end_year"]) == (5, 2003)


@pytest.mark.parametrize(("extra", "message"), [
    (["--decade", "13"], "decade must be 0 to 12; got 13"),
    (["--year", "1980"], "lunar year 1980 is before the birth"),
    (["--decade", "1", "--year", "1990"], "not allowed with argument"),
])
def test_timeline_errors(capsys, extra, message):
    status, out, err = run(capsys, "timeline", *BIRTH, *extra)
    assert status == 2 and out == "" and message in err and len(err.splitlines()) == 1


def test_markdown_summary_in_traditional_chinese_with_month_pillars(capsys):
    # 2024-06-01 is in month 4 (己巳) of 甲辰; its life palace is counted from 斗君 申 to 亥.
    _, out, _ = run(capsys, *CHART, "--format", "markdown", "--lang", "zh-Hant", "--at", "2024-06-01T12:00")
    assert out.startswith("# 紫微斗數命盤\n") and "### 命宮 丙戌\n" in out
    assert "- 流月：流月己巳，流月命宮在父母（亥）\n" in out


BRIGHTNESS = {"Temple", "Prosperous", "Gaining", "Favourable", "Neutral", "Unfavourable", "Fallen"}


@pytest.mark.parametrize("extra", [
    ["--format", "markdown", "--chains"],
    [],  # the square board
    ["--width", "60"],  # the list of palaces
])
def test_english_parentheses_hold_brightness_alone(capsys, extra):
    _, out, _ = run(capsys, *CHART, "--lang", "en", "--at", "2024-06-01T12:00", *extra)
    assert set(re.findall(r"\(([^)]*)\)", out)) <= BRIGHTNESS
    # No tone marks, no bare abbreviations of the flow layers.
    assert not re.search(r"[āáǎàēéěèīíǐìōóǒòūúǔùǖǘǚǜ]", out)
    assert not re.search(r"\b(Sm|Dec|Yr|Mo|Hr|opp)\b", out)


def test_the_english_summary_reads_as_practitioners_write(capsys):
    _, out, _ = run(capsys, *CHART, "--lang", "en", "--at", "2024-06-01T12:00", "--format", "markdown", "--chains")
    for line in [
        "- At: 2024-06-01 12:00, age 35",
        "- Small limit: Ren-Wu, its Life palace on Wealth at Wu",
        "- Small limit transformations: Tian Liang Hua Lu → Property, Zi Wei Hua Quan → Spouse, "
        "Zuo Fu Hua Ke → Children, Wu Qu Hua Ji → Travel",
        "- Dou Jun: Shen, on Spouse",
        # 巳 辛: 巨门禄 into the opposite 亥, 太阳权 in itself.
        "- Palace-stem flights: Ju Men Hua Lu → opposite Parents, Tai Yang Hua Quan → self, "
        "Wen Qu Hua Ke → opposite Parents, Wen Chang Hua Ji → Friends",
        # 戌: the minor 华盖 (午 year) and 华盖 of the 将前 cycle, told apart; 胎 in English.
        "- Cycle stars: Womb, Fu Bing, Hua Gai of Jiang Qian, Guan Fu Tally",
        "## Hua Ji chains",
        # The birth year 庚's 天同忌 -> 卯 (交友), the decade's and year's names beside each palace.
        "- Birth year Hua Ji: Life [Decade Property, Year Travel] Geng stem: Tian Tong Hua Ji → "
        "Friends [Decade Wealth, Year Siblings] Ji stem: Wen Qu Hua Ji",
    ]:
        assert line in out, line
