"""Records made by `immutable.record`: what the dataclass form gave callers is kept
(keyword construction, defaults, value equality and hash, repr, no assignment, copies,
pickles, pattern matching, plain data)."""
import copy
import pickle

import pytest

from kaldra.ziwei.chart.plain import plain
from kaldra.ziwei.chart.records import AgeRange, Name, Pillar, Sign, Star
from kaldra.ziwei.immutable import record


@record
class Point:
    x: int
    y: int = 0

    def moved(self) -> "Point":
        return Point(self.x + 1, self.y)


ZIWEI = Name("紫微", "紫微", "Ziwei")


def test_construction_by_position_keyword_and_default():
    assert Point(1, 2) == Point(y=2, x=1) and Point(3).y == 0 and Point(1).moved() == Point(2)
    with pytest.raises(TypeError):
        Point()
    with pytest.raises(TypeError):
        Point(1, 2, 3)
    with pytest.raises(TypeError):
        Point(1, z=2)


def test_equality_and_hash_by_value_within_one_class():
    same = Name(zh_hans="紫微", zh_hant="紫微", en="Ziwei")
    assert ZIWEI == same and hash(ZIWEI) == hash(same) and len({ZIWEI, same}) == 1
    assert ZIWEI != Name("紫微", "紫微", "Purple")
    assert AgeRange(2, 11) != (2, 11) and Point(2, 11) != AgeRange(2, 11)  # no tuple or cross-class equality
    assert {AgeRange(2, 11): "first"}[AgeRange(2, 11)] == "first"


@pytest.mark.parametrize("change", [lambda name: setattr(name, "en", "Purple"),
                                    lambda name: setattr(name, "extra", 1),
                                    lambda name: delattr(name, "en")])
def test_fields_cannot_change_and_none_can_be_added(change):
    with pytest.raises(AttributeError):
        change(ZIWEI)
    assert ZIWEI.en == "Ziwei"


def test_repr_names_the_fields():
    assert repr(Point(1, 2)) == "Point(x=1, y=2)"
    assert repr(ZIWEI) == "Name(zh_hans='紫微', zh_hant='紫微', en='Ziwei')"


def test_copies_and_pickles_are_equal_records():
    star = Star("ziwei", ZIWEI, "major", None, ())
    for copied in (copy.copy(star), copy.deepcopy(star), pickle.loads(pickle.dumps(star))):
        assert copied == star and type(copied) is Star


def test_pattern_matching_and_plain_data():
    match Pillar(Sign(0, "jia", "甲", "jia"), Sign(0, "zi", "子", "zi")):
        case Pillar(stem, branch):
            assert (stem.key, branch.key) == ("jia", "zi")
    assert plain([AgeRange(2, 11), ZIWEI]) == [{"start": 2, "end": 11},
                                              {"zh_hans": "紫微", "zh_hant": "紫微", "en": "Ziwei"}]


def test_records_of_no_field_and_of_one():
    @record
    class Nothing:
        pass

    @record
    class Single:
        value: float

    assert Nothing() == Nothing() and hash(Nothing()) == hash(Nothing()) and repr(Nothing()).endswith(".Nothing()")
    assert Single(1.5) == Single(value=1.5) != Single(2.5) and len({Single(1.5), Single(1.5)}) == 1


def test_fields_that_cannot_make_a_constructor_are_refused():
    with pytest.raises(TypeError, match="'y' without a default follows"):
        @record
        class Broken:
            x: int = 0
            y: int
    with pytest.raises(TypeError, match="may not be called self"):
        @record
        class Selfish:
            self: int
