"""Modules that moved into the layers keep their old names for one release.

Importing one by its old name gives the module at its new place, with a
`DeprecationWarning` naming the new one.
"""

from __future__ import annotations

import sys

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from collections.abc import Sequence
    from importlib.machinery import ModuleSpec
    from types import ModuleType

__all__ = ["MOVED", "install_moved_modules"]

# Old module under kaldra.ziwei -> its new place under kaldra.ziwei.
MOVED = {
    "calendar_facts": "calendar.facts",
    "calendar_block": "calendar.block",
    "calendar_years": "calendar.years",
    "zone_offsets": "calendar.zones",
    "clock": "calendar.clock",
    "bundled": "profiles.bundled",
    "file_state": "profiles.file_state",
    "names": "profiles.names",
    "toml_cache": "profiles.toml_cache",
    "user_cache": "profiles.user_cache",
    "compiled_cache": "profiles.compiled_cache",
    "records": "chart.records",
    "engine": "chart.engine",
    "request": "chart.request",
    "birth_input": "chart.birth_input",
    "options": "chart.options",
    "option_table": "chart.option_table",
    "flows": "chart.flows",
    "boundaries": "chart.boundaries",
    "plain": "chart.plain",
    "json_text": "chart.json_text",
    "layout": "render.layout",
    "board": "render.board",
    "svg": "render.svg",
    "board_words": "render.words",
}
_PREFIX = "kaldra.ziwei."


class _MovedModules:
    """A finder of the old names whose loader hands out the module at its new place."""

    @staticmethod
    def find_spec(name: str, path: Sequence[str] | None = None, target: ModuleType | None = None) -> ModuleSpec | None:
        if not name.startswith(_PREFIX) or name[len(_PREFIX):] not in MOVED:
            return None
        from importlib.util import spec_from_loader

        return spec_from_loader(name, _MovedModules)

    @staticmethod
    def load_module(name: str) -> ModuleType:
        import warnings
        from importlib import import_module

        new = _PREFIX + MOVED[name[len(_PREFIX):]]
        warnings.warn(f"{name} has moved to {new}; the old name goes in the next release",
                      DeprecationWarning, stacklevel=3, skip_file_prefixes=("<frozen importlib",))
        return import_module(new)

    @staticmethod
    def create_module(spec: ModuleSpec) -> ModuleType:
        return _MovedModules.load_module(spec.name)

    @staticmethod
    def exec_module(module: ModuleType) -> None:
        """The module at its new place ran when it was first imported."""


def install_moved_modules() -> None:
    """Answer for the old names (once per process)."""
    if _MovedModules not in sys.meta_path:
        sys.meta_path.append(_MovedModules)
