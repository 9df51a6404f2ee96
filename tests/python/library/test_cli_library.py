"""kaldra-ziwei library: each action, its output and its errors."""

from __future__ import annotations

import json

import pytest

from kaldra.ziwei.cli import main

WANG = ["1990-05-17T14:30", "--tz", "Asia/Shanghai", "--gender", "female"]


@pytest.fixture
def run(capsys, tmp_path, monkeypatch):
    monkeypatch.setenv("KALDRA_ZIWEI_LIBRARY", str(tmp_path / "cli.sqlite3"))

    def run(*arguments: str) -> tuple[int, str, str]:
        status = main(["library", *arguments])
        captured = capsys.readouterr()
        return status, captured.out, captured.err

    return run


def _add(run, *arguments: str) -> str:
    status, out, _ = run("add", *arguments)
    assert status == 0
    return out.split()[0]


def test_add_search_show_edit_remove(run):
    wang = _add(run, *WANG, "--name", "Wang Li", "--tag", "family", "--notes", "first visit")
    li = _add(run, "--lunar", "1984-1-6", "--time", "00:30", "--tz", "Asia/Shanghai", "--gender", "男",
              "--name", "李明")
    status, out, err = run("list")
    assert status == 0 and out.splitlines()[0].startswith(li) and "(1-2 of 2)" in err
    assert "1990-05-17T14:30  Wang Li  [family]" in out and "lunar 1984-1-6 00:30  李明" in out

    status, out, _ = run("search", "紫微@命宫")
    assert [line.split()[0] for line in out.splitlines()] == [li]

    status, out, _ = run("show", wang[:5])
    lines = out.splitlines()
    assert lines[:3] == [f"{wang}  Wang Li", "tags: family", "first visit"]
    assert lines[4].startswith("┌") and "土五局" in out  # the board of `chart`

    assert run("edit", wang, "--add-tag", "vip", "--remove-tag", "family", "--name", "Wang")[0] == 0
    status, out, _ = run("show", wang, "--json")
    shown = json.loads(out)
    assert (shown["name"], shown["tags"], shown["notes"]) == ("Wang", ["vip"], "first visit")
    assert shown["birth"] == {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}

    assert run("remove", li) == (0, f"removed {li}  李明\n", "")
    status, out, _ = run("list", "--json")
    assert [json.loads(line)["uid"] for line in out.splitlines()] == [wang]


def test_options_are_kept_when_they_differ_from_their_default(run):
    uid = _add(run, *WANG, "--name", "x", "--chart-mode", "earth", "--rat-hour", "day_turns_at_23",
               "--select", "sihua_default=quanshu")
    birth = json.loads(run("show", uid, "--json")[1])["birth"]
    assert birth == {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female",
                     "chart_mode": "earth", "select": ["sihua_default=quanshu"]}


def test_export_and_import_through_files(run, tmp_path, monkeypatch):
    _add(run, *WANG, "--name", "Wang Li", "--tag", "family")
    exported = tmp_path / "export.jsonl"
    assert run("export", str(exported)) == (0, "", "exported 1 entries\n")
    assert exported.stat().st_mode & 0o777 == 0o600
    monkeypatch.setenv("KALDRA_ZIWEI_LIBRARY", str(tmp_path / "empty.sqlite3"))
    assert run("import", str(exported)) == (0, "", "imported 1 entries\n")
    assert run("export")[1] == exported.read_text(encoding="utf-8")


def test_a_bad_import_lists_its_lines_and_imports_nothing(run, tmp_path):
    bad = tmp_path / "bad.jsonl"
    good = json.dumps({"uid": "0123456789ab", "name": "ok",
                       "birth": {"birth": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}})
    bad.write_text(f"{good}\nnot json\n{good.replace('female', 'other').replace('ab"', 'cd"')}\n", encoding="utf-8")
    status, out, err = run("import", str(bad))
    assert status == 2 and out == ""
    assert err.splitlines()[0].startswith("line 2: not JSON")
    assert err.splitlines()[1].startswith("line 3: ") and "gender" in err.splitlines()[1]
    assert err.splitlines()[2] == "nothing was imported (2 bad lines)"
    assert run("list")[1] == ""


@pytest.mark.parametrize("arguments, message", [
    (["show", "ffffffffffff"], "no entry ffffffffffff"),
    (["search", "star:nothing"], "no star 'nothing'"),
    (["search", "year:1990..1980"], "ends before it begins"),
    (["add", *WANG], "the following arguments are required: --name"),
    (["add", *WANG, "--name", "x", "--profile", "p.toml"], "charts of the bundled profile"),
    (["add", "1990-05-17T14:30", "--gender", "female", "--name", "x"], "tz"),
    (["list", "--limit", "0"], "a page holds 1 to 500"),
    (["list", "--database", "mysql://u@h/db"], "SQLite or PostgreSQL, not mysql"),
])
def test_errors_are_one_line(run, arguments, message):
    status, out, err = run(*arguments)
    assert status == 2 and out == "" and len(err.splitlines()) == 1 and message in err


def test_errors_never_show_the_database_password(run, postgres_cluster):
    folder, port = postgres_cluster
    url = f"postgresql://nobody:s3cret-pass@/no_such_db?host={folder}&port={port}"
    status, _, err = run("list", "--database", url)
    assert status == 2 and "cannot open the library (PostgreSQL database no_such_db)" in err
    assert "s3cret" not in err and folder not in err


def test_refresh_makes_the_facts_again(run):
    _add(run, *WANG, "--name", "Wang Li")
    assert run("refresh") == (0, "", "made the facts of 0 entries again\n")  # all made under the current key
    assert run("refresh", "--all") == (0, "", "made the facts of 1 entries again\n")
    assert run("search", "贪狼@命宫")[1].split()[2:] == ["Wang", "Li"]
