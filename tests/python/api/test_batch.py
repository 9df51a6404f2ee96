"""Charts of many births: rows, tables for distributed engines, and the batch command."""
import csv
import json
import os
import subprocess
import sys
from datetime import datetime
from pathlib import Path

import jsonschema
import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from kaldra.ziwei import batch
from kaldra.ziwei.chart.chart import Chart, ChartError
from kaldra.ziwei.cli import main

DOCS = Path(__file__).resolve().parents[3] / "docs"
LINE_SCHEMA = json.loads((DOCS / "batch-row.schema.json").read_text(encoding="utf-8"))

# 1990-05-17 14:30 Shanghai, female: lunar 1990 (庚午) month 4 day 23, hour 未. Life 寅 + 3 - 7
# -> 戌 (10), body 寅 + 3 + 7 -> 子 (0); life stem 丙 (five tigers of 庚): 丙戌 is earth 5. Day 23
# = 5 x 5 - 2: 寅 + 4 = 午, forward 2 -> 紫微 申 (8), which is palace (10 - 8) = 2, the spouse
# palace; 天府 mirrors across 寅申 onto 申. 庚: 太阳禄 武曲权 太阴科 天同忌.
WORKED = {"id": "a", "when": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}
WORKED_ROW = {
    "id": "a", "error": None, "gender": "female", "lunar_year": 1990, "lunar_month": 4, "lunar_day": 23,
    "lunar_is_leap": False, "life_branch": 10, "body_branch": 0, "bureau": 5, "ziwei_branch": 8,
    "tianfu_branch": 8, "life_master": "lucun", "body_master": "huoxing", "lu": "taiyang", "quan": "wuqu",
    "ke": "taiyin", "ji": "tiantong", "ziwei_palace": 2, "tianfu_palace": 2,
}

SHANGHAI = {"tz": "Asia/Shanghai", "gender": "male"}

VARIED = [
    {"id": "1", "when": "1984-03-15T10:30+08:00", "gender": "male"},
    {"id": "2", "when": "2023-04-20T23:40", "tz": "Asia/Taipei", "gender": "female"},  # 闰二月, late rat
    {"id": "3", "when": "1955-07-01T06:00", "tz": "America/New_York", "gender": "male", "longitude": "-74"},
    {"id": "4", "when": datetime(2001, 1, 24, 12, 0), "tz": "Europe/London", "gender": "female"},
]

BAD = [
    ({"when": "17 May 1990", "tz": "Asia/Shanghai", "gender": "male"}, "cannot read when '17 May 1990'"),
    ({**WORKED, "chart_mode": "sky"}, "chart_mode must be one of heaven, earth, human; got 'sky'"),
    ({**WORKED, "standard_time": "maybe"}, "standard_time must be true or false"),
    ({**WORKED, "rat_hour": "at_noon"}, "rat_hour must be one of"),
    ({**WORKED, "small_limit_year": "lichun"}, "small_limit_year must be one of"),  # not in the rows, still checked
    ({**WORKED, "lunar_year": "1990"}, "either as when or as a lunar date"),
    ({"lunar_year": "2023", "lunar_month": "3", "lunar_day": "1", "lunar_leap": "1", "hour": "子", **SHANGHAI},
     "lunar year 2023 has no leap month 3: its leap month is month 2"),
    ({"lunar_year": "2023", "lunar_month": "3", "hour": "子", **SHANGHAI}, "no whole lunar date"),
    ({"lunar_year": "2023", "lunar_month": "3", "lunar_day": "1", **SHANGHAI}, "has no time of day"),
    ({"lunar_year": "2023", "lunar_month": "3.5", "lunar_day": "1", "hour": "子", **SHANGHAI},
     "lunar_month must be a whole number"),
    ({"when": "1990-04-15T02:30", **SHANGHAI}, "does not exist in Asia/Shanghai"),
    ({"when": "1990-05-17T14:30", "gender": "male"}, "has no UTC offset and the birth has no tz"),
    ({"when": "1990-05-17T14:30", "tz": "Mars/Olympus", "gender": "male"}, "unknown time zone"),
    ({"when": "1990-05-17T14:30", "tz": "Asia", "gender": "male"}, "unknown time zone 'Asia'"),  # a folder of zones
    ({"when": "1990-05-17T14:30", "tz": "America/Indiana", "gender": "male"}, "unknown time zone 'America/Indiana'"),
    ({"when": "1990-05-17T14:30+08:00", "gender": "x"}, "gender must be male or female"),
    ({"when": "1990-05-17T14:30+08:00", "gender": "male", "longitude": "east"}, "not a number of degrees"),
    ({"when": "1990-05-17T14:30+08:00", "gender": "male", "longitude": "200"}, "longitude must be"),
    ({"when": "0001-03-01T12:00+00:00", "gender": "male"}, "outside the supported range"),
    ({"gender": "male"}, "the birth has no when"),
]


def test_a_row_holds_the_worked_chart():
    (row,) = batch.rows([WORKED])
    assert {key: row[key] for key in WORKED_ROW} == WORKED_ROW
    assert row["taiyang_transformations"] & 1  # bit 0: lu of the birth year


# Births with their own options or lunar dates, and the chart Chart.from_birth/from_lunar gives.
WITH_OPTIONS = [
    # Between the lunar new year and 立春: the palace-stem year decides the life palace's stem.
    ({"when": "1990-01-30T12:00", "palace_stem_year": "solar", **SHANGHAI},
     lambda: Chart.from_birth(datetime(1990, 1, 30, 12), "male", tz="Asia/Shanghai", palace_stem_year="solar")),
    ({"when": "1990-01-30T12:00", "transformation_year": "solar", "body_master_year": "solar", **SHANGHAI},
     lambda: Chart.from_birth(datetime(1990, 1, 30, 12), "male", tz="Asia/Shanghai", transformation_year="solar",
                              body_master_year="solar")),
    ({"when": "2023-03-30T08:00", "chart_mode": "earth", "leap_month": "as_previous_month", **SHANGHAI},
     lambda: Chart.from_birth(datetime(2023, 3, 30, 8), "male", tz="Asia/Shanghai", chart_mode="earth",
                              leap_month="as_previous_month")),
    ({"when": "2024-01-01T23:30", "rat_hour": "day_turns_at_midnight", **SHANGHAI},
     lambda: Chart.from_birth(datetime(2024, 1, 1, 23, 30), "male", tz="Asia/Shanghai",
                              rat_hour="day_turns_at_midnight")),
    ({"when": "1990-07-01T00:30", "standard_time": "yes", **SHANGHAI},
     lambda: Chart.from_birth(datetime(1990, 7, 1, 0, 30), "male", tz="Asia/Shanghai", standard_time=True)),
    ({"when": "1990-05-17", "hour": "未", "tz": "Asia/Shanghai", "gender": "女"},
     lambda: Chart.from_birth(datetime(1990, 5, 17).date(), "female", tz="Asia/Shanghai", hour="未")),
    ({"lunar_year": "1990", "lunar_month": "4", "lunar_day": "23", "time": "14:30", "tz": "Asia/Shanghai",
      "gender": "female"},
     lambda: Chart.from_lunar(1990, 4, 23, datetime(1990, 5, 17, 14, 30).time(), gender="female",
                              tz="Asia/Shanghai")),
    # Outside the tabulated years 1800-2200, and on true solar time: read one at a time.
    ({"when": "1750-03-01T12:00", **SHANGHAI},
     lambda: Chart.from_birth(datetime(1750, 3, 1, 12), "male", tz="Asia/Shanghai")),
    ({"when": "2250-10-01T23:10", **SHANGHAI},
     lambda: Chart.from_birth(datetime(2250, 10, 1, 23, 10), "male", tz="Asia/Shanghai")),
    ({"when": "1990-05-17T14:30", "longitude": "87.6", **SHANGHAI},
     lambda: Chart.from_birth(datetime(1990, 5, 17, 14, 30), "male", tz="Asia/Shanghai", longitude=87.6)),
    ({"lunar_year": 2023, "lunar_month": 2, "lunar_day": 16, "lunar_leap": True, "hour": 12, "chart_mode": "human",
      **SHANGHAI},
     lambda: Chart.from_lunar(2023, 2, 16, 12, gender="male", leap=True, tz="Asia/Shanghai", chart_mode="human")),
]


@pytest.mark.parametrize("birth", VARIED, ids=lambda birth: birth["id"])
def test_rows_say_what_the_chart_says(birth):
    (chart,) = batch.charts([birth])
    _assert_row_is_chart(birth, chart)


@pytest.mark.parametrize(("birth", "chart"), WITH_OPTIONS, ids=range(len(WITH_OPTIONS)))
def test_a_birth_s_own_options_and_lunar_date_chart_as_the_chart_api_does(birth, chart):
    _assert_row_is_chart(birth, chart())
    (charted,) = batch.charts([birth])
    assert charted.to_dict() == chart().to_dict()


def test_the_run_s_options_hold_where_a_birth_has_none():
    birth = {"when": "1990-01-30T12:00", **SHANGHAI}
    (row,) = batch.rows([birth], palace_stem_year="solar")
    (own,) = batch.rows([dict(birth, palace_stem_year="solar")])
    assert row == own != next(batch.rows([birth]))


def _assert_row_is_chart(birth, chart):
    (row,) = batch.rows([birth])
    assert row["error"] is None
    for palace in chart.palaces:
        for star in palace.stars:
            assert row[f"{star.key}_palace"] == palace.index
            assert row[f"{star.key}_brightness"] == (star.brightness.level if star.brightness else None)
            marks = {(mark.kind, mark.source) for mark in star.transformations}
            assert _marks(row[f"{star.key}_transformations"]) == marks
    assert row["life_branch"] == chart.life_palace.branch.index
    assert row["body_branch"] == chart.body_palace.branch.index
    assert row["bureau"] == chart.bureau.number
    assert (row["life_master"], row["body_master"]) == (chart.life_master, chart.body_master)
    assert {kind: row[kind] for kind in chart.transformations} == chart.transformations


def _marks(mask):
    kinds, sources = ("lu", "quan", "ke", "ji"), ("birth_year", "palace_stem", "opposite_palace_stem")
    return {(kinds[bit % 4], sources[bit // 4]) for bit in range(12) if mask >> bit & 1}


@pytest.mark.parametrize(("birth", "message"), BAD, ids=[message for _, message in BAD])
def test_a_bad_birth_gets_its_error_and_the_rest_go_on(birth, message):
    rows = list(batch.rows([WORKED, birth, WORKED]))
    assert [row["error"] for row in rows[::2]] == [None, None]
    assert set(rows[1]) == {"id", "error"} and message in rows[1]["error"]


@pytest.mark.parametrize("where", ["zone_offsets", "read_birth"])
def test_whatever_a_birth_raises_is_its_error_without_a_path_of_the_machine(monkeypatch, where):
    # An error below the request model, on the block path or the row-by-row one, ends
    # neither the block nor the run, and names no file of this machine.
    from kaldra.ziwei.batch import block

    def fail(*_):
        raise IsADirectoryError(21, "Is a directory", "/usr/share/zoneinfo/Asia")

    monkeypatch.setattr(block, where, fail)
    rows = list(batch.rows([{**WORKED, "tz": "Asia"}, {**WORKED, "when": "1990-05-17T14:30+08:00", "tz": None}]))
    assert rows[0] == {"id": "a", "error": "cannot chart the birth: is a directory" if where == "read_birth"
                       else "unknown time zone 'Asia': expected an IANA name such as 'Asia/Shanghai'"}
    assert rows[1]["ziwei_palace"] == 2


def test_charts_raise_on_a_bad_birth():
    with pytest.raises(ChartError, match="gender must be"):
        list(batch.charts([{"when": "1990-05-17T14:30+08:00", "gender": "x"}]))


def test_unknown_columns_are_refused():
    with pytest.raises(ChartError, match="unknown birth column 'longtitude'"):
        batch.chart_table(pa.table({"when": ["1990-05-17T14:30+08:00"], "gender": ["male"],
                                    "longtitude": ["120"]}))


def test_an_arrow_table_maps_to_rows_in_order_with_errors():
    births = [WORKED, BAD[0][0], *VARIED[:3]]  # a column holds one type: text here
    table = batch.chart_table(pa.Table.from_pylist(births))
    assert table.schema == batch.chart_schema()
    assert table.column("id").to_pylist() == ["a", None, "1", "2", "3"]
    assert table.column("error").null_count == 4
    # In a table, the row of a birth without a chart has every column, as nulls.
    names = table.schema.names
    assert table.to_pylist() == [{name: row.get(name) for name in names} for row in batch.rows(births)]


@pytest.mark.parametrize("ids", [["a", None], ["a", 7]], ids=["text", "mixed types"])
def test_a_pandas_frame_maps_to_a_frame(ids):
    pandas = pytest.importorskip("pandas")
    other = {"id": ids[1], "when": "1990-05-17T14:30+08:00", "gender": "male"}
    frame = pandas.DataFrame([{**WORKED, "id": ids[0]}, other])
    rows = batch.chart_table(frame)
    assert isinstance(rows, pandas.DataFrame)
    assert list(rows["ziwei_palace"])[0] == 2 and rows["id"].tolist()[0] == "a"
    assert rows["error"].isna().all()
    assert rows.dtypes.equals(batch.chart_meta().dtypes)  # whichever cells are empty


# --- the command ---------------------------------------------------------------------------
# It forks its workers, so it runs in a process of its own, as a user runs it: this one
# has threads (pyarrow's), and a fork copies only the thread that calls it.


def run_batch(*arguments, block_bytes=None):
    """The command's exit status and what it printed; ``block_bytes`` makes its blocks small."""
    code = "import sys; from kaldra.ziwei.cli import main; "
    if block_bytes:
        code += ("from kaldra.ziwei.batch import files; "
                 f"files.BLOCK_BYTES = dict.fromkeys(files.FORMATS.values(), {block_bytes}); ")
    done = subprocess.run([sys.executable, "-c", code + "sys.exit(main(sys.argv[1:]))", "batch", *map(str, arguments)],
                          capture_output=True, text=True, timeout=120, env=os.environ)
    return done.returncode, done.stderr


@pytest.fixture
def births_csv(tmp_path):
    path = tmp_path / "births.csv"
    with path.open("w", newline="") as file:
        writer = csv.writer(file)
        writer.writerow(["when", "tz", "gender"])
        writer.writerow(["1990-05-17T14:30", "Asia/Shanghai", "female"])
        writer.writerow(["not a date", "Asia/Shanghai", "male"])
        writer.writerow(["1984-03-15T10:30", "Asia/Shanghai"])
        writer.writerow(["1984-03-15T10:30", "Asia/Shanghai", "male"])
    return path


def _errors(path):
    with path.open(newline="") as file:
        return list(csv.reader(file))


@pytest.mark.parametrize("workers", ["1", "2"])
def test_the_command_writes_parquet_and_reports_bad_lines(births_csv, tmp_path, workers):
    output = tmp_path / "charts.parquet"
    status, err = run_batch(births_csv, "-o", output, "--workers", workers)
    assert status == 1  # some births have no chart
    table = pq.read_table(output)
    assert table.schema == batch.chart_schema()
    assert table.column("id").to_pylist() == ["2", "5"]  # no id column: the line number
    assert table.column("ziwei_palace").to_pylist()[0] == 2
    errors = _errors(tmp_path / "charts.parquet.errors.csv")
    assert errors[0] == ["line", "error"]
    assert [line for line, _ in errors[1:]] == ["3", "4"]
    assert "cannot read when" in errors[1][1] and "expected 3 fields, got 2" in errors[2][1]
    assert "2 charts written" in err


def test_row_groups_from_many_blocks_make_one_file(tmp_path):
    # Each block is a row group its worker encoded: the file reads as the rows of the
    # births in order, with every row group's statistics where its own pages are.
    births = tmp_path / "births.csv"
    table = pa.table({"id": [str(index) for index in range(60)],
                      "when": [f"{1950 + index}-05-17T14:30" for index in range(60)],
                      "tz": ["Asia/Shanghai"] * 60, "gender": ["female"] * 60})
    births.write_text("".join(",".join(row) + "\n" for row in [table.schema.names, *zip(*table.to_pydict().values())]))
    output = tmp_path / "charts.parquet"
    assert run_batch(births, "-o", output, "--workers", "2", block_bytes=100)[0] == 0
    charts = pq.read_table(output)
    assert charts == batch.chart_table(table)
    metadata = pq.ParquetFile(output).metadata
    assert metadata.num_row_groups > 15  # a list of more than 14 has a header of its own in the footer
    start = 0
    for group in map(metadata.row_group, range(metadata.num_row_groups)):
        years = charts.column("lunar_year")[start:start + group.num_rows].to_pylist()
        assert (group.column(3).statistics.min, group.column(3).statistics.max) == (min(years), max(years))
        start += group.num_rows


def test_a_file_without_births_has_the_columns(tmp_path):
    births = tmp_path / "births.csv"
    births.write_text("when,tz,gender\n")
    output = tmp_path / "charts.parquet"
    assert run_batch(births, "-o", output) == (0, f"{births} holds no births, only its header line: {output} "
                                                  "written without rows\n")
    table = pq.read_table(output)
    assert table.num_rows == 0 and table.schema == batch.chart_schema()


def test_json_lines_are_the_rows_with_star_arrays(births_csv, tmp_path):
    output = tmp_path / "charts.jsonl"
    errors = tmp_path / "bad.csv"
    assert run_batch(births_csv, "-o", output, "--errors", errors, "--workers", "1")[0] == 1
    rows = [json.loads(line) for line in output.read_text().splitlines()]
    assert [row["id"] for row in rows] == ["2", "5"]
    fields = [key for key in WORKED_ROW if key not in ("id", "error") and not key.endswith("_palace")]
    assert {key: rows[0][key] for key in fields} == {key: WORKED_ROW[key] for key in fields}
    stars = batch.natal_stars()
    assert [rows[0]["palace"][stars.index(star)] for star in ("ziwei", "tianfu")] == [2, 2]
    assert len(errors.read_text().splitlines()) == 3


@pytest.mark.parametrize(("arguments", "message"), [
    (["-o", "charts.csv"], "must end in .parquet or .jsonl"),
    (["-o", "charts.parquet", "--workers", "0"], "--workers must be at least 1"),
])
def test_the_command_refuses_bad_arguments(births_csv, tmp_path, capsys, arguments, message):
    assert main(["batch", str(births_csv), *arguments]) == 2
    err = capsys.readouterr().err
    assert message in err and len(err.splitlines()) == 1


def test_a_file_with_unknown_columns_is_refused(tmp_path, capsys):
    births = tmp_path / "births.csv"
    births.write_text("when,zone,gender\n1990-05-17T14:30,Asia/Shanghai,female\n")
    assert main(["batch", str(births), "-o", str(tmp_path / "charts.parquet")]) == 2
    assert "unknown birth column 'zone'" in capsys.readouterr().err
    assert not (tmp_path / "charts.parquet").exists() and not (tmp_path / "charts.parquet.partial").exists()


@pytest.mark.parametrize("quoted", [False, True], ids=["plain", "quoted"])
def test_the_command_reads_lunar_dates_and_options_by_line(tmp_path, quoted):
    # A quote or an empty line sends the block to the careful reader: the same rows and line
    # numbers either way. The file begins with a byte-order mark, as spreadsheets write it.
    births = tmp_path / "births.csv"
    name = '"a, b"' if quoted else "ab"
    short_line = "" if quoted else "q"
    births.write_text(
        "\ufeffid,when,lunar_year,lunar_month,lunar_day,hour,tz,gender,chart_mode\n"
        f"{name},1990-05-17T14:30,,,,,Asia/Shanghai,female,\n"
        "x,,1990,4,23,未,Asia/Shanghai,female,earth\n"
        f"{short_line}\n"
        "y,1990-05-17T14:30,,,,,Asia/Shanghai,female,sky\n"
        "z,1990-05-17T14:30,,,,,Asia/Shanghai\n"
        "w,1990-05-17T14:30,,,,,Asia/Shanghai,female,human\n", encoding="utf-8")
    output = tmp_path / "charts.parquet"
    assert run_batch(births, "-o", output, "--workers", "1", "--no-progress")[0] == 1
    table = pq.read_table(output)
    assert table.column("id").to_pylist() == ["a, b" if quoted else "ab", "x", "w"]
    assert table.column("life_branch").to_pylist()[:2] == [10, 0]  # earth: the body palace 子 is read as life
    errors = _errors(tmp_path / "charts.parquet.errors.csv")[1:]
    assert errors == [["4", f"expected 9 fields, got {len(short_line)}"],
                      ["5", "chart_mode must be one of heaven, earth, human; got 'sky'"],
                      ["6", "expected 9 fields, got 7"]]


def test_many_small_blocks_come_out_in_order_and_no_worker_is_left(tmp_path):
    # Blocks of about two lines, charted by two workers in turn.
    births = tmp_path / "births.csv"
    lines = ["id,when,tz,gender"] + [
        f"{index},{1950 + index}-05-17T14:30,Asia/Shanghai,{'female' if index % 2 else 'x'}" for index in range(40)]
    births.write_text("\n".join(lines) + "\n")
    output = tmp_path / "charts.jsonl"
    assert run_batch(births, "-o", output, "--workers", "2", "--no-progress", block_bytes=64)[0] == 1
    assert [json.loads(line)["id"] for line in output.read_text().splitlines()] == [
        str(index) for index in range(1, 40, 2)]
    assert [int(line) for line, _ in _errors(tmp_path / "charts.jsonl.errors.csv")[1:]] == list(range(2, 42, 2))


def test_the_command_waits_for_its_workers_and_leaves_no_process(births_csv, tmp_path):
    # A run in this process's place: after it, no child of the process is left, not even a
    # finished one that nobody waited for.
    script = (
        "import os, sys\n"
        "from pathlib import Path\n"
        "from kaldra.ziwei.batch.files import BatchJob, run_batch\n"
        "run_batch(Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), BatchJob('parquet'), workers=2)\n"
        "tasks = Path('/proc/self/task').iterdir()\n"
        "print(len(' '.join(Path(task, 'children').read_text() for task in tasks).split()))\n")
    done = subprocess.run([sys.executable, "-W", "error", "-c", script, births_csv, tmp_path / "charts.parquet",
                           tmp_path / "errors.csv"], capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stdout, done.stderr) == (0, "0\n", "")


def test_an_id_that_is_not_text_is_carried_as_text():
    (row,) = batch.rows([{**WORKED, "id": 7}])
    assert row["id"] == "7" and row["ziwei_palace"] == 2


def test_a_json_line_is_a_row_with_the_stars_as_arrays():
    from kaldra.ziwei.batch.json_lines import json_lines

    births = [{**WORKED, "id": 'quote " back \\ newline \n bell \x07 tab \t 中文 \u2028'}, {**VARIED[1], "id": None},
              {**WORKED, "gender": "x"}, *VARIED[2:]]
    (block,) = batch.chart_blocks(births)
    stars = batch.natal_stars()
    expected = []
    for row in block.rows():
        if row["error"] is None:
            arrays = {field: [row.pop(f"{star}_{field}") for star in stars] for field in ("palace", "brightness",
                                                                                           "transformations")}
            del row["error"]
            expected.append({**row, **arrays})
    lines = [json.loads(line) for line in json_lines(block).split("\n")[:-1]]
    assert lines == expected
    assert expected[0]["palace"][stars.index("ziwei")] == 2 and None in expected[0]["brightness"]
    # The schema in docs names the arrays' items by the bundled profile's stars, and holds every line.
    for field in ("palace", "brightness", "transformations"):
        assert [item["title"] for item in LINE_SCHEMA["properties"][field]["prefixItems"]] == list(stars)
    for line in lines:
        jsonschema.Draft202012Validator(LINE_SCHEMA).validate(line)


def test_a_frame_of_text_with_missing_cells_reads_column_by_column(monkeypatch):
    # dd.read_csv(dtype=str) gives NaN for an empty cell: absent, not a typed value that
    # would send every such birth to the row-by-row path.
    pandas = pytest.importorskip("pandas")
    from kaldra.ziwei.batch import block

    def refuse(*_):
        raise AssertionError("read row by row")

    monkeypatch.setattr(block, "read_birth", refuse)
    frame = pandas.DataFrame([WORKED, {**WORKED, "id": "b"}]).assign(longitude=float("nan"), rat_hour=float("nan"))
    rows = batch.chart_table(frame)
    assert rows["ziwei_palace"].tolist() == [2, 2] and rows["error"].isna().all()
