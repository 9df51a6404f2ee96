"""Zi Wei Dou Shu charts in the method's own terms.

`Chart.from_birth` turns a civil birth moment into twelve palaces with their
stars, brightness levels, transformations, decades and small limits;
`Chart.flow` adds the decade, small limit and year-to-hour layers of a target
moment. Every displayed name comes from the profile's ``names.toml``.
"""

from __future__ import annotations

from collections.abc import Mapping
from datetime import date, datetime, timedelta, tzinfo
from datetime import time as dt_time
from threading import Lock

import _ziwei_native as native

from kaldra.ziwei.calendar.clock import on_zone_clock, zone_label, zone_of
from kaldra.ziwei.calendar.facts import (
    LeapMonthRule,
    RatHour,
    chart_moment,
    civil_date_of_lunar,
    moment_on_clock,
)
from kaldra.ziwei.chart.birth_input import double_hour, gender_of
from kaldra.ziwei.chart.boundaries import DEFAULT_MARGIN, NearBoundary, near_boundaries
from kaldra.ziwei.chart.engine import ANCHOR_LIFE_BRANCH, Engine, resolve_engine
from kaldra.ziwei.chart.flows import read_flow
from kaldra.ziwei.chart.options import (
    BODY_MASTER_YEAR,
    CHART_MODE,
    LEAP_MONTH,
    PALACE_STEM_YEAR,
    RAT_HOUR,
    SMALL_LIMIT_YEAR,
    TRANSFORMATION_YEAR,
    chart_modes,
    small_limit_year_code,
)
from kaldra.ziwei.chart.plain import chart_dict
from kaldra.ziwei.chart.records import Birth, Bureau, DoubleHour, Flow, Name, Palace, Pillar, StarPlaces
from kaldra.ziwei.chart.request import (
    BirthRequest,
    FlowRequest,
    birth_request,
    check_birth_time,
    flow_request,
    thawed_selection,
)
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.immutable import record
from kaldra.ziwei.profiles.identity import ProfileIdentity, profile_identity
from kaldra.ziwei.profiles.names import NameBook
from kaldra.ziwei.vocabulary import OLDEST_AGE, PALACE_COUNT, PILLARS

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any
    from pathlib import Path

__all__ = ["Chart", "ChartError", "birth_time"]

class Chart:
    """A natal chart: read-only palaces and stars; `flow` adds the periods of a moment."""

    # A kept chart holds its engine, its native chart and its birth; everything it reads
    # from the native chart is built when first asked for and then kept.
    __slots__ = ("_engine", "_header", "_native", "_near_boundaries", "_palaces", "_reading", "birth")

    def __init__(self, engine: Engine, birth: Birth, native_chart: native.NativeZiweiChart):
        self._engine = engine
        self._native = native_chart
        self.birth = birth
        self._header: _Header | None = None
        self._palaces: tuple[Palace, ...] | None = None
        self._reading: object = None  # the natal reading, kept by kaldra.ziwei.reading.reading_of
        self._near_boundaries: tuple[NearBoundary, ...] | None = None

    def _natal(self) -> _Header:
        # Threads that get here together build equal records; one of them stays.
        if self._header is None:
            self._header = _Header.read(self._engine, self._native)
        return self._header

    @property
    def solar_pillars(self) -> Mapping[str, Pillar]:
        """The four pillars by the solar terms (year from 立春, months from each jie)."""
        return self._natal().solar_pillars

    @property
    def lunar_pillars(self) -> Mapping[str, Pillar]:
        """The four pillars by the lunar calendar (year from the lunar new year)."""
        return self._natal().lunar_pillars

    @property
    def bureau(self) -> Bureau:
        return self._natal().bureau

    @property
    def transformations(self) -> Mapping[str, str]:
        """Kind (lu, quan, ke, ji) -> key of the star the birth year transforms."""
        return self._natal().transformations

    @property
    def life_master(self) -> str | None:
        return self._natal().life_master

    @property
    def body_master(self) -> str | None:
        return self._natal().body_master

    @property
    def palaces(self) -> tuple[Palace, ...]:
        """The twelve palaces, the life palace first, then in the method's order."""
        palaces = self._palaces
        if palaces is None:
            palaces = self._palaces = self._read_palaces()
            _recently_read.keep(self)
        return palaces

    @property
    def body_branch(self) -> int:
        """The branch of the body palace."""
        return self._natal().body_branch

    @property
    def life_branch(self) -> int:
        """The branch of the life palace."""
        return self._natal().life_branch

    def _native_reading(self) -> native.ChartReading:
        return self._native.reading(OLDEST_AGE, small_limit_year_code(self.birth.options))

    def _read_palaces(self) -> tuple[Palace, ...]:
        _, _, palaces, _, levels, masks = self._native_reading()
        engine = self._engine
        names, placed_stars, age_range, shared = engine.names, engine.placed_stars, engine.age_range, engine.shared
        palace_names, branches, stems = names.palaces, names.branches, names.stems
        body_branch = self._natal().body_branch
        return tuple([
            Palace(index, palace_names[index], branches[branch], stems[stem], branch == body_branch,
                   placed_stars(star_ids, levels, masks), age_range(start_age, end_age), shared(small_limit_ages))
            for index, (branch, stem, start_age, end_age, small_limit_ages, star_ids) in enumerate(palaces)])

    @classmethod
    def from_birth(
        cls,
        when: datetime | date,
        gender: str,
        *,
        tz: str | tzinfo | None = None,
        longitude: float | None = None,
        profile: str | Path | None = None,
        selection: Mapping[str, object] | None = None,
        hour: str | int | None = None,
        rat_hour: RatHour | str = RAT_HOUR.default,
        standard_time: bool = False,
        leap_month: LeapMonthRule | str = LEAP_MONTH.default,
        chart_mode: str = CHART_MODE.default,
        palace_stem_year: str = PALACE_STEM_YEAR.default,
        transformation_year: str = TRANSFORMATION_YEAR.default,
        body_master_year: str = BODY_MASTER_YEAR.default,
        small_limit_year: str = SMALL_LIMIT_YEAR.default,
        boundary_margin: timedelta = DEFAULT_MARGIN,
    ) -> Chart:
        """The chart of a birth.

        ``when`` is aware, or naive with ``tz``; or a date alone with the double hour in
        ``hour`` (未, wei, 8, 早子, late_rat ...), read at the middle of that double hour on
        the chart's clock. ``longitude`` (degrees east) reads the birth on true solar time.
        ``gender`` is male or female (also 男/女, m/f). ``profile`` is a profile.toml
        (default: the bundled one); ``selection`` picks its rule options, e.g.
        ``{"sihua_default": "quanshu", "placement": {"tianma": "by_month"}}``. The other
        keywords are the named options of `kaldra.ziwei.chart.options.CHART_OPTIONS`;
        ``boundary_margin`` is how near a boundary `near_boundaries` looks.
        """
        # Births charted alike (by every argument but the moment and the gender) share what
        # their request makes of those arguments: only the first is read whole. Equal values
        # of other types (1 and True, 120 and 120.0) are read apart.
        key = (tz, longitude, profile, hour, standard_time, boundary_margin, rat_hour, leap_month, chart_mode,
               palace_stem_year, transformation_year, body_master_year, small_limit_year,
               type(longitude), type(hour), type(standard_time))
        alike, kept = None, not selection
        if kept:
            try:
                alike = _births_alike.get(key)
            except TypeError:  # an argument that cannot be hashed (a tzinfo of the caller's own)
                kept = False
        if alike is not None:
            check_birth_time(when, hour, tz)
            return cls._charted(alike, when, gender_of(gender))
        request = birth_request(
            when, gender, tz=tz, longitude=longitude, profile=profile, selection=selection, hour=hour,
            rat_hour=rat_hour, standard_time=standard_time, leap_month=leap_month, chart_mode=chart_mode,
            palace_stem_year=palace_stem_year, transformation_year=transformation_year,
            body_master_year=body_master_year, small_limit_year=small_limit_year, boundary_margin=boundary_margin)
        alike = _Alike(request)
        if kept:
            if len(_births_alike) >= _ALIKE_KEPT:
                _births_alike.clear()
            _births_alike[key] = alike
        return cls._charted(alike, request.when, request.gender)

    @classmethod
    def from_request(cls, request: BirthRequest) -> Chart:
        """The chart of a birth request, however a face built it (`kaldra.ziwei.chart.request`)."""
        return cls._charted(_Alike(request), request.when, request.gender)

    @classmethod
    def _charted(cls, alike: _Alike, when: datetime | date, gender: str) -> Chart:
        engine = resolve_engine(alike.profile, thawed_selection(alike.selection))
        given_hour = None if alike.hour is None else double_hour(alike.hour, engine.names.branches)
        tz, longitude, standard_time = alike.tz, alike.longitude, alike.standard_time
        when = birth_time(when, given_hour, tz, longitude, standard_time)
        zone = zone_of(when, tz)  # named once, for the moment and the birth
        moment = chart_moment(when, tz=None if tz is None else zone, longitude=longitude, rat_hour=alike.rat_hour,
                              standard_time=standard_time)
        native_chart = engine.create_chart(moment, gender, alike.codes)
        birth = Birth(on_zone_clock(when, zone), zone_label(zone), longitude, gender, moment, standard_time,
                      given_hour, alike.options, alike.boundary_margin)
        return cls(engine, birth, native_chart)

    @classmethod
    def from_lunar(cls, year: int, month: int, day: int, time: dt_time | str | int, *, gender: str,
                   leap: bool = False, **options: Any) -> Chart:
        """The chart of a birth given by its lunar date (the calendar as published for China).

        ``time`` is a clock time (a ``datetime.time``, aware or with ``tz=``) or a double
        hour, as ``hour`` of `from_birth`; ``leap`` marks a leap month. The lunar date is
        the civil date's: with the day turning at 23:00, a birth from 23:00 stands on the
        next day's lunar date. The other keywords are those of `from_birth`.
        """
        civil = civil_date_of_lunar(year, month, day, leap=leap)
        if isinstance(time, dt_time):
            return cls.from_birth(datetime.combine(civil, time), gender, **options)
        return cls.from_birth(civil, gender, hour=time, **options)

    # --- natal reading ---

    @property
    def near_boundaries(self) -> tuple[NearBoundary, ...]:
        """The boundaries (double hour, day, jie, lichun) within the birth's margin or its
        double hour, each with what the chart on the other side has differently."""
        if self._near_boundaries is None:
            self._near_boundaries = near_boundaries(self, self.birth.boundary_margin)
        return self._near_boundaries

    @property
    def profile(self) -> Path:
        from pathlib import Path  # the engine keeps a string: pathlib costs a board milliseconds

        return Path(self._engine.profile)

    @property
    def profile_identity(self) -> ProfileIdentity:
        """The profile's own name and version."""
        return profile_identity(self._engine.profile)

    @property
    def selection(self) -> Mapping[str, object]:
        return self._engine.selection

    @property
    def names(self) -> NameBook:
        return self._engine.names

    @property
    def life_palace(self) -> Palace:
        return self.palaces[0]

    @property
    def body_palace(self) -> Palace:
        return next(palace for palace in self.palaces if palace.is_body)

    @property
    def origin_palace(self) -> Palace:
        """来因宫: the palace whose stem is the birth year's stem.

        The published rule looks among the ten palaces 寅 to 亥, whose stems run through all
        ten stems by the five tigers; 子 and 丑 repeat the stems of 寅 and 卯 and are never
        the 来因宫. The year stem is the lunar year's, as for the birth-year transformations.
        """
        from kaldra.ziwei._document import origin_branch

        return self.palace_at(origin_branch(self._native))

    @property
    def zodiac(self) -> Name:
        """生肖, the animal of the lunar birth year's branch."""
        return self.names.zodiac[self.lunar_pillars["year"].branch.index]

    @property
    def moves_forward(self) -> bool:
        """Whether the decades run forward through the branches (the engine's rule)."""
        return self._natal().moves_forward

    def palace_at(self, branch: int) -> Palace:
        return self.palaces[(self.life_branch - branch) % PALACE_COUNT]

    def star_palace(self, key: str) -> Palace | None:
        """The palace holding a natal star, None when the chart does not place it."""
        return next((palace for palace in self.palaces
                     if any(star.key == key for star in palace.stars)), None)

    def star_places(self) -> StarPlaces:
        """Where the natal stars stand and how bright they are, read from the native chart
        without building the palace records; a new record on each call."""
        _, _, palaces, _, levels, _ = self._native_reading()
        engine = self._engine
        keys, level_keys, majors = engine.star_keys, engine.level_keys, engine.major_stars
        return StarPlaces(
            {keys[star]: branch for branch, _, _, _, _, stars in palaces for star in stars},
            {keys[star]: level_keys[levels[star]] for _, _, _, _, _, stars in palaces for star in stars
             if levels[star] >= 0},
            frozenset(branch for branch, _, _, _, _, stars in palaces if not majors.isdisjoint(stars)))

    def star_name(self, key: str) -> Name:
        return self.names.star(key)

    # --- flows ---

    def flow(
        self,
        at: datetime,
        *,
        tz: str | tzinfo | None = None,
        boundary: str = "lunar",
        deepest: str = "hour",
        childhood: str = "traditional",
        leap_month: LeapMonthRule | str = LeapMonthRule.SPLIT_AT_16,
    ) -> Flow:
        """The periods ruling the moment ``at``: decade, small limit, year down to ``deepest``.

        A naive ``at`` is read on ``tz``, by default the birth's zone; the birth's
        longitude and rat-hour convention apply to the target too. ``boundary`` "lunar"
        counts years, months and days by the lunar calendar, "solar" by the solar terms.
        ``leap_month`` says which month a date in a leap month counts as (lunar boundary):
        "split_at_16" (days 1-15 the month it repeats, then the next), "as_previous_month",
        "as_next_month", or "own_position" (its own place, later months one place on).
        """
        return self.flow_for(flow_request(at, tz=tz, boundary=boundary, deepest=deepest, childhood=childhood,
                                          leap_month=leap_month))

    def flow_for(self, request: FlowRequest) -> Flow:
        """The flow of a flow request, however a face built it (`kaldra.ziwei.chart.request`)."""
        return read_flow(self._engine, self._native, self.birth, request.at, tz=request.tz,
                         boundary=request.option("flow_year"), deepest=request.deepest,
                         childhood=request.option("childhood"), leap_month=request.option("flow_leap_month"))

    # --- reading ---

    def stem_transformations(self, stem: int) -> Mapping[str, str]:
        """Kind (lu, quan, ke, ji) -> key of the star a stem (0..9) transforms, by the
        profile's table and the selection in force."""
        return self._engine.stem_transformations(stem)

    def compare(self, other: Chart, at: datetime | None = None, *, tz: str | tzinfo | None = None,
                boundary: str = "lunar", childhood: str = "traditional",
                leap_month: LeapMonthRule | str = LeapMonthRule.SPLIT_AT_16) -> Any:
        """This chart and ``other`` read together (合盘), with the decades and years of ``at``
        when given (naive: on this chart's zone): `kaldra.ziwei.reading.compare.compare`."""
        from kaldra.ziwei.reading.compare import compare  # the reading stands above the chart

        request = None if at is None else flow_request(at, tz=tz, boundary=boundary, childhood=childhood,
                                                       leap_month=leap_month)
        return compare(self, other, request)

    # The reading of a chart lives in kaldra.ziwei.reading, beside it; these shortcuts
    # call it there for one more release.

    def reading(self, flow: Flow | None = None) -> Any:
        """Deprecated: `kaldra.ziwei.reading.reading_of(chart, flow)`."""
        return _read_instead("reading", "reading_of", self, flow)

    def flights(self) -> Any:
        """Deprecated: `kaldra.ziwei.reading.flights_of(chart)`."""
        return _read_instead("flights", "flights_of", self)

    def chains(self, kind: str = "ji", flow: Flow | None = None) -> Any:
        """Deprecated: `kaldra.ziwei.reading.chains_of(chart, kind, flow)`."""
        return _read_instead("chains", "chains_of", self, kind, flow)

    def decades(self) -> Any:
        """Deprecated: `kaldra.ziwei.reading.timeline.decades(chart)`."""
        return _read_instead("decades", "timeline.decades", self)

    def years(self, decade: int) -> Any:
        """Deprecated: `kaldra.ziwei.reading.timeline.years(chart, decade)`."""
        return _read_instead("years", "timeline.years", self, decade)

    def months(self, year: int, leap_month: LeapMonthRule | str | None = None) -> Any:
        """Deprecated: `kaldra.ziwei.reading.timeline.months(chart, year, leap_month)`; without
        ``leap_month``, the timeline's own rule, so both count a leap month alike."""
        if leap_month is None:
            return _read_instead("months", "timeline.months", self, year)
        return _read_instead("months", "timeline.months", self, year, leap_month)

    def patterns(self) -> Any:
        """Deprecated: `kaldra.ziwei.reading.find_patterns(chart)`."""
        return _read_instead("patterns", "find_patterns", self)

    def summary_text(self, language: str = "zh", flow: Flow | None = None) -> Any:
        """Deprecated: `kaldra.ziwei.reading.summary_of(chart, language, flow)`."""
        return _read_instead("summary_text", "summary_of", self, language, flow)

    # --- plain data ---

    def to_dict(self, language: str | None = None) -> dict[str, object]:
        """The chart as JSON-ready data: dicts, lists, strings, numbers, booleans, None.

        Names are in ``language`` (one of LANGUAGES) or, when it is None, in every script.
        """
        return chart_dict(self, language)

    def to_json(self, language: str | None = None) -> str:
        """`to_dict`'s document as compact JSON text, written without building the dicts."""
        from kaldra.ziwei.chart.json_text import chart_json

        return chart_json(self, self._engine, self._native, language)


def _read_instead(method: str, function: str, *arguments: object) -> Any:
    """A reading shortcut of old: the reading layer's ``function``, with a warning."""
    import warnings
    from importlib import import_module

    warnings.warn(f"Chart.{method}() is deprecated; use kaldra.ziwei.reading.{function}(chart, ...)",
                  DeprecationWarning, stacklevel=3)
    module, _, name = f"reading.{function}".rpartition(".")
    return getattr(import_module(f"kaldra.ziwei.{module}"), name)(*arguments)


class _RecentlyRead:
    """The charts whose palace records were read last, which keep them; a chart that
    falls out lets its records go and reads them again from its native chart when asked,
    so that many kept charts hold no more than their birth and native chart."""

    def __init__(self, size: int):
        self._size = size
        self._charts: dict[int, Chart] = {}  # by id, oldest first
        self._lock = Lock()

    def keep(self, chart: Chart) -> None:
        with self._lock:
            charts = self._charts
            charts[id(chart)] = chart
            while len(charts) > self._size:
                charts.pop(next(iter(charts)))._palaces = None


_recently_read = _RecentlyRead(128)


class _Alike:
    """What a birth request makes of all but its moment and gender, which births charted
    alike share."""

    __slots__ = ("boundary_margin", "codes", "hour", "longitude", "options", "profile", "rat_hour", "selection",
                 "standard_time", "tz")

    def __init__(self, request: BirthRequest):
        self.codes, self.options = chart_modes(request.options)
        self.profile, self.selection, self.hour = request.profile, request.selection, request.hour
        self.tz, self.longitude, self.standard_time = request.tz, request.longitude, request.standard_time
        self.rat_hour, self.boundary_margin = request.option("rat_hour"), request.boundary_margin


# By from_birth's arguments but the moment, the gender and a selection; few in any run.
_births_alike: dict[tuple[object, ...], _Alike] = {}
_ALIKE_KEPT = 64


@record
class _Header:
    """What a chart says besides its palaces, read in one native call."""

    solar_pillars: Mapping[str, Pillar]
    lunar_pillars: Mapping[str, Pillar]
    bureau: Bureau
    transformations: Mapping[str, str]
    life_master: str | None
    body_master: str | None
    moves_forward: bool
    body_branch: int
    life_branch: int

    @classmethod
    def read(cls, engine: Engine, native_chart: native.NativeZiweiChart) -> _Header:
        anchors, summary = native_chart.header()
        _, bureau, body_branch, life_master, body_master, lu, quan, ke, ji, moves_forward = summary
        return cls(_pillars(engine, anchors[0:8]), _pillars(engine, anchors[8:16]), engine.bureau(bureau),
                   engine.transformation_keys((lu, quan, ke, ji)),
                   engine.star_key(life_master), engine.star_key(body_master), moves_forward, body_branch,
                   anchors[ANCHOR_LIFE_BRANCH])


def _pillars(engine: Engine, codes: list[int]) -> dict[str, Pillar]:
    """Four pillars from the anchors' stem, branch, stem, branch ... bytes."""
    return {pillar: engine.pillar(codes[2 * index], codes[2 * index + 1]) for index, pillar in enumerate(PILLARS)}


def birth_time(when: datetime | date, hour: DoubleHour | None, tz: str | tzinfo | None,
                longitude: float | None, standard_time: bool) -> datetime:
    """The birth moment: ``when`` itself, or the middle of a double hour on its date."""
    if hour is None:
        if isinstance(when, date) and not isinstance(when, datetime):
            raise ChartError(f"{when.isoformat()} has no time of day: give the birth time, or its "
                             "double hour (e.g. hour='未')")
        return when
    if isinstance(when, datetime) or not isinstance(when, date):
        raise ChartError("a double hour goes with a date alone; a date-time already has its time")
    if tz is None:
        raise ChartError("a birth date with a double hour needs tz= (an IANA zone such as 'Asia/Shanghai')")
    clock = datetime.combine(when, dt_time()) + timedelta(minutes=hour.middle_minute)
    return moment_on_clock(clock, tz=tz, longitude=longitude, standard_time=standard_time)
