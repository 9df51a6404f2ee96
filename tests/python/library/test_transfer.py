"""Export and import: an export imports back into an empty library with nothing lost;
an import with bad lines names each by its number and takes nothing."""

from __future__ import annotations

import json

import pytest

from births import LI, WANG
from kaldra.ziwei.library import ImportFailed, Library


def _lines(library):
    return [json.dumps(entry.plain(), ensure_ascii=False) for entry in library.export()]


def test_an_export_imports_back_whole(library, tmp_path):
    library.add(WANG, "Wang Li", "notes\nover two lines", ["family", "client"])
    library.add({**LI, "select": ["sihua_default=quanshu"], "chart_mode": "earth", "longitude": 116.4}, "李")
    library.edit(library.search("李").entries[0].uid, notes="edited")
    exported = _lines(library)
    other = Library.open(str(tmp_path / "other.sqlite3"))
    try:
        assert other.import_lines(["", *exported, "  "]) == 2
        assert list(other.export()) == list(library.export())
        assert _lines(other) == exported
        assert other.search("pattern:紫府同宫").total == library.search("pattern:紫府同宫").total
    finally:
        other.close()


GOOD = json.dumps({"uid": "0123456789ab", "name": "ok", "birth": WANG})


@pytest.mark.parametrize("bad, message", [
    ("{not json", "not JSON"),
    ("[1, 2]", "expected a JSON object"),
    (json.dumps({"uid": "0123456789ac", "birth": WANG}), "missing key 'name'"),
    (json.dumps({"uid": "0123456789ac", "name": "x", "birth": WANG, "age": 3}), "unknown key 'age'"),
    (json.dumps({"uid": "XYZ", "name": "x", "birth": WANG}), "uid must be 12"),
    (json.dumps({"uid": "0123456789ac", "name": "x", "birth": {**WANG, "tz": "Nowhere/City"}}), "Nowhere/City"),
    (json.dumps({"uid": "0123456789ac", "name": "x", "birth": WANG, "created": "2020-01-01T00:00"}),
     "created must be an ISO 8601 time with its UTC offset"),
    (json.dumps({"uid": "0123456789ab", "name": "again", "birth": WANG}), "also on line 1"),
])
def test_bad_lines_are_reported_by_number_and_nothing_is_imported(library, bad, message):
    library.add(LI, "kept")
    before = _lines(library)
    with pytest.raises(ImportFailed) as failure:
        library.import_lines([GOOD, "", bad, GOOD.replace("ab", "cd")])
    (line, problem), = failure.value.problems
    assert line == 3 and message in problem
    assert "nothing was imported" in str(failure.value)
    assert _lines(library) == before


def test_every_bad_line_is_listed(library):
    with pytest.raises(ImportFailed) as failure:
        library.import_lines(["x", GOOD, "y"])
    assert [line for line, _ in failure.value.problems] == [1, 3]


def test_an_entry_already_in_the_library_stops_the_import(library):
    library.import_lines([GOOD])
    with pytest.raises(ImportFailed, match="line 2: uid 0123456789ab is already in the library"):
        library.import_lines([GOOD.replace("ab", "ef"), GOOD])
    assert library.search().total == 1
