"""The flow levels' names in each script: the one table by which the board, the summary,
the command line and the page (through ``/api/meta``) name them."""

from __future__ import annotations

__all__ = ["LEVEL_NAMES"]

# By script (a name record's key), then by flow level; the small limit is named with them.
LEVEL_NAMES = {
    "zh_hans": {"decade": "大限", "year": "流年", "month": "流月", "day": "流日", "hour": "流时",
                "small_limit": "小限"},
    "zh_hant": {"decade": "大限", "year": "流年", "month": "流月", "day": "流日", "hour": "流時",
                "small_limit": "小限"},
    "en": {"decade": "Decade", "year": "Year", "month": "Month", "day": "Day", "hour": "Hour",
           "small_limit": "Small limit"},
}
