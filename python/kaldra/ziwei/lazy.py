"""Names a package exports but imports on first use (PEP 562): importing the package
stays cheap, and a caller pays only for the modules it asks for."""

from __future__ import annotations

from collections.abc import Callable, Iterable, Mapping
from importlib import import_module

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any

__all__ = ["lazy_exports"]


def lazy_exports(package: str, modules: Mapping[str, str], namespace: dict[str, Any],
                 public: Iterable[str]) -> tuple[Callable[[str], object], Callable[[], list[str]]]:
    """The ``__getattr__`` and ``__dir__`` of ``package``, whose globals are ``namespace``:
    a name of ``modules`` comes from that module of the package and is then kept."""
    public = tuple(public)

    def __getattr__(name: str) -> object:
        module = modules.get(name)
        if module is None:
            raise AttributeError(f"module {package!r} has no attribute {name!r}")
        value = getattr(import_module(f"{package}.{module}"), name)
        namespace[name] = value  # later lookups skip this function
        return value

    def __dir__() -> list[str]:
        return sorted(set(namespace) | set(public))

    return __getattr__, __dir__
