"""A zone name that is no zone is refused as unknown wherever a zone is looked up: a tzdata
folder, a path, an empty name, a NUL byte or a name too long for the file system would
otherwise escape from zoneinfo as an OSError or a ValueError with a machine path in it."""
from datetime import datetime
from pathlib import Path
from zoneinfo import TZPATH

import pytest

from kaldra.ziwei.calendar.clock import zone_named, zone_of
from kaldra.ziwei.calendar.facts import chart_moment, first_moment_on_clock, moment_on_clock
from kaldra.ziwei.calendar.zones import zone_offsets
from kaldra.ziwei.chart.chart import Chart
from kaldra.ziwei.chart.request import read_birth_request
from kaldra.ziwei.error_words import error_text
from kaldra.ziwei.errors import ChartError

NOT_ZONES = ["Asia", "America/Indiana", "Etc", "../etc", "/etc/localtime", "", "Asia/Sh\x00anghai", "Asia/" + "x" * 5000,
             "zone.tab"]
BIRTH = datetime(1990, 5, 17, 14, 30)


def lookups(name):
    chart = Chart.from_birth(BIRTH, "female", tz="Asia/Shanghai")
    return {
        "zone_named": lambda: zone_named(name),
        "zone_of": lambda: zone_of(BIRTH, name),
        "chart_moment": lambda: chart_moment(BIRTH, tz=name),
        "moment_on_clock": lambda: moment_on_clock(BIRTH, tz=name, standard_time=True),
        "first_moment_on_clock": lambda: first_moment_on_clock(BIRTH, tz=name),
        "request": lambda: read_birth_request({"birth": "1990-05-17T14:30", "tz": name, "gender": "f"}),
        "Chart.from_birth": lambda: Chart.from_birth(BIRTH, "female", tz=name),
        "flow": lambda: chart.flow(datetime(2024, 6, 1, 12), tz=name),
    }


@pytest.mark.parametrize("name", NOT_ZONES)
def test_a_name_that_is_no_zone_is_refused_as_unknown_everywhere(name):
    for where, lookup in lookups(name).items():
        with pytest.raises(ChartError) as raised:
            lookup()
        error = raised.value
        assert error.field == "tz", where
        english, chinese = error_text(error, "en"), error_text(error, "zh-Hans")
        assert english.startswith("unknown time zone ") and chinese.startswith("未知时区")
        for text in (english, chinese):
            assert "site-packages" not in text and "zoneinfo/" not in text and "\x00" not in text
            assert len(text) < 200 and "\n" not in text


@pytest.mark.parametrize("name", NOT_ZONES)
def test_a_block_leaves_such_a_zone_to_the_one_at_a_time_path(name):
    assert zone_offsets(name) is None


def test_every_folder_of_the_zone_files_is_refused():
    import tzdata

    roots = [Path(tzdata.__file__).parent / "zoneinfo", *(Path(folder) for folder in TZPATH)]
    folders = {str(path.relative_to(root)) for root in roots for path in root.rglob("*")
               if path.is_dir() and path.name != "__pycache__"}
    assert "America/Indiana" in folders
    for folder in folders:
        with pytest.raises(ChartError, match="^unknown time zone"):
            zone_named(folder)


def test_a_zone_is_found_by_its_name():
    assert zone_named("America/Indiana/Indianapolis").key == "America/Indiana/Indianapolis"
    assert zone_of(BIRTH, "Asia/Shanghai") is zone_named("Asia/Shanghai")
