"""The errors a caller of the chart API can meet: `ChartError` and its kinds.

Each is a `ValueError`, so callers that caught ValueError before still do. An error
carries the request field it concerns (``field``, a canonical name such as "tz", or None)
and, when raised by the request model, the key and values of its message, so that each
face can word it in its own terms and language (`kaldra.ziwei.error_words`); ``str()``
is the English wording for Python callers.
"""

from __future__ import annotations

from collections.abc import Mapping

__all__ = ["ChartError", "DateRangeError", "ProfileError", "SelectionError"]


class ChartError(ValueError):
    """A request the engine cannot serve: a bad profile, selection, moment or flow target."""

    default_field: str | None = None

    def __init__(self, message: str, *, field: str | None = None, key: str | None = None,
                 values: Mapping[str, object] | None = None):
        super().__init__(message)
        self.field = field if field is not None else self.default_field
        self.key = key  # the message's entry in error_words, None for a message in English only
        self.values: Mapping[str, object] = values or {}

    def about(self, field: str) -> ChartError:
        """The error, naming ``field`` when it named none: the caller knows what it was reading."""
        if self.field is None:
            self.field = field
        return self


class ProfileError(ChartError):
    """A rule profile that does not load."""

    default_field = "profile"


class SelectionError(ChartError):
    """A selection with an unknown key or an option the profile does not offer."""

    default_field = "select"


class DateRangeError(ChartError):
    """A moment outside the range the calendar supports."""
