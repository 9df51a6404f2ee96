"""Charts and flows as plain data: dicts, lists, strings, numbers, booleans and None.

Every name is either one string in a chosen language or, with ``language=None``, a dict
of every script: ``{"zh_hans": ..., "zh_hant": ..., "en": ...}``. docs/chart.schema.json
describes the result.
"""

from __future__ import annotations

from collections.abc import Callable, Mapping
from datetime import timedelta

from kaldra.ziwei.vocabulary import PALACE_COUNT, script_of

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from typing import Any, Protocol

    from kaldra.ziwei.chart.boundaries import NearBoundary
    from kaldra.ziwei.chart.records import (
        AgeRange, Birth, Bureau, DecadePeriod, DoubleHour, Flow, FlowLayer, FlowTarget, LunarDate, Name, Palace, Pillar,
        Sign, SmallLimit, Star,
    )
    from kaldra.ziwei.profiles.identity import ProfileIdentity
    from kaldra.ziwei.profiles.names import NameBook

    class ChartData(Protocol):
        """What the plain data of a chart reads of a `Chart` (whose module imports this one)."""

        birth: Birth

        @property
        def names(self) -> NameBook: ...
        @property
        def profile_identity(self) -> ProfileIdentity: ...
        @property
        def selection(self) -> Mapping[str, object]: ...
        @property
        def solar_pillars(self) -> Mapping[str, Pillar]: ...
        @property
        def lunar_pillars(self) -> Mapping[str, Pillar]: ...
        @property
        def zodiac(self) -> Name: ...
        @property
        def bureau(self) -> Bureau: ...
        @property
        def moves_forward(self) -> bool: ...
        @property
        def life_master(self) -> str | None: ...
        @property
        def body_master(self) -> str | None: ...
        @property
        def transformations(self) -> Mapping[str, str]: ...
        @property
        def palaces(self) -> tuple[Palace, ...]: ...
        @property
        def life_palace(self) -> Palace: ...
        @property
        def body_palace(self) -> Palace: ...
        @property
        def origin_palace(self) -> Palace: ...
        @property
        def body_branch(self) -> int: ...
        @property
        def near_boundaries(self) -> tuple[NearBoundary, ...]: ...

__all__ = [
    "chart_dict", "flow_dict", "name_data", "near_boundaries_data", "pillar_data", "plain",
    "sign_data", "star_data", "transformations_data", "writer",
]


def chart_dict(chart: ChartData, language: str | None = None) -> dict[str, Any]:
    """The chart; names in ``language``, or in every script when it is None."""
    return _Plain(chart.names.star, language).chart(chart)


def flow_dict(flow: Flow, language: str | None = None) -> dict[str, Any]:
    """The flow; names in ``language``, or in every script when it is None."""
    return _Plain(flow.names.star, language).flow(flow)


def writer(star_name: Callable[[str], Name] | None, language: str | None) -> _Plain:
    """The writer of plain data in ``language`` (None: every script), for the pieces of a
    chart that the JSON text encodes apart; star references need ``star_name``."""
    return _Plain(star_name, language)


def near_boundaries_data(found: tuple[NearBoundary, ...], language: str | None = None) -> list[dict[str, Any]]:
    return _Plain(None, language).near_boundaries(found)


def star_data(star: Star, language: str | None = None) -> dict[str, Any]:
    """A star of a palace as `chart_dict` gives it."""
    return _Plain(None, language)._star_template(star)


def plain(value: object) -> Any:
    """Any records as JSON-ready data, field by field; a Name becomes a dict of every script."""
    if isinstance(value, Mapping):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (tuple, list)):
        return [plain(item) for item in value]
    fields = None if isinstance(value, type) else getattr(value, "__match_args__", None)  # records, dataclasses
    if fields is not None:
        return {name: plain(getattr(value, name)) for name in fields}
    return value


def name_data(name: Name, language: str | None) -> Any:
    """A name in ``language``, or a dict of every script when it is None."""
    if language is None:
        return {"zh_hans": name.zh_hans, "zh_hant": name.zh_hant, "en": name.en}
    return name.text(language)


def sign_data(sign: Sign, language: str | None = None) -> dict[str, Any]:
    """A stem or branch: its index, key and name (in ``language``, or every script when None)."""
    return _Plain(None, language).sign(sign)


def pillar_data(pillar: Pillar, language: str | None = None) -> dict[str, Any]:
    """A pillar: its stem, its branch and its written form (in ``language``, or every script)."""
    return _Plain(None, language).pillar(pillar)


def transformations_data(chart: ChartData, transformations: Mapping[str, str],
                         language: str | None = None) -> dict[str, Any]:
    """Transformation kind -> the star it marks, by key and name."""
    return _Plain(chart.names.star, language).transformations(transformations)


# The plain forms of records (stars, signs, pillars) by script (None: every script), then by
# record: records are shared and immutable, so each is written out once and copied for each
# use. An entry keeps its record, so its id stays that record's while the entry stands.
_templates: dict[str | None, dict[int, tuple[object, dict[str, Any]]]] = {}
_TEMPLATES_KEPT = 16384


def _copy_star(star: dict[str, Any]) -> dict[str, Any]:
    """A deep copy of a star's plain form with names in one language (strings)."""
    copy = star.copy()
    if star["brightness"] is not None:
        copy["brightness"] = star["brightness"].copy()
    marks = star["transformations"]
    copy["transformations"] = [mark.copy() for mark in marks] if marks else []
    return copy


def _copy_star_in_every_script(star: dict[str, Any]) -> dict[str, Any]:
    """A deep copy of a star's plain form with names in every script (dicts)."""
    copy = star.copy()
    copy["name"] = star["name"].copy()
    brightness = star["brightness"]
    if brightness is not None:
        copy["brightness"] = {**brightness, "name": brightness["name"].copy()}
    marks = star["transformations"]
    copy["transformations"] = [{**mark, "name": mark["name"].copy()} for mark in marks] if marks else []
    return copy


def _copy_sign(sign: dict[str, Any]) -> dict[str, Any]:
    return sign.copy()


def _copy_sign_in_every_script(sign: dict[str, Any]) -> dict[str, Any]:
    return {**sign, "name": sign["name"].copy()}


class _Plain:
    def __init__(self, star_name: Callable[[str], Name] | None, language: str | None):
        self.script = None if language is None else script_of(language)  # refuses an unknown code
        self.language = language
        self.star_name = star_name
        self._templates = _templates.setdefault(self.script, {})
        if self.script is None:
            self._copy_star, self._copy_sign = _copy_star_in_every_script, _copy_sign_in_every_script
        else:
            self._copy_star, self._copy_sign = _copy_star, _copy_sign

    def _template[R](self, record: R, write: Callable[[R], dict[str, Any]]) -> dict[str, Any]:
        """The plain form of a shared record, written once; the caller copies it."""
        templates = self._templates
        entry = templates.get(id(record))
        if entry is None or entry[0] is not record:
            if len(templates) >= _TEMPLATES_KEPT:
                templates.clear()
            entry = templates[id(record)] = (record, write(record))
        return entry[1]

    # --- names ---

    def name(self, name: Name) -> Any:
        return name_data(name, self.language)

    def text(self, thing: Sign | Pillar) -> Any:
        """A sign's or a pillar's written form, which is the same in both Chinese scripts."""
        if self.language is None:
            chinese = thing.text("zh")
            return {"zh_hans": chinese, "zh_hant": chinese, "en": thing.text("en")}
        return thing.text(self.language)

    def sign(self, sign: Sign) -> dict[str, Any]:
        return self._copy_sign(self._template(sign, self._write_sign))

    def _write_sign(self, sign: Sign) -> dict[str, Any]:
        return {"index": sign.index, "key": sign.key, "name": self.text(sign)}

    def pillar(self, pillar: Pillar) -> dict[str, Any]:
        template, copy = self._template(pillar, self._write_pillar), self._copy_sign
        return {**copy(template), "stem": copy(template["stem"]), "branch": copy(template["branch"])}

    def _write_pillar(self, pillar: Pillar) -> dict[str, Any]:
        return {"stem": self._write_sign(pillar.stem), "branch": self._write_sign(pillar.branch),
                "name": self.text(pillar)}

    def star_reference(self, key: str | None) -> dict[str, Any] | None:
        if key is None or self.star_name is None:
            return None
        return {"key": key, "name": self.name(self.star_name(key))}

    # --- the chart ---

    def chart(self, chart: ChartData) -> dict[str, Any]:
        data = self.chart_head(chart, chart.life_palace.branch.key, chart.body_palace.branch.key,
                               chart.origin_palace.branch.key)
        data["palaces"] = [self.palace(palace) for palace in chart.palaces]
        data["near_boundaries"] = self.near_boundaries(chart.near_boundaries)
        return data

    def chart_head(self, chart: ChartData, life: str, body: str, origin: str) -> dict[str, Any]:
        """The chart up to its palaces: all but "palaces" and "near_boundaries", which follow
        it in this order. ``life``, ``body`` and ``origin`` are the keys of those palaces' branches."""
        birth = chart.birth
        return {
            "language": self.language or "all",
            "birth": {
                **self.birth(birth),
                "solar_pillars": {key: self.pillar(pillar) for key, pillar in chart.solar_pillars.items()},
                "lunar_pillars": {key: self.pillar(pillar) for key, pillar in chart.lunar_pillars.items()},
                "zodiac": self.name(chart.zodiac),
                "boundary_margin_minutes": birth.boundary_margin / timedelta(minutes=1),
            },
            **self.settings(chart),
            "bureau": self.bureau(chart.bureau),
            "moves_forward": chart.moves_forward,
            "life_palace": life,
            "body_palace": body,
            "origin_palace": origin,
            "life_master": self.star_reference(chart.life_master),
            "body_master": self.star_reference(chart.body_master),
            "transformations": self.transformations(chart.transformations),
        }

    def birth(self, birth: Birth) -> dict[str, Any]:
        """The birth as given and as the calendar reads it, up to the pillars (which
        follow it in the chart's "birth")."""
        lunar = birth.lunar_date
        return {
            "when": birth.when.isoformat(),
            "zone": birth.zone,
            "daylight_saving": birth.daylight_saving,
            "standard_time": birth.standard_time,
            "double_hour": None if birth.double_hour is None else self.double_hour(birth.double_hour),
            "longitude": birth.longitude,
            "virtual_time": birth.clock.isoformat(),
            "rat_hour": str(birth.moment.rat_hour),
            "chart_date": birth.chart_date.isoformat(),
            "gender": birth.gender,
            "lunar_date": {"year": lunar.year, "month": lunar.month, "day": lunar.day, "is_leap": lunar.is_leap},
        }

    @staticmethod
    def settings(chart: ChartData) -> dict[str, Any]:
        """What the chart was drawn by: the profile, its selection and the chart's options."""
        identity = chart.profile_identity
        return {
            "profile": {"name": identity.name, "version": identity.version},
            "selection": {key: dict(value) if isinstance(value, Mapping) else value
                          for key, value in chart.selection.items()},
            "options": dict(chart.birth.options),
        }

    def near_boundaries(self, found: tuple[NearBoundary, ...]) -> list[dict[str, Any]]:
        return [self.near_boundary(near) for near in found]

    def near_boundary(self, near: NearBoundary) -> dict[str, Any]:
        return {"side": near.side, "kinds": list(near.kinds), "at": near.at.isoformat(), "minutes": near.minutes,
                "neighbour": near.neighbour.isoformat(),
                "differences": [{"what": difference.what, "here": self.value(difference.here),
                                 "there": self.value(difference.there)} for difference in near.differences]}

    def value(self, value: Sign | Pillar | Bureau | LunarDate | None) -> Any:
        """A value a boundary changes: a branch, a pillar, a bureau or a lunar date."""
        from kaldra.ziwei.chart.records import Bureau, Pillar, Sign  # records import this module

        if isinstance(value, Sign):
            return self.sign(value)
        if isinstance(value, Pillar):
            return self.pillar(value)
        if isinstance(value, Bureau):
            return self.bureau(value)
        return plain(value)

    def double_hour(self, hour: DoubleHour) -> dict[str, Any]:
        return {"key": hour.key, "branch": self.sign(hour.branch), "start_minute": hour.start_minute,
                "end_minute": hour.end_minute}

    def bureau(self, bureau: Bureau) -> dict[str, Any]:
        return {"index": bureau.index, "number": bureau.number, "name": self.name(bureau.name)}

    def transformations(self, transformations: Mapping[str, str]) -> dict[str, Any]:
        return {kind: self.star_reference(key) for kind, key in transformations.items()}

    def palace(self, palace: Palace) -> dict[str, Any]:
        return {
            "index": palace.index,
            "name": self.name(palace.name),
            "branch": self.sign(palace.branch),
            "stem": self.sign(palace.stem),
            "is_body": palace.is_body,
            "stars": self.stars(palace.stars),
            "decade": self.ages(palace.decade),
            "small_limit_ages": list(palace.small_limit_ages),
        }

    @staticmethod
    def ages(ages: AgeRange) -> dict[str, int]:
        return {"start": ages.start, "end": ages.end}

    def stars(self, stars: tuple[Star, ...]) -> list[dict[str, Any]]:
        template, write, copy = self._template, self._star_template, self._copy_star
        return [copy(template(star, write)) for star in stars]

    def _star_template(self, star: Star) -> dict[str, Any]:
        """A star's plain form, worked out once; each use copies it (copying a dict is
        quicker than building one), its nested dicts and lists too."""
        brightness = star.brightness
        return {
            "key": star.key,
            "name": self.name(star.name),
            "category": star.category,
            # Cycle members may share a name with another star (大耗, 咸池): the cycle tells them apart.
            "cycle": None if star.cycle is None else star.cycle.key,
            "brightness": None if brightness is None else
            {"level": brightness.level, "key": brightness.key, "name": self.name(brightness.name)},
            "transformations": [{"kind": mark.kind, "source": mark.source, "name": self.name(mark.name)}
                                for mark in star.transformations],
        }

    # --- the flow ---

    def flow(self, flow: Flow) -> dict[str, Any]:
        return {
            "language": self.language or "all",
            "at": flow.at.isoformat(),
            "boundary": flow.boundary,
            "leap_month": flow.leap_month,
            "target": self.target(flow.target),
            "decade": self.decade(flow.decade),
            "small_limit": self.small_limit(flow.small_limit),
            "dou_jun": None if flow.dou_jun is None else self.sign(flow.dou_jun),
            "layers": [self.layer(layer, flow.names.palaces) for layer in flow.layers],
        }

    def target(self, target: FlowTarget) -> dict[str, Any]:
        return {"birth_year": target.birth_year, "year": target.year, "month": target.month,
                "month_sequence": target.month_sequence, "month_is_leap": target.month_is_leap,
                "day": target.day, "hour_branch": self.sign(target.hour_branch)}

    def decade(self, decade: DecadePeriod) -> dict[str, Any]:
        return {"index": decade.index, "start_age": decade.start_age, "end_age": decade.end_age,
                "start_year": decade.start_year, "end_year": decade.end_year,
                "is_childhood": decade.is_childhood, "branch": self.sign(decade.branch)}

    def small_limit(self, small_limit: SmallLimit) -> dict[str, Any]:
        return {"virtual_age": small_limit.virtual_age, "stem": self.sign(small_limit.stem),
                "branch": self.sign(small_limit.branch), "transformations": dict(small_limit.transformations)}

    def layer(self, layer: FlowLayer, palace_names: tuple[Name, ...]) -> dict[str, Any]:
        return {
            "level": layer.level,
            "pillar": self.pillar(layer.pillar),
            "palace": self.sign(layer.palace),
            "transformations": dict(layer.transformations),
            "stars": [self.stars(stars) for stars in layer.stars],
            "palaces": [{"branch": branch, "index": layer.palace_index(branch),
                         "name": self.name(palace_names[layer.palace_index(branch)])}
                        for branch in range(PALACE_COUNT)],
        }

