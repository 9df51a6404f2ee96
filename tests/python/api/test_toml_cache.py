"""TOML files of a profile kept parsed in the user's cache folder: used only while the
file holds the bytes they were parsed from; a stale or damaged entry is parsed again and
rewritten, and a cache that cannot be read or written is never an error."""
import os
from pathlib import Path

import pytest

from kaldra.ziwei.errors import ProfileError
from kaldra.ziwei.profiles import toml_cache, user_cache
from kaldra.ziwei.profiles.bundled import default_profile_path
from kaldra.ziwei.profiles.names import names_for
from support import ProfileCopy

NAMES = '[stars.ziwei]\nzh_hans = "紫微"\nzh_hant = "紫微"\nen = "Ziwei"\n'


@pytest.fixture
def cache_home(tmp_path, monkeypatch) -> Path:
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    return tmp_path / "cache" / "kaldra-ziwei"


@pytest.fixture
def names_file(tmp_path) -> Path:
    path = tmp_path / "names.toml"
    path.write_text(NAMES, encoding="utf-8")
    return path


def cached_entry(cache_home: Path) -> Path:
    (entry,) = cache_home.glob("*.bin")
    return entry


def test_a_file_is_parsed_once_then_read_from_the_cache(cache_home, names_file):
    first = toml_cache.load_toml(str(names_file))
    entry = cached_entry(cache_home)
    written = entry.stat().st_mtime_ns
    assert toml_cache.load_toml(str(names_file)) == first == {"stars": {"ziwei": {
        "zh_hans": "紫微", "zh_hant": "紫微", "en": "Ziwei"}}}
    assert entry.stat().st_mtime_ns == written  # read, not written again


@pytest.mark.parametrize("damage", ["garbage", "empty", "truncated", "other format", "edited file",
                                    "same size and time"])
def test_a_stale_or_damaged_entry_is_parsed_again(cache_home, names_file, damage):
    toml_cache.load_toml(str(names_file))
    entry = cached_entry(cache_home)
    expected = "Ziwei"
    if damage == "garbage":
        entry.write_bytes(b"\x00not marshal data")
    elif damage == "empty":
        entry.write_bytes(b"")
    elif damage == "truncated":
        entry.write_bytes(entry.read_bytes()[:-20])
    elif damage == "other format":
        import marshal
        entry.write_bytes(marshal.dumps(("another format", names_file.read_bytes(), {"stars": {}})))
    else:
        # An edit that keeps the size and the modification time is still seen: the bytes are compared.
        status = names_file.stat()
        names_file.write_text(NAMES.replace("Ziwei", "Zi Wu" if damage == "edited file" else "Purpl"),
                              encoding="utf-8")
        os.utime(names_file, ns=(status.st_atime_ns, status.st_mtime_ns))
        expected = "Zi Wu" if damage == "edited file" else "Purpl"
    assert toml_cache.load_toml(str(names_file))["stars"]["ziwei"]["en"] == expected
    # ... and the entry written again serves the next run
    assert toml_cache._cached_parse(user_cache.read_cached(entry.name), names_file.read_bytes()) is not None


def test_errors_are_those_of_the_file_not_of_the_cache(cache_home, tmp_path):
    bad = tmp_path / "bad.toml"
    bad.write_bytes(b"key = \n")
    with pytest.raises(ValueError):
        toml_cache.load_toml(str(bad))
    with pytest.raises(ProfileError, match="missing.toml: No such file"):
        toml_cache.load_toml(str(tmp_path / "missing.toml"))
    assert not cache_home.exists() or not list(cache_home.glob("*.bin"))


def test_dates_are_parsed_each_time_and_an_unwritable_cache_is_no_error(tmp_path, monkeypatch, names_file):
    dated = tmp_path / "dated.toml"
    dated.write_text("when = 1990-05-17\n", encoding="utf-8")
    assert str(toml_cache.load_toml(str(dated))["when"]) == "1990-05-17"
    blocked = tmp_path / "a file"
    blocked.write_text("")
    monkeypatch.setenv("XDG_CACHE_HOME", str(blocked))
    assert toml_cache.load_toml(str(names_file))["stars"]["ziwei"]["en"] == "Ziwei"


def test_an_edited_names_file_is_read_again_through_the_cache(tmp_path, cache_home):
    copy = ProfileCopy(tmp_path / "profile")
    copy.write("names.toml", (default_profile_path().parent / "names.toml").read_text(encoding="utf-8"))
    profile = Path(copy.path)
    assert names_for(profile).star("ziwei").zh_hans == "紫微"
    copy.edit("names.toml", 'ziwei = { zh_hans = "紫微"', 'ziwei = { zh_hans = "紫薇"')
    assert names_for(profile).star("ziwei").zh_hans == "紫薇"
    copy.edit("names.toml", 'ziwei = { zh_hans = "紫薇"', 'ziwei = { zh_hans = [')
    with pytest.raises(ProfileError, match="names.toml: not a valid TOML file"):
        names_for(profile)


@pytest.mark.parametrize("setting", ["", "relative/cache"])
def test_the_cache_folder_is_never_relative(monkeypatch, tmp_path, setting):
    monkeypatch.setenv("XDG_CACHE_HOME", setting)
    monkeypatch.setenv("HOME", str(tmp_path))
    assert user_cache.cache_folder() == str(tmp_path / ".cache" / "kaldra-ziwei")
