"""The kaldra-ziwei command: output forms, board alignment and one-line errors."""
import json
import subprocess
import sys
import unicodedata

import pytest

from kaldra.ziwei.chart import engine
from kaldra.ziwei.cli import main
from kaldra.ziwei.render.layout import display_width

BIRTH = ["chart", "1990-05-17T14:30", "--tz", "Asia/Shanghai", "--gender", "female"]


def run(capsys, *arguments: str) -> tuple[int, str, str]:
    status = main(list(arguments))
    captured = capsys.readouterr()
    return status, captured.out, captured.err


@pytest.mark.parametrize("extra", [[], ["--lang", "en"], ["--at", "2024-06-01T12:00"],
                                   ["--lang", "en", "--at", "2024-06-01T12:00"]])
def test_every_board_line_has_the_same_display_width(capsys, monkeypatch, extra):
    monkeypatch.delenv("COLUMNS", raising=False)  # and standard output is no terminal: the square board
    status, out, _ = run(capsys, *BIRTH, *extra)
    assert status == 0
    lines = out.splitlines()
    assert lines[0].startswith("┌") and lines[-1].startswith("└")
    assert {display_width(line) for line in lines} == {display_width(lines[0])}


def columns(text: str) -> int:
    """Terminal columns of a line, counted apart from the board's own measure."""
    return sum(2 if unicodedata.east_asian_width(character) in "WF" else 1 for character in text)


@pytest.mark.parametrize("language, life", [("zh", "命宫"), ("en", "Life")])
@pytest.mark.parametrize("width", [80, 60])
def test_a_narrow_terminal_gets_the_palaces_one_below_the_other(capsys, monkeypatch, language, life, width):
    # The square board takes 117 columns in Chinese and 149 in English.
    monkeypatch.setenv("COLUMNS", str(width))
    status, out, _ = run(capsys, *BIRTH, "--lang", language, "--at", "2024-06-01T12:00")
    lines = out.splitlines()
    assert status == 0 and max(map(columns, lines)) <= width
    assert "…" not in out  # wrapped, nothing cut
    rules = [line for line in lines if line.startswith("──")]
    assert len(rules) == 12 and rules[0].split()[1] == life  # the life palace first
    # Each palace keeps its stars: 戌 holds 贪狼 (the decade's ji, the month's quan) and 铃星.
    life_block = out.split(rules[0])[1].split(rules[1])[0]
    assert ("贪狼庙 大化忌 月化权" if language == "zh" else "Tan Lang (Temple) [Decade Hua Ji]") in life_block


@pytest.mark.parametrize("columns_env, extra, square", [
    ("60", ["--width", "200"], True),  # --width outranks the terminal
    (None, ["--width", "100", "--lang", "en"], False),
    (None, ["--width", "117"], True),  # exactly the Chinese board's width
])
def test_width_forces_the_layout(capsys, monkeypatch, columns_env, extra, square):
    if columns_env is None:
        monkeypatch.delenv("COLUMNS", raising=False)
    else:
        monkeypatch.setenv("COLUMNS", columns_env)
    _, out, _ = run(capsys, *BIRTH, *extra)
    assert out.startswith("┌") is square


def test_the_board_speaks_the_chosen_language(capsys):
    _, chinese, _ = run(capsys, *BIRTH)
    _, english, _ = run(capsys, *BIRTH, "--lang", "en")
    assert "命宫" in chinese and "土五局" in chinese
    assert "Life" in english and "Earth 5" in english and "命宫" not in english


def test_json_is_the_chart_and_the_flow(capsys):
    status, out, _ = run(capsys, *BIRTH, "--json", "--at", "2024-06-01T12:00",
                         "--select", "sihua_default=quanshu")
    data = json.loads(out)
    assert status == 0
    assert data["bureau"]["name"] == "土五局"
    assert data["selection"] == {"sihua_default": "quanshu"}
    assert data["transformations"]["ke"]["key"] == "tiantong"
    assert data["flow"]["decade"]["start_age"] == 35


def test_select_fills_nested_choices(capsys):
    status, out, _ = run(capsys, *BIRTH, "--json", "--select", "placement.tianma=by_month",
                         "--select", "sihua.geng=quanshu", "--select", "longevity=earth_yin")
    assert status == 0
    assert json.loads(out)["selection"] == {"longevity": "earth_yin", "placement": {"tianma": "by_month"},
                                            "sihua": {"geng": "quanshu"}}


def test_standard_time_drops_daylight_saving(capsys):
    # China kept daylight saving time in the summer of 1990: 14:30 was 13:30 standard time.
    _, out, _ = run(capsys, *BIRTH, "--json", "--standard-time")
    assert json.loads(out)["birth"]["virtual_time"] == "1990-05-17T13:30:00"


def test_svg_goes_to_the_file_only(capsys, tmp_path):
    target = tmp_path / "chart.svg"
    status, out, _ = run(capsys, *BIRTH, "--svg", str(target))
    assert status == 0 and out == ""
    assert target.read_text(encoding="utf-8").startswith("<?xml")


@pytest.mark.parametrize("arguments, message", [
    (["chart", "1990-05-17T25:30", "--tz", "Asia/Shanghai", "--gender", "female"], "cannot read birth date-time"),
    (["chart", "yesterday", "--tz", "Asia/Shanghai", "--gender", "female"], "cannot read birth date-time"),
    (["chart", "1990-05-17T14:30", "--gender", "female"], "has no UTC offset: give --tz"),
    (["chart", "1990-05-17T14:30", "--tz", "Asia/Atlantis", "--gender", "female"], "unknown time zone"),
    (["chart", "0001-06-01T12:00", "--tz", "UTC", "--gender", "male"], "outside the supported range"),
    (["chart", "9999-06-01T12:00+00:00", "--gender", "male"], "outside the supported range"),
    (["chart", "1990-04-15T02:30", "--tz", "Asia/Shanghai", "--gender", "male"],
     "1990-04-15T02:30:00 does not exist in Asia/Shanghai"),
    (["chart", "1990-09-16T01:30", "--tz", "Asia/Shanghai", "--gender", "male"],
     "occurs twice in Asia/Shanghai (the clocks were turned back): give its UTC offset"),
    ([*BIRTH[:4], "--gender", "other"], "gender must be male or female"),
    (BIRTH[:4], "required"),
    ([*BIRTH, "--select", "sihua_default"], "expects KEY=OPTION"),
    ([*BIRTH, "--select", "stars.ziwei=option1"], "--select key 'stars.ziwei'"),
    ([*BIRTH, "--select", "colour=red"], "unknown selection key 'colour'"),
    ([*BIRTH, "--select", "longevity=nonesuch"], "not an option of the profile; choices: earth_yin, option1"),
    ([*BIRTH, "--profile", "no/such/profile.toml"], "cannot load profile"),
    # an empty path named the working folder
    ([*BIRTH, "--profile", ""], "the profile path is empty"),
    # a TypeError traceback
    ([*BIRTH, "--select", "placement=option1", "--select", "placement.ziwei=x"],
     "--select key 'placement' chooses per star or stem: give placement.KEY=option1"),
    ([*BIRTH, "--at", "1989-01-01T00:00"], "before the birth"),
    ([*BIRTH, "--at", "soon"], "cannot read --at date-time"),
    ([*BIRTH, "--at", ""], "cannot read --at date-time ''"),  # was silently ignored
    ([*BIRTH, "--longitude", "200"], "longitude"),
    ([*BIRTH, "--lang", "fr"], "invalid choice"),
    ([*BIRTH, "--unknown"], "unrecognized arguments"),
    ([], "required"),
])
def test_bad_input_is_one_line_and_exit_status_2(capsys, arguments, message):
    status, out, err = run(capsys, *arguments)
    assert status == 2 and out == ""
    assert len(err.splitlines()) == 1 and err.startswith("kaldra-ziwei: error: ")
    assert message in err


def test_svg_file_that_cannot_be_written(capsys, tmp_path):
    status, _, err = run(capsys, *BIRTH, "--svg", str(tmp_path / "missing" / "chart.svg"))
    assert status == 2 and len(err.splitlines()) == 1 and "No such file or directory" in err


def test_profile_that_exhausts_memory_is_one_line(capsys, monkeypatch, tmp_path):
    def exhausted(path):
        raise MemoryError

    monkeypatch.setattr(engine.native, "NativeZiweiDataCatalog", exhausted)
    profile = tmp_path / "profile.toml"
    profile.write_text("format_version = 1\n")
    status, out, err = run(capsys, *BIRTH, "--profile", str(profile))
    assert (status, out, err) == (2, "", f"kaldra-ziwei: error: cannot load profile {profile}: out of memory\n")


@pytest.mark.parametrize("extra, status, error", [
    ([], 2, "kaldra-ziwei: error: standard output is closed\n"),
    (["--json"], 2, "kaldra-ziwei: error: standard output is closed\n"),  # was exit status 0 and no JSON
    (["--svg", "{dir}/chart.svg"], 0, ""),  # prints nothing
], ids=["board", "json", "svg"])
def test_closed_standard_output(tmp_path, extra, status, error):
    # Before, the board ended in an AttributeError traceback.
    arguments = [argument.format(dir=tmp_path) for argument in extra]
    result = subprocess.run(["sh", "-c", 'exec "$0" -m kaldra.ziwei "$@" >&-', sys.executable, *BIRTH, *arguments],
                            stderr=subprocess.PIPE, text=True)
    assert (result.returncode, result.stderr) == (status, error)


def test_python_dash_m_runs_the_command():
    result = subprocess.run([sys.executable, "-m", "kaldra.ziwei", *BIRTH, "--lang", "en"],
                            capture_output=True, text=True, encoding="utf-8")
    assert result.returncode == 0 and result.stderr == ""
    assert "Earth 5" in result.stdout


def test_only_the_named_subcommand_is_built_and_an_unknown_one_lists_all(capsys):
    from kaldra.ziwei.cli import build_parser

    chosen = build_parser("chart")._subparsers._group_actions[0].choices
    assert list(chosen) == ["chart"]
    assert main(["bogus"]) == 2
    assert "choose from 'chart', 'timeline', 'batch'" in capsys.readouterr().err


@pytest.mark.parametrize("columns", ["60", "", "not a number"])
def test_help_is_wrapped_as_argparse_wraps_it(capsys, monkeypatch, columns):
    """The parser finds the terminal width without shutil; the help reads the same."""
    import argparse

    from kaldra.ziwei.cli import common

    monkeypatch.setenv("COLUMNS", columns)

    def help_text() -> str:
        with pytest.raises(SystemExit) as exit_status:
            main(["chart", "--help"])
        assert exit_status.value.code == 0
        return capsys.readouterr().out

    ours = help_text()
    monkeypatch.setattr(common, "_Formatter", argparse.HelpFormatter)
    assert ours == help_text() and "--gender" in ours
