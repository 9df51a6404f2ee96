"""Every class of the three compiled modules pickles and copies as a value or refuses with
a TypeError, under every protocol; pickle's fallbacks for protocols 0 and 1 aborted the
interpreter on any of them. Each case runs in a child process: an abort must not end the run."""
import pickle
import subprocess
import sys
import textwrap

import pytest

import _ziwei_native
import kaldra._native
from kaldra.ziwei import _calendar, _document

MAKE = {
    "SplitJulianDate": "kaldra._native.SplitJulianDate(2451545, 0.5)",
    "CalendarDateTime": "kaldra._native.CalendarDateTime(2000, 1, 1, 12, 30, 15)",
    "NativeZiweiDataCatalog": "catalog",
    "NativeZiweiContext": "context",
    "NativeZiweiChart": "context.create_chart(birth_facts(), *times(), 1)",
    "ChartText": ("_document.ChartText(star_heads=[], brightness=['null'], marks=[], branches=['0'] * 12, "
                  "stems=['0'] * 10, palace_names=['0'] * 12, pillars=['0'] * 120, zodiac=['0'] * 12, bureaus=[], "
                  "branch_keys=['0'] * 12, star_references=[], kinds=['0'] * 4)"),
}
VALUES = ["SplitJulianDate", "CalendarDateTime"]

SETUP = """
import copy, pickle, sys
import _ziwei_native, kaldra._native
from kaldra.ziwei import _document
sys.path.insert(0, "tests/python")
from support import SMALL_PROFILE_DIR, birth_facts, times
catalog = _ziwei_native.NativeZiweiDataCatalog(str(SMALL_PROFILE_DIR / "profile.toml"))
context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {})

def outcome(duplicate):
    try:
        copied = duplicate()
    except TypeError as error:
        return "TypeError: " + str(error)
    return "equal" if copied == value else "different"
"""

DUPLICATES = {
    **{f"pickle protocol {protocol}": f"lambda: pickle.loads(pickle.dumps(value, {protocol}))"
       for protocol in range(pickle.HIGHEST_PROTOCOL + 1)},
    **{f"__reduce_ex__({protocol})": f"lambda: value.__reduce_ex__({protocol}) and value"
       for protocol in range(pickle.HIGHEST_PROTOCOL + 1)},
    "__reduce__": "lambda: value.__reduce__() and value",
    "copy": "lambda: copy.copy(value)",
    "deepcopy": "lambda: copy.deepcopy(value)",
}


def run_child(code: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=120)


def test_every_bound_class_is_listed_here():
    bound = {name for module in (_ziwei_native, kaldra._native, _calendar, _document)
             for name, value in vars(module).items() if isinstance(value, type)}
    assert bound == set(MAKE)


@pytest.mark.parametrize("name", MAKE)
def test_pickling_and_copying_give_the_value_or_a_type_error(name):
    code = SETUP + f"value = {MAKE[name]}\n" + "".join(
        f"print({way!r}, '->', outcome({duplicate}))\n" for way, duplicate in DUPLICATES.items())
    result = run_child(code)
    assert result.returncode == 0, result.stderr
    expected = "equal" if name in VALUES else f"TypeError: cannot pickle or copy '{name}' object"
    assert result.stdout.splitlines() == [f"{way} -> {expected}" for way in DUPLICATES]


def test_a_pickled_value_is_checked_again_when_loaded():
    pickled = pickle.dumps(kaldra._native.SplitJulianDate(1, 0.5), 0)
    assert b"F0.5\n" in pickled
    forged = pickled.replace(b"F0.5\n", b"F1.5\n")
    with pytest.raises(ValueError, match=r"fraction must be a finite number in \[0, 1\)"):
        pickle.loads(forged)


def test_the_common_base_type_makes_no_instance_of_its_own():
    result = run_child("""
        import kaldra._native
        base = kaldra._native.SplitJulianDate.__mro__[1]
        for make in (base, type("Derived", (base,), {})):
            try:
                make()
            except TypeError as error:
                print(error)
        """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["cannot create 'pybind11_object' instances",
                                          "cannot create 'Derived' instances"]
