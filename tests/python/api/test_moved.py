"""Names from before the layers: the old module paths and the chart's reading shortcuts
answer for one release, with a DeprecationWarning; the public paths warn nothing."""
import subprocess
import sys
from datetime import datetime
from importlib import import_module

import pytest

from kaldra.ziwei import Chart
from kaldra.ziwei.chart.plain import flow_dict
from kaldra.ziwei.moved import MOVED
from kaldra.ziwei.reading import chains_of, find_patterns, flights_of, reading_of, summary_of, timeline


@pytest.fixture(scope="module")
def chart():
    return Chart.from_birth(datetime(1990, 5, 17, 14, 30), "female", tz="Asia/Shanghai")


@pytest.mark.parametrize(("old", "new"), sorted(MOVED.items()))
def test_an_old_module_path_gives_the_module_at_its_new_place(old, new):
    sys.modules.pop(f"kaldra.ziwei.{old}", None)  # a test before may have imported it
    with pytest.warns(DeprecationWarning, match=f"kaldra.ziwei.{old} has moved to kaldra.ziwei.{new};"):
        module = import_module(f"kaldra.ziwei.{old}")
    assert module is import_module(f"kaldra.ziwei.{new}")


def test_the_public_paths_warn_nothing():
    code = ("from kaldra.ziwei import Chart, Flow, Palace, default_profile_path\n"
            "from kaldra.ziwei.chart import Chart as Same\n"
            "from kaldra.ziwei.profiles import profile_identity\n"
            "from kaldra.ziwei.render import render_picture\n"
            "assert Same is Chart\n")
    subprocess.run([sys.executable, "-W", "error", "-c", code], check=True)


def test_an_unknown_old_name_is_still_unknown():
    with pytest.raises(ModuleNotFoundError):
        import_module("kaldra.ziwei.nonesuch")


@pytest.mark.parametrize(("method", "arguments", "function"), [
    ("reading", (), reading_of),
    ("flights", (), flights_of),
    ("chains", ("lu",), chains_of),
    ("decades", (), timeline.decades),
    ("years", (2,), timeline.years),
    ("months", (1991, "own_position"), timeline.months),
    ("patterns", (), find_patterns),
    ("summary_text", ("en",), summary_of),
])
def test_a_reading_shortcut_of_the_chart_answers_as_the_reading(chart, method, arguments, function):
    with pytest.warns(DeprecationWarning, match=rf"Chart\.{method}\(\) is deprecated; use kaldra\.ziwei\.reading\."):
        answer = getattr(chart, method)(*arguments)
    assert answer == function(chart, *arguments)


def test_a_flow_as_plain_data_of_old_warns_and_answers_as_flow_dict(chart):
    flow = chart.flow(datetime(2024, 6, 1, 12), deepest="year")
    with pytest.warns(DeprecationWarning, match=r"Flow\.to_dict\(\) is deprecated; use kaldra\.ziwei\.chart\.plain"):
        answer = flow.to_dict("en")
    assert answer == flow_dict(flow, "en")


def test_a_block_as_arrow_of_old_warns_and_answers_as_record_batch():
    from kaldra.ziwei import batch
    from kaldra.ziwei.batch.arrow import record_batch

    (block,) = batch.chart_blocks([{"when": "1990-05-17T14:30", "tz": "Asia/Shanghai", "gender": "female"}])
    with pytest.warns(DeprecationWarning, match=r"ChartBlock\.arrow\(\) is deprecated; use kaldra\.ziwei\.batch\.arrow"):
        answer = block.arrow(failed_rows=False)
    assert answer.equals(record_batch(block, failed_rows=False))
