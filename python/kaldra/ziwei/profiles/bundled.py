"""Where the rule profile shipped with the package lies."""

from __future__ import annotations

import os

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from pathlib import Path

__all__ = ["BUNDLED_PROFILE", "default_profile_path"]

# The path as a string: the command line reads it without loading pathlib (milliseconds).
BUNDLED_PROFILE = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))), "profile",
                               "profile.toml")


def default_profile_path() -> Path:
    """Path of the profile file of the rule profile shipped with the package."""
    from pathlib import Path

    return Path(BUNDLED_PROFILE)
