"""What a rule profile calls itself: its name and version, for charts and their JSON."""

from __future__ import annotations

import os
from functools import lru_cache

from kaldra.ziwei.immutable import record
from kaldra.ziwei.profiles.toml_cache import load_toml

__all__ = ["ProfileIdentity", "profile_identity"]


@record
class ProfileIdentity:
    name: str
    version: str | None


@lru_cache(maxsize=None)
def profile_identity(path: str) -> ProfileIdentity:
    """The ``name`` and ``version`` of a profile.toml that the engine has loaded.

    A profile without a name is known by its folder's name, never by a path on the machine.
    """
    data = load_toml(path)
    name, version = data.get("name"), data.get("version")
    return ProfileIdentity(name if isinstance(name, str) and name else os.path.basename(os.path.dirname(path)),
                           version if isinstance(version, str) else None)
