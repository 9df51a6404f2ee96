"""Loading rule profiles: file access, every load error, reload and generation
numbers, the catalog capsule, and reloads racing context construction."""
import ctypes
import gc
import itertools
import os
import subprocess
import sys
import threading
import time
import types

import pytest

import _ziwei_native as native
from support import ProfileCopy, birth_facts, times

CAPSULE_NAME = b"kaldra_ziwei._native.NativeZiweiDataCatalog.v1"
SMALL_STAR_COUNT = 35

ZIWEI_PLACEMENT = (
    '{ star = "ziwei", inputs = ["anchor.ziwei"], shape = [12], '
    "positions = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] }"
)
ZIWEI_BRIGHTNESS = '{ star = "ziwei", values = [3, 5, 6, 5, 4, 6, 6, 5, 4, 3, 4, 5] }'
JIA_SIHUA = '{ stem = "jia", lu = "lianzhen", quan = "pojun", ke = "wuqu", ji = "taiyang" }'
MASTER_LIFE = ["tanlang", "jumen", "lucun", "wenqu", "lianzhen", "wuqu",
               "pojun", "wuqu", "lianzhen", "wenqu", "lucun", "jumen"]
MASTER_BODY = ["huoxing", "tianxiang", "tianliang", "tiantong", "wenchang", "tianji",
               "huoxing", "tianxiang", "tianliang", "tiantong", "wenchang", "tianji"]
# Top-level profile keys are inserted after this line, before the [defaults] table.
PROFILE_KEYS_END = 'master_rules = "masters.toml"\n'
DEFAULTS_TABLE = '[defaults]\nlongevity = "option1"\nmasters = "option1"\n'


def replaced(keys, index, key):
    return keys[:index] + [key] + keys[index + 1:]


def masters_file(life, body, version=True):
    text = "format_version = 1\n" if version else ""
    return text + f"[[masters]]\nlife = {life}\nbody = {body}\n".replace("'", '"')


def apply(copy: ProfileCopy, file, old, new):
    """Edits `file`: replaces `old` by `new`, the whole text when `old` is None,
    or deletes the file when both are None."""
    if old is None and new is None:
        (copy.directory / file).unlink()
    elif old is None:
        copy.write(file, new)
    else:
        copy.edit(file, old, new)


def load(path):
    return native.NativeZiweiDataCatalog(str(path))


def context_of(catalog, selection=None):
    return native.NativeZiweiContext(catalog._core_context_capsule(), selection or {})


# --- construction and file access ---------------------------------------------------


def test_small_profile_loads(small_catalog, small_context):
    assert small_catalog.generation > 0
    assert small_context.generation == small_catalog.generation
    assert small_context.star_count == SMALL_STAR_COUNT


@pytest.mark.parametrize("as_argument", [str, lambda path: str(path).encode()], ids=["str", "bytes"])
def test_profile_path_accepts_str_and_bytes(small_profile_dir, as_argument):
    catalog = native.NativeZiweiDataCatalog(profile_path=as_argument(small_profile_dir / "profile.toml"))
    assert context_of(catalog).star_count == SMALL_STAR_COUNT


@pytest.mark.parametrize(
    "path, message",
    [
        ("", "TOML path is not valid UTF-8"),
        (b"\xffprofile.toml", "TOML path is not valid UTF-8"),
        (b"\xc0\xafprofile.toml", "TOML path is not valid UTF-8"),
        ("{dir}/absent.toml", "TOML file not found '{dir}/absent.toml'"),
        ("{dir}/absent/profile.toml", "TOML file not found '{dir}/absent/profile.toml'"),
        ("{dir}", "TOML file '{dir}' is not a regular file"),
    ],
    ids=["empty", "invalid-byte", "overlong", "missing-file", "missing-directory", "directory"],
)
def test_profile_path_errors(tmp_path, path, message):
    if isinstance(path, str):
        path = path.format(dir=tmp_path)
    with pytest.raises(RuntimeError) as raised:
        native.NativeZiweiDataCatalog(path)
    assert str(raised.value) == message.format(dir=tmp_path)


def test_bare_profile_name_resolves_rule_files_from_current_directory(profile_copy, monkeypatch):
    monkeypatch.chdir(profile_copy.directory)
    assert context_of(load("profile.toml")).star_count == SMALL_STAR_COUNT
    profile_copy.edit("profile.toml", 'stars = "stars.toml"', 'stars = "missing.toml"')
    with pytest.raises(RuntimeError) as raised:
        load("profile.toml")
    assert str(raised.value) == "TOML file not found './missing.toml'"


def test_backslash_separates_the_profile_directory(profile_copy, monkeypatch):
    # "rules\profile.toml" is one file name here, but its rule files are
    # looked up in the folder "rules".
    (profile_copy.directory.parent / "rules\\profile.toml").write_text(profile_copy.read("profile.toml"))
    profile_copy.directory.rename(profile_copy.directory.parent / "rules")
    monkeypatch.chdir(profile_copy.directory.parent)
    assert context_of(load("rules\\profile.toml")).star_count == SMALL_STAR_COUNT


@pytest.mark.parametrize("name", ["{dir}/elsewhere/stars.toml", "D:stars.toml"], ids=["absolute", "drive"])
def test_rooted_rule_file_names_are_not_joined_to_the_profile_directory(profile_copy, monkeypatch, name):
    # Both names are looked up where they point, not next to the profile.
    elsewhere = profile_copy.directory.parent / "elsewhere"
    elsewhere.mkdir()
    (profile_copy.directory / "stars.toml").rename(elsewhere / "stars.toml")
    (elsewhere / "D:stars.toml").write_text((elsewhere / "stars.toml").read_text())
    monkeypatch.chdir(elsewhere)
    profile_copy.edit("profile.toml", '"stars.toml"', '"' + name.format(dir=profile_copy.directory.parent) + '"')
    assert context_of(load(profile_copy.path)).star_count == SMALL_STAR_COUNT


def profile_with_own_rules(copy: ProfileCopy, role: str, rules_file: str, rows_key: str) -> None:
    """Moves the rows of `rules_file` into the profile, which names itself for `role`."""
    rows = copy.read(rules_file).split(f"{rows_key} = [", 1)[1]
    copy.edit("profile.toml", f'{role} = "{rules_file}"', f'{role} = "profile.toml"')
    copy.edit("profile.toml", DEFAULTS_TABLE, f"{rows_key} = [{rows}\n{DEFAULTS_TABLE}")


def natal_results(context):
    chart = context.create_chart(birth_facts(), *times(), 1)
    return chart.summary(), [chart.brightness(star) for star in range(context.star_count)]


@pytest.mark.parametrize(
    "role, rules_file, rows_key",
    [("brightness_rules", "brightness.toml", "brightness"), ("sihua_rules", "sihua.toml", "sihua")],
    ids=["brightness", "sihua"],
)
def test_profile_can_be_its_own_rules_file(profile_copy, small_context, role, rules_file, rows_key):
    # The profile's array under the component's name is then rules, not choices.
    profile_with_own_rules(profile_copy, role, rules_file, rows_key)
    (profile_copy.directory / rules_file).unlink()
    assert natal_results(context_of(load(profile_copy.path))) == natal_results(small_context)


def test_placement_array_is_never_a_choice_table(profile_copy):
    profile_with_own_rules(profile_copy, "placement_rules", "placement.toml", "placements")
    profile_copy.edit("profile.toml", DEFAULTS_TABLE, "placement = []\n" + DEFAULTS_TABLE)
    with pytest.raises(RuntimeError) as raised:
        load(profile_copy.path)
    assert str(raised.value) == f"{profile_copy.path}: placement: expected an option-selection table"


def test_profile_level_choices_become_context_defaults(profile_copy):
    profile_copy.edit(
        "profile.toml",
        PROFILE_KEYS_END,
        PROFILE_KEYS_END + 'brightness = { ziwei = "option2", changsheng = "option1" }\n'
        'sihua = { geng = "option2" }\n',
    )
    context = context_of(load(profile_copy.path))
    chart = context.create_chart({**birth_facts(), "lunar_year": 1990}, *times(), 1)  # a geng year
    assert chart.brightness(context.find_star("ziwei")) == 6
    assert chart.summary()["transforms"]["ke"] == context.find_star("tiantong")


# --- the options a profile offers -------------------------------------------------


def test_options_list_every_choice_of_the_small_profile(small_catalog):
    # Second options: zuofu's placement, ziwei's brightness, geng's sihua row, the
    # "alt" life stages. A selection-wide default names only what every key has.
    options = small_catalog.options()
    assert list(options) == ["placement_default", "brightness_default", "sihua_default", "masters", "longevity",
                             "placement", "brightness", "sihua"]
    only_option1 = {"default": "option1", "choices": ["option1"]}
    assert options["placement_default"] == options["brightness_default"] == options["sihua_default"] == only_option1
    assert options["masters"] == only_option1
    assert options["longevity"] == {"default": "option1", "choices": ["alt", "option1"]}
    assert options["placement"]["zuofu"] == {"default": "option1", "choices": ["option1", "option2"]}
    assert options["placement"]["tianji"] == only_option1
    assert "changsheng" not in options["placement"]
    assert list(options["placement"])[-2:] == ["liu_lucun", "liu_tianma"]
    assert len(options["brightness"]) == SMALL_STAR_COUNT
    assert options["brightness"]["ziwei"] == {"default": "option1", "choices": ["option1", "option2"]}
    assert list(options["sihua"]) == ["jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui"]
    assert options["sihua"]["geng"] == {"default": "option1", "choices": ["option1", "option2"]}


def test_options_report_the_profile_defaults(profile_copy):
    profile_copy.edit("profile.toml", PROFILE_KEYS_END,
                      PROFILE_KEYS_END + 'brightness = { ziwei = "option2" }\nsihua = { geng = "option2" }\n')
    profile_copy.edit("profile.toml", 'longevity = "option1"', 'longevity = "alt"')
    options = load(profile_copy.path).options()
    assert options["brightness"]["ziwei"]["default"] == "option2"
    assert options["sihua"]["geng"]["default"] == "option2"
    assert options["sihua"]["jia"]["default"] == "option1"
    assert options["longevity"]["default"] == "alt"


def test_options_without_masters_offer_none(profile_copy):
    profile_copy.edit("profile.toml", PROFILE_KEYS_END, "")
    profile_copy.edit("profile.toml", 'masters = "option1"\n', "")
    assert load(profile_copy.path).options()["masters"] == {"default": None, "choices": []}


def test_options_follow_a_reload(profile_copy):
    catalog = load(profile_copy.path)
    profile_copy.edit("sihua.toml", '{ stem = "gui",', '{ stem = "gui", option = "late", lu = "pojun", quan = "jumen", '
                      'ke = "taiyin", ji = "tanlang" },\n  { stem = "gui",')
    assert catalog.options()["sihua"]["gui"]["choices"] == ["option1"]
    catalog.reload()
    assert catalog.options()["sihua"]["gui"]["choices"] == ["late", "option1"]


# --- load errors ------------------------------------------------------------------

# One row per broken variant: file, old text (None: replace the whole file),
# new text, exception, message ("{dir}" is the profile's folder).
LOAD_ERRORS = [
    # profile file
    ("profile.toml", "format_version = 1", "format_version = 2", RuntimeError,
     "{dir}/profile.toml: format_version: expected format_version 1, actual 2"),
    ("profile.toml", "format_version = 1", "format_version = -3", RuntimeError,
     "{dir}/profile.toml: format_version: expected format_version 1, actual -3"),
    ("profile.toml", 'stars = "stars.toml"', 'stars = "missing.toml"', RuntimeError,
     "TOML file not found '{dir}/missing.toml'"),
    ("profile.toml", PROFILE_KEYS_END, 'master_rules = "missing.toml"\n', RuntimeError,
     "TOML file not found '{dir}/missing.toml'"),
    ("profile.toml", DEFAULTS_TABLE, 'defaults = "option1"\n', RuntimeError,
     "{dir}/profile.toml: defaults: expected an option-default table"),
    ("profile.toml", 'masters = "option1"', 'lucky = "option1"', RuntimeError,
     "{dir}/profile.toml: defaults.lucky: unknown rule component"),
    ("profile.toml", 'longevity = "option1"', "longevity = 1", RuntimeError,
     "{dir}/profile.toml: defaults.longevity: expected a string option name"),
    ("profile.toml", PROFILE_KEYS_END, "", RuntimeError,
     "{dir}/profile.toml: defaults.masters: masters resource is not available"),
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + "placement = 5\n", RuntimeError,
     "{dir}/profile.toml: placement: expected an option-selection table"),
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + 'placement = { nosuch = "option1" }\n', RuntimeError,
     "{dir}/profile.toml: placement.nosuch: unknown star key"),
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + 'placement = { changsheng = "option1" }\n', RuntimeError,
     "{dir}/profile.toml: placement.changsheng: twelve-life-stage stars must use the longevity option"),
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + 'brightness = { Ziwei = "option1" }\n', RuntimeError,
     "{dir}/profile.toml: brightness.Ziwei: unknown star key"),
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + "brightness = []\n", RuntimeError,
     "{dir}/profile.toml: brightness: expected an option-selection table"),
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + 'sihua = { Jia = "option1" }\n', RuntimeError,
     "{dir}/profile.toml: sihua.Jia: unknown stem key"),
    # choices and defaults are checked against the rules only by the final compilation
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + 'sihua = { jia = "option9" }\n', RuntimeError,
     "{dir}/profile.toml: sihua.jia: missing selected option 'option9'"),
    ("profile.toml", DEFAULTS_TABLE, DEFAULTS_TABLE + 'placement = "option9"\n', RuntimeError,
     "{dir}/profile.toml: placement.ziwei: missing selected option 'option9'"),
    ("profile.toml", DEFAULTS_TABLE, DEFAULTS_TABLE + 'brightness = "option2"\n', RuntimeError,
     "{dir}/profile.toml: brightness.tianji: missing selected option 'option2'"),
    ("profile.toml", 'longevity = "option1"', 'longevity = "nosuch"', RuntimeError,
     "{dir}/profile.toml: longevity.changsheng: missing selected option 'nosuch'"),
    ("profile.toml", 'masters = "option1"', 'masters = "nosuch"', RuntimeError,
     "{dir}/profile.toml: masters: missing selected option 'nosuch'"),
    # star list
    ("stars.toml", "format_version = 1", "format_version = 7", RuntimeError,
     "{dir}/stars.toml: format_version: expected format_version 1, actual 7"),
    ("stars.toml", '{ key = "ziwei", category = "major" }', '{ key = "ziwei", category = "Major" }', RuntimeError,
     "{dir}/stars.toml: natal_stars[0].category: unknown category 'Major'"),
    ("stars.toml", '{ key = "liu_tianma", category = "other" }', '{ key = "liu_tianma", category = "" }',
     RuntimeError, "{dir}/stars.toml: flow_stars[1].category: unknown category ''"),
    ("stars.toml", '{ key = "tianji", category = "major" }', '{ key = "", category = "star" }', RuntimeError,
     "{dir}/stars.toml: natal_stars[1].category: unknown category 'star'"),
    ("stars.toml", '{ key = "tianji", category = "major" }', '{ key = "", category = "major" }', ValueError,
     "star key must not be empty"),
    ("stars.toml", '{ key = "liu_tianma"', '{ key = "ziwei"', ValueError,
     "duplicate star key: ziwei"),
    # placement rules
    ("placement.toml", ZIWEI_PLACEMENT, '{ star = "zw", inputs = 5 }', RuntimeError,
     "{dir}/placement.toml: placements[0].star: unknown star key 'zw'"),
    ("placement.toml", "shape = [12]", "shape = [12, 12]", RuntimeError,
     "{dir}/placement.toml: placements[0]: inputs/shape must have the same 1..3 dimensions"),
    ("placement.toml", 'inputs = ["anchor.ziwei"], shape = [12]', "inputs = [], shape = []", RuntimeError,
     "{dir}/placement.toml: placements[0]: inputs/shape must have the same 1..3 dimensions"),
    ("placement.toml", 'inputs = ["anchor.ziwei"], shape = [12]',
     'inputs = ["birth.gender", "birth.gender", "birth.gender", "birth.gender"], shape = [2, 2, 2, 2]',
     RuntimeError, "{dir}/placement.toml: placements[0]: inputs/shape must have the same 1..3 dimensions"),
    ("placement.toml", '["anchor.ziwei"]', '["Anchor.ziwei"]', RuntimeError,
     "{dir}/placement.toml: placements[0].inputs[0]: unknown input source 'Anchor.ziwei'"),
    ("placement.toml", '["anchor.ziwei"]', '["lunar.day_index"]', RuntimeError,
     "{dir}/placement.toml: placements[0].shape: shape entry 0 expected 30, actual 12"),
    ("placement.toml", "shape = [12]", "shape = [0]", RuntimeError,
     "{dir}/placement.toml: placements[0].shape: shape entry 0 expected 12, actual 0"),
    ("placement.toml", "shape = [12]", "shape = [-12]", RuntimeError,
     "{dir}/placement.toml: placements[0].shape: shape entry 0 expected 12, actual -12"),
    # both entries are wrong; the last dimension is checked first
    ("placement.toml", "shape = [12, 12]", "shape = [10, 10]", RuntimeError,
     "{dir}/placement.toml: placements[21].shape: shape entry 1 expected 12, actual 10"),
    ("placement.toml", '"lunar.hour_branch"], shape = [12, 12]',
     '"lunar.hour_branch", "anchor.life"], shape = [12, 12, 12]',
     RuntimeError, "{dir}/placement.toml: placements[21]: flattened table exceeds the fixed 384-entry limit"),
    # the cell limit is tested before positions are read
    ("placement.toml", ZIWEI_PLACEMENT,
     '{ star = "ziwei", inputs = ["anchor.ziwei", "anchor.life", "anchor.body"], shape = [12, 12, 12] }',
     RuntimeError, "{dir}/placement.toml: placements[0]: flattened table exceeds the fixed 384-entry limit"),
    ("placement.toml", "positions = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]", "positions = [0, 1, 2]", RuntimeError,
     "{dir}/placement.toml: placements[0].positions: expected 12 positions, actual 3"),
    ("placement.toml", "positions = [0, 1, 2,", "positions = [0, -1, 2,", RuntimeError,
     "{dir}/placement.toml: placements[0].positions: entry 1 expected branch index 0..11, actual -1"),
    ("placement.toml", "8, 9, 10, 11] }", "8, 9, 10, 12] }", RuntimeError,
     "{dir}/placement.toml: placements[0].positions: entry 11 expected branch index 0..11, actual 12"),
    ("placement.toml", ZIWEI_PLACEMENT, ZIWEI_PLACEMENT + ",\n" + ZIWEI_PLACEMENT, RuntimeError,
     "{dir}/placement.toml: placements[1]: duplicate star/option entry 'ziwei/option1'"),
    ("placement.toml", ZIWEI_PLACEMENT,
     ZIWEI_PLACEMENT + ",\n" + ZIWEI_PLACEMENT.replace("inputs", 'option = "option1", inputs'),
     RuntimeError, "{dir}/placement.toml: placements[1]: duplicate star/option entry 'ziwei/option1'"),
    ("placement.toml", '{ star = "yang", option = "alt",', '{ star = "yang", option = "alt2",', RuntimeError,
     "{dir}/placement.toml: placements: option 'alt' must define every one of the 12 life stages"),
    ("placement.toml", None, "format_version = 1\nplacements = []\n", RuntimeError,
     "{dir}/profile.toml: placement.ziwei: missing selected option 'option1'"),
    # flow tables may read only the year stem and branch and the gender
    ("placement.toml", '{ star = "liu_tianma", inputs = ["lunar.year_branch"]',
     '{ star = "liu_tianma", inputs = ["anchor.life"]',
     RuntimeError, "{dir}/profile.toml: compiled_tables: compiled invariant validation failed"),
    # brightness rules
    ("brightness.toml", ZIWEI_BRIGHTNESS, '{ star = "zw", values = [7] }', RuntimeError,
     "{dir}/brightness.toml: brightness[0].star: unknown star key 'zw'"),
    ("brightness.toml", "4, 3, 4, 5] }", "4, 3, 7] }", RuntimeError,
     "{dir}/brightness.toml: brightness[0]: expected 12 entries, actual 11"),
    ("brightness.toml", "4, 3, 4, 5] }", "4, 3, 4, 7] }", RuntimeError,
     "{dir}/brightness.toml: brightness[0]: brightness values must be in -1..6"),
    ("brightness.toml", "values = [3,", "values = [-2,", RuntimeError,
     "{dir}/brightness.toml: brightness[0]: brightness values must be in -1..6"),
    ("brightness.toml", '{ star = "tianji",', '{ star = "ziwei", option = "option2",', RuntimeError,
     "{dir}/brightness.toml: brightness[2]: duplicate star/option entry 'ziwei/option2'"),
    ("brightness.toml", '{ star = "liu_tianma",', '{ star = "liu_lucun", option = "option3",', RuntimeError,
     "{dir}/profile.toml: brightness.liu_tianma: missing selected option 'option1'"),
    # four-transformation rules
    ("sihua.toml", '{ stem = "jia",', '{ stem = "Jia",', RuntimeError,
     "{dir}/sihua.toml: sihua[0].stem: unknown stem key 'Jia'"),
    ("sihua.toml", JIA_SIHUA, JIA_SIHUA.replace('"pojun"', '"pj"'), RuntimeError,
     "{dir}/sihua.toml: sihua[0].quan: unknown star key 'pj'"),
    ("sihua.toml", JIA_SIHUA, JIA_SIHUA.replace('ji = "taiyang"', 'ji = "nosuch"'), RuntimeError,
     "{dir}/sihua.toml: sihua[0].ji: unknown star key 'nosuch'"),
    ("sihua.toml", '{ stem = "geng", option = "option2",', '{ stem = "geng",', RuntimeError,
     "{dir}/sihua.toml: sihua[7]: duplicate stem/option entry 'geng/option1'"),
    ("sihua.toml", '{ stem = "gui",', '{ stem = "gui", option = "option2",', RuntimeError,
     "{dir}/profile.toml: sihua.gui: missing selected option 'option1'"),
    ("sihua.toml", JIA_SIHUA, JIA_SIHUA.replace('ji = "taiyang"', 'ji = "liu_lucun"'), RuntimeError,
     "{dir}/profile.toml: compiled_tables: compiled invariant validation failed"),
    # master rules
    ("masters.toml", "format_version = 1", "format_version = 2", RuntimeError,
     "{dir}/masters.toml: format_version: expected format_version 1, actual 2"),
    ("masters.toml", None, masters_file(MASTER_LIFE, MASTER_BODY[1:]), RuntimeError,
     "{dir}/masters.toml: masters[0]: life and body tables must each contain 12 star keys"),
    # life entry 3 and body entry 0 are both unknown: entry 0 is visited first
    ("masters.toml", None, masters_file(replaced(MASTER_LIFE, 3, "nolife"), replaced(MASTER_BODY, 0, "nobody")),
     RuntimeError, "{dir}/masters.toml: masters[0].body: unknown star key 'nobody'"),
    ("masters.toml", None, masters_file(replaced(MASTER_LIFE, 0, "nolife"), MASTER_BODY), RuntimeError,
     "{dir}/masters.toml: masters[0].life: unknown star key 'nolife'"),
    ("masters.toml", None,
     masters_file(MASTER_LIFE, MASTER_BODY) + masters_file(MASTER_LIFE, MASTER_BODY, version=False),
     RuntimeError, "{dir}/masters.toml: masters[1]: duplicate option 'option1'"),
    ("masters.toml", None, "format_version = 1\nmasters = []\n", RuntimeError,
     "{dir}/profile.toml: defaults.masters: masters resource is not available"),
    ("masters.toml", None, masters_file(replaced(MASTER_LIFE, 5, "liu_lucun"), MASTER_BODY), RuntimeError,
     "{dir}/profile.toml: compiled_tables: compiled invariant validation failed"),
]


def error_case_id(row):
    file, message = row[0], row[-1]
    if message.startswith("{dir}"):
        message = message.split(": ", 1)[1]
    return f"{file.removesuffix('.toml')}: {message}"


@pytest.mark.parametrize("file, old, new, error, message", LOAD_ERRORS, ids=map(error_case_id, LOAD_ERRORS))
def test_load_error(profile_copy, file, old, new, error, message):
    apply(profile_copy, file, old, new)
    with pytest.raises(error) as raised:
        load(profile_copy.path)
    assert type(raised.value) is error
    assert str(raised.value) == message.format(dir=profile_copy.directory)


# Errors of the TOML reader itself: the kind is fixed, the text is the
# library's own and quotes the file.
TOML_ERRORS = [
    ("stars.toml", "format_version = 1", "format_version = 1.0", RuntimeError, "floating"),
    ("stars.toml", "format_version = 1", 'format_version = "1"', RuntimeError, "string"),
    ("profile.toml", 'stars = "stars.toml"\n', "", IndexError, '"stars"'),
    ("stars.toml", "flow_stars = [", "other_stars = [", IndexError, '"flow_stars"'),
    ("placement.toml", ", positions = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] }", " }", IndexError, '"positions"'),
    ("placement.toml", "positions = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] }", 'positions = "x" }',
     RuntimeError, "array"),
    ("brightness.toml", '{ star = "ziwei",', "{ star = 5,", RuntimeError, "string"),
    ("profile.toml", PROFILE_KEYS_END, PROFILE_KEYS_END + "sihua = { jia = 5 }\n", RuntimeError, "string"),
    ("sihua.toml", '{ stem = "jia",', '{ stem = "jia" ', RuntimeError, "`,`"),
]


@pytest.mark.parametrize("file, old, new, error, fragment", TOML_ERRORS)
def test_toml_reader_errors_keep_their_kind(profile_copy, file, old, new, error, fragment):
    apply(profile_copy, file, old, new)
    with pytest.raises(error) as raised:
        load(profile_copy.path)
    assert type(raised.value) is error
    message = str(raised.value)
    assert str(profile_copy.directory / file) in message and fragment in message
    assert "expected format_version" not in message


# --- hostile rule files ------------------------------------------------------------


def load_in_child(path):
    """The outcome of loading a profile in a fresh interpreter, so that a crash
    or a hang fails one test instead of the whole run."""
    code = ("import sys, _ziwei_native as native\n"
            "try:\n    native.NativeZiweiDataCatalog(sys.argv[1])\n"
            "except Exception as error:\n    print(type(error).__name__, error)\n")
    result = subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"exit status {result.returncode}: {result.stderr[-2000:]}"
    return result.stdout.strip()


NESTING = "arrays, inline tables and dotted keys nest deeper than 64 levels"


def replace_star_list(text):
    """Writes `text` (str or bytes) as the star list."""
    def write(directory):
        stars = directory / "stars.toml"
        stars.write_bytes(text if isinstance(text, bytes) else text.encode())
    return write


def star_list_is(make):
    def write(directory):
        (directory / "stars.toml").unlink()
        make(directory / "stars.toml")
    return write


def oversized(path):
    with path.open("wb") as file:
        file.truncate((64 << 20) + 1)


# Each of these crashed, hung, ate memory or took half a minute before the loader
# looked at a file's kind, size and bytes ahead of the TOML library.
HOSTILE_FILES = [
    ("deep-inline-tables", replace_star_list("format_version = 1\nx = " + "{a=" * 4000 + "1" + "}" * 4000),
     "RuntimeError {dir}/stars.toml: line 2, column 197: " + NESTING),
    ("deep-arrays", replace_star_list("format_version = 1\nx = " + "[" * 100_000 + "]" * 100_000),
     "RuntimeError {dir}/stars.toml: line 2, column 69: " + NESTING),
    ("long-dotted-key", replace_star_list("format_version = 1\n" + "a." * 100_000 + "a = 1\n"),
     "RuntimeError {dir}/stars.toml: line 2, column 130: " + NESTING),
    ("long-table-header", replace_star_list("format_version = 1\n[" + "a." * 100 + "a]\n"),
     "RuntimeError {dir}/stars.toml: line 2, column 131: " + NESTING),
    ("latin-1-comment", replace_star_list(b"format_version = 1\n# caf\xe9\n"),
     "RuntimeError {dir}/stars.toml: line 2, column 6: invalid UTF-8 bytes \\xE9"),
    ("cut-sequence", replace_star_list("format_version = 1\nkey = '星".encode()[:-1]),
     "RuntimeError {dir}/stars.toml: line 2, column 8: invalid UTF-8 bytes \\xE6\\x98"),
    ("directory", star_list_is(lambda path: path.mkdir()),
     "RuntimeError TOML file '{dir}/stars.toml' is not a regular file"),
    ("fifo", star_list_is(os.mkfifo), "RuntimeError TOML file '{dir}/stars.toml' is not a regular file"),
    ("over-64-mib", star_list_is(oversized), "RuntimeError TOML file '{dir}/stars.toml' is larger than 64 MiB"),
]


@pytest.mark.parametrize("write, outcome", [case[1:] for case in HOSTILE_FILES],
                         ids=[case[0] for case in HOSTILE_FILES])
def test_hostile_rule_file_is_refused_with_file_and_place(profile_copy, write, outcome):
    write(profile_copy.directory)
    assert load_in_child(profile_copy.path) == outcome.format(dir=profile_copy.directory)


def test_device_named_by_absolute_path_is_refused_unread(profile_copy):
    # Absolute rule-file names stay allowed; what they name must be a plain file.
    profile_copy.edit("profile.toml", '"stars.toml"', '"/dev/zero"')
    assert load_in_child(profile_copy.path) == "RuntimeError TOML file '/dev/zero' is not a regular file"


# Text the nesting check must not mistake for nesting: brackets in strings and
# comments, quoted keys with dots, closing quotes of multi-line strings, and
# nesting right at the bound. Each is added to the star list, which still loads.
NOT_NESTING = {
    "brackets-in-strings": 'a = "' + "[{" * 100 + '"\nb = \'' + "[{" * 100 + '\'\nc = "\\"' + "[" * 100 + '"\n',
    "brackets-in-comments": "# " + "[{" * 100 + "\n",
    "multi-line-strings": 'a = """x""""\nb = \'\'\'\n' + "[{\n" * 100 + "\'\'\'\'\'\n",
    "quoted-dotted-key": '"a.b.c.d" = 1\n' + '"' + "a." * 100 + '" = 2\n',
    "two-part-dotted-key": 'extra.key = 1\n',
    "64-levels": "deep = " + "[" * 64 + "]" * 64 + "\ntable = " + "{a=" * 63 + "{}" + "}" * 63 + "\n",
}


@pytest.mark.parametrize("text", NOT_NESTING.values(), ids=NOT_NESTING.keys())
def test_nesting_check_reads_strings_comments_and_keys(profile_copy, text):
    profile_copy.edit("stars.toml", "format_version = 1\n", "format_version = 1\n" + text)
    assert context_of(load(profile_copy.path)).star_count == SMALL_STAR_COUNT


def write_star_list_profile(directory, natal_count, flow_count):
    """A profile of `natal_count` + `flow_count` stars and no rules at all."""
    def stars(prefix, count):
        return "".join(f'{{ key = "{prefix}{index}", category = "minor" }},\n' for index in range(count))

    directory.mkdir()
    (directory / "profile.toml").write_text(
        'format_version = 1\nstars = "stars.toml"\nplacement_rules = "rules.toml"\n'
        'brightness_rules = "rules.toml"\nsihua_rules = "rules.toml"\n'
    )
    (directory / "rules.toml").write_text("format_version = 1\nplacements = []\nbrightness = []\nsihua = []\n")
    (directory / "stars.toml").write_text(
        f"format_version = 1\nnatal_stars = [\n{stars('s', natal_count)}]\n"
        f"flow_stars = [\n{stars('f', flow_count)}]\n"
    )
    return directory / "profile.toml"


@pytest.mark.parametrize(
    "natal_count, flow_count, error, message",
    [
        # 65,535 stars fit; the load then fails only for want of rules
        (65_535, 0, RuntimeError, "{profile}: placement.s0: missing selected option 'option1'"),
        (65_535, 1, OverflowError, "star registry exceeds the StarId range"),
    ],
    ids=["65535-stars", "65536-stars"],
)
def test_star_registry_limit(tmp_path, natal_count, flow_count, error, message):
    profile = write_star_list_profile(tmp_path / "many", natal_count, flow_count)
    with pytest.raises(error) as raised:
        load(profile)
    assert type(raised.value) is error
    assert str(raised.value) == message.format(profile=profile)


# --- reload and generations -------------------------------------------------------


def add_natal_star(copy: ProfileCopy, key="tianma"):
    copy.edit("stars.toml", "natal_stars = [\n", f'natal_stars = [\n  {{ key = "{key}", category = "minor" }},\n')
    copy.edit(
        "placement.toml",
        "placements = [\n",
        f'placements = [\n  {{ star = "{key}", inputs = ["lunar.year_branch"], shape = [12], '
        "positions = [2, 11, 8, 5, 2, 11, 8, 5, 2, 11, 8, 5] },\n",
    )
    copy.edit(
        "brightness.toml", "brightness = [\n", f'brightness = [\n  {{ star = "{key}", values = {[-1] * 12} }},\n'
    )


def test_generations_are_drawn_from_one_counter(small_profile_dir):
    first = load(small_profile_dir / "profile.toml")
    second = load(small_profile_dir / "profile.toml")
    assert second.generation == first.generation + 1
    first.reload()
    assert first.generation == second.generation + 1


def test_reload_affects_only_later_contexts(profile_copy):
    catalog = load(profile_copy.path)
    capsule = catalog._core_context_capsule()
    earlier = native.NativeZiweiContext(capsule, {})
    add_natal_star(profile_copy)
    catalog.reload()
    later = native.NativeZiweiContext(capsule, {})

    assert later.generation == catalog.generation == earlier.generation + 1
    assert (earlier.star_count, earlier.find_star("tianma")) == (SMALL_STAR_COUNT, -1)
    assert (later.star_count, later.find_star("tianma")) == (SMALL_STAR_COUNT + 1, 0)
    assert earlier.create_chart(birth_facts(), *times(), 1).star_position(0) >= 0


def test_relative_profile_path_is_resolved_again_by_reload(profile_copy, tmp_path, monkeypatch):
    other = ProfileCopy(tmp_path / "other")
    add_natal_star(other)
    monkeypatch.chdir(profile_copy.directory)
    catalog = load("profile.toml")
    monkeypatch.chdir(other.directory)
    catalog.reload()
    assert context_of(catalog).star_count == SMALL_STAR_COUNT + 1


# Broken variants and how many generation numbers a load of them uses up: a
# load draws its number only after every file has been read and version-checked.
FAILED_LOADS = [
    pytest.param("profile.toml", None, None, 0, id="profile-deleted"),
    pytest.param("stars.toml", "format_version = 1", "format_version = 2", 0, id="stars-version"),
    pytest.param("placement.toml", "shape = [12]", "shape = [13]", 1, id="placement-table"),
    pytest.param("profile.toml", 'longevity = "option1"', 'longevity = "nosuch"', 1, id="compilation"),
]


@pytest.mark.parametrize("file, old, new, consumed", FAILED_LOADS)
def test_failed_reload_keeps_the_snapshot(profile_copy, file, old, new, consumed):
    catalog = load(profile_copy.path)
    generation = catalog.generation
    original = profile_copy.read(file)
    apply(profile_copy, file, old, new)
    with pytest.raises(RuntimeError):
        catalog.reload()
    assert catalog.generation == generation
    assert context_of(catalog).generation == generation

    profile_copy.write(file, original)
    catalog.reload()
    assert catalog.generation == generation + consumed + 1


@pytest.mark.parametrize("file, old, new, consumed", FAILED_LOADS)
def test_failed_construction_may_consume_a_generation(profile_copy, file, old, new, consumed):
    generation = load(profile_copy.path).generation
    original = profile_copy.read(file)
    apply(profile_copy, file, old, new)
    with pytest.raises(RuntimeError):
        load(profile_copy.path)
    profile_copy.write(file, original)
    assert load(profile_copy.path).generation == generation + consumed + 1


# --- the catalog capsule ----------------------------------------------------------

capsule_name = ctypes.pythonapi.PyCapsule_GetName
capsule_name.restype = ctypes.c_char_p
capsule_name.argtypes = [ctypes.py_object]
capsule_pointer = ctypes.pythonapi.PyCapsule_GetPointer
capsule_pointer.restype = ctypes.c_void_p
capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def test_each_call_makes_a_new_capsule_on_the_same_catalog(small_catalog, small_profile_dir):
    first = small_catalog._core_context_capsule()
    second = small_catalog._core_context_capsule()
    other = load(small_profile_dir / "profile.toml")._core_context_capsule()
    assert first is not second
    assert isinstance(first, types.CapsuleType)
    assert capsule_name(first) == capsule_name(second) == CAPSULE_NAME
    assert capsule_pointer(first, CAPSULE_NAME) == capsule_pointer(second, CAPSULE_NAME)
    assert capsule_pointer(first, CAPSULE_NAME) != capsule_pointer(other, CAPSULE_NAME)


def test_capsule_keeps_its_catalog_alive(small_profile_dir):
    catalog = load(small_profile_dir / "profile.toml")
    generation = catalog.generation
    capsule = catalog._core_context_capsule()
    del catalog
    gc.collect()
    context = native.NativeZiweiContext(capsule, {})
    assert (context.generation, context.star_count) == (generation, SMALL_STAR_COUNT)


# --- threads ----------------------------------------------------------------------

BUILDER_THREADS = 4
ITERATIONS = 200


def test_contexts_built_while_reloading_see_whole_snapshots(profile_copy):
    """One thread reloads, alternating between two profiles that differ by one
    star, while others build contexts; every context must match the snapshot
    of its own generation."""
    catalog = load(profile_copy.path)
    capsule = catalog._core_context_capsule()
    small_files = {name: profile_copy.read(name) for name in ("stars.toml", "placement.toml", "brightness.toml")}
    add_natal_star(profile_copy)
    larger_files = {name: profile_copy.read(name) for name in small_files}
    star_count_by_generation = {catalog.generation: SMALL_STAR_COUNT}
    observed, failures = [], []

    def build_contexts():
        try:
            for _ in range(ITERATIONS):
                context = native.NativeZiweiContext(capsule, {})
                observed.append((context.generation, context.star_count, context.find_star("tianma")))
                time.sleep(0)  # lets the reloading thread in between contexts
        except Exception as error:  # reported below, from the test's own thread
            failures.append(error)

    builders = [threading.Thread(target=build_contexts) for _ in range(BUILDER_THREADS)]

    def reload_alternately():
        for iteration in itertools.count():
            if not any(builder.is_alive() for builder in builders):
                return
            files = larger_files if iteration % 2 == 0 else small_files
            for name, text in files.items():
                profile_copy.write(name, text)
            catalog.reload()
            star_count_by_generation[catalog.generation] = SMALL_STAR_COUNT + (files is larger_files)

    reloader = threading.Thread(target=reload_alternately)
    for thread in builders:
        thread.start()
    reloader.start()
    for thread in [*builders, reloader]:
        thread.join()

    assert failures == []
    assert len(observed) == BUILDER_THREADS * ITERATIONS
    for generation, star_count, tianma in observed:
        assert star_count == star_count_by_generation[generation]
        assert (tianma >= 0) == (star_count == SMALL_STAR_COUNT + 1)


def write_profile_of_stars(directory, star_count):
    """A profile of `star_count` natal stars, each with one placement table (the Ziwei
    anchor's branch) and one brightness row: the smallest rules a star can have."""
    directory.mkdir()
    keys = [f"s{index}" for index in range(star_count)]
    branches = ", ".join(str(branch) for branch in range(12))
    (directory / "stars.toml").write_text(
        "format_version = 1\nflow_stars = []\nnatal_stars = [\n"
        + "".join(f'{{ key = "{key}", category = "minor" }},\n' for key in keys) + "]\n")
    (directory / "placement.toml").write_text(
        "format_version = 1\nplacements = [\n" + "".join(
            f'{{ star = "{key}", inputs = ["anchor.ziwei"], shape = [12], positions = [{branches}] }},\n'
            for key in keys) + "]\n")
    (directory / "brightness.toml").write_text(
        "format_version = 1\nbrightness = [\n"
        + "".join(f'{{ star = "{key}", values = [3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3] }},\n' for key in keys) + "]\n")
    stems = ("jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui")
    (directory / "sihua.toml").write_text(
        "format_version = 1\nsihua = [\n"
        + "".join(f'{{ stem = "{stem}", lu = "s0", quan = "s1", ke = "s2", ji = "s3" }},\n' for stem in stems) + "]\n")
    (directory / "profile.toml").write_text(
        'format_version = 1\nstars = "stars.toml"\nplacement_rules = "placement.toml"\n'
        'brightness_rules = "brightness.toml"\nsihua_rules = "sihua.toml"\n')
    return str(directory / "profile.toml")


@pytest.mark.plain_only
def test_largest_profile_the_tables_index_loads_and_charts(tmp_path):
    # 65,534 stars: the placement file is about 7.6 MB.
    profile = write_profile_of_stars(tmp_path / "largest", 0xFFFE)
    assert os.path.getsize(tmp_path / "largest" / "placement.toml") > 4 << 20
    catalog = native.NativeZiweiDataCatalog(profile)
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
    assert context.star_count == 0xFFFE
    chart = context.create_chart(birth_facts(), *times(), 1)
    ziwei_branch = chart.anchors()[17]
    assert chart.star_position(0xFFFD) == chart.star_position(0) == ziwei_branch


@pytest.mark.plain_only
def test_one_star_more_than_the_tables_index_is_refused_by_their_check(tmp_path):
    profile = write_profile_of_stars(tmp_path / "too-many", 0xFFFF)
    with pytest.raises(RuntimeError) as refused:
        native.NativeZiweiDataCatalog(profile)
    assert str(refused.value) == f"{profile}: compiled_tables: compiled invariant validation failed"
