"""The type stubs of the compiled modules name exactly what the modules hold, and the
result shapes they declare are the keys the engine's results carry."""
import ast
import importlib
from pathlib import Path

import pytest

import _ziwei_native
import kaldra._native
import kaldra.ziwei
from kaldra.ziwei import _calendar as calendar
from kaldra.ziwei import _document as document
from support import birth_columns, birth_facts, times

ZIWEI_STUB = Path(_ziwei_native.__file__).parent / "_ziwei_native-stubs" / "__init__.pyi"


def is_typed_dict(node) -> bool:
    return any(isinstance(base, ast.Name) and base.id == "TypedDict" for base in node.bases)


def defined(body) -> set[str]:
    return {item.name for item in body if isinstance(item, ast.FunctionDef)} - {"__init__"}


def stub_tree(path: Path) -> ast.Module:
    return ast.parse(path.read_text(encoding="utf-8"))


def stub_members(path: Path) -> dict[str, set[str]]:
    """Class name -> names its body defines, "" -> the module's functions, from a .pyi file."""
    tree = stub_tree(path)
    classes = {node.name: defined(node.body) for node in tree.body
               if isinstance(node, ast.ClassDef) and not is_typed_dict(node)}
    return classes | {"": defined(tree.body)}


def result_shapes(path: Path) -> dict[str, set[str]]:
    """TypedDict name -> its keys."""
    return {node.name: {item.target.id for item in node.body if isinstance(item, ast.AnnAssign)}
            for node in stub_tree(path).body if isinstance(node, ast.ClassDef) and is_typed_dict(node)}


def module_members(module) -> dict[str, set[str]]:
    classes = {name: {member for member in vars(value) if not member.startswith("__")
                      and member != "_pybind11_conduit_v1_"}
               for name, value in vars(module).items() if isinstance(value, type)}
    functions = {name for name, value in vars(module).items()
                 if callable(value) and not isinstance(value, type) and not name.startswith("__")}
    return classes | {"": functions}


def packaged_stub(package, name):
    """The stub a package ships beside its compiled module (an editable install keeps
    the package's files in the source tree, the module in site-packages)."""
    return next((Path(folder) / name for folder in package.__path__ if (Path(folder) / name).is_file()),
                Path(package.__path__[0]) / name)


@pytest.mark.parametrize("module, stub", [
    (_ziwei_native, ZIWEI_STUB),
    (kaldra._native, packaged_stub(kaldra, "_native.pyi")),
    (calendar, packaged_stub(kaldra.ziwei, "_calendar.pyi")),
    (document, packaged_stub(kaldra.ziwei, "_document.pyi")),
], ids=["_ziwei_native", "kaldra._native", "kaldra.ziwei._calendar", "kaldra.ziwei._document"])
def test_installed_stub_matches_its_module(module, stub):
    assert stub.is_file()
    assert stub_members(stub) == module_members(importlib.import_module(module.__name__))


def test_result_shapes_are_the_keys_of_real_results(small_catalog, small_context):
    chart = small_context.create_chart(birth_facts(), *times(), 0)
    flow = chart.set_flow(dict(birth_facts(), lunar_month_sequence=2), *times())
    options = small_catalog.options()
    # The birth of birth_facts(), its times as plain numbers.
    columns = small_context.natal_columns(
        birth_columns([(birth_facts(), 2445774, 0.6041666666666666, (1984, 3, 15, 10, 30, 0))], [0]))
    results = {
        "NatalColumns": columns,
        "StarMetadata": small_context.star_metadata(0),
        "ChartSummary": chart.summary(),
        "FlowResult": flow,
        "DecadeResult": flow["decade"],
        "SmallLimitResult": flow["small_limit"],
        "LayerSummary": chart.flow_layer_summary(0),
        "OptionListing": options,
        "OptionChoices": options["sihua_default"],
    }
    assert {name: set(result) for name, result in results.items()} == result_shapes(ZIWEI_STUB)


def test_the_package_is_marked_typed():
    assert (Path(kaldra.__file__).parent / "py.typed").is_file()
