"""The rule profiles a server offers, chosen by the operator at start.

A request names a profile by the operator's name for it and never by a path; every
profile is loaded when the server starts, so a broken one stops the start, not a request.
"""

from __future__ import annotations

from collections.abc import Mapping
from datetime import datetime
from pathlib import Path

from kaldra.ziwei import default_profile_path
from kaldra.ziwei.chart.chart import Chart, ChartError

BUNDLED = "bundled"
# Any birth loads a profile's catalog and its default context.
_WARM_UP_BIRTH = datetime.fromisoformat("2000-01-01T12:00+08:00")


class Profiles:
    """Profile names and the paths behind them; the first one is the default."""

    def __init__(self, paths: Mapping[str, Path] | None = None):
        chosen = dict(paths) if paths else {BUNDLED: default_profile_path()}
        self._paths = {name: Path(path).resolve() for name, path in chosen.items()}
        self.default = next(iter(self._paths))

    @classmethod
    def parse(cls, pairs: list[str]) -> Profiles:
        """``NAME=PATH`` pairs as given on the command line."""
        paths: dict[str, Path] = {}
        for pair in pairs:
            name, equals, path = pair.partition("=")
            if not equals or not name or not path:
                raise ValueError(f"--profile expects NAME=PATH, got {pair!r}")
            if name in paths:
                raise ValueError(f"--profile {name!r} is given twice")
            paths[name] = Path(path)
        return cls(paths)

    @property
    def names(self) -> tuple[str, ...]:
        return tuple(self._paths)

    def path(self, name: str | None) -> Path:
        if name is None:
            return self._paths[self.default]
        try:
            return self._paths[name]
        except KeyError:
            raise ChartError(f"unknown profile {name!r}; this server offers: {', '.join(self._paths)}") from None

    def load(self) -> None:
        """Loads every profile once, so that requests share the catalogs."""
        for path in self._paths.values():
            Chart.from_birth(_WARM_UP_BIRTH, "female", profile=path)

    def hide_paths(self, message: str) -> str:
        """The message with each profile's folder replaced by the profile's name."""
        for name, path in self._paths.items():
            message = message.replace(str(path.parent), f"<{name}>")
        return message.replace(str(Path(__file__).resolve().parents[1]), "<kaldra.ziwei>")
