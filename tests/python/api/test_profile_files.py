"""What the Python layer reads of a profile folder besides the rules: its names.toml,
checked when it is read, and the caches that notice the files edited on disk."""
import shutil
from datetime import datetime
from pathlib import Path

import pytest

from kaldra.ziwei import Chart, ProfileError

from kaldra.ziwei.chart import engine
from kaldra.ziwei.profiles.bundled import default_profile_path
from support import SMALL_PROFILE_DIR

BIRTH = datetime(1990, 5, 17, 14, 30)
PALACE_LIFE = '{ zh_hans = "命宫", zh_hant = "命宮", en = "Life" }'
BRANCH_HAI = '  { key = "hai", zh = "亥", pinyin = "hài" },\n'
LEVEL_XIAN = 'xian = { level = 6, zh_hans = "陷", zh_hant = "陷", en = "Fallen" }\n'


@pytest.fixture
def profile(tmp_path) -> Path:
    """A copy of the bundled profile folder, names.toml included."""
    folder = tmp_path / "profile"
    shutil.copytree(default_profile_path().parent, folder)
    return folder


def edit(profile: Path, name: str, old: str, new: str) -> None:
    file = profile / name
    text = file.read_text(encoding="utf-8")
    assert old in text, f"{old!r} not in {name}"
    file.write_text(text.replace(old, new, 1), encoding="utf-8")


def edit_names(profile: Path, old: str, new: str) -> None:
    edit(profile, "names.toml", old, new)


def chart_of(profile: Path) -> Chart:
    return Chart.from_birth(BIRTH, "female", tz="Asia/Shanghai", profile=profile / "profile.toml")


# Each was a KeyError, IndexError, AttributeError or TypeError traceback, some only
# when a chart needed the name.
BROKEN_NAMES = {
    "missing-table": ("[transformations]", "[transformation]", "transformations: missing"),
    "missing-entry-of-table": ('ji = { zh_hans = "化忌"', 'jii = { zh_hans = "化忌"', "transformations.ji: missing"),
    "missing-level": (LEVEL_XIAN, "", "brightness: no name for level 6"),
    "repeated-level": ("level = 6", "level = 5",
                       "brightness.xian.level: expected a level from 0 through 6 that no other key has, got 5"),
    "level-of-wrong-type": ("level = 6", 'level = "6"',
                            "brightness.xian.level: expected a level from 0 through 6 that no other key has, "
                            "got '6'"),
    "eleven-branches": (BRANCH_HAI, "", "branches: expected 12 entries, got 11"),
    "list-is-a-string": ("palaces = [", 'palaces = "命宫"\nold_palaces = [', "palaces: expected a list, got a string"),
    "entry-is-a-string": (PALACE_LIFE, '"命宫"', "palaces[0]: expected a table, got a string"),
    "text-is-a-number": ('en = "Life"', "en = 1", "palaces[0].en: expected a string, got an integer"),
    "missing-text": (', pinyin = "hài"', "", "branches[11].pinyin: missing"),
    "star-name-is-a-list": ('ziwei = { zh_hans = "紫微", zh_hant = "紫微", en = "Zi Wei" }', 'ziwei = ["紫微"]',
                            "stars.ziwei: expected a table, got a list"),
}


@pytest.mark.parametrize("old, new, problem", BROKEN_NAMES.values(), ids=BROKEN_NAMES.keys())
def test_broken_names_file_is_one_error_naming_the_file_and_key(profile, old, new, problem):
    edit_names(profile, old, new)
    with pytest.raises(ProfileError) as raised:
        chart_of(profile)
    assert str(raised.value) == f"{profile.resolve() / 'names.toml'}: {problem}"


def test_names_file_that_is_not_toml_is_a_profile_error(profile):
    (profile / "names.toml").write_bytes(b"palaces = [\n# caf\xe9\n")
    with pytest.raises(ProfileError, match=r"names\.toml: not a valid TOML file"):
        chart_of(profile)


# --- caches ---------------------------------------------------------------------------

GENG_SIHUA = 'stem = "geng"\noption = "option1"\nlu = "taiyang"\nquan = "wuqu"\nke = "taiyin"'


@pytest.mark.parametrize(
    "file, old, new, read, before, after",
    [
        # 1990 is a geng year: option1 gives 太阳禄 武曲权 太阴科 天同忌.
        ("sihua.toml", GENG_SIHUA, GENG_SIHUA.replace("taiyin", "tianliang"),
         lambda chart: chart.transformations["ke"], "taiyin", "tianliang"),
        ("names.toml", 'en = "Life"', 'en = "Destiny"', lambda chart: chart.life_palace.name.en, "Life", "Destiny"),
    ],
    ids=["rule-file", "names-file"],
)
def test_a_profile_edited_on_disk_is_read_again(profile, file, old, new, read, before, after):
    assert read(chart_of(profile)) == before
    edit(profile, file, old, new)
    assert read(chart_of(profile)) == after


def test_a_profile_edited_again_and_again_keeps_a_few_catalogs(tmp_path):
    small = tmp_path / "small"
    shutil.copytree(SMALL_PROFILE_DIR, small)
    for edition in range(engine._PROFILES_KEPT + 2):
        with (small / "profile.toml").open("a", encoding="utf-8") as file:
            file.write(f"# edition {edition}\n")
        chart_of(small)
    assert engine._catalog.cache_info().currsize <= engine._PROFILES_KEPT
