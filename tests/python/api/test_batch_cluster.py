"""The examples of docs/batch.md run as written: in Python, and on small local clusters,
where they give the charts Chart.from_birth gives."""
import csv
import re
import sys
from datetime import datetime
from pathlib import Path

import pyarrow.parquet as pq
import pytest

from kaldra.ziwei.chart.chart import Chart

pytestmark = pytest.mark.plain_only

DOCS = Path(__file__).resolve().parents[3] / "docs" / "batch.md"
ZONES = ("Asia/Shanghai", "America/New_York", "Europe/London", "Asia/Taipei")
# Two files of births, one with a birth that has no chart (no gender).
BIRTHS = {
    "births-1.csv": [(f"a{index}", f"{1930 + 7 * index}-0{1 + index % 9}-1{index % 10}T{index:02}:{5 * index:02}",
                      ZONES[index % 4], ("male", "female")[index % 2]) for index in range(12)],
    "births-2.csv": [("b0", "1990-05-17T14:30", "Asia/Shanghai", "female"),
                     ("b1", "2023-04-20T23:40", "Asia/Taipei", ""),
                     ("b2", "2001-01-24T12:00", "Europe/London", "male")],
}


def example(heading: str) -> str:
    """The first Python code block under a heading of docs/batch.md."""
    section = DOCS.read_text(encoding="utf-8").split(f" {heading}\n", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)


@pytest.fixture
def births_files(tmp_path, monkeypatch):
    for name, births in BIRTHS.items():
        with (tmp_path / name).open("w", newline="") as file:
            csv.writer(file).writerows([("id", "when", "tz", "gender"), *births])
    monkeypatch.chdir(tmp_path)
    return tmp_path


def assert_rows_are_charts(table):
    rows = {row["id"]: row for row in table.to_pylist()}
    births = {birth[0]: birth for births in BIRTHS.values() for birth in births}
    assert set(rows) == set(births)
    assert rows["b1"]["error"] and rows["b1"]["ziwei_palace"] is None
    for birth_id, when, tz, gender in (birth for birth in births.values() if birth[3]):
        row, chart = rows[birth_id], Chart.from_birth(datetime.fromisoformat(when), gender, tz=tz)
        assert (row["error"], row["life_branch"], row["bureau"]) == (None, chart.life_palace.branch.index,
                                                                     chart.bureau.number)
        for palace in chart.palaces:
            for star in palace.stars:
                level = star.brightness.level if star.brightness else None
                assert (row[f"{star.key}_palace"], row[f"{star.key}_brightness"]) == (palace.index, level)


def test_the_python_example_runs(capsys):
    exec(compile(example("From Python"), str(DOCS), "exec"), {})
    assert capsys.readouterr().out.startswith("2 ")  # ziwei in palace 2 (see test_batch's worked chart)


def test_the_dask_example_runs_on_a_cluster_of_two_worker_processes(births_files):
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    with cluster, distributed.Client(cluster):
        exec(compile(example("Dask"), str(DOCS), "exec"), {})
    assert_rows_are_charts(pq.read_table(births_files / "charts"))


# PySpark 4.3 warns that it is not yet tested with pandas 3; its Arrow path works with it.
@pytest.mark.filterwarnings("ignore:PySpark does not yet fully support pandas:FutureWarning")
def test_the_spark_example_runs_in_local_mode(births_files, monkeypatch):
    pytest.importorskip("pyspark")
    from pyspark.sql import SparkSession

    monkeypatch.setenv("PYSPARK_PYTHON", sys.executable)  # the workers run this interpreter
    spark = (SparkSession.builder.master("local[2]").config("spark.ui.enabled", "false")
             .config("spark.sql.shuffle.partitions", "2").getOrCreate())
    try:
        exec(compile(example("Spark"), str(DOCS), "exec"), {})
    finally:
        spark.stop()
    assert_rows_are_charts(pq.read_table(births_files / "charts"))
