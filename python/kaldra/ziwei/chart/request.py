"""One birth request and one flow request, whatever face they come from.

Every face builds its request here once, then charts it:

- Python: `Chart.from_birth`, `Chart.from_lunar` and `Chart.flow` build theirs from their
  keywords (`birth_request`, `flow_request`).
- The command line and the web read what they received, text or typed values, under the
  canonical field names (`read_birth_request`, `read_flow_request`), and chart it with
  `Chart.from_request` and `Chart.flow_for`.
- A batch row reads the same way: its columns under the canonical names (``when`` as
  ``birth``, its lunar columns as a `LunarDateInput` in ``lunar``), absent cells left out.

A request is normalised (a lunar date as its civil date, the time of day folded into the
birth, a double hour by its key, a selection as sorted pairs) and hashable: births given
alike give equal requests, the key by which charts can be kept. A bad field is a
`ChartError` naming that field; `kaldra.ziwei.error_words` words it for each face.
"""

from __future__ import annotations

from collections.abc import Mapping
from datetime import date, datetime, time, timedelta, tzinfo

from kaldra.ziwei.calendar.clock import zone_named
from kaldra.ziwei.chart.birth_input import LunarDateInput, double_hour_key, gender_of, lunar_date_input
from kaldra.ziwei.chart.options import CHART_OPTIONS, FLOW_OPTIONS, NamedOption
from kaldra.ziwei.error_words import request_error
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.vocabulary import FLOW_LEVELS, SELECTION_MAPS, SELECTION_OPTIONS

__all__ = [
    "BIRTH_FIELDS", "DEFAULT_MARGIN_MINUTES", "FLOW_FIELDS", "FLAG_WORDS", "BirthRequest", "FlowRequest",
    "FrozenSelection", "birth_request", "check_birth_time", "flow_request", "frozen_selection", "read_birth_request",
    "read_flow_request", "selection_of", "thawed_selection",
]

# The canonical fields of a birth request and of a flow request, as a face may give them.
BIRTH_FIELDS = ("birth", "lunar", "leap", "time", "hour", "gender", "tz", "longitude", "standard_time",
                *(option.name for option in CHART_OPTIONS), "profile", "select", "boundary_margin")
FLOW_FIELDS = ("at", *(option.name for option in FLOW_OPTIONS))

DEFAULT_MARGIN_MINUTES = 15
_WIDEST_MARGIN_MINUTES = 120  # wider would look past the neighbouring boundaries
_NO_MARGIN, _WIDEST_MARGIN = timedelta(0), timedelta(minutes=_WIDEST_MARGIN_MINUTES)
# Yes/no values: the words a spreadsheet, a query string or a person writes.
FLAG_WORDS = {"true": True, "yes": True, "1": True, "false": False, "no": False, "0": False}

type FrozenSelection = tuple[tuple[str, object], ...]


@record
class BirthRequest:
    """A birth to chart, normalised: ``when`` is a date-time, or a date with its double
    hour's key in ``hour``; ``options`` holds every chart option's choice, in table order."""

    when: datetime | date
    gender: str
    hour: str | None
    tz: str | tzinfo | None
    longitude: float | None
    standard_time: bool
    options: tuple[tuple[str, str], ...]  # (canonical name, choice) for each of CHART_OPTIONS
    profile: str | None
    selection: FrozenSelection
    boundary_margin: timedelta

    def option(self, name: str) -> str:
        return self.options[_CHART_POSITIONS[name]][1]

    def selection_map(self) -> dict[str, object]:
        """The selection as the engine takes it: maps of star or stem keys as dicts."""
        return thawed_selection(self.selection)


@record
class FlowRequest:
    """A flow to read: its target moment (naive on ``tz``, else the birth's zone) and options."""

    at: datetime
    tz: str | tzinfo | None
    options: tuple[tuple[str, str], ...]  # (canonical name, choice) for each of FLOW_OPTIONS
    deepest: str

    def option(self, name: str) -> str:
        return self.options[_FLOW_POSITIONS[name]][1]


_CHART_POSITIONS = {option.name: position for position, option in enumerate(CHART_OPTIONS)}
_FLOW_POSITIONS = {option.name: position for position, option in enumerate(FLOW_OPTIONS)}


def birth_request(
    when: datetime | date,
    gender: object,
    *,
    tz: object = None,
    longitude: float | None = None,
    profile: object = None,
    selection: Mapping[str, object] | None = None,
    hour: object = None,
    standard_time: bool = False,
    boundary_margin: timedelta = timedelta(minutes=DEFAULT_MARGIN_MINUTES),
    **options: object,
) -> BirthRequest:
    """The request of `Chart.from_birth`'s arguments: the chart options by their Python keywords."""
    check_birth_time(when, hour, tz)
    if not _NO_MARGIN <= boundary_margin <= _WIDEST_MARGIN:
        raise request_error("bad_margin", "boundary_margin", value=boundary_margin, widest=_WIDEST_MARGIN)
    return BirthRequest(
        when=when, gender=gender_of(gender), hour=None if hour is None else double_hour_key(hour),
        tz=_checked_zone(tz), longitude=_checked_longitude(longitude), standard_time=standard_time,
        options=_chosen(CHART_OPTIONS, options), profile=None if profile is None else str(profile),
        selection=frozen_selection(selection or {}), boundary_margin=boundary_margin)


def check_birth_time(when: object, hour: object, tz: object) -> None:
    """Refuses a birth time that is not a datetime or a date, or does not go with ``hour``
    and ``tz``: a datetime has its time, a date needs its double hour, and a double hour or
    a naive datetime needs a zone."""
    if not isinstance(when, date):
        raise TypeError(f"when must be a datetime or a date, got {type(when).__name__}")
    if isinstance(when, datetime) and hour is not None:
        raise request_error("has_its_time", "hour", value=when.isoformat())
    if not isinstance(when, datetime) and hour is None:
        raise request_error("one_time_of_day", "time", value=when.isoformat())
    if hour is not None and tz is None:
        raise request_error("hour_needs_zone", "tz")
    if isinstance(when, datetime) and when.utcoffset() is None and tz is None:
        raise request_error("no_offset", "tz", value=when.isoformat())


def flow_request(at: datetime, *, tz: object = None, deepest: str = FLOW_LEVELS[-1],
                 **options: object) -> FlowRequest:
    """The request of `Chart.flow`'s arguments: the flow options by their Python keywords."""
    if deepest not in FLOW_LEVELS:
        raise request_error("bad_choice", "deepest", value=deepest, choices=", ".join(FLOW_LEVELS))
    return FlowRequest(at=at, tz=_checked_zone(tz), options=_chosen(FLOW_OPTIONS, options), deepest=deepest)


def read_birth_request(fields: Mapping[str, object]) -> BirthRequest:
    """The request of a birth as a face received it: canonical field names (`BIRTH_FIELDS`)
    to text or typed values; a field left out or None takes its default."""
    unknown = sorted(set(fields) - set(BIRTH_FIELDS))
    if unknown:  # a face's own fault, not its user's
        raise TypeError(f"not a field of a birth request: {unknown[0]!r}")
    given = {name: value for name, value in fields.items() if value is not None}
    tz = given.get("tz")
    when, hour = _birth_day_or_time(given, tz)
    margin = given.get("boundary_margin", DEFAULT_MARGIN_MINUTES)
    return birth_request(
        when, given.get("gender"), tz=tz, longitude=_number("longitude", given.get("longitude")),
        profile=given.get("profile"), selection=selection_of(given.get("select", ())), hour=hour,
        standard_time=flag("standard_time", given.get("standard_time", False)),
        boundary_margin=timedelta(minutes=_minutes(margin)),
        **{option.python_keyword: given[option.name] for option in CHART_OPTIONS if option.name in given})


def read_flow_request(fields: Mapping[str, object], deepest: str = FLOW_LEVELS[-1]) -> FlowRequest | None:
    """The flow request of a face's fields (`FLOW_FIELDS`) down to the level ``deepest``,
    None without ``at``; a moment without a UTC offset is read on the birth's zone."""
    given = {name: value for name, value in fields.items() if name in FLOW_FIELDS and value is not None}
    if "at" not in given:
        return None
    chosen = {option.python_keyword: given[option.name] for option in FLOW_OPTIONS if option.name in given}
    return flow_request(read_moment("at", given["at"]), deepest=deepest, **chosen)


def read_moment(field: str, value: object) -> datetime:
    """An ISO 8601 date-time, or a datetime as it is."""
    if isinstance(value, datetime):
        return value
    try:
        return datetime.fromisoformat(value)  # type: ignore[arg-type]  # a wrong type is refused below
    except (TypeError, ValueError):
        raise request_error("bad_moment", field, value=value) from None


def selection_of(choices: object) -> dict[str, object]:
    """A selection dict as it is, or from ``KEY=OPTION`` pairs (one, or a list of them);
    ``map.KEY`` fills the map's entry."""
    if isinstance(choices, Mapping):
        return dict(choices)
    pairs = [choices] if isinstance(choices, str) else choices
    if not isinstance(pairs, (list, tuple)) or not all(isinstance(pair, str) for pair in pairs):
        raise request_error("bad_select", "select", value=choices)
    selection: dict[str, object] = {}
    for choice in pairs:
        key, equals, option = choice.partition("=")
        if not equals or not key or not option:
            raise request_error("bad_select", "select", value=choice)
        group, dot, name = key.partition(".")
        if not dot and key in SELECTION_MAPS:
            raise request_error("select_per_entry", "select", value=key, option=option)
        if not dot:
            selection[key] = option
        elif group in SELECTION_MAPS and name:
            entries = selection.setdefault(group, {})
            assert isinstance(entries, dict)
            entries[name] = option
        else:
            keys = ", ".join((*SELECTION_OPTIONS, *(f"{name}.KEY" for name in SELECTION_MAPS)))
            raise request_error("select_key", "select", value=key, choices=keys)
    return selection


def flag(field: str, value: object) -> bool:
    """A yes/no field: a bool, or one of `FLAG_WORDS`."""
    if isinstance(value, bool):
        return value
    word = FLAG_WORDS.get(value.strip().lower()) if isinstance(value, str) else None
    if word is None:
        raise request_error("bad_flag", field, value=value)
    return word


def _birth_day_or_time(given: Mapping[str, object], tz: object) -> tuple[datetime | date, object]:
    """The birth as a date-time, or a date with the double hour: from ``birth`` or ``lunar``,
    with ``time`` or ``hour`` when the date comes alone."""
    birth, lunar = given.get("birth"), given.get("lunar")
    leap = flag("leap", given.get("leap", False))
    if lunar is not None:
        if birth is not None:
            raise request_error("birth_twice", "lunar")
        day: datetime | date = _civil_date(lunar, leap)
        day_text = f"lunar {lunar}" if isinstance(lunar, str) else day.isoformat()
    elif birth is None:
        raise request_error("no_birth", "birth")
    elif leap:
        raise request_error("leap_without_lunar", "leap")
    else:
        day = _date_or_moment(birth)
        day_text = day.isoformat() if not isinstance(birth, str) else birth
    clock, hour = given.get("time"), given.get("hour")
    if isinstance(day, datetime):
        if clock is not None or hour is not None:
            raise request_error("has_its_time", "hour" if clock is None else "time", value=day_text)
        return day, None
    if (clock is None) == (hour is None):
        raise request_error("one_time_of_day", "time", value=day_text)
    if hour is not None:
        return day, hour
    time_of_day = _clock(clock)
    if time_of_day.utcoffset() is None and tz is None:
        raise request_error("time_no_offset", "tz", value=clock)
    return datetime.combine(day, time_of_day), None


def _civil_date(lunar: object, leap: bool) -> date:
    from kaldra.ziwei.calendar.facts import civil_date_of_lunar

    if not isinstance(lunar, LunarDateInput):
        lunar = lunar_date_input(str(lunar), leap)
    try:
        return civil_date_of_lunar(lunar.year, lunar.month, lunar.day, leap=lunar.leap or leap)
    except ChartError as error:
        raise error.about("lunar") from None


def _date_or_moment(value: object) -> datetime | date:
    """A date alone (its time given apart) or a date-time."""
    if isinstance(value, date):
        return value
    if isinstance(value, str) and len(value.strip()) == len("1990-05-17"):
        try:
            return date.fromisoformat(value.strip())
        except ValueError:
            pass
    return read_moment("birth", value)


def _clock(value: object) -> time:
    if isinstance(value, time):
        return value
    try:
        return time.fromisoformat(value)  # type: ignore[arg-type]  # a wrong type is refused below
    except (TypeError, ValueError):
        raise request_error("bad_time", "time", value=value) from None


def _chosen(options: tuple[NamedOption, ...], given: Mapping[str, object]) -> tuple[tuple[str, str], ...]:
    """Each option's choice, given by its Python keyword or its default; a keyword of no
    option is a TypeError, as for any function."""
    keywords, defaults, known = _keywords(options)
    if not given.keys() <= known:
        raise TypeError(f"unexpected keyword argument {sorted(given.keys() - known)[0]!r}")
    values = tuple([given.get(keyword, default) for keyword, default in zip(keywords, defaults)])
    # Keyed by the option tuple's identity (kept alive by _keywords_of): hashing its
    # records on every request would cost more than the choices themselves.
    key = (id(options), values)
    try:
        chosen = _chosen_before.get(key)
    except TypeError:  # an unhashable value: refused by name below
        return _choices(options, values)
    if chosen is None:
        chosen = _choices(options, values)
        if len(_chosen_before) >= _CHOICES_KEPT:
            _chosen_before.clear()
        _chosen_before[key] = chosen
    return chosen


type _Keywords = tuple[tuple[str, ...], tuple[str, ...], frozenset[str]]
# By the tuple's identity; each entry keeps its tuple, so the identity stays that tuple's.
_keywords_of: dict[int, tuple[tuple[NamedOption, ...], _Keywords]] = {}


def _keywords(options: tuple[NamedOption, ...]) -> _Keywords:
    """The options' Python keywords, defaults and keyword set."""
    entry = _keywords_of.get(id(options))
    if entry is None or entry[0] is not options:
        names = tuple(option.python_keyword for option in options)
        entry = _keywords_of[id(options)] = (options, (names, tuple(option.default for option in options),
                                                       frozenset(names)))
    return entry[1]


def _choices(options: tuple[NamedOption, ...], values: tuple[object, ...]) -> tuple[tuple[str, str], ...]:
    for option, value in zip(options, values, strict=True):
        option.code(value)  # type: ignore[arg-type]  # a choice is checked by its value: a wrong type is refused
    return tuple((option.name, str(value)) for option, value in zip(options, values, strict=True))


# Requests made alike share their choices: most callers pass the defaults.
_chosen_before: dict[tuple[int, tuple[object, ...]], tuple[tuple[str, str], ...]] = {}
_CHOICES_KEPT = 64


def _checked_zone(tz: object) -> str | tzinfo | None:
    if tz is None or isinstance(tz, tzinfo):
        return tz
    zone_named(tz)
    return tz  # type: ignore[return-value]  # a string: zone_named took it


def _checked_longitude(longitude: float | None) -> float | None:
    if longitude is not None and not -180 <= longitude <= 180:  # also refuses nan
        raise request_error("bad_longitude", "longitude", value=longitude)
    return longitude


def frozen_selection(selection: Mapping[str, object]) -> FrozenSelection:
    """A hashable form of a selection dict, nested choice maps included."""
    if not selection:
        return ()
    return tuple(sorted(
        (key, tuple(sorted(value.items())) if isinstance(value, Mapping) else value)
        for key, value in selection.items()))


def thawed_selection(selection: FrozenSelection) -> dict[str, object]:
    return {key: dict(value) if isinstance(value, tuple) else value for key, value in selection}


def _number(field: str, value: object) -> float | None:
    if value is None or isinstance(value, float):
        return value
    try:
        return float(value)  # type: ignore[arg-type]  # a wrong type is refused below
    except (TypeError, ValueError):
        raise request_error("bad_number", field, value=value) from None


def _minutes(value: object) -> float:
    minutes = _number("boundary_margin", value)
    assert minutes is not None
    if not 0 <= minutes <= _WIDEST_MARGIN_MINUTES:  # also refuses nan
        raise request_error("bad_margin", "boundary_margin", value=f"{minutes:g}",
                            widest=f"{_WIDEST_MARGIN_MINUTES} minutes")
    return minutes
