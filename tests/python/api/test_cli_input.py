"""The chart command's birth input (lunar dates, a double hour, named options) and the
options command. Lunar 1990 month 4 day 23 is 1990-05-17; 2023's leap 2nd month began
on 2023-03-22, so its day 20 is 2023-04-10."""
import json

import pytest

from kaldra.ziwei.cli import main

SHANGHAI = ["--tz", "Asia/Shanghai"]


def run(capsys, *arguments: str) -> tuple[int, str, str]:
    status = main(list(arguments))
    captured = capsys.readouterr()
    return status, captured.out, captured.err


def chart_json(capsys, *arguments: str) -> dict:
    status, out, err = run(capsys, "chart", *arguments, "--json")
    assert status == 0, err
    return json.loads(out)


@pytest.mark.parametrize("arguments", [
    ["--lunar", "2023-闰2-20", "--time", "08:00"],
    ["--lunar", "2023-r2-20", "--time", "08:00"],
    ["--lunar", "2023-2-20", "--leap", "--time", "08:00"],
    ["2023-04-10", "--time", "08:00+08:00"],
    ["2023-04-10T08:00"],
])
def test_one_birth_written_five_ways(capsys, arguments):
    data = chart_json(capsys, *arguments, *SHANGHAI, "--gender", "女")
    assert data["birth"]["when"] == "2023-04-10T08:00:00+08:00"
    assert data["birth"]["lunar_date"] == {"year": 2023, "month": 2, "day": 20, "is_leap": True}
    assert data["birth"]["gender"] == "female"


def test_a_double_hour_alone_is_said_on_the_board(capsys):
    data = chart_json(capsys, "--lunar", "1990-4-23", "--hour", "未", *SHANGHAI, "--gender", "f")
    assert data["birth"]["double_hour"]["key"] == "wei"
    assert data["birth"]["virtual_time"] == "1990-05-17T14:00:00"
    _, chinese, _ = run(capsys, "chart", "1990-05-17", "--hour", "8", *SHANGHAI, "--gender", "f")
    _, english, _ = run(capsys, "chart", "1990-05-17", "--hour", "wei", *SHANGHAI, "--gender", "f", "--lang", "en")
    assert "1990-05-17 未时（仅知时辰）" in chinese
    assert "1990-05-17, Wei double hour, no clock time given" in english


def test_named_options_reach_the_chart_and_the_flow(capsys):
    # 2021-01-20 is in the twelfth month of 庚子 (leap 4th month): its own place is the 13th.
    data = chart_json(capsys, "1951-02-21T13:30+08:00", "--gender", "male", "--chart-mode", "earth",
                      "--at", "2021-01-20T12:00", "--flow-leap-month", "own_position", "--flow-year", "lunar")
    assert data["options"]["chart_mode"] == "earth"
    assert (data["flow"]["leap_month"], data["flow"]["target"]["month_sequence"]) == ("own_position", 13)


BIRTH = ["1990-05-17T14:30", *SHANGHAI, "--gender", "female"]


@pytest.mark.parametrize("arguments, message", [
    (["1990-05-17", *SHANGHAI, "--gender", "f"],
     "birth date 1990-05-17 needs one time of day: --time HH:MM, or --hour with the double hour"),
    (["1990-05-17", "--time", "14:30", "--hour", "未", *SHANGHAI, "--gender", "f"], "needs one time of day"),
    (["1990-05-17T14:30", "--hour", "未", *SHANGHAI, "--gender", "f"], "already has its time"),
    (["1990-05-17", "--hour", "未", "--gender", "f"], "needs --tz ZONE"),
    (["1990-05-17", "--hour", "13", *SHANGHAI, "--gender", "f"], "cannot read the double hour '13'"),
    (["1990-05-17", "--time", "2pm", *SHANGHAI, "--gender", "f"], "cannot read --time '2pm'"),
    (["1990-05-17", "--time", "14:30", "--gender", "f"], "has no UTC offset: give --tz"),
    (["1990-05-17", "--lunar", "1990-4-23", "--hour", "未", *SHANGHAI, "--gender", "f"], "not both"),
    (["--hour", "未", *SHANGHAI, "--gender", "f"], "give the birth date and time"),
    ([*BIRTH, "--leap"], "--leap marks the month of a --lunar date"),
    (["--lunar", "1990-闰4-23", "--hour", "未", *SHANGHAI, "--gender", "f"],
     "lunar year 1990 has no leap month 4: its leap month is month 5"),
    (["--lunar", "2020-1-30", "--hour", "未", *SHANGHAI, "--gender", "f"], "month 1 has days 1 to 29, not 30"),
    (["--lunar", "12000-1-3", "--hour", "未", *SHANGHAI, "--gender", "f"], "outside the supported range"),
    (["--lunar", "1990/4/23", "--hour", "未", *SHANGHAI, "--gender", "f"], "cannot read the lunar date '1990/4/23'"),
    ([*BIRTH[:3], "--gender", "x"], "gender must be male or female (also 男/女, m/f); got 'x'"),
    ([*BIRTH, "--chart-mode", "1"], "invalid choice: '1' (choose from 'heaven', 'earth', 'human')"),
    ([*BIRTH, "--select", "sihua_default=nonesuch"],
     "selection sihua_default=nonesuch: not an option of the profile; choices: beipai, option1, quanshu"),
    ([*BIRTH, "--select", "placement.tianma=x"], "choices: by_month, option1"),
    ([*BIRTH, "--at", "1991-04-14T02:30"], "1991-04-14T02:30:00 does not exist in Asia/Shanghai"),
])
def test_bad_birth_input_is_one_line_and_exit_status_2(capsys, arguments, message):
    status, out, err = run(capsys, "chart", *arguments)
    assert (status, out) == (2, "")
    assert len(err.splitlines()) == 1 and err.startswith("kaldra-ziwei: error: ")
    assert message in err


def test_options_lists_rule_chart_and_flow_options_with_defaults(capsys):
    status, out, _ = run(capsys, "options")
    assert status == 0
    assert "  sihua_default        beipai | option1* | quanshu | zhongzhou" in out.splitlines()
    assert "  placement.tianma     by_month | option1*" in out.splitlines()
    assert "--chart-mode" in out and "heaven* | earth | human" in out
    assert "split_at_16* | as_previous_month | as_next_month | own_position" in out
    _, listing, _ = run(capsys, "options", "--json")
    data = json.loads(listing)
    assert data["rules"]["sihua.geng"] == {"choices": ["beipai", "option1", "quanshu", "zhongzhou"],
                                          "default": "option1"}
    assert data["chart"]["--leap-month"]["default"] == "split_at_16"
    assert data["flow"]["--childhood"]["choices"] == ["traditional", "year_by_year"]


def test_options_of_a_missing_profile(capsys):
    status, _, err = run(capsys, "options", "--profile", "no/such/profile.toml")
    assert status == 2 and "cannot load profile" in err
