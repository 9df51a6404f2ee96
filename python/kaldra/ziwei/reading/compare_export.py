"""A comparison (合盘) as plain data for JSON: both charts, their flows, and each chart read
into the other, branches by key and names in one language (or every script)."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from kaldra.ziwei.chart.plain import flow_dict, name_data, sign_data
from kaldra.ziwei.reading.compare import Comparison, Crossing

if TYPE_CHECKING:
    from kaldra.ziwei.chart.chart import Chart

__all__ = ["comparison_dict"]


def comparison_dict(comparison: Comparison, language: str | None = None) -> dict[str, Any]:
    """``kinds`` (the transformations' names), ``charts`` (a and b, as `Chart.to_dict`),
    ``flows`` (each chart's flow, None without one), and ``a_into_b`` and ``b_into_a``: the
    giver's stars on the receiver's palaces, its palace stems' flights and its 禄 and 忌
    landing in the receiver."""
    flows = (comparison.flow, comparison.other_flow)
    return {
        "kinds": {kind: name_data(name, language) for kind, name in comparison.chart.names.transformations.items()},
        "charts": {"a": comparison.chart.to_dict(language), "b": comparison.other.to_dict(language)},
        "flows": {side: None if flow is None else flow_dict(flow, language) for side, flow in zip("ab", flows)},
        "a_into_b": crossing_dict(comparison.a_into_b, language),
        "b_into_a": crossing_dict(comparison.b_into_a, language),
    }


def crossing_dict(crossing: Crossing, language: str | None) -> dict[str, Any]:
    giver, receiver = crossing.giver, crossing.receiver
    branches = giver.names.branches
    return {
        "stars": [{"branch": branches[branch].key, "palace": _palace(receiver, branch, language),
                   "giver_palace": _palace(giver, branch, language),
                   "stars": [{"key": star.key, "name": name_data(star.name, language), "category": star.category}
                             for star in crossing.stars_on(branch)]}
                  for branch in _branches(receiver)],
        "flights": [{"branch": branches[branch].key, "palace": _palace(giver, branch, language),
                     "stem": sign_data(giver.palace_at(branch).stem, language),
                     "flights": [_landing(giver, receiver, flight.kind, flight.star, flight.target, language)
                                 for flight in crossing.flights[branch]]}
                    for branch in _branches(giver)],
        "landings": [{"level": landing.level}
                     | _landing(giver, receiver, landing.kind, landing.star, landing.target, language)
                     for landing in crossing.landings],
    }


def _branches(chart: Chart) -> list[int]:
    """The chart's branches from its life palace, in the method's order."""
    return [palace.branch.index for palace in chart.palaces]


def _palace(chart: Chart, branch: int, language: str | None) -> Any:
    return name_data(chart.palace_at(branch).name, language)


def _landing(giver: Chart, receiver: Chart, kind: str, star: str, target: int | None,
             language: str | None) -> dict[str, Any]:
    return {"kind": kind, "star": {"key": star, "name": name_data(giver.star_name(star), language)},
            "target": None if target is None else receiver.names.branches[target].key,
            "target_palace": None if target is None else _palace(receiver, target, language)}
