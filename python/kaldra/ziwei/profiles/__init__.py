"""Rule profiles: where the bundled one lies, a profile's names book, its name and
version, and the caches of what was read from its files.

`ProfileIdentity` and `profile_identity` are still exported here, where they stood
before this package held the modules below; they load on first use.
"""

from __future__ import annotations

from kaldra.ziwei.lazy import lazy_exports

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.profiles.identity import ProfileIdentity, profile_identity

__all__ = ["ProfileIdentity", "profile_identity"]

__getattr__, __dir__ = lazy_exports(__name__, {name: "identity" for name in __all__}, globals(), __all__)
