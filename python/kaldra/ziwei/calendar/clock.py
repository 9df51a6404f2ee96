"""The zone clock a chart shows its moments on, and the one place a zone is looked up by name."""

from __future__ import annotations

from datetime import datetime, tzinfo
from zoneinfo import ZoneInfo, ZoneInfoNotFoundError

from kaldra.ziwei.error_words import request_error

__all__ = ["on_zone_clock", "zone_label", "zone_named", "zone_of"]

# Longer than any IANA name, short enough to show in one line of an error.
_LONGEST_NAME = 64


def zone_named(name: object) -> ZoneInfo:
    """The IANA zone ``name``, or the ``unknown_zone`` `ChartError` about the ``tz`` field.

    zoneinfo reads the name as a path under its zone folders: a folder (``Asia``), a file
    that is no zone, a name too long for the file system or with a NUL byte raise
    their own errors, which would escape with a machine path in them.
    """
    try:
        return ZoneInfo(name)  # type: ignore[arg-type]  # a wrong type is refused like a wrong name
    except (ZoneInfoNotFoundError, ValueError, TypeError, OSError):
        raise request_error("unknown_zone", "tz", value=_shown(name)) from None


def zone_of(when: datetime, tz: str | tzinfo | None) -> tzinfo | None:
    """The zone whose clock a moment is read on."""
    if tz is None:
        return when.tzinfo
    return tz if isinstance(tz, tzinfo) else zone_named(tz)


def on_zone_clock(when: datetime, zone: tzinfo | None) -> datetime:
    if when.utcoffset() is None:
        return when.replace(tzinfo=zone)
    return when.astimezone(zone) if zone is not None else when


def zone_label(zone: tzinfo | None) -> str:
    return getattr(zone, "key", None) or str(zone)


def _shown(name: object) -> object:
    """A name as an error shows it: cut short, its unprintable characters as U+FFFD."""
    if not isinstance(name, str):
        return name
    shown = "".join(character if character.isprintable() else "\ufffd" for character in name[:_LONGEST_NAME])
    return shown + "…" if len(name) > _LONGEST_NAME else shown
