"""What the Python layer reads of a profile folder besides the rules: its names.toml,
checked when it is read, and the caches that notice the files edited on disk."""
import os
import shutil
import subprocess
import sys
from datetime import datetime
from pathlib import Path

import pytest

from kaldra.ziwei import Chart, ChartError, ProfileError

from kaldra.ziwei.chart import engine
from kaldra.ziwei.profiles.bundled import default_profile_path
from kaldra.ziwei.reading.patterns import load_patterns
from support import SMALL_PROFILE_DIR

BIRTH = datetime(1990, 5, 17, 14, 30)
PALACE_LIFE = '{ zh_hans = "命宫", zh_hant = "命宮", en = "Life" }'
# The line of 亥 as the bundled names file writes it, its romanisation whatever it is.
BRANCH_HAI = next(line for line in (default_profile_path().parent / "names.toml").read_text(encoding="utf-8")
                  .splitlines(keepends=True) if '{ key = "hai"' in line)
PINYIN_HAI = BRANCH_HAI[BRANCH_HAI.index(", pinyin"):BRANCH_HAI.rindex(" }")]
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
    "missing-text": (PINYIN_HAI, "", "branches[11].pinyin: missing"),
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


# --- files that are not what their names say ------------------------------------------

def run_chart(*options: str, env: dict[str, str] | None = None) -> subprocess.CompletedProcess[str]:
    """The command in a child process: a hang or a crash must not take the test run with it."""
    return subprocess.run([sys.executable, "-m", "kaldra.ziwei", "chart", "1990-05-17T14:30", "--tz",
                           "Asia/Shanghai", "--gender", "female", *options],
                          capture_output=True, text=True, encoding="utf-8", timeout=120, env=env)


def fifo(path: Path) -> Path:
    os.mkfifo(path)
    return path


def refused_in_one_line(result: subprocess.CompletedProcess[str], problem: str) -> bool:
    return result.returncode == 2 and result.stderr.count("\n") == 1 and problem in result.stderr


# Each filled memory until killed (/dev/zero) or waited forever for a writer (a FIFO): the
# profile file was read whole before the engine refused it.
@pytest.mark.parametrize("make", [
    lambda folder: Path("/dev/zero"),
    lambda folder: fifo(folder / "profile.toml"),
    lambda folder: folder,
], ids=["device", "fifo", "folder"])
def test_a_profile_that_is_not_a_regular_file_is_refused_at_once(tmp_path, make):
    assert refused_in_one_line(run_chart("--profile", str(make(tmp_path))), "is not a regular file")


def test_a_names_file_that_is_not_a_regular_file_is_refused_at_once(profile):
    (profile / "names.toml").unlink()
    fifo(profile / "names.toml")
    result = run_chart("--profile", str(profile / "profile.toml"))
    assert refused_in_one_line(result, "names.toml: not a regular file")


def test_a_pattern_file_that_is_not_a_regular_file_is_refused_at_once(tmp_path):
    patterns = fifo(tmp_path / "patterns.toml")
    code = ("import sys; from pathlib import Path; from kaldra.ziwei.reading.patterns import load_patterns\n"
            "try: load_patterns(Path(sys.argv[1]))\n"
            "except ValueError as error: print(error)")
    result = subprocess.run([sys.executable, "-c", code, str(patterns)], capture_output=True, text=True,
                            encoding="utf-8", timeout=120)
    assert result.stdout == f"cannot read {patterns}: not a regular file\n"


def test_files_larger_than_the_engine_reads_are_refused_unread(profile, tmp_path):
    huge = tmp_path / "patterns.toml"
    with huge.open("wb") as file:  # sparse: nothing is written
        file.truncate((64 << 20) + 1)
    with pytest.raises(ChartError, match=r"patterns\.toml: larger than 64 MiB$"):
        load_patterns(huge)
    os.replace(huge, profile / "names.toml")
    with pytest.raises(ProfileError, match=r"names\.toml: larger than 64 MiB$"):
        chart_of(profile)


def test_cache_files_that_are_not_regular_files_are_passed_over(tmp_path):
    env = {**os.environ, "XDG_CACHE_HOME": str(tmp_path)}
    assert run_chart(env=env).returncode == 0
    cached = list((tmp_path / "kaldra-ziwei").glob("*.bin"))
    assert cached
    for entry in cached:
        entry.unlink()
        fifo(entry)
    result = run_chart(env=env)
    assert result.returncode == 0 and "命宫" in result.stdout


# tomllib recurses once per level: each was a RecursionError traceback.
DEEP = "deep = " + "[" * 5000 + "]" * 5000 + "\n"


@pytest.mark.parametrize("name, problem", [
    ("names.toml", "names.toml: not a valid TOML file: arrays, inline tables or dotted keys nest too deep"),
    ("profile.toml", "nest deeper than 64 levels"),
])
def test_deeply_nested_profile_files_are_one_profile_error(profile, name, problem):
    with (profile / name).open("a", encoding="utf-8") as file:
        file.write(DEEP)
    with pytest.raises(ProfileError, match=problem):
        chart_of(profile)
