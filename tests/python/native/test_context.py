"""NativeZiweiContext: decoding of the selection, option resolution and its
errors, and the star look-ups of the context's snapshot."""
import ctypes
import gc
import re
import tomllib

import pytest

import _ziwei_native as native
from support import birth_columns, birth_facts, times

CATEGORY_VALUES = {"major": 0, "lucky": 1, "minor": 2, "malefic": 3, "bad": 3, "cycle": 4, "other": 5}
OTHER_CAPSULE_NAME = b"kaldra_ziwei._native.Other.v1"

make_capsule = ctypes.pythonapi.PyCapsule_New
make_capsule.restype = ctypes.py_object
make_capsule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]


def context_of(catalog, selection):
    return native.NativeZiweiContext(catalog._core_context_capsule(), selection)


def chart_of(context, **fact_changes):
    return context.create_chart({**birth_facts(), **fact_changes}, *times(), 1)


def chart_view(context):
    """Everything a selection can change in the chart of `birth_facts`."""
    chart = chart_of(context)
    return (
        chart.summary(),
        [chart.palace_stars(branch) for branch in range(12)],
        [chart.brightness(star) for star in range(context.star_count)],
    )


class GetOnly(dict):
    """A selection whose entries are visible only through `get`."""

    def get(self, key, default=None):
        return {"longevity": "alt"}.get(key, default)


# --- selection decoding -------------------------------------------------------------


@pytest.mark.parametrize(
    "selection",
    [
        {key: None for key in ("placement_default", "brightness_default", "sihua_default", "masters",
                               "longevity", "placement", "brightness", "sihua")},
        {"unknown": 5, "placement": {}},
        {"masters": "option1", "longevity": "option1"},
    ],
    ids=["none-entries", "ignored-keys", "explicit-defaults"],
)
def test_selection_equivalent_to_empty(small_catalog, selection):
    assert chart_view(context_of(small_catalog, selection)) == chart_view(context_of(small_catalog, {}))


def muyu_position(context):
    return chart_of(context).star_position(context.find_star("muyu"))


def ziwei_brightness(context):
    return chart_of(context).brightness(context.find_star("ziwei"))


def zuofu_in_solar_month_3(context):
    # Solar month pillar wu-chen (month 3) while the lunar month is 2.
    facts = birth_facts()
    facts["solar_pillars"][1] = 4 * 16 + 4
    return context.create_chart(facts, *times(), 1).star_position(context.find_star("zuofu"))


def geng_year_ke_star(context):
    return chart_of(context, lunar_year=1990).summary()["transforms"]["ke"]


@pytest.mark.parametrize(
    "selection, probe, expected",
    [
        # the fire bureau's muyu: forward from changsheng (option1), backward (alt)
        ({}, muyu_position, 3),
        ({"longevity": "alt"}, muyu_position, 1),
        (GetOnly(), muyu_position, 1),
        ({}, ziwei_brightness, 5),
        ({"brightness": {"ziwei": "option2"}}, ziwei_brightness, 6),
        ({"brightness": {b"ziwei": b"option2"}}, ziwei_brightness, 6),
        ({"brightness": {"ziwei": "nope", b"ziwei": "option2"}}, ziwei_brightness, 6),
        ({}, zuofu_in_solar_month_3, 5),
        ({"placement": {"zuofu": "option2"}}, zuofu_in_solar_month_3, 6),
        ({"placement": [("zuofu", "option2")]}, zuofu_in_solar_month_3, 6),
        ({}, geng_year_ke_star, 7),
        ({"sihua": {"geng": "option2"}}, geng_year_ke_star, 4),
    ],
    ids=["longevity-default", "longevity-alt", "read-through-get", "brightness-default",
         "brightness-override", "bytes-override", "later-key-wins", "placement-default",
         "placement-override", "placement-pairs", "sihua-default", "sihua-override"],
)
def test_selection_chooses_options(small_catalog, selection, probe, expected):
    assert probe(context_of(small_catalog, selection)) == expected


def test_override_wins_over_selection_default(small_catalog, small_context):
    # Only ziwei has a brightness option2; every other star is overridden back.
    keys = (small_context.star_metadata(star)["key"] for star in range(small_context.star_count))
    overrides = {key: "option1" for key in keys if key != "ziwei"}
    selection = {"brightness_default": "option2", "brightness": overrides}
    assert ziwei_brightness(context_of(small_catalog, selection)) == 6


@pytest.mark.parametrize(
    "selection, error",
    [
        ({"masters": 5}, RuntimeError),
        ({"longevity": ["alt"]}, RuntimeError),
        ({"placement": {"zuofu": 5}}, RuntimeError),
        ({"sihua": {0: "option1"}}, RuntimeError),
        ({"placement": 5}, TypeError),
        ({"brightness": [("ziwei",)]}, ValueError),
    ],
    ids=["integer-option", "list-option", "integer-override", "integer-key", "integer-map", "bad-pairs"],
)
def test_selection_value_errors(small_catalog, selection, error):
    with pytest.raises(error) as raised:
        context_of(small_catalog, selection)
    assert type(raised.value) is error


# --- option resolution errors -----------------------------------------------------


@pytest.mark.parametrize(
    "selection, message",
    [
        ({"placement": {"tai": "option1"}},
         "overrides.placement.tai: twelve-life-stage stars must use the longevity option"),
        ({"placement": {"nosuch": "option1"}}, "overrides.placement.nosuch: unknown star key"),
        # the option exists, the key does not (keys are case-sensitive)
        ({"placement": {"Zuofu": "option2"}}, "overrides.placement.Zuofu: unknown star key"),
        ({"brightness": {"nosuch": "option2"}}, "overrides.brightness.nosuch: unknown star key"),
        ({"sihua": {"jia ": "option1"}}, "overrides.sihua.jia : unknown stem key"),
        ({"placement_default": "option2"}, "placement.ziwei: missing selected option 'option2'"),
        ({"brightness_default": "nope"}, "brightness.ziwei: missing selected option 'nope'"),
        ({"sihua_default": "option2"}, "sihua.jia: missing selected option 'option2'"),
        ({"placement": {"zuofu": "option3"}}, "placement.zuofu: missing selected option 'option3'"),
        ({"brightness": {"liu_tianma": "option2"}}, "brightness.liu_tianma: missing selected option 'option2'"),
        ({"sihua": {"gui": "option2"}}, "sihua.gui: missing selected option 'option2'"),
        ({"longevity": "nosuch"}, "longevity.changsheng: missing selected option 'nosuch'"),
        ({"masters": "nosuch"}, "masters: missing selected option 'nosuch'"),
    ],
)
def test_selection_compile_errors(small_catalog, small_profile_dir, selection, message):
    with pytest.raises(RuntimeError) as raised:
        context_of(small_catalog, selection)
    assert str(raised.value) == f"{small_profile_dir / 'profile.toml'}: {message}"


def test_masters_choice_needs_master_rules(profile_copy):
    profile_copy.edit("profile.toml", 'master_rules = "masters.toml"\n', "")
    profile_copy.edit("profile.toml", 'masters = "option1"\n', "")
    catalog = native.NativeZiweiDataCatalog(profile_copy.path)
    assert context_of(catalog, {}).generation == catalog.generation
    with pytest.raises(RuntimeError) as raised:
        context_of(catalog, {"masters": "option1"})
    assert str(raised.value) == f"{profile_copy.path}: overrides.masters: masters resource is not available"


# --- constructor arguments --------------------------------------------------------


def test_constructor_takes_keywords(small_catalog):
    context = native.NativeZiweiContext(catalog=small_catalog._core_context_capsule(), selection={})
    assert context.generation == small_catalog.generation


@pytest.mark.parametrize(
    "source, selection, error, message",
    [
        (lambda catalog: catalog, {}, TypeError, None),
        (lambda catalog: make_capsule(1, OTHER_CAPSULE_NAME, None), {}, ValueError,
         "PyCapsule_GetPointer called with incorrect name"),
        (lambda catalog: catalog._core_context_capsule(), [], TypeError, None),
    ],
    ids=["catalog-object", "capsule-of-another-name", "selection-list"],
)
def test_constructor_argument_errors(small_catalog, source, selection, error, message):
    with pytest.raises(error) as raised:
        native.NativeZiweiContext(source(small_catalog), selection)
    assert type(raised.value) is error
    if message is not None:
        assert str(raised.value) == message


def test_context_outlives_its_catalog(small_profile_dir):
    catalog = native.NativeZiweiDataCatalog(str(small_profile_dir / "profile.toml"))
    capsule = catalog._core_context_capsule()
    context = native.NativeZiweiContext(capsule, {})
    del catalog, capsule
    gc.collect()
    assert context.find_star("tianfu") == 6
    assert chart_of(context).star_position(6) >= 0


# --- stars ------------------------------------------------------------------------


def test_registry_follows_the_star_list(small_profile_dir, small_context):
    """Ids are dense in declaration order, natal stars first, then flow stars."""
    star_list = tomllib.loads((small_profile_dir / "stars.toml").read_text())
    declared = [
        {"id": star, "key": entry["key"], "category": CATEGORY_VALUES[entry["category"]]}
        for star, entry in enumerate(star_list["natal_stars"] + star_list["flow_stars"])
    ]
    assert small_context.star_count == len(declared)
    assert [small_context.star_metadata(star) for star in range(small_context.star_count)] == declared
    assert [small_context.find_star(entry["key"]) for entry in declared] == list(range(len(declared)))


def test_star_metadata_keys_in_order(small_context):
    metadata = small_context.star_metadata(small_context.find_star("qingyang"))
    assert list(metadata.items()) == [("id", 19), ("key", "qingyang"), ("category", 3)]


@pytest.mark.parametrize("key", ["", "Ziwei", "ziwei ", "nosuch"])
def test_find_star_of_unregistered_key(small_context, key):
    assert small_context.find_star(key) == -1


def test_non_ascii_star_key(profile_copy):
    profile_copy.edit("stars.toml", '{ key = "liu_tianma"', '{ key = "流天馬"')
    for name in ("placement.toml", "brightness.toml"):
        profile_copy.edit(name, '{ star = "liu_tianma"', '{ star = "流天馬"')
    context = context_of(native.NativeZiweiDataCatalog(profile_copy.path), {})
    star = context.find_star("流天馬")
    assert context.star_metadata(star)["key"] == "流天馬"


@pytest.mark.parametrize(
    "star, error",
    [(35, IndexError), (65535, IndexError), (-1, TypeError), (65536, TypeError), ("0", TypeError)],
)
def test_star_metadata_errors(small_context, star, error):
    with pytest.raises(error):
        small_context.star_metadata(star)


# --- transformations of a stem -----------------------------------------------------------


# The small profile's sihua rows: jia lianzhen, pojun, wuqu, taiyang; geng
# taiyang, wuqu, taiyin, tiantong, or with option2 tiantong and taiyin swapped.
@pytest.mark.parametrize(
    "selection, stem, stars",
    [
        ({}, 0, ("lianzhen", "pojun", "wuqu", "taiyang")),
        ({}, 6, ("taiyang", "wuqu", "taiyin", "tiantong")),
        ({"sihua": {"geng": "option2"}}, 6, ("taiyang", "wuqu", "tiantong", "taiyin")),
        ({"sihua_default": "option1", "sihua": {"geng": "option2"}}, 0, ("lianzhen", "pojun", "wuqu", "taiyang")),
    ],
)
def test_stem_transformations_follow_the_selection(small_catalog, selection, stem, stars):
    context = context_of(small_catalog, selection)
    assert context.stem_transformations(stem) == dict(zip(("lu", "quan", "ke", "ji"), map(context.find_star, stars)))


def test_stem_transformations_of_the_birth_year_match_the_chart(small_context):
    # birth_facts() is a jia-zi year.
    assert small_context.stem_transformations(stem=0) == chart_of(small_context).summary()["transforms"]


@pytest.mark.parametrize("stem", [10, -1, 255])
def test_stem_transformations_refuse_a_stem_past_9(small_context, stem):
    with pytest.raises(ValueError, match="^stem must be from 0 through 9$"):
        small_context.stem_transformations(stem)


BIRTH = (birth_facts(), 2445774, 0.6041666666666666, (1984, 3, 15, 10, 30, 0))


def test_natal_columns_read_what_create_chart_reads(small_context):
    chart = small_context.create_chart(birth_facts(), *times(), 1, chart_mode=1)
    columns = small_context.natal_columns(birth_columns([BIRTH, BIRTH], [1, 0], modes=(2, 1, 1, 1, 1)))
    assert columns["rows"] == 2 and columns["failed"] == []
    anchors = chart.anchors()  # ..., bureau, Ziwei, Tianfu, then the palaces' branches from life
    # Column c of birth r is element c * 2 + r: life, body, bureau, Ziwei, Tianfu of the first birth.
    assert list(columns["anchors"][::2]) == [anchors[19], chart.summary()["body_palace"], *anchors[16:19]]


@pytest.mark.parametrize(("change", "message"), [
    ({"solar_pillars": 0xFF}, "solar_pillars contains invalid Ganzhi values"),
    ({"instant_fraction": float("nan")}, "instant_fraction must be a finite number in [0, 1)"),
], ids=["pillar", "fraction"])
def test_natal_columns_fail_a_bad_birth_alone(small_context, change, message):
    columns = birth_columns([BIRTH, BIRTH], [0, 0])
    for name, value in change.items():
        columns[name][1] = value
    result = small_context.natal_columns(columns)
    assert result["rows"] == 2 and [row for row, _ in result["failed"]] == [1]
    assert message in result["failed"][0][1]


@pytest.mark.parametrize(("change", "error", "message"), [
    ({"gender": None}, KeyError, "births need a column gender"),
    ({"lunar_year": b"\x00" * 8}, ValueError, "column lunar_year has items of format 'B', expected 'i'"),
    ({"virtual_time": [0] * 5}, ValueError, "column virtual_time must have 6 value(s) for each of the 2 births"),
    ({"lunar_day": 5}, TypeError, "a bytes-like object is required"),
], ids=["missing", "type", "length", "not-a-buffer"])
def test_natal_columns_refuse_a_malformed_column(small_context, change, error, message):
    import numpy as np

    columns = birth_columns([BIRTH, BIRTH], [0, 0])
    for name, value in change.items():
        if value is None:
            del columns[name]
        else:
            columns[name] = np.array(value, np.int32) if isinstance(value, list) else value
    with pytest.raises(error, match=re.escape(message)):
        small_context.natal_columns(columns)
