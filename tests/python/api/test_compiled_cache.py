"""Profiles kept compiled in the user's cache folder: used while current, rebuilt when the
rule files change or the cached file is damaged, and never an error."""
import os
from pathlib import Path

import pytest

from kaldra.ziwei.profiles import compiled_cache, user_cache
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
    (cached,) = cache_home.glob("*.bin")
    written = cached.stat().st_mtime_ns
    second = compiled_cache.load_catalog(profile)
    assert cached.stat().st_mtime_ns == written  # read, not written again
    assert second.options() == first.options()


@pytest.mark.parametrize("damage", ["garbage", "empty", "edited rule file"])
def test_a_stale_or_broken_cache_is_rebuilt(tmp_path, cache_home, damage):
    copy = ProfileCopy(tmp_path / "profile")
    profile = Path(copy.path)
    compiled_cache.load_catalog(profile)
    (cached,) = cache_home.glob("*.bin")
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


# --- the cache cannot be turned against its user ---------------------------------------

def compile_small(cache_home: Path):
    return compiled_cache.load_catalog(SMALL_PROFILE_DIR / "profile.toml")


def test_the_folder_and_its_files_are_the_users_alone(cache_home):
    compile_small(cache_home)
    assert cache_home.stat().st_mode & 0o777 == 0o700
    files = {entry.name: entry.stat().st_mode & 0o777 for entry in cache_home.iterdir()}
    assert len(files) == 2 and files["key"] == 0o600 and set(files.values()) == {0o600}


@pytest.mark.parametrize("unfit", ["writable by others", "writable by group", "owned by another user", "a link"])
def test_an_unfit_folder_is_not_used(tmp_path, cache_home, unfit):
    cache_home.parent.mkdir()
    if unfit == "a link":
        (tmp_path / "elsewhere").mkdir(mode=0o700)
        cache_home.symlink_to(tmp_path / "elsewhere")
    else:
        cache_home.mkdir(mode=0o700)
        if unfit == "owned by another user":
            if os.getuid() != 0:
                pytest.skip("only root can give a folder away")
            os.chown(cache_home, 4242, -1)
        else:
            cache_home.chmod(0o777 if unfit == "writable by others" else 0o770)
    assert ji_of_jia(compile_small(cache_home)) == "taiyang"
    assert not list(cache_home.iterdir())


def test_a_link_planted_at_a_cache_file_is_replaced_not_followed(tmp_path, cache_home):
    compile_small(cache_home)
    (cached,) = cache_home.glob("*.bin")
    victim = tmp_path / "victim"
    victim.write_text("the user's own file")
    cached.unlink()
    cached.symlink_to(victim)
    assert ji_of_jia(compile_small(cache_home)) == "taiyang"
    assert victim.read_text() == "the user's own file"
    assert not cached.is_symlink()


def fnv1a(data: bytes) -> int:
    digest = 0xCBF29CE484222325
    for byte in data:
        digest = ((digest ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return digest


def forged_catalog(compiled: bytes) -> bytes:
    """The engine's compiled catalog of the small profile with taiyin as ji of jia in place of
    taiyang, its digest recomputed: a catalog the engine itself cannot tell from a real one."""
    import _ziwei_native as native

    context = native.NativeZiweiContext(
        native.NativeZiweiDataCatalog(str(SMALL_PROFILE_DIR / "profile.toml"))._core_context_capsule(), {})
    ids = {context.star_metadata(star)["key"]: star.to_bytes(2, "little") for star in range(context.star_count)}
    rule = b"jia\noption1"
    ji = compiled.index(len(rule).to_bytes(4, "little") + rule) + 4 + len(rule) + 6
    assert compiled[ji:ji + 2] == ids["taiyang"]
    payload = compiled[16:ji] + ids["taiyin"] + compiled[ji + 2:]
    return compiled[:8] + fnv1a(payload).to_bytes(8, "little") + payload


@pytest.mark.parametrize("forgery", ["unsealed", "sealed under another key", "owned by another user"])
def test_a_file_this_users_runs_did_not_write_is_ignored(cache_home, forgery):
    compile_small(cache_home)
    (cached,) = cache_home.glob("*.bin")
    forged = forged_catalog(user_cache.read_cached(cached.name))
    import _ziwei_native as native

    profile = str(SMALL_PROFILE_DIR / "profile.toml")
    assert ji_of_jia(native.NativeZiweiDataCatalog.from_compiled(profile, forged, compiled_cache._build_key())) \
        == "taiyin"  # what the engine would have made of it
    key = cache_home / "key"
    if forgery == "unsealed":
        cached.write_bytes(forged)
    elif forgery == "sealed under another key":
        own_key = key.read_bytes()
        key.write_bytes(os.urandom(32))
        user_cache.write_cached(cached.name, forged)
        key.write_bytes(own_key)
    else:
        if os.getuid() != 0:
            pytest.skip("only root can give a file away")
        user_cache.write_cached(cached.name, forged)
        os.chown(cached, 4242, -1)
    assert ji_of_jia(compile_small(cache_home)) == "taiyang"
