"""The public surface of kaldra.ziwei: what it exports and what importing it costs."""
import subprocess
import sys
import textwrap

import pytest

import kaldra.ziwei


@pytest.mark.parametrize("name", kaldra.ziwei.__all__)
def test_every_exported_name_resolves(name):
    assert getattr(kaldra.ziwei, name) is not None


def test_an_unknown_name_is_an_attribute_error():
    with pytest.raises(AttributeError, match="has no attribute 'Nonesuch'"):
        kaldra.ziwei.Nonesuch  # noqa: B018


def test_errors_are_value_errors():
    for error in (kaldra.ziwei.ProfileError, kaldra.ziwei.SelectionError, kaldra.ziwei.DateRangeError):
        assert issubclass(error, kaldra.ziwei.ChartError)
    assert issubclass(kaldra.ziwei.ChartError, ValueError)


def test_importing_the_package_loads_no_engine_and_no_drawing():
    # The command's start-up time depends on it: the engine loads with the first chart
    # name used, and the boards only when something draws.
    code = """
        import sys
        import kaldra.ziwei
        print(sorted(name for name in sys.modules if name.startswith(("kaldra.ziwei.", "_ziwei_native"))))
        kaldra.ziwei.Chart
        print(sorted(name for name in sys.modules if name.startswith(("kaldra.ziwei.render.board", "kaldra.ziwei.render.svg"))))
    """
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                            check=True)
    assert result.stdout.splitlines() == ["['kaldra.ziwei.errors', 'kaldra.ziwei.lazy', 'kaldra.ziwei.moved', 'kaldra.ziwei.profiles', "
         "'kaldra.ziwei.profiles.bundled']", "[]"]
