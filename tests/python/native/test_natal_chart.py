"""create_chart and the natal queries of NativeZiweiChart, on the small profile.

The birth of birth_facts(): lunar month 2, day 13, year jia-zi, hour branch 5.
Life palace (2 + 1 - 5) mod 12 = 10, body palace 8; life palace jia-xu gives
the fire bureau (index 4), so Ziwei stands at branch 11 and Tianfu at 5."""
import gc
import random
import re

import pytest

import _ziwei_native as native
from kaldra._native import SplitJulianDate
from support import birth_facts, make_facts, pillar, times

NO_STAR = 65535
# The small profile registers 33 natal stars, then the flow stars 33 and 34.
NATAL_STAR_COUNT = 33
STAR_COUNT = 35


def create(context, facts=None, **arguments):
    instant, local_time = times()
    arguments.setdefault("gender", 1)
    return context.create_chart(birth_facts() if facts is None else facts, instant, local_time, **arguments)


def chart_state(chart):
    """Every natal answer of a chart, for comparing two charts."""
    return (
        chart.anchors(),
        chart.summary(),
        [chart.palace_stars(branch) for branch in range(12)],
        [chart.transform_mask(star) for star in range(STAR_COUNT)],
    )


def flow_state(chart):
    return [chart.flow_layer_summary(level) for level in range(chart.flow_layer_count)]


def birth_moment_flow(chart, deepest_level=4):
    instant, local_time = times()
    return chart.set_flow(dict(birth_facts(), lunar_month_sequence=2), instant, local_time,
                          deepest_level=deepest_level)


def raises_exactly(kind, message):
    return pytest.raises(kind, match=f"^{re.escape(message)}$")


def test_chart_has_no_constructor():
    with pytest.raises(TypeError, match=r"NativeZiweiChart: No constructor defined!$"):
        native.NativeZiweiChart()


# --- create_chart arguments -----------------------------------------------

def boundary_sensitive_facts():
    """Solar year jia-zi but lunar year gui-hai, in a leap month 11 on day 20,
    so that every mode argument except rat_hour_mode changes the chart."""
    return dict(birth_facts(), lunar_year=1983, lunar_month=11, lunar_is_leap=True, lunar_day=20)


DOCUMENTED_DEFAULTS = dict(rat_hour_mode=0, leap_month_strategy=2, chart_mode=0,
                           wu_hu_dun_boundary=1, sihua_boundary=1, body_master_boundary=1)


def test_defaults_are_the_documented_values(small_context):
    instant, local_time = times()
    by_position = small_context.create_chart(boundary_sensitive_facts(), instant, local_time, 1)
    by_keyword = small_context.create_chart(facts=boundary_sensitive_facts(), instant_utc=instant,
                                            virtual_time=local_time, gender=1, **DOCUMENTED_DEFAULTS)
    assert chart_state(by_position) == chart_state(by_keyword)


@pytest.mark.parametrize(
    "argument, value",
    [("leap_month_strategy", 0), ("chart_mode", 1), ("chart_mode", 2),
     ("wu_hu_dun_boundary", 0), ("sihua_boundary", 0), ("body_master_boundary", 0)],
)
def test_each_mode_argument_changes_the_chart(small_context, argument, value):
    # Guards the defaults test: a default that were ignored would pass it too.
    default = create(small_context, boundary_sensitive_facts())
    changed = create(small_context, boundary_sensitive_facts(), **{argument: value})
    assert chart_state(changed) != chart_state(default)


@pytest.mark.parametrize("rat_hour_mode", [1, -5, 2**31 - 1])
def test_rat_hour_mode_does_not_enter_the_natal_chart(small_context, rat_hour_mode):
    assert chart_state(create(small_context, rat_hour_mode=rat_hour_mode)) == chart_state(create(small_context))


@pytest.mark.parametrize(
    "argument, value, message",
    [
        ("gender", 2, "ZiweiContext.create_chart: invalid argument"),
        ("gender", 255, "ZiweiContext.create_chart: invalid argument"),
        ("chart_mode", 3, "ZiweiContext.compute_anchors: invalid argument"),
        ("wu_hu_dun_boundary", 2, "ZiweiContext.compute_anchors: invalid argument"),
        ("sihua_boundary", 2, "ZiweiContext.compute_anchors: invalid argument"),
        ("body_master_boundary", 2, "ZiweiContext.compute_anchors: invalid argument"),
    ],
)
def test_invalid_mode_value_is_refused(small_context, argument, value, message):
    with raises_exactly(RuntimeError, message):
        create(small_context, **{argument: value})


# --- anchors and summary --------------------------------------------------

# chart_mode -> life palace, bureau index, Ziwei, Tianfu, life master.
# Mode 1 takes the body palace 8 (jia year: ren-shen, metal, index 2);
# mode 2 takes branch 0 (bing-zi, water, index 0).
ANCHORS_BY_MODE = [
    (0, 10, 4, 11, 5, "lucun"),
    (1, 8, 2, 2, 2, "lianzhen"),
    (2, 0, 0, 7, 9, "tanlang"),
]


@pytest.mark.parametrize("chart_mode, life, bureau, ziwei, tianfu, life_master", ANCHORS_BY_MODE)
def test_anchors_follow_the_chart_mode(small_context, chart_mode, life, bureau, ziwei, tianfu, life_master):
    anchors = create(small_context, chart_mode=chart_mode).anchors()
    assert len(anchors) == 31
    assert anchors[:16] == [0, 0, 3, 3, 4, 8, 3, 5, 0, 0, 3, 3, 4, 8, 3, 5]
    assert anchors[16:19] == [bureau, ziwei, tianfu]
    assert anchors[19:] == [(life - palace) % 12 for palace in range(12)]
    assert sorted(anchors[19:]) == list(range(12))


@pytest.mark.parametrize("chart_mode, life, bureau, ziwei, tianfu, life_master", ANCHORS_BY_MODE)
def test_summary_reports_the_chart(small_context, chart_mode, life, bureau, ziwei, tianfu, life_master):
    summary = create(small_context, chart_mode=chart_mode).summary()
    star = small_context.find_star
    assert list(summary) == ["gender", "bureau", "body_palace", "life_master", "body_master", "transforms",
                             "palace_stems"]
    assert list(summary["transforms"]) == ["lu", "quan", "ke", "ji"]
    assert summary == {
        "gender": 1,
        "bureau": bureau,
        "body_palace": 8,
        "life_master": star(life_master),
        "body_master": star("huoxing"),
        # Jia year: lianzhen, pojun, wuqu, taiyang.
        "transforms": {"lu": star("lianzhen"), "quan": star("pojun"), "ke": star("wuqu"), "ji": star("taiyang")},
        # Five tigers for a jia year: bing at branch 2.
        "palace_stems": [2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1],
    }


def test_queries_build_new_objects(small_context):
    chart = create(small_context)
    first, second = chart.summary(), chart.summary()
    first["transforms"]["lu"] = -7
    first["palace_stems"].append(0)
    assert chart.summary() == second
    assert chart.anchors() is not chart.anchors()


def test_context_without_masters_reports_no_master(profile_copy):
    profile_copy.edit("profile.toml", 'master_rules = "masters.toml"\n', "")
    profile_copy.edit("profile.toml", 'masters = "option1"\n', "")
    catalog = native.NativeZiweiDataCatalog(profile_copy.path)
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
    for chart_mode in range(3):
        summary = create(context, chart_mode=chart_mode, body_master_boundary=0).summary()
        assert (summary["life_master"], summary["body_master"]) == (NO_STAR, NO_STAR)


# --- star queries ---------------------------------------------------------

@pytest.mark.parametrize(
    "key, branch, palace, brightness",
    [
        ("ziwei", 11, 11, 5),
        ("tianji", 10, 0, 5),
        ("tianxiang", 9, 1, 0),
        ("lianzhen", 3, 7, 3),
        ("huoxing", 7, 3, 4),
        ("zuofu", 5, 5, -1),  # placed, but its brightness row is -1 everywhere
        ("changsheng", 2, 8, -1),
        ("tai", 0, 10, -1),
    ],
)
def test_star_position_palace_and_brightness(small_context, key, branch, palace, brightness):
    chart = create(small_context)
    star = small_context.find_star(key)
    assert (chart.star_position(star), chart.star_palace(star), chart.brightness(star)) == (branch, palace, brightness)


def test_star_palace_counts_from_the_life_palace(small_context):
    chart = create(small_context)
    palace_branches = chart.anchors()[19:]
    for star in range(NATAL_STAR_COUNT):
        assert palace_branches[chart.star_palace(star)] == chart.star_position(star)


# Marks of birth_facts(): birth year jia (bits 0..3); palace stems geng at
# branch 6 (taiyin ke, tiantong ji), yi at 11 (ziwei ke); opposite stems
# gui at 9 (pojun lu at 3), bing at 0 (tiantong lu at 6), wu at 4 (tianji ji at 10).
EXPECTED_MASKS = {
    "lianzhen": 0x001,
    "pojun": 0x002 | 0x100,
    "wuqu": 0x004,
    "taiyang": 0x008,
    "taiyin": 0x040,
    "tiantong": 0x080 | 0x100,
    "ziwei": 0x040,
    "tianji": 0x800,
}


def test_transform_masks_of_every_star(small_context):
    assert small_context.star_count == STAR_COUNT
    chart = create(small_context)
    for star in range(STAR_COUNT):
        key = small_context.star_metadata(star)["key"]
        assert chart.transform_mask(star) == EXPECTED_MASKS.get(key, 0), key


@pytest.mark.parametrize("arguments", [{}, {"chart_mode": 2, "sihua_boundary": 0}])
def test_has_transform_reads_the_mask_bits(small_context, arguments):
    chart = create(small_context, **arguments)
    for star in range(STAR_COUNT):
        mask = chart.transform_mask(star)
        assert [chart.has_transform(star, mark) for mark in range(12)] == [bool(mask >> mark & 1) for mark in range(12)]


@pytest.mark.parametrize("star", [NATAL_STAR_COUNT, NATAL_STAR_COUNT + 1, STAR_COUNT, 1000, NO_STAR])
def test_flow_star_or_unknown_id_stands_nowhere(small_context, star):
    chart = create(small_context)
    assert (chart.star_position(star), chart.star_palace(star), chart.brightness(star)) == (-1, -1, -1)
    assert chart.transform_mask(star) == 0
    assert not any(chart.has_transform(star, mark) for mark in range(12))


def test_every_natal_star_stands_in_exactly_one_palace(small_context):
    for chart_mode in range(3):
        chart = create(small_context, chart_mode=chart_mode)
        listed = []
        for branch in range(12):
            stars = chart.palace_stars(branch)
            assert stars == sorted(stars)
            assert all(chart.star_position(star) == branch for star in stars)
            listed += stars
        assert sorted(listed) == list(range(NATAL_STAR_COUNT))


@pytest.mark.parametrize("branch", [12, 255])
def test_palace_stars_refuses_a_branch_past_11(small_context, branch):
    with raises_exactly(ValueError, "branch must be from 0 through 11"):
        create(small_context).palace_stars(branch)


@pytest.mark.parametrize("mark", [12, 255, -1, 2**31 - 1, -(2**31)])
def test_has_transform_refuses_a_mark_past_11(small_context, mark):
    with raises_exactly(ValueError, "invalid Ziwei transform mark"):
        create(small_context).has_transform(0, mark)


@pytest.mark.parametrize(
    "query, arguments",
    [
        ("palace_stars", (256,)),
        ("palace_stars", (-1,)),
        ("star_position", (65536,)),
        ("star_palace", (-1,)),
        ("brightness", (65536,)),
        ("transform_mask", (-1,)),
        ("has_transform", (65536, 0)),
        ("has_transform", (0, 2**31)),
        ("star_position", ("0",)),
    ],
)
def test_arguments_outside_their_type_are_refused(small_context, query, arguments):
    with pytest.raises(TypeError):
        getattr(create(small_context), query)(*arguments)


@pytest.mark.parametrize("query", ["star_position", "star_palace", "brightness", "transform_mask"])
def test_star_argument_is_positional_only(small_context, query):
    with pytest.raises(TypeError):
        getattr(create(small_context), query)(star=0)


# --- decades, small limits and the birth instant ------------------------------

# Jia-zi (yang) year, fire bureau (6), life palace 10: a female's decades run
# backward (first 6-15 at branch 10, second 16-25 at 9, twelfth 116-125 at 11),
# a male's forward (second at 11).
@pytest.mark.parametrize(
    "gender, forward, branch, ages",
    [(1, False, 10, (6, 15)), (1, False, 9, (16, 25)), (1, False, 11, (116, 125)),
     (0, True, 10, (6, 15)), (0, True, 11, (16, 25)), (0, True, 9, (116, 125))],
)
def test_decades_by_direction(small_context, gender, forward, branch, ages):
    chart = create(small_context, gender=gender)
    assert chart.moves_forward() is forward
    decades = chart.decade_ages()
    assert len(decades) == 12
    assert decades[branch] == ages
    assert sorted(start for start, _ in decades) == list(range(6, 126, 10))


# Zi year branch: the small limit of age 1 stands at xu (10) and runs forward
# for a male, backward for a female; yin (2) is 4 steps forward, 8 back.
@pytest.mark.parametrize(
    "gender, branch, oldest_age, ages",
    [(0, 10, 30, [1, 13, 25]), (1, 10, 30, [1, 13, 25]), (0, 2, 30, [5, 17, 29]), (1, 2, 30, [9, 21]),
     (1, 9, 2, [2]), (0, 9, 12, [12]), (0, 9, 11, []), (0, 10, 0, [])],
)
def test_small_limit_ages(small_context, gender, branch, oldest_age, ages):
    chart = create(small_context, gender=gender)
    assert chart.small_limit_ages(branch, oldest_age) == ages
    assert chart.small_limit_ages(branch=branch, oldest_age=oldest_age) == ages


@pytest.mark.parametrize("branch", [12, -1])
def test_small_limit_ages_refuses_a_branch_past_11(small_context, branch):
    with raises_exactly(ValueError, "branch must be from 0 through 11"):
        create(small_context).small_limit_ages(branch, 30)


def test_is_before_birth_compares_the_utc_instants(small_context):
    chart = create(small_context)
    birth, _ = times()
    assert not chart.is_before_birth(birth)
    assert chart.is_before_birth(SplitJulianDate(birth.day, birth.fraction - 1e-9))
    assert chart.is_before_birth(SplitJulianDate(birth.day - 1, 0.99))
    assert not chart.is_before_birth(SplitJulianDate(birth.day, birth.fraction + 1e-9))
    assert not chart.is_before_birth(instant_utc=SplitJulianDate(birth.day + 1, 0.0))


def test_flow_refuses_exactly_what_is_before_birth(small_context):
    chart = create(small_context)
    birth, local_time = times()
    earlier = SplitJulianDate(birth.day, birth.fraction - 1e-9)
    assert chart.is_before_birth(earlier)
    with raises_exactly(ValueError, "invalid Ziwei flow request"):
        chart.set_flow(dict(birth_facts(), lunar_month_sequence=2), earlier, local_time)


# --- ownership ------------------------------------------------------------

def test_chart_outlives_its_context_and_catalog(small_profile_dir):
    catalog = native.NativeZiweiDataCatalog(str(small_profile_dir / "profile.toml"))
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
    chart = create(context)
    expected = chart_state(chart)
    del context, catalog
    gc.collect()
    assert chart_state(chart) == expected
    assert chart.brightness(0) == 5
    birth_moment_flow(chart)
    assert chart.flow_layer_count == 5


def test_charts_of_one_context_have_separate_flow_layers(small_context):
    first, second = create(small_context), create(small_context)
    birth_moment_flow(first)
    assert second.flow_layer_count == 0
    before = flow_state(first)
    birth_moment_flow(second, deepest_level=1)
    second.truncate_flow(0)
    assert flow_state(first) == before
    assert first.flow_layer_count == 5


@pytest.mark.parametrize(
    "changes, arguments",
    [
        ({}, {"gender": 2}),
        ({}, {"chart_mode": 3}),
        ({"lunar_day": 31}, {}),
        ({"solar_pillars": [0, 51, 72, 1]}, {}),
        ({"lunar_month_name": None}, {}),
    ],
)
def test_failed_create_chart_changes_nothing(small_context, changes, arguments):
    existing = create(small_context)
    birth_moment_flow(existing)
    expected, expected_flow = chart_state(existing), flow_state(existing)
    star_count = small_context.star_count
    with pytest.raises((RuntimeError, ValueError)):
        create(small_context, dict(birth_facts(), **changes), **arguments)
    assert chart_state(existing) == expected
    assert flow_state(existing) == expected_flow
    assert small_context.star_count == star_count
    assert chart_state(create(small_context)) == expected


# --- the one-call reading -------------------------------------------------------------

OLDEST_AGE = 120


def sexagenary(index):
    """The pillar code of position `index` in the cycle of sixty (0 is jia-zi)."""
    return pillar(index % 10, index % 12)


def varied_births(count=150):
    """Births over many years, months, days, hours and both genders (seeded)."""
    rng = random.Random(20261215)
    for _ in range(count):
        year = rng.randrange(1900, 2080)
        hour_pillar = sexagenary(rng.randrange(12) + 12 * rng.randrange(5))
        facts = make_facts([sexagenary(year - 4), sexagenary(rng.randrange(60)), sexagenary(rng.randrange(60)),
                            hour_pillar], year, rng.randrange(1, 13), rng.randrange(1, 30),
                           jie_day=rng.randrange(1, 31))
        yield facts, rng.randrange(2), rng.randrange(3)


def reading_by_queries(chart, star_count):
    """What reading() answers, asked query by query."""
    summary = chart.summary()
    anchors = chart.anchors()
    decades = chart.decade_ages()
    palaces = tuple(
        (branch, summary["palace_stems"][branch], *decades[branch],
         tuple(chart.small_limit_ages(branch, OLDEST_AGE)), tuple(chart.palace_stars(branch)))
        for branch in anchors[19:31])
    return (anchors,
            (summary["gender"], summary["bureau"], summary["body_palace"], summary["life_master"],
             summary["body_master"], *summary["transforms"].values(), chart.moves_forward()),
            palaces,
            tuple(chart.star_palace(star) for star in range(star_count)),
            tuple(chart.brightness(star) for star in range(star_count)),
            tuple(chart.transform_mask(star) for star in range(star_count)))


def test_reading_answers_what_the_queries_do_on_varied_births(small_context):
    for facts, gender, chart_mode in varied_births():
        chart = small_context.create_chart(facts, *times(), gender, chart_mode=chart_mode)
        reading = chart.reading(OLDEST_AGE)
        assert reading == reading_by_queries(chart, STAR_COUNT), facts
        assert chart.header() == reading[:2], facts


def test_reading_of_the_worked_birth(small_context):
    # Life palace 10 (jia-xu), fire bureau: the first decade 6-15 stands there and,
    # counting back from xu for a female zi-year birth, so does the small limit of age 1.
    anchors, summary, palaces, star_palaces, levels, masks = create(small_context).reading(30)
    assert palaces[0][:5] == (10, 0, 6, 15, (1, 13, 25))
    assert [palace[0] for palace in palaces] == [10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11]
    assert summary[-1] is False
    assert len(star_palaces) == len(levels) == len(masks) == STAR_COUNT
    assert star_palaces[NATAL_STAR_COUNT:] == (-1, -1) and levels[NATAL_STAR_COUNT:] == (-1, -1)
