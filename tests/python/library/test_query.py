"""The query language: each kind of term read into keys and indexes, and the terms that
are refused with a message naming them."""

from __future__ import annotations

import pytest

from kaldra.ziwei.library import LibraryError, parse_query
from kaldra.ziwei.library.query import Term


@pytest.mark.parametrize("text, term", [
    ("王", Term("name", text="王")),
    ('name:"Wang LI"', Term("name", text="wang li")),
    ("-tag:Family", Term("tag", negated=True, text="family")),
    ("紫微@命宫", Term("star", stars=("ziwei",), palace=0)),
    ("star:紫微@命", Term("star", stars=("ziwei",), palace=0)),
    ('star:"Zi Wei@Life"', Term("star", stars=("ziwei",), palace=0)),
    ("star:天機@夫妻", Term("star", stars=("tianji",), palace=2)),
    ("star:ziwei@shen", Term("star", stars=("ziwei",), branch=8)),
    ("紫微@申", Term("star", stars=("ziwei",), branch=8)),
    ("star:tianji", Term("star", stars=("tianji",))),
    ("hua:忌", Term("hua", kind="ji")),
    ("hua:化祿@官禄", Term("hua", kind="lu", palace=8)),
    ("hua:ji:tiantong", Term("hua", kind="ji", stars=("tiantong",))),
    ('hua:"Hua Quan:太阳@巳"', Term("hua", kind="quan", stars=("taiyang",), branch=5)),
    ("pattern:机月同梁", Term("pattern", text="jiyue_tongliang")),
    ("pattern:zifu_tonggong", Term("pattern", text="zifu_tonggong")),
    ("bureau:水二局", Term("bureau", number=0)),
    ("bureau:fire", Term("bureau", number=4)),
    ("bureau:5", Term("bureau", number=3)),
    ("year:1985", Term("year", years=(1985, 1985))),
    ("year:1980..1989", Term("year", years=(1980, 1989))),
    ("year:..1979", Term("year", years=(None, 1979))),
    ("year:1990..", Term("year", years=(1990, None))),
    ("gender:女", Term("gender", text="female")),
    ("life:子", Term("life", branch=0)),
    ("body:迁移", Term("body", palace=6)),
    ("body:wu", Term("body", branch=6)),
])
def test_terms(text, term):
    assert parse_query(text).terms == (term,)


def test_a_name_shared_by_two_stars_finds_either():
    (term,) = parse_query("star:大耗").terms
    assert len(term.stars) == 2


@pytest.mark.parametrize("text, order", [
    ("", ("changed", True)), ("sort:name", ("name", False)), ("tag:x sort:-year", ("year", True)),
])
def test_order(text, order):
    assert parse_query(text).order == order


@pytest.mark.parametrize("text, message", [
    ("colour:red", "unknown field 'colour'"),
    ("star:nothing", "no star 'nothing'"),
    ("紫微@厨房", "no palace '厨房'"),
    ("hua:wealth", "no transformation 'wealth'"),
    ("pattern:unknown", "no pattern 'unknown'"),
    ("bureau:7", "no bureau '7'"),
    ("year:1990..1980", "ends before it begins"),
    ("year:19801989", "expected a year"),
    ("year:soon", "expected a year"),
    ("gender:x", "gender"),
    ("life:命宫", "no branch '命宫'"),
    ("tag:", "the value is empty"),
    ('name:"open', "cannot read the query"),
    ("sort:age", "sort:age: expected one of name, created, changed, year"),
    ("x " * 21, "at most 20 terms"),
    ("x" * 1001, "longer than 1000"),
])
def test_refused_terms(text, message):
    with pytest.raises(LibraryError, match=message):
        parse_query(text)
