"""The library over SQLite and PostgreSQL: entries kept and changed whole, searched by
their charts' facts (worked out by hand in births.py), paged and ordered."""

from __future__ import annotations

import json

import pytest
from sqlalchemy import create_engine, text

from births import LI, WANG
from kaldra.ziwei.library import EntryNotFound, Library, LibraryError
from kaldra.ziwei.library.database import database_url
from kaldra.ziwei.library.migrations import SCHEMA_VERSION


@pytest.fixture
def stocked(library):
    wang = library.add(WANG, "Wang Li", "first visit", ["family", "Client"])
    li = library.add(LI, "李 Ming", tags=["famous"])
    return library, wang, li


def test_an_entry_keeps_its_birth_as_entered(library):
    entry = library.add({**WANG, "rat_hour": "day_turns_at_midnight", "leap": False, "select": []}, " Wang Li ")
    again = library.get(entry.uid)
    assert again == entry
    assert again.birth == {**WANG, "rat_hour": "day_turns_at_midnight"}  # what was not given is not stored
    assert again.name == "Wang Li" and again.created == again.changed and again.created.tzinfo is not None


@pytest.mark.parametrize("query, found", [
    ("", {"Wang Li", "李 Ming"}),
    ("wang", {"Wang Li"}),
    ('name:"li m"', set()),
    ("李", {"李 Ming"}),
    ("tag:client", {"Wang Li"}),
    ("-tag:family", {"李 Ming"}),
    ("贪狼@命宫", {"Wang Li"}),  # 贪狼 in 戌, the life palace
    ("紫微@夫妻", {"Wang Li"}),
    ("star:ziwei@shen", {"Wang Li"}),
    ("紫微@命宫", {"李 Ming"}),
    ("star:天府@寅", {"李 Ming"}),
    ("star:紫微", {"Wang Li", "李 Ming"}),
    ("hua:忌@交友", {"Wang Li"}),  # 天同 化忌 in 卯
    ("hua:ji:tiantong", {"Wang Li"}),
    ("hua:化忌:太阳", {"李 Ming"}),
    ("hua:lu:taiyang", {"Wang Li"}),
    ("pattern:紫府同宫", {"李 Ming"}),
    ("pattern:zifu_tonggong -tag:famous", set()),
    ("bureau:土五局", {"Wang Li"}),
    ("bureau:fire", {"李 Ming"}),
    ("bureau:6", {"李 Ming"}),
    ("year:1984", {"李 Ming"}),
    ("year:1985..", {"Wang Li"}),
    ("year:..1989 gender:男", {"李 Ming"}),
    ("gender:female year:1980..1995", {"Wang Li"}),
    ("life:戌", {"Wang Li"}),
    ("life:yin", {"李 Ming"}),
    ("body:福德", {"Wang Li"}),
    ("body:子", {"Wang Li"}),
    ("紫微@夫妻 tag:family hua:忌@卯", {"Wang Li"}),
])
def test_search_by_name_tag_and_chart_facts(stocked, query, found):
    library = stocked[0]
    page = library.search(query)
    assert {entry.name for entry in page.entries} == found
    assert page.total == len(found)


def test_search_orders_and_pages(library):
    for year in (1991, 1985, 1999, 1985):
        library.add({**WANG, "birth": f"{year}-05-17T14:30"}, f"n{year}")
    by_year = [entry.birth["birth"][:4] for entry in library.search("sort:year").entries]
    assert by_year == ["1985", "1985", "1991", "1999"]
    pages = [library.search("sort:-year", limit=3, offset=offset) for offset in (0, 3)]
    assert [page.total for page in pages] == [4, 4]
    assert [len(page.entries) for page in pages] == [3, 1]
    assert {entry.uid for page in pages for entry in page.entries} == {e.uid for e in library.export()}
    newest_first = library.search().entries
    assert [entry.changed for entry in newest_first] == sorted((e.changed for e in newest_first), reverse=True)


def test_edit_changes_what_is_given_and_makes_facts_again(stocked):
    library, wang, _ = stocked
    edited = library.edit(wang.uid[:6], name="Wang Li (2)", tags=["Moved"])
    assert (edited.name, edited.notes, edited.tags) == ("Wang Li (2)", "first visit", ("moved",))
    assert edited.changed > wang.changed and edited.created == wang.created
    assert library.search("tag:family").total == 0
    library.edit(wang.uid, birth=LI)
    assert library.search("pattern:紫府同宫").total == 2
    assert library.search("贪狼@命宫").total == 0


def test_remove_and_restore(stocked):
    library, wang, li = stocked
    removed = library.remove(wang.uid)
    assert removed == wang
    assert [entry.uid for entry in library.search().entries] == [li.uid]
    assert library.search("tag:family").total == 0 and library.search("贪狼@命宫").total == 0
    library.restore(removed)
    assert library.get(wang.uid) == wang
    assert library.search("贪狼@命宫 tag:family").total == 1


@pytest.mark.parametrize("uid, message", [
    ("zzzz", "hexadecimal"),
    ("abc", "4 to 12"),
    ("0000000000ff", "no entry 0000000000ff"),
])
def test_unknown_ids_are_refused(stocked, uid, message):
    with pytest.raises(EntryNotFound, match=message):
        stocked[0].get(uid)


@pytest.mark.parametrize("birth, name, tags, message", [
    ({**WANG, "gender": "x"}, "a", [], "gender must be male or female"),
    ({**WANG, "tz": "Mars/Base"}, "a", [], "zone"),
    ({**WANG, "colour": "red"}, "a", [], "unknown birth field 'colour'"),
    ({**WANG, "profile": "other"}, "a", [], "unknown profile 'other'"),
    ({"lunar": "1984-13-1", "time": "00:30", "tz": "Asia/Shanghai", "gender": "m"}, "a", [], "month"),
    (WANG, "  ", [], "the name must be text"),
    (WANG, "a", ["two words"], "without spaces"),
])
def test_a_failing_add_leaves_the_library_as_it_was(stocked, birth, name, tags, message):
    library = stocked[0]
    before = list(library.export())
    with pytest.raises(ValueError, match=message):
        library.add(birth, name, tags=tags)
    assert list(library.export()) == before


def test_a_failing_write_rolls_back_whole(stocked, monkeypatch):
    """The facts fail to go in after the entry row did: nothing of the entry stays."""
    library = stocked[0]
    before = library.search().total
    import kaldra.ziwei.library.store as store

    def broken(connection, facts_by_entry):
        connection.execute(text("INSERT INTO library_no_such_table VALUES (1)"))

    monkeypatch.setattr(store, "_insert_facts", broken)
    with pytest.raises(LibraryError, match="the library failed"):
        library.add(WANG, "half")
    monkeypatch.undo()
    assert library.search().total == before and library.search("half").total == 0


def test_facts_made_under_another_key_are_made_again_on_open(database, stocked):
    library, wang, _ = stocked
    engine = create_engine(database_url(database))
    with engine.begin() as connection:
        connection.execute(text("UPDATE library_entries SET facts_key = 'old', life_branch = 0"))
        connection.execute(text("DELETE FROM library_stars"))
    engine.dispose()
    assert library.search("贪狼@命宫").total == 0
    reopened = Library.open(database)
    try:
        assert reopened.search("贪狼@命宫").total == 1 and reopened.search("life:戌").total == 1
        assert reopened.refresh() == 0
        assert reopened.refresh(everything=True) == 2
    finally:
        reopened.close()


def test_a_library_of_a_newer_schema_is_refused(database, library):
    engine = create_engine(database_url(database))
    with engine.begin() as connection:
        connection.execute(text("INSERT INTO library_versions VALUES (:version, CURRENT_TIMESTAMP)"),
                           {"version": SCHEMA_VERSION + 1})
    engine.dispose()
    with pytest.raises(LibraryError, match="newer kaldra-ziwei"):
        Library.open(database)


def test_the_request_is_stored_as_json_text(database, library):
    entry = library.add(WANG, "Wang")
    engine = create_engine(database_url(database))
    with engine.connect() as connection:
        stored = connection.execute(text("SELECT request FROM library_entries")).scalar_one()
    engine.dispose()
    assert json.loads(stored) == dict(entry.birth)


def test_each_schema_version_is_applied_once(database, library):
    library.add(WANG, "Wang")
    Library.open(database).close()
    engine = create_engine(database_url(database))
    with engine.connect() as connection:
        applied = connection.execute(text("SELECT version FROM library_versions")).scalars().all()
    engine.dispose()
    assert applied == list(range(1, SCHEMA_VERSION + 1))
    reopened = Library.open(database)
    assert reopened.search().total == 1
    reopened.close()


def test_an_entry_whose_chart_no_longer_builds_keeps_its_facts(stocked, monkeypatch):
    library, wang, li = stocked
    import kaldra.ziwei.library.store as store

    built = store.chart_of

    def refusing_wang(request, profile_paths):
        if request.get("birth") == WANG["birth"]:
            raise LibraryError("the profile no longer makes this chart")
        return built(request, profile_paths)

    monkeypatch.setattr(store, "chart_of", refusing_wang)
    assert library.refresh(everything=True) == 1
    assert library.search("贪狼@命宫").total == 1 and library.search("pattern:紫府同宫").total == 1
