"""Profiles kept compiled in the user's cache folder: used while current, rebuilt when the
rule files change or the cached file is damaged, and never an error."""
from pathlib import Path

import pytest

from kaldra.ziwei.profiles import compiled_cache
from support import SMALL_PROFILE_DIR, ProfileCopy


@pytest.fixture
def cache_home(tmp_path, monkeypatch) -> Path:
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))
    return tmp_path / "cache" / "kaldra-ziwei"


def ji_of_jia(catalog) -> str:
    import _ziwei_native as native

    context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
    return context.star_metadata(context.stem_transformations(0)["ji"])["key"]


def test_a_profile_is_compiled_once_and_read_back(cache_home):
    profile = SMALL_PROFILE_DIR / "profile.toml"
    first = compiled_cache.load_catalog(profile)
    (cached,) = cache_home.iterdir()
    written = cached.stat().st_mtime_ns
    second = compiled_cache.load_catalog(profile)
    assert cached.stat().st_mtime_ns == written  # read, not written again
    assert second.options() == first.options()


@pytest.mark.parametrize("damage", ["garbage", "empty", "edited rule file"])
def test_a_stale_or_broken_cache_is_rebuilt(tmp_path, cache_home, damage):
    copy = ProfileCopy(tmp_path / "profile")
    profile = Path(copy.path)
    compiled_cache.load_catalog(profile)
    (cached,) = cache_home.iterdir()
    if damage == "edited rule file":
        copy.edit("sihua.toml", 'ji = "taiyang"', 'ji = "taiyin"')
    else:
        cached.write_bytes(b"not a catalog" if damage == "garbage" else b"")
    catalog = compiled_cache.load_catalog(profile)
    assert ji_of_jia(catalog) == ("taiyin" if damage == "edited rule file" else "taiyang")
    assert compiled_cache.load_catalog(profile).options() == catalog.options()  # rewritten, readable


def test_an_unwritable_cache_folder_is_no_error(tmp_path, monkeypatch):
    blocked = tmp_path / "a file"
    blocked.write_text("")
    monkeypatch.setenv("XDG_CACHE_HOME", str(blocked))
    assert ji_of_jia(compiled_cache.load_catalog(SMALL_PROFILE_DIR / "profile.toml")) == "taiyang"
