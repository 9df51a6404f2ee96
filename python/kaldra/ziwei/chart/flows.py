"""Reading a chart's flow: the decade, small limit and year-to-hour layers of a moment."""

from __future__ import annotations

from datetime import datetime, tzinfo

import _ziwei_native as native

from kaldra.ziwei.calendar.clock import on_zone_clock, zone_of
from kaldra.ziwei.calendar.facts import ChartMoment, LeapMonthRule, chart_moment, flow_month_keys
from kaldra.ziwei.chart.engine import Engine
from kaldra.ziwei.chart.options import small_limit_year_code
from kaldra.ziwei.chart.records import Birth, DecadePeriod, Flow, FlowLayer, FlowTarget, Sign, SmallLimit
from kaldra.ziwei.errors import ChartError
from kaldra.ziwei.vocabulary import (
    CHILDHOOD_STRATEGIES, FLOW_BOUNDARIES, FLOW_LEVELS, PALACE_COUNT, choice,
)

TYPE_CHECKING = False  # typing's own flag, without loading typing: start-up time
if TYPE_CHECKING:
    from _ziwei_native import DecadeValues, FlowTargetValues, LayerReading

__all__ = ["read_flow"]


def read_flow(engine: Engine, chart: native.NativeZiweiChart, birth: Birth,
              at: datetime, *, tz: str | tzinfo | None, boundary: str, deepest: str, childhood: str,
              leap_month: LeapMonthRule | str) -> Flow:
    """The flow of ``at`` on a native chart, as records.

    The engine computes the flow without storing it on the chart, so flows of one
    chart from several threads never see each other's layers."""
    boundary_code = choice("boundary", boundary, FLOW_BOUNDARIES)
    deepest_level = choice("deepest", deepest, FLOW_LEVELS)
    childhood_code = choice("childhood", childhood, CHILDHOOD_STRATEGIES)
    if tz is None and at.utcoffset() is None:
        tz = birth.when.tzinfo
    moment = chart_moment(at, tz=tz, longitude=birth.longitude, rat_hour=birth.moment.rat_hour)
    month_keys = flow_month_keys(moment.facts, leap_month)
    instant, virtual_time = moment.native_times()
    if chart.is_before_birth(instant):
        raise ChartError(f"flow target {at.isoformat()} is before the birth {birth.when.isoformat()}")
    try:
        target, decade, small_limit, layer_readings = chart.compute_flow(
            {**moment.facts, **month_keys}, instant, virtual_time, boundary=boundary_code,
            childhood_strategy=childhood_code, deepest_level=deepest_level,
            small_limit_year=small_limit_year_code(birth.options))
    except (RuntimeError, ValueError) as error:
        raise ChartError(f"no flow for {at.isoformat()}: {error}") from None
    reader = _FlowReader(engine, target, moment)
    layers = tuple(reader.layer(reading) for reading in layer_readings)
    return Flow(on_zone_clock(at, zone_of(at, tz)), moment, boundary, str(leap_month), reader.target(),
                reader.decade(decade), reader.small_limit(small_limit), layers,
                engine.names, reader.dou_jun(layers))


class _FlowReader:
    """Turns the engine's flow reading into records named by the engine's names book."""

    def __init__(self, engine: Engine, target: FlowTargetValues, moment: ChartMoment):
        self._engine = engine
        self._names = engine.names
        (self._birth_year, self._target_year, self._month, self._month_sequence, self._month_branch,
         self._day, self._hour_index, _rat_hour_segment, self._month_is_leap) = target
        self._moment = moment

    def target(self) -> FlowTarget:
        return FlowTarget(self._birth_year, self._target_year, self._month, self._month_sequence,
                          self._month_is_leap, self._day, self._names.branches[self._hour_index])

    def decade(self, decade: DecadeValues) -> DecadePeriod:
        index, start_age, end_age, start_year, end_year, is_childhood, life_palace = decade
        return DecadePeriod(index, start_age, end_age, start_year, end_year, is_childhood,
                            self._names.branches[life_palace])

    def small_limit(self, small_limit: tuple[int, int, int]) -> SmallLimit:
        virtual_age, stem, branch = small_limit
        return SmallLimit(virtual_age, self._names.stems[stem], self._names.branches[branch],
                          self._engine.stem_transformations(stem))

    def layer(self, reading: LayerReading) -> FlowLayer:
        """The layer's record: the engine's one for these values, as flows of moments in one
        period (and of one moment, across charts) give the same layer again and again."""
        level, life_palace, coordinate_stem, coordinate_branch, transforms, stars_by_branch = reading
        name = FLOW_LEVELS[level]
        pillar_branch = self._pillar_branch(name, coordinate_branch)

        def build() -> FlowLayer:
            engine = self._engine
            stars = tuple(tuple(engine.flow_star(star, name) for star in branch_stars)
                          for branch_stars in stars_by_branch)
            return FlowLayer(name, engine.pillar(coordinate_stem, pillar_branch), self._names.branches[life_palace],
                             engine.transformation_keys(transforms), stars)

        return self._engine.record(("layer", reading, pillar_branch), build)

    def _pillar_branch(self, level: str, coordinate_branch: int) -> int:
        """The branch of a period's own pillar. The engine's coordinate branch is the layer's
        palace, which is the period's branch only for the decade and the year."""
        if level == "month":
            return self._month_branch
        if level == "day":
            from typing import cast  # here, not at start-up

            day_pillar = cast(list[int], self._moment.facts["solar_pillars"])[2]
            return day_pillar % 16  # a pillar code is stem * 16 + branch
        if level == "hour":
            return self._hour_index
        return coordinate_branch

    def dou_jun(self, layers: tuple[FlowLayer, ...]) -> Sign | None:
        """斗君, the palace of the target year's first month.

        The engine counts the months of a year from this palace, one palace per month in
        sequence, so it lies ``sequence - 1`` palaces behind the month layer's palace. It is
        the published 斗君 rule: from the year's branch as month 1 count back to the birth
        month, then forward from 子 there to the birth hour.
        """
        month = next((layer for layer in layers if layer.level == "month"), None)
        if month is None:
            return None
        return self._names.branches[(month.palace.index - (self._month_sequence - 1))
                                    % PALACE_COUNT]
