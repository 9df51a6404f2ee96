"""set_flow, truncate_flow and the flow-layer queries of NativeZiweiChart.

Natal chart: birth_facts() (lunar 1984 month 2, hour branch 5, life palace 10,
fire bureau, palace stems of a jia year).  Target: 2024-06-15 12:00 (UTC+8),
lunar 2024 month 5 day 10; pillars jia-chen year, geng-wu month, geng-xu day,
ren-wu hour; mang zhong fell on 06-05."""
import re

import pytest

from support import MISSING, birth_facts, make_facts, times, with_changes
from kaldra._native import CalendarDateTime, SplitJulianDate

NATAL_STAR_COUNT = 33
STAR_COUNT = 35
LIU_LUCUN, LIU_TIANMA = 33, 34
LUNAR, SOLAR = 1, 0


def target_facts(**changes):
    """Facts of the 2024 target with keys replaced; MISSING removes a key."""
    facts = make_facts([4, 102, 106, 134], 2024, 5, 10, jie_day=11, month_sequence=5)
    return with_changes(facts, changes)


def target_times(local_hour=12):
    return SplitJulianDate(2460476, 0.6666666666666666), CalendarDateTime(2024, 6, 15, local_hour, 0)


def birth_moment_facts():
    return dict(birth_facts(), lunar_month_sequence=2)


def create(context, facts=None, moment=None, **arguments):
    instant, local_time = moment or times()
    arguments.setdefault("gender", 1)
    return context.create_chart(facts or birth_facts(), instant, local_time, **arguments)


def flow(chart, facts=None, moment=None, **options):
    instant, local_time = moment or target_times()
    return chart.set_flow(target_facts() if facts is None else facts, instant, local_time, **options)


def layer_state(chart):
    """Every answer of the flow-layer queries, for before/after comparisons."""
    return chart.flow_layer_count, [
        (
            chart.flow_layer_summary(level),
            [chart.flow_palace_stars(level, branch) for branch in range(12)],
            [chart.flow_star_position(level, star) for star in range(STAR_COUNT + 1)],
        )
        for level in range(chart.flow_layer_count)
    ]


def coordinates(chart):
    return [
        (summary["coordinate_stem"], summary["coordinate_branch"])
        for summary in (chart.flow_layer_summary(level) for level in range(chart.flow_layer_count))
    ]


def raises_exactly(kind, message):
    return pytest.raises(kind, match=f"^{re.escape(message)}$")


@pytest.fixture
def chart(small_context):
    return create(small_context)


# --- result of set_flow ---------------------------------------------------

def test_result_keys_come_in_order(chart):
    result = flow(chart)
    assert list(result) == [
        "effective_birth_year", "effective_target_year", "target_month", "target_month_sequence",
        "target_month_building_branch", "target_day", "target_hour_index", "target_rat_hour_segment",
        "target_month_is_leap", "decade", "small_limit",
    ]
    assert list(result["decade"]) == ["index", "start_age", "end_age", "start_year", "end_year", "is_childhood",
                                      "life_palace"]
    assert list(result["small_limit"]) == ["virtual_age", "stem", "branch"]


def test_lunar_result_for_2024(chart):
    # Fire bureau: the first decade starts at age 6 (1989), so 2024 is in decade 4.
    # Jia year and gender 1 run backward: decade 4 sits three branches before life (10).
    # Small limit: year branch 0 starts at 10, gender 1 counts back 40 steps to 6.
    assert flow(chart) == {
        "effective_birth_year": 1984,
        "effective_target_year": 2024,
        "target_month": 5,
        "target_month_sequence": 5,
        "target_month_building_branch": 6,
        "target_day": 10,
        "target_hour_index": 6,
        "target_rat_hour_segment": 0,
        "target_month_is_leap": False,
        "decade": {"index": 4, "start_age": 36, "end_age": 45, "start_year": 2019, "end_year": 2028,
                   "is_childhood": False, "life_palace": 7},
        "small_limit": {"virtual_age": 41, "stem": 6, "branch": 6},
    }


@pytest.mark.parametrize("gender, decade_branch, small_limit", [(1, 7, (6, 6)), (0, 1, (2, 2))])
def test_gender_sets_the_direction_of_both_periods(small_context, gender, decade_branch, small_limit):
    result = flow(create(small_context, gender=gender))
    assert result["decade"]["life_palace"] == decade_branch
    assert (result["small_limit"]["stem"], result["small_limit"]["branch"]) == small_limit


# Coordinates (stem, branch) of the decade, year, month, day and hour layers.
# Month: first month at (5 - 2 + 4 + 13) mod 12 = 8, sequence 5 at 0, stem geng.
# Day: lunar day 10 (or 11 days from the solar term) counted from the month's branch.
LAYER_COORDINATES = {
    LUNAR: [(7, 7), (0, 4), (6, 0), (6, 9), (8, 3)],
    SOLAR: [(7, 7), (0, 4), (6, 0), (6, 10), (8, 4)],
}
# Rows of the small profile's sihua rules by stem: lu, quan, ke, ji.
SIHUA_BY_STEM = {0: (5, 13, 3, 2), 6: (2, 3, 7, 4), 7: (9, 2, 15, 14), 8: (11, 0, 16, 3)}
LIU_LUCUN_BY_STEM = [2, 3, 5, 6, 5, 6, 8, 9, 11, 0]
LIU_TIANMA_BY_BRANCH = [2, 11, 8, 5] * 3


@pytest.mark.parametrize("boundary", [LUNAR, SOLAR])
def test_layers_stand_at_their_period_coordinates(chart, boundary):
    flow(chart, boundary=boundary)
    assert coordinates(chart) == LAYER_COORDINATES[boundary]
    for level, (stem, branch) in enumerate(LAYER_COORDINATES[boundary]):
        summary = chart.flow_layer_summary(level)
        assert list(summary) == ["level", "life_palace", "coordinate_stem", "coordinate_branch", "transforms"]
        assert list(summary["transforms"]) == ["lu", "quan", "ke", "ji"]
        assert (summary["level"], summary["life_palace"]) == (level, branch)
        assert tuple(summary["transforms"].values()) == SIHUA_BY_STEM[stem]


@pytest.mark.parametrize("boundary", [LUNAR, SOLAR])
def test_flow_stars_are_placed_from_each_layer_coordinate(chart, boundary):
    flow(chart, boundary=boundary)
    for level, (stem, branch) in enumerate(LAYER_COORDINATES[boundary]):
        assert chart.flow_star_position(level, LIU_LUCUN) == LIU_LUCUN_BY_STEM[stem]
        assert chart.flow_star_position(level, LIU_TIANMA) == LIU_TIANMA_BY_BRANCH[branch]


def test_every_flow_star_stands_in_exactly_one_palace_of_each_layer(chart):
    flow(chart)
    for level in range(chart.flow_layer_count):
        listed = []
        for branch in range(12):
            stars = chart.flow_palace_stars(level, branch)
            assert stars == sorted(stars)
            assert all(chart.flow_star_position(level, star) == branch for star in stars)
            listed += stars
        assert sorted(listed) == [LIU_LUCUN, LIU_TIANMA]
        positions = [chart.flow_star_position(level, star) for star in range(NATAL_STAR_COUNT)]
        assert positions == [-1] * NATAL_STAR_COUNT
        assert chart.flow_star_position(level, STAR_COUNT) == -1
        assert chart.flow_star_position(level, 65535) == -1


@pytest.mark.parametrize("deepest_level", range(5))
def test_deepest_level_limits_the_layers_not_the_result(small_context, deepest_level):
    full = create(small_context)
    full_result = flow(full)
    partial = create(small_context)
    assert flow(partial, deepest_level=deepest_level) == full_result
    assert partial.flow_layer_count == deepest_level + 1
    assert layer_state(partial)[1] == layer_state(full)[1][:deepest_level + 1]


@pytest.mark.parametrize("chart_mode, bureau", [(0, 4), (1, 2), (2, 0)])
@pytest.mark.parametrize("boundary", [LUNAR, SOLAR])
def test_birth_moment_is_a_childhood_period(small_context, chart_mode, bureau, boundary):
    chart = create(small_context, chart_mode=chart_mode)
    assert chart.summary()["bureau"] == bureau
    result = flow(chart, birth_moment_facts(), times(), boundary=boundary)
    assert (result["effective_birth_year"], result["effective_target_year"]) == (1984, 1984)
    assert result["small_limit"]["virtual_age"] == 1
    # Virtual age 1 stands in the life palace under the traditional sequence.
    assert result["decade"] == {"index": 0, "start_age": 1, "end_age": 1, "start_year": 1984, "end_year": 1984,
                                "is_childhood": True, "life_palace": chart.anchors()[19]}


# --- lunar month of the target --------------------------------------------

@pytest.mark.parametrize(
    "lunar_month, is_leap, sequence, expected",
    [
        (1, False, 1, (1, 1, False, 2)),
        (11, False, 11, (11, 11, False, 0)),
        (12, True, 13, (12, 13, True, 2)),
        (5, True, 6, (5, 6, True, 7)),
        (13, False, 13, (12, 13, False, 2)),
        (5, False, 14, (12, 13, True, 2)),
        (5, False, 255, (12, 13, True, 2)),
    ],
)
def test_lunar_month_and_sequence(chart, lunar_month, is_leap, sequence, expected):
    facts = target_facts(lunar_month=lunar_month, lunar_is_leap=is_leap, lunar_month_sequence=sequence)
    result = flow(chart, facts)
    reported = (result["target_month"], result["target_month_sequence"], result["target_month_is_leap"],
                result["target_month_building_branch"])
    assert reported == expected


@pytest.mark.parametrize("building_branch, month_coordinate", [(None, (6, 0)), (6, (6, 0)), (7, (7, 0)), (2, (2, 0))])
def test_building_branch_sets_the_month_stem_not_its_palace(chart, building_branch, month_coordinate):
    result = flow(chart, target_facts(lunar_month_building_branch=building_branch))
    assert result["target_month_building_branch"] == (6 if building_branch is None else building_branch)
    assert coordinates(chart)[2] == month_coordinate


@pytest.mark.parametrize("building_branch", [12, -1, 255])
def test_building_branch_outside_the_branches_is_refused(chart, building_branch):
    with raises_exactly(ValueError, "lunar_month_building_branch must be from 0 through 11"):
        flow(chart, target_facts(lunar_month_building_branch=building_branch))


def test_solar_boundary_ignores_the_lunar_month_keys(chart):
    facts = target_facts(lunar_month_sequence=MISSING, lunar_month_building_branch=12)
    assert flow(chart, facts, boundary=SOLAR)["target_month_sequence"] == 5


@pytest.mark.parametrize(
    "month_pillar, month, month_coordinate",
    [(34, 1, (2, 8)), (17, 12, (3, 7)), (0, 11, (2, 6)), (102, 5, (6, 0))],
)
def test_solar_month_follows_the_month_pillar(chart, month_pillar, month, month_coordinate):
    facts = target_facts(solar_pillars=[4, month_pillar, 106, 134], lunar_is_leap=True)
    result = flow(chart, facts, boundary=SOLAR)
    assert (result["target_month"], result["target_month_sequence"]) == (month, month)
    assert result["target_month_building_branch"] == month_pillar % 16
    assert result["target_month_is_leap"] is False
    assert coordinates(chart)[2] == month_coordinate


# --- solar year of birth and target ---------------------------------------

def early_1984_birth():
    """1984-01-20 08:00 (UTC+8), before li chun: year pillar gui-hai, month yi-chou,
    lunar 1983 month 12 day 18; xiao han fell on 01-06."""
    facts = make_facts([155, 17, 145, 36], 1983, 12, 18, jie_day=15)
    return facts, (SplitJulianDate(2445719, 0.5), CalendarDateTime(1984, 1, 20, 8, 0))


def early_2024_target():
    """2024-01-20 12:00 (UTC+8), before li chun: year pillar gui-mao, lunar 2023
    month 12 day 10, the 13th month of a year with a leap month."""
    facts = make_facts([147, 17, 151, 70], 2023, 12, 10, jie_day=15, month_sequence=13)
    return facts, (SplitJulianDate(2460329, 0.6666666666666666), CalendarDateTime(2024, 1, 20, 12, 0))


@pytest.mark.parametrize("boundary", [LUNAR, SOLAR])
@pytest.mark.parametrize("early_target, target_year", [(False, 2024), (True, 2023)])
def test_year_before_li_chun_belongs_to_the_previous_year(small_context, boundary, early_target, target_year):
    chart = create(small_context, *early_1984_birth())
    facts, moment = early_2024_target() if early_target else (target_facts(), target_times())
    result = flow(chart, facts, moment, boundary=boundary)
    # Lunar takes the lunar years (1983, and 2024 or 2023 from the facts).
    assert (result["effective_birth_year"], result["effective_target_year"]) == (1983, target_year)


def test_civil_year_that_matches_no_year_pillar_fails_only_solar_requests(small_context):
    instant, _ = times()
    chart = create(small_context, moment=(instant, CalendarDateTime(1990, 3, 15, 10, 30)))
    assert chart.anchors() == create(small_context).anchors()
    with raises_exactly(RuntimeError, "Ziwei solar year does not match its year pillar"):
        flow(chart, boundary=SOLAR)
    assert flow(chart, boundary=LUNAR)["effective_birth_year"] == 1984


def test_solar_year_before_the_first_32_bit_year_is_refused(small_context):
    # Civil year -2**31 with the pillar of the year before: that year does not fit
    # the 32-bit years of a flow, and computing it overflowed.
    year = -2**31
    year_pillar = (year + 5) % 10 * 16 + (year + 7) % 12
    facts = dict(birth_facts(), solar_pillars=[year_pillar, *birth_facts()["solar_pillars"][1:]])
    chart = create(small_context, facts, (times()[0], CalendarDateTime(year, 3, 15, 10, 30)))
    with raises_exactly(ValueError, "Ziwei solar year is out of range"):
        flow(chart, boundary=SOLAR)


def test_target_civil_year_that_matches_no_year_pillar_fails_solar_requests(chart):
    instant, _ = target_times()
    with raises_exactly(RuntimeError, "Ziwei solar year does not match its year pillar"):
        flow(chart, moment=(instant, CalendarDateTime(2026, 6, 15, 12, 0)), boundary=SOLAR)


@pytest.mark.parametrize("day", [1, 32])
def test_solar_day_accepts_1_through_32(chart, day):
    result = flow(chart, target_facts(solar_day_from_previous_jie=day), boundary=SOLAR)
    assert result["target_day"] == day
    # Day d stands d - 1 branches after the month's branch 0.
    assert coordinates(chart)[3] == (6, (day - 1) % 12)


# --- hour of the target ---------------------------------------------------

BING_ZI_HOUR, XIN_SI_HOUR = 32, 117


@pytest.mark.parametrize(
    "hour_pillar, rat_hour_mode, local_hour, segment",
    [
        (BING_ZI_HOUR, 0, 23, 1),
        (BING_ZI_HOUR, 0, 0, 1),
        (BING_ZI_HOUR, 1, 23, 3),
        (BING_ZI_HOUR, 1, 0, 2),
        (BING_ZI_HOUR, 1, 22, 2),
        (BING_ZI_HOUR, -1, 23, 3),
        (XIN_SI_HOUR, 0, 10, 0),
        (XIN_SI_HOUR, 1, 23, 0),
    ],
)
def test_rat_hour_segment(chart, hour_pillar, rat_hour_mode, local_hour, segment):
    facts = target_facts(solar_pillars=[4, 102, 106, hour_pillar])
    result = flow(chart, facts, target_times(local_hour), rat_hour_mode=rat_hour_mode)
    assert (result["target_hour_index"], result["target_rat_hour_segment"]) == (hour_pillar % 16, segment)
    # The hour counts from the day's branch 9; the segment does not move it.
    assert coordinates(chart)[4] == (hour_pillar // 16, (9 + hour_pillar % 16) % 12)


# --- refused requests -----------------------------------------------------

INVALID_REQUEST = "invalid Ziwei flow request"


def refused(changes=None, moment=None, exception=ValueError, message=None, name=None, **options):
    return pytest.param(changes or {}, moment, options, exception, message, id=name)


def birth_instant_shifted(days=0, fraction=0.0):
    instant, local_time = times()
    return SplitJulianDate(instant.day + days, instant.fraction + fraction), local_time


FAILING_REQUESTS = [
    refused(boundary=2, message=INVALID_REQUEST, name="boundary 2"),
    refused(boundary=-1, message=INVALID_REQUEST, name="boundary -1"),
    refused(childhood_strategy=2, message=INVALID_REQUEST, name="childhood 2"),
    refused(childhood_strategy=-1, message=INVALID_REQUEST, name="childhood -1"),
    refused(deepest_level=5, message=INVALID_REQUEST, name="deepest 5"),
    refused(deepest_level=-1, message=INVALID_REQUEST, name="deepest -1"),
    refused(moment=birth_instant_shifted(fraction=-1e-9), message=INVALID_REQUEST, name="just before birth"),
    refused(moment=birth_instant_shifted(days=-1, fraction=0.3), message=INVALID_REQUEST, name="day before birth"),
    refused({"lunar_year": 1983}, message="flow target is before the Ziwei birth year", name="lunar year before"),
    refused({"solar_pillars": [155, 102, 106, 134]},
            moment=(target_times()[0], CalendarDateTime(1983, 6, 15, 12, 0)), boundary=SOLAR,
            message="flow target is before the Ziwei birth year", name="solar year before"),
    refused({"lunar_month_sequence": MISSING}, exception=KeyError, name="sequence missing"),
    refused({"lunar_month_sequence": 256}, exception=RuntimeError, name="sequence 256"),
    refused({"lunar_month_sequence": "5"}, exception=RuntimeError, name="sequence str"),
    refused({"lunar_month_building_branch": "x"}, exception=RuntimeError, name="building branch str"),
    refused({"lunar_month_building_branch": 12},
            message="lunar_month_building_branch must be from 0 through 11", name="building branch 12"),
    refused({"lunar_month_sequence": 0}, exception=RuntimeError, message="Ziwei monthly flow: invalid argument",
            name="sequence 0"),
    refused({"effective_lunar_year": 2024, "effective_lunar_month": 5, "lunar_month": 14}, exception=RuntimeError,
            message="Ziwei monthly flow: invalid argument", name="lunar month 14"),
    refused({"effective_lunar_year": 2024, "effective_lunar_month": 5, "lunar_day": 33}, exception=RuntimeError,
            message="Ziwei daily flow: invalid argument", name="lunar day 33"),
    refused({"solar_day_from_previous_jie": 33}, boundary=SOLAR, exception=RuntimeError,
            message="Ziwei solar flow day exceeds 32 days", name="solar day 33"),
    refused({"solar_day_from_previous_jie": 0}, boundary=SOLAR, exception=RuntimeError,
            message="Ziwei daily flow: invalid argument", name="solar day 0"),
    refused({"lunar_day": 31}, exception=RuntimeError, message="Ziwei resolve effective lunar month: invalid argument",
            name="lunar day 31"),
    refused({"solar_pillars": [4, 102, 106, 1]}, message="solar_pillars contains invalid Ganzhi values",
            name="invalid pillar"),
    refused({"lunar_month_name": MISSING}, exception=KeyError, name="month name missing"),
    refused(moment=(target_times()[0], CalendarDateTime(2030, 6, 15, 12, 0)), boundary=SOLAR, exception=RuntimeError,
            message="Ziwei solar year does not match its year pillar", name="solar year mismatch"),
]


@pytest.mark.parametrize("changes, moment, options, exception, message", FAILING_REQUESTS)
def test_refused_request_raises_its_error(chart, changes, moment, options, exception, message):
    with pytest.raises(exception) as caught:
        flow(chart, target_facts(**changes), moment, **options)
    if message is not None:
        assert str(caught.value) == message


@pytest.mark.parametrize("changes, moment, options, exception, message", FAILING_REQUESTS)
def test_refused_request_leaves_the_layers_as_they_were(chart, changes, moment, options, exception, message):
    flow(chart, deepest_level=2)
    before = layer_state(chart)
    with pytest.raises(exception):
        flow(chart, target_facts(**changes), moment, **options)
    assert layer_state(chart) == before


def test_later_request_replaces_all_layers(chart):
    flow(chart)
    flow(chart, birth_moment_facts(), times(), deepest_level=1)
    assert chart.flow_layer_count == 2
    assert coordinates(chart)[1] == (0, 0)  # the yearly layer of 1984, jia-zi


# --- truncate_flow --------------------------------------------------------

@pytest.mark.parametrize("first_removed_level, remaining", [(4, 3), (3, 3), (2, 2), (1, 1), (0, 0)])
def test_truncate_flow_keeps_the_levels_below(chart, first_removed_level, remaining):
    flow(chart, deepest_level=2)
    _, layers = layer_state(chart)
    chart.truncate_flow(first_removed_level)
    assert layer_state(chart) == (remaining, layers[:remaining])


def test_truncate_flow_on_a_chart_without_layers(chart):
    chart.truncate_flow(0)
    assert chart.flow_layer_count == 0
    flow(chart)
    assert chart.flow_layer_count == 5


@pytest.mark.parametrize("first_removed_level", [5, -1, 2**31 - 1, -(2**31)])
def test_truncate_flow_refuses_a_non_level(chart, first_removed_level):
    flow(chart)
    before = layer_state(chart)
    with raises_exactly(ValueError, "first_removed_level must be a ZiweiFlowLevel"):
        chart.truncate_flow(first_removed_level)
    assert layer_state(chart) == before


# --- flow queries ---------------------------------------------------------

LAYER_QUERIES = [
    ("flow_layer_summary", ()),
    ("flow_star_position", (LIU_LUCUN,)),
    ("flow_palace_stars", (0,)),
    ("flow_palace_stars", (12,)),  # the level is looked up before the branch
]


@pytest.mark.parametrize("query, arguments", LAYER_QUERIES)
@pytest.mark.parametrize("deepest_level, level", [(None, 0), (2, 3), (2, 4), (2, 5), (2, -1), (4, -1), (4, 2**31 - 1)])
def test_absent_layer_is_an_index_error(chart, query, arguments, deepest_level, level):
    if deepest_level is not None:
        flow(chart, deepest_level=deepest_level)
    with raises_exactly(IndexError, "flow layer is not present"):
        getattr(chart, query)(level, *arguments)


@pytest.mark.parametrize("branch", [12, 255])
def test_flow_palace_stars_refuses_a_branch_past_11(chart, branch):
    flow(chart)
    with raises_exactly(ValueError, "branch must be from 0 through 11"):
        chart.flow_palace_stars(1, branch)


@pytest.mark.parametrize(
    "query, arguments",
    [("flow_palace_stars", (0, 256)), ("flow_palace_stars", (0, -1)), ("flow_star_position", (0, 65536)),
     ("flow_star_position", (0, -1)), ("flow_layer_summary", (2**31,))],
)
def test_flow_query_arguments_outside_their_type_are_refused(chart, query, arguments):
    flow(chart)
    with pytest.raises(TypeError):
        getattr(chart, query)(*arguments)


# --- compute_flow and the one-call layer reading ------------------------------------------

FLOW_RESULT_ORDER = {
    "target": ["effective_birth_year", "effective_target_year", "target_month", "target_month_sequence",
               "target_month_building_branch", "target_day", "target_hour_index", "target_rat_hour_segment",
               "target_month_is_leap"],
    "decade": ["index", "start_age", "end_age", "start_year", "end_year", "is_childhood", "life_palace"],
    "small_limit": ["virtual_age", "stem", "branch"],
}


def layer_reading_by_queries(chart, level):
    summary = chart.flow_layer_summary(level)
    return (summary["level"], summary["life_palace"], summary["coordinate_stem"], summary["coordinate_branch"],
            tuple(summary["transforms"].values()),
            tuple(tuple(chart.flow_palace_stars(level, branch)) for branch in range(12)))


def compute(chart, facts=None, moment=None, **options):
    instant, local_time = moment or target_times()
    return chart.compute_flow(target_facts() if facts is None else facts, instant, local_time, **options)


@pytest.mark.parametrize("options", [{}, {"boundary": SOLAR}, {"deepest_level": 2}, {"childhood_strategy": 1},
                                     {"rat_hour_mode": 1, "deepest_level": 0}])
@pytest.mark.parametrize("facts, moment", [(None, None), (birth_moment_facts(), times())],
                         ids=["2024", "birth moment"])
def test_compute_flow_answers_what_set_flow_and_the_layer_queries_do(chart, options, facts, moment):
    target, decade, small_limit, layers = compute(chart, facts, moment, **options)
    assert chart.flow_layer_count == 0  # nothing was stored on the chart
    result = flow(chart, facts, moment, **options)
    assert target == tuple(result[key] for key in FLOW_RESULT_ORDER["target"])
    assert decade == tuple(result["decade"][key] for key in FLOW_RESULT_ORDER["decade"])
    assert small_limit == tuple(result["small_limit"][key] for key in FLOW_RESULT_ORDER["small_limit"])
    assert layers == tuple(layer_reading_by_queries(chart, level) for level in range(chart.flow_layer_count))
    assert [chart.flow_layer_reading(level) for level in range(chart.flow_layer_count)] == list(layers)


# Born with the solar year jia-zi (zi: the shen-zi-chen triad starts at xu, 10) in the
# lunar year 1983, gui-hai (hai: the hai-mao-wei triad starts at chou, 1); gender code 1
# runs backward. The 2024 target is virtual age 2024 - 1983 + 1 = 42, 41 steps on:
# from chou 1 - 41 = shen (8), from xu 10 - 41 = si (5).
@pytest.mark.parametrize("options, branch", [({}, 8), ({"small_limit_year": LUNAR}, 8),
                                             ({"small_limit_year": SOLAR}, 5)])
def test_small_limit_counts_from_the_year_named(small_context, options, branch):
    chart = create(small_context, dict(birth_facts(), lunar_year=1983))
    _, _, (virtual_age, _, small_limit_branch), _ = compute(chart, **options)
    assert (virtual_age, small_limit_branch) == (42, branch)
    assert chart.reading(120, **options)[2][0][4][0] == chart.small_limit_ages(10, 120, **options)[0]
    assert flow(chart)["small_limit"]["branch"] == 5  # set_flow counts from the solar year


@pytest.mark.parametrize("code", [2, -1])
def test_small_limit_year_refuses_other_codes(chart, code):
    for call in (lambda: compute(chart, small_limit_year=code), lambda: chart.reading(120, code),
                 lambda: chart.small_limit_ages(0, 120, code)):
        with raises_exactly(ValueError, "small_limit_year must be 0 (solar) or 1 (lunar)"):
            call()


def test_compute_flow_leaves_the_stored_layers_alone(chart):
    flow(chart, birth_moment_facts(), times(), deepest_level=1)
    before = layer_state(chart)
    compute(chart)
    assert layer_state(chart) == before


@pytest.mark.parametrize("changes, moment, options, exception, message", FAILING_REQUESTS)
def test_compute_flow_refuses_what_set_flow_refuses(chart, changes, moment, options, exception, message):
    with pytest.raises(exception) as caught:
        compute(chart, target_facts(**changes), moment, **options)
    if message is not None:
        assert str(caught.value) == message


@pytest.mark.parametrize("level", [0, 5, -1])
def test_flow_layer_reading_of_an_absent_layer(chart, level):
    with raises_exactly(IndexError, "flow layer is not present"):
        chart.flow_layer_reading(level)
