"""The native folders stand in layers: a file includes only from its own
folder and the folders below it, so the static core never reaches up into
the bindings."""
import re
from pathlib import Path

NATIVE = Path(__file__).resolve().parents[3] / "native"
# Lowest first; the extension modules (bindings, core, calendar_module, document_module) stand on top.
LAYERS = {"common": 0, "catalog": 1, "engine": 2, "flow": 3, "bindings": 4, "core": 4, "calendar_module": 4, "document_module": 4}
PROJECT_INCLUDE = re.compile(r'^#include "([^"/]+)/[^"]+"', re.MULTILINE)


def test_no_native_file_includes_upward():
    upward = []
    for path in sorted(NATIVE.rglob("*.[ch]pp")):
        layer = path.relative_to(NATIVE).parts[0]
        assert layer in LAYERS, f"{path} is in no layer"
        for included in PROJECT_INCLUDE.findall(path.read_text(encoding="utf-8")):
            if LAYERS[included] > LAYERS[layer]:
                upward.append(f"{path.relative_to(NATIVE)} includes {included}/")
    assert upward == []
