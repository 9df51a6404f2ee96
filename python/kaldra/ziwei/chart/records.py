"""The read-only records of a chart and of a flow: immutable, hashable, plain to convert."""

from __future__ import annotations

from collections.abc import Mapping
from datetime import date, datetime, timedelta
from types import MappingProxyType

from kaldra.ziwei.immutable import record
from kaldra.ziwei.profiles.names import Cycle, Name, Sign
from kaldra.ziwei.vocabulary import PALACE_COUNT, script_of

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from kaldra.ziwei.calendar.facts import ChartMoment
    from kaldra.ziwei.profiles.names import NameBook

__all__ = [
    "AgeRange", "Birth", "Brightness", "Bureau", "Cycle", "DecadePeriod", "DoubleHour", "Flow", "FlowLayer",
    "FlowTarget", "LunarDate", "Name", "Palace", "Pillar", "Sign", "SmallLimit", "Star", "StarPlaces", "Transformation",
]


# --- natal records --------------------------------------------------------------------


@record
class Pillar:
    stem: Sign
    branch: Sign

    def text(self, language: str) -> str:
        separator = "-" if script_of(language) == "en" else ""
        return self.stem.text(language) + separator + self.branch.text(language)


@record
class Brightness:
    level: int  # 0 miao (brightest) .. 6 xian
    key: str
    name: Name


@record
class Transformation:
    kind: str  # lu, quan, ke, ji
    source: str  # birth_year, palace_stem or opposite_palace_stem
    name: Name


@record
class Star:
    key: str
    name: Name  # in a flow layer, the layer's own name of the star (运禄, 流禄, 月禄 ...)
    category: str
    brightness: Brightness | None
    transformations: tuple[Transformation, ...]
    cycle: Cycle | None = None  # the cycle a cycle member belongs to
    shares_name: bool = False  # another star of the profile has the same name (大耗, 咸池)


@record
class StarPlaces:
    """Where a chart's natal stars stand, as lookups by star key."""

    branches: Mapping[str, int]  # each star with the branch index of its palace
    brightness: Mapping[str, str]  # each star that has a brightness level with the level's key
    majors: frozenset[int]  # the branch indexes of the palaces that hold a major star


@record
class AgeRange:
    start: int
    end: int


@record
class Palace:
    index: int  # 0 = life palace, then in the method's order
    name: Name
    branch: Sign
    stem: Sign
    is_body: bool
    stars: tuple[Star, ...]
    decade: AgeRange
    small_limit_ages: tuple[int, ...]


@record
class Bureau:
    index: int  # 0..4: water, wood, metal, earth, fire
    number: int  # 2..6: the age the first decade begins
    name: Name


@record
class LunarDate:
    year: int
    month: int
    day: int
    is_leap: bool


@record
class DoubleHour:
    """A double hour given instead of a clock time; the chart is read at its middle."""

    key: str  # the branch key (zi .. hai), or early_rat / late_rat
    branch: Sign
    start_minute: int  # from the date's midnight on the chart's clock; 子 starts at -60
    end_minute: int

    @property
    def middle_minute(self) -> int:
        return (self.start_minute + self.end_minute) // 2


@record
class Birth:
    when: datetime  # aware, on the chart's zone clock
    zone: str
    longitude: float | None
    gender: str
    moment: ChartMoment
    standard_time: bool = False  # read on the zone's standard time, without daylight saving
    double_hour: DoubleHour | None = None  # set when only the double hour was given
    options: Mapping[str, str] = MappingProxyType({})  # the chart's named options
    boundary_margin: timedelta = timedelta(minutes=15)  # how near a boundary the chart warns

    @property
    def clock(self) -> datetime:
        """The local time the chart was read on: civil, standard or true solar time."""
        return datetime(*self.moment.virtual_time)

    @property
    def daylight_saving(self) -> bool:
        """The civil birth time was on daylight saving time."""
        return bool(self.when.dst())

    @property
    def is_late_rat(self) -> bool:
        """Born in the late rat hour (23:00 to midnight of the chart's clock)."""
        return self.clock.hour == 23

    @property
    def chart_date(self) -> date:
        """The civil date whose day pillar and lunar date the chart reads."""
        return self.moment.chart_date

    @property
    def lunar_date(self) -> LunarDate:
        facts = self.moment.facts
        return LunarDate(facts["lunar_year"], facts["lunar_month"], facts["lunar_day"],
                         facts["lunar_is_leap"])


# --- flow records ---------------------------------------------------------------------


@record
class DecadePeriod:
    index: int  # 1 for the first decade, 0 for a childhood period
    start_age: int
    end_age: int
    start_year: int
    end_year: int
    is_childhood: bool
    branch: Sign


@record
class SmallLimit:
    virtual_age: int
    stem: Sign
    branch: Sign
    transformations: Mapping[str, str]  # kind -> natal star key, cast by the small limit's stem


@record
class FlowTarget:
    """The target moment in the chart's own terms (years by the flow's boundary)."""

    birth_year: int
    year: int
    month: int
    month_sequence: int
    month_is_leap: bool
    day: int
    hour_branch: Sign


@record
class FlowLayer:
    """One period of a flow: its own pillar, and the palace that acts as its life palace.

    A month 壬午 whose life palace stands at 丑 has ``pillar`` 壬午 and ``palace`` 丑; the
    decade's pillar is its palace's stem and branch, the year's branch is its palace's.
    """

    level: str  # decade, year, month, day, hour
    pillar: Pillar  # the period's own stem and branch
    palace: Sign  # branch of the layer's life palace
    transformations: Mapping[str, str]  # kind -> natal star key, cast by the pillar's stem
    stars: tuple[tuple[Star, ...], ...]  # flow stars by branch 0..11, named by this layer

    def palace_index(self, branch: int) -> int:
        """Index of the palace this layer sees at a branch (0 = the layer's life palace)."""
        return (self.palace.index - branch) % PALACE_COUNT


@record
class Flow:
    at: datetime
    moment: ChartMoment
    boundary: str
    leap_month: str  # which month a leap-month date counts as (LeapMonthRule)
    target: FlowTarget
    decade: DecadePeriod
    small_limit: SmallLimit
    layers: tuple[FlowLayer, ...]
    names: NameBook  # the chart's names, for the layers' palaces and the transformed stars
    dou_jun: Sign | None  # 斗君: palace of the target year's first month; None above the month level

    def layer(self, level: str) -> FlowLayer | None:
        return next((layer for layer in self.layers if layer.level == level), None)

    def to_dict(self, language: str | None = None) -> dict[str, object]:
        """Deprecated: `kaldra.ziwei.chart.plain.flow_dict(flow, language)`."""
        import warnings
        from importlib import import_module

        warnings.warn("Flow.to_dict() is deprecated; use kaldra.ziwei.chart.plain.flow_dict(flow, language)",
                      DeprecationWarning, stacklevel=2)
        return import_module(f"{__package__}.plain").flow_dict(self, language)
