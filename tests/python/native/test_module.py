"""The _ziwei_native module: its contents, start-up failure, and the rules
every bound class and member follows."""
import copy
import pickle
import subprocess
import sys
import textwrap

import pytest

import _ziwei_native as native
from support import SMALL_PROFILE_DIR, birth_facts, times
from kaldra._native import SplitJulianDate

CLASSES = ["NativeZiweiChart", "NativeZiweiContext", "NativeZiweiDataCatalog"]


def run_python(code: str) -> str:
    """Runs `code` in a fresh interpreter of this environment; returns its output."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, check=True
    )
    return result.stdout.strip()


def test_module_contents():
    assert native.__doc__ == "Direct pybind11 bindings for the optional Kaldra Ziwei extension"
    assert sorted(name for name in dir(native) if not name.startswith("__")) == CLASSES


def test_initialization_fails_without_the_core_module():
    output = run_python(
        """
        import importlib.abc
        import sys

        class BlockCoreModule(importlib.abc.MetaPathFinder):
            def find_spec(self, name, path, target=None):
                if name == "kaldra._native":
                    raise ImportError("core module blocked")
                return None

        sys.meta_path.insert(0, BlockCoreModule())
        try:
            import _ziwei_native
        except ImportError as error:
            print(repr(error), repr(error.__cause__))
        """
    )
    assert output == "ImportError('initialization failed') ImportError('core module blocked')"


def test_generations_start_at_one_in_a_fresh_process():
    output = run_python(
        f"""
        import _ziwei_native
        profile = {str(SMALL_PROFILE_DIR / "profile.toml")!r}
        first = _ziwei_native.NativeZiweiDataCatalog(profile)
        second = _ziwei_native.NativeZiweiDataCatalog(profile)
        print(first.generation, second.generation)
        """
    )
    assert output == "1 2"


@pytest.fixture
def instances(small_catalog, small_context):
    return {
        "NativeZiweiDataCatalog": small_catalog,
        "NativeZiweiContext": small_context,
        "NativeZiweiChart": small_context.create_chart(birth_facts(), *times(), 1),
    }


@pytest.mark.parametrize("class_name", CLASSES)
def test_instances_take_no_attributes_and_cannot_be_copied(instances, class_name):
    instance = instances[class_name]
    with pytest.raises(AttributeError):
        instance.extra = 1
    for duplicate in (pickle.dumps, copy.copy, copy.deepcopy):
        with pytest.raises(TypeError):
            duplicate(instance)


def test_chart_has_no_constructor():
    with pytest.raises(TypeError) as raised:
        native.NativeZiweiChart()
    assert str(raised.value) == "_ziwei_native.NativeZiweiChart: No constructor defined!"


@pytest.mark.parametrize(
    "call",
    [
        lambda context, chart: context.find_star(key="ziwei"),
        lambda context, chart: context.star_metadata(star=0),
        lambda context, chart: chart.star_position(star=0),
        lambda context, chart: chart.palace_stars(branch=0),
    ],
    ids=["find_star", "star_metadata", "star_position", "palace_stars"],
)
def test_positional_only_parameters_refuse_keywords(instances, call):
    with pytest.raises(TypeError):
        call(instances["NativeZiweiContext"], instances["NativeZiweiChart"])


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda context: context.star_metadata(Index(6))["key"], "tianfu"),
        (lambda context: context.find_star(bytearray(b"tianfu")), 6),
        (lambda context: context.find_star(b"tianfu"), 6),
    ],
    ids=["index-object", "bytearray", "bytes"],
)
def test_argument_conversion(small_context, call, expected):
    assert call(small_context) == expected


@pytest.mark.parametrize(
    "call",
    [
        lambda context: context.star_metadata(6.0),
        lambda context: context.star_metadata("6"),
        lambda context: context.find_star(6),
        lambda context: native.NativeZiweiDataCatalog(SMALL_PROFILE_DIR / "profile.toml"),
    ],
    ids=["float-id", "str-id", "int-key", "path-object"],
)
def test_arguments_that_do_not_convert(small_context, call):
    with pytest.raises(TypeError):
        call(small_context)


# An instance made by __new__ alone holds no native value; its members read raw
# memory and crashed. Every member now refuses it (run in a child process, so
# that a crash fails one case only).
UNCONSTRUCTED_CALLS = [
    ("NativeZiweiDataCatalog", "instance._core_context_capsule()"),
    ("NativeZiweiDataCatalog", "instance.generation"),
    ("NativeZiweiContext", "instance.star_metadata(0)"),
    ("NativeZiweiContext", "instance.create_chart({}, None, None, 1)"),
    ("NativeZiweiChart", "instance.palace_stars(0)"),
    ("NativeZiweiChart", "instance.flow_layer_summary(0)"),
]


@pytest.mark.parametrize("class_name, call", UNCONSTRUCTED_CALLS, ids=[call for _, call in UNCONSTRUCTED_CALLS])
def test_instance_made_without_its_constructor_is_refused(class_name, call):
    output = run_python(
        f"""
        import _ziwei_native
        instance = _ziwei_native.{class_name}.__new__(_ziwei_native.{class_name})
        try:
            {call}
        except TypeError as error:
            print(error)
        """
    )
    assert output == f"_ziwei_native.{class_name} object is not initialized: it was made without its constructor"


@pytest.mark.parametrize("class_name, call", [
    ("SplitJulianDate", "instance.day"),
    ("SplitJulianDate", "instance == instance"),
    ("CalendarDateTime", "repr(instance)"),
    ("CalendarDateTime", "hash(instance)"),
])
def test_time_type_made_without_its_constructor_refuses_its_own_members(class_name, call):
    output = run_python(
        f"""
        from kaldra import _native
        instance = _native.{class_name}.__new__(_native.{class_name})
        try:
            {call}
        except TypeError as error:
            print(error)
        """
    )
    assert output == f"kaldra._native.{class_name} object is not initialized: it was made without its constructor"


def test_time_value_made_without_its_constructor_is_refused(small_context):
    with pytest.raises(TypeError, match="kaldra._native.SplitJulianDate object is not initialized"):
        small_context.create_chart(birth_facts(), SplitJulianDate.__new__(SplitJulianDate), times()[1], 1)


@pytest.mark.parametrize("fraction", [float("nan"), float("inf"), -float("inf"), -5.0, -1e-300, 1.0, 1.5])
def test_instant_fraction_outside_0_to_1_is_refused(fraction):
    # A NaN or negative fraction compared as earlier or later than any birth
    # and so passed the flow's before-birth check.
    message = r"SplitJulianDate fraction must be a finite number in \[0, 1\)"
    with pytest.raises(ValueError, match=message):
        SplitJulianDate(2451545, fraction)
    instant = SplitJulianDate(2451545, 0.25)
    with pytest.raises(ValueError, match=message):
        instant.fraction = fraction
    assert instant.fraction == 0.25


@pytest.mark.parametrize("fraction", [0.0, 0.5, 1.0 - 2**-53])
def test_instant_fraction_from_0_to_below_1_is_kept(fraction):
    assert SplitJulianDate(2451545, fraction).fraction == fraction
