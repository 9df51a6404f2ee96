"""The zone clock a chart shows its moments on."""

from __future__ import annotations

from datetime import datetime, tzinfo
from zoneinfo import ZoneInfo

__all__ = ["on_zone_clock", "zone_label", "zone_of"]


def zone_of(when: datetime, tz: str | tzinfo | None) -> tzinfo | None:
    """The zone whose clock a moment is read on; ``tz`` has passed chart_moment's checks."""
    if tz is None:
        return when.tzinfo
    return tz if isinstance(tz, tzinfo) else ZoneInfo(tz)


def on_zone_clock(when: datetime, zone: tzinfo | None) -> datetime:
    if when.utcoffset() is None:
        return when.replace(tzinfo=zone)
    return when.astimezone(zone) if zone is not None else when


def zone_label(zone: tzinfo | None) -> str:
    return getattr(zone, "key", None) or str(zone)
