"""Fuzz run of the two doors of the native module that take outside input: the profile
loader (rule files mutated byte by byte from the small test profile and the corpus, and
compiled catalogs mutated as cache files) and the facts decoder (facts dicts, times and
modes of create_chart and set_flow, and the fact columns of natal_columns, mutated from
one valid birth).

A mutated compiled catalog (bytes flipped, cut or added, its digest made right again, as
a forger would) must be refused or read as a catalog the loader could have made: one that
encodes to the very same bytes. Put in the cache folder, it must leave every chart of a
fixed set of births as the rule files make it.

    python tests/fuzz/fuzz_native.py [--seed N] [--seconds S] [--target profile|facts]

Cases come from a fixed seed; each runs in a forked child, so that a crash, a sanitizer
report or a hang ends that child only. The run fails (exit status 1) on the first case
whose child dies by a signal, exits with a non-zero status (a sanitizer report), runs
longer than the case time limit, or raises an exception the native module does not
raise for bad input; the case is written to build/fuzz-failures/.
"""

from __future__ import annotations

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import time
import traceback
from collections.abc import Callable
from pathlib import Path
from typing import Any

import _ziwei_native as native
from kaldra._native import CalendarDateTime, SplitJulianDate

REPO = Path(__file__).resolve().parents[2]
SMALL_PROFILE = REPO / "tests" / "data" / "small_profile"
CORPUS = Path(__file__).resolve().parent / "corpus"
FAILURES = REPO / "build" / "fuzz-failures"

# What the native module raises for bad input; anything else is a fault.
LIBRARY_ERRORS = (RuntimeError, ValueError, TypeError, KeyError, IndexError, OverflowError)
CASE_SECONDS = 10  # a case that runs longer hangs
UNEXPECTED_EXCEPTION = 3  # exit status of a child whose case raised something else

# --- running one case -------------------------------------------------------------------


def run_case(case: Callable[[], None]) -> str | None:
    """Runs `case` in a forked child; returns what went wrong, or None."""
    sys.stdout.flush()
    sys.stderr.flush()
    child = os.fork()
    if child == 0:
        status = 0
        try:
            signal.alarm(CASE_SECONDS)
            case()
        except LIBRARY_ERRORS:
            pass
        except BaseException:
            traceback.print_exc()
            status = UNEXPECTED_EXCEPTION
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(status)
    _, status = os.waitpid(child, 0)
    if os.WIFSIGNALED(status):
        number = os.WTERMSIG(status)
        return "hang" if number == signal.SIGALRM else f"killed by {signal.Signals(number).name}"
    code = os.WEXITSTATUS(status)
    if code == UNEXPECTED_EXCEPTION:
        return "an exception the module does not raise for bad input"
    return None if code == 0 else f"exit status {code} (a sanitizer report?)"


# --- the profile loader ------------------------------------------------------------------

TOKENS = [b"[", b"]", b"{", b"}", b"[[", b"]]", b"=", b".", b",", b"\n", b"#", b'"', b"'", b'"""', b"'''",
          b"\\", b"\\u0000", b"\\UFFFFFFFF", b"\xff", b"\xe6\x98", b"\xed\xa0\x80", b"\x00", b"\r", b"\t",
          b"0", b"-1", b"255", b"65535", b"65536", b"2147483648", b"-9223372036854775808",
          b"99999999999999999999", b"1e308", b"nan", b"inf", b"true", b"1979-05-27T07:32:00Z",
          b"option1", b"option2", b"anchor.ziwei", b"lunar.year_branch", b"ziwei", b"changsheng",
          b"format_version = 1\n", b"a.b.c = 1\n", b"x = [[[[1]]]]\n", b"x = {a={b={c=1}}}\n"]


def mutate(rng: random.Random, data: bytes, donors: list[bytes]) -> bytes:
    """A few byte-level edits of `data`: flips, token insertions, cuts, repeats, splices."""
    buffer = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        at = rng.randint(0, len(buffer))
        kind = rng.randrange(6)
        if kind == 0 and buffer:
            buffer[min(at, len(buffer) - 1)] = rng.randrange(256)
        elif kind == 1:
            buffer[at:at] = rng.choice(TOKENS)
        elif kind == 2:
            del buffer[at:at + rng.randint(1, 64)]
        elif kind == 3:
            piece = bytes(buffer[at:at + rng.randint(1, 64)])
            buffer[at:at] = piece * rng.randint(1, 8)
        elif kind == 4:
            donor = rng.choice(donors)
            start = rng.randint(0, len(donor))
            buffer[at:at] = donor[start:start + rng.randint(1, 256)]
        else:
            buffer[at:at] = str(rng.choice([-1, 0, 1, 11, 12, 13, 383, 384, 385, 2**31, 2**63])).encode()
    return bytes(buffer)


def load_and_use(profile: Path, catalog: Any = None) -> None:
    """Loads a profile (unless its catalog is given) and, when it loads, makes a chart and a
    flow with it."""
    catalog = catalog or native.NativeZiweiDataCatalog(str(profile))
    catalog.options()
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
    chart = context.create_chart(BIRTH_FACTS, *BIRTH_TIMES, 1)
    read_chart(context, chart)
    chart.set_flow(TARGET_FACTS, *TARGET_TIMES)
    read_flow(context, chart)


def profile_cases(rng: random.Random, folder: Path) -> tuple[Callable[[], None], Callable[[Path], None]]:
    """One case: a copy of the small profile with one rule file mutated, or (one case in
    three) its compiled catalog."""
    files = sorted(SMALL_PROFILE.glob("*.toml"))
    for file in files:
        shutil.copy(file, folder / file.name)
    if rng.random() < 1 / 3:
        return compiled_case(rng, folder)
    donors = [file.read_bytes() for file in files] + [file.read_bytes() for file in sorted(CORPUS.glob("*"))]
    target = rng.choice(files)
    mutated = mutate(rng, target.read_bytes(), donors)
    (folder / target.name).write_bytes(mutated)

    def case() -> None:
        load_and_use(folder / "profile.toml")

    def keep(into: Path) -> None:
        shutil.copytree(folder, into, dirs_exist_ok=True)
        (into / "case.txt").write_text(f"mutated {target.name}; load {into / 'profile.toml'}\n")

    return case, keep


# --- compiled catalogs --------------------------------------------------------------------

BUILD_KEY = "fuzz-build"
HEADER_BYTES = 16  # magic, format version, digest of the rest
SEAL_BYTES = 32  # the cache's seal before the engine's bytes


def resealed(compiled: bytes) -> bytes:
    """The bytes with the engine's digest (64-bit FNV-1a of what follows the header) made right."""
    digest = 0xCBF29CE484222325
    for byte in compiled[HEADER_BYTES:]:
        digest = ((digest ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return compiled[:8] + digest.to_bytes(8, "little") + compiled[HEADER_BYTES:]


def mutate_compiled(rng: random.Random, compiled: bytes) -> bytes:
    """Bytes flipped, cut off or added past the header; the digest is made right again."""
    buffer = bytearray(compiled)
    for _ in range(rng.randint(1, 3)):
        kind = rng.randrange(5)
        at = rng.randrange(HEADER_BYTES, len(buffer)) if len(buffer) > HEADER_BYTES else HEADER_BYTES
        if kind <= 1 and len(buffer) > HEADER_BYTES:  # flips are most of the cases
            buffer[at] ^= 1 << rng.randrange(8) if kind == 0 else rng.randrange(1, 256)
        elif kind == 2:
            del buffer[at:]
        elif kind == 3:
            buffer += bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
        else:
            piece = bytes(buffer[at:at + rng.randint(1, 64)])
            buffer[at:at] = piece
    return resealed(bytes(buffer))


def charts_of(catalog: Any) -> tuple[Any, ...]:
    """Everything a chart and a flow of the fixed births say, under the default selection
    and under the other options of the small profile."""
    record: list[Any] = []
    for selection in ({}, {"sihua": {"geng": "option2"}, "brightness": {"ziwei": "option2"},
                           "placement": {"zuofu": "option2"}, "longevity": "alt"}):
        context = native.NativeZiweiContext(catalog._core_context_capsule(), selection)
        for gender in (0, 1):
            chart = context.create_chart(BIRTH_FACTS, *BIRTH_TIMES, gender)
            record += [chart.anchors(), chart.summary(), [chart.palace_stars(branch) for branch in range(12)],
                       [(chart.brightness(star), chart.transform_mask(star)) for star in range(context.star_count)],
                       [context.star_metadata(star) for star in range(context.star_count)]]
            chart.set_flow(TARGET_FACTS, *TARGET_TIMES)
            record += [[chart.flow_layer_summary(level) for level in range(chart.flow_layer_count)]]
    return tuple(map(repr, record))


def compiled_case(rng: random.Random, folder: Path) -> tuple[Callable[[], None], Callable[[Path], None]]:
    from kaldra.ziwei.profiles import compiled_cache, user_cache

    profile = str(folder / "profile.toml")
    real = native.NativeZiweiDataCatalog(profile)
    mutated = mutate_compiled(rng, real.compiled(BUILD_KEY))
    cache_home = folder / "cache"

    def case() -> None:
        catalog = native.NativeZiweiDataCatalog.from_compiled(profile, mutated, BUILD_KEY)
        if catalog is not None:
            assert catalog.compiled(BUILD_KEY) == mutated, "accepted bytes the loader cannot have written"
            load_and_use(Path(profile), catalog)
        # The same bytes in place of the cache's own file, behind its seal.
        os.environ["XDG_CACHE_HOME"] = str(cache_home)
        compiled_cache.load_catalog(profile)
        cached = cache_home / "kaldra-ziwei" / user_cache.cache_name("catalog", profile)
        cached.write_bytes(cached.read_bytes()[:SEAL_BYTES] + mutated)
        assert charts_of(compiled_cache.load_catalog(profile)) == charts_of(real), "a forged cache changed charts"

    def keep(into: Path) -> None:
        shutil.copytree(folder, into, dirs_exist_ok=True, ignore=shutil.ignore_patterns("cache"))
        (into / "compiled.bin").write_bytes(mutated)
        (into / "case.txt").write_text(f"NativeZiweiDataCatalog.from_compiled({str(into / 'profile.toml')!r}, "
                                       f"compiled.bin, {BUILD_KEY!r}); the bytes name the profile at {profile}\n")

    return case, keep


# --- the facts decoder -------------------------------------------------------------------

# 1984-03-15 10:30 UTC+8 (lunar 1984-02-13) and 2024-06-15 12:00 (lunar 2024-05-10).
BIRTH_FACTS = {"solar_pillars": [0, 51, 72, 53], "lunar_year": 1984, "lunar_month": 2, "lunar_day": 13,
               "lunar_is_leap": False, "lunar_month_name": 2, "solar_day_from_previous_jie": 11}
BIRTH_TIMES = (SplitJulianDate(2445774, 0.6041666666666666), CalendarDateTime(1984, 3, 15, 10, 30))
TARGET_FACTS = {"solar_pillars": [4, 102, 106, 134], "lunar_year": 2024, "lunar_month": 5, "lunar_day": 10,
                "lunar_is_leap": False, "lunar_month_name": 5, "solar_day_from_previous_jie": 11,
                "lunar_month_sequence": 5}
TARGET_TIMES = (SplitJulianDate(2460476, 0.6666666666666666), CalendarDateTime(2024, 6, 15, 12, 0))
OPTIONAL_KEYS = ["effective_lunar_year", "effective_lunar_month", "lunar_pillars", "lunar_month_building_branch"]
EDGE_INTS = [0, 1, -1, 2, 11, 12, 13, 14, 15, 16, 30, 31, 32, 33, 127, 128, 255, 256, 65535, 65536,
             2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**63 - 1, 2**63, -2**63, 2**64]


class Dict(dict):  # a dict subclass is accepted where a dict is
    pass


def random_value(rng: random.Random, depth: int = 0) -> Any:
    kind = rng.randrange(9 if depth < 2 else 6)
    if kind == 0:
        return rng.choice(EDGE_INTS)
    if kind == 1:
        return rng.randint(-3000, 3000)
    if kind == 2:
        return rng.choice([True, False, None])
    if kind == 3:
        return rng.choice([0.5, -0.0, float("nan"), float("inf"), 1e300])
    if kind == 4:
        return rng.choice(["", "1", "jia", "\udcff", "x" * 1000])
    if kind == 5:
        return rng.choice([b"", b"\x00\x33", bytearray(b"\x01")])
    if kind == 6:
        return [random_value(rng, depth + 1) for _ in range(rng.choice([0, 3, 4, 4, 4, 5]))]
    if kind == 7:
        return tuple(random_value(rng, depth + 1) for _ in range(rng.choice([4, 6])))
    return {rng.choice(["k", 0, None, "lunar_year"]): random_value(rng, depth + 1)}


def random_pillars(rng: random.Random) -> list[int]:
    return [rng.randrange(10) * 16 + rng.randrange(12) if rng.random() < 0.8 else rng.choice(EDGE_INTS)
            for _ in range(rng.choice([4, 4, 4, 3, 5]))]


def mutated_facts(rng: random.Random, facts: dict[str, Any]) -> dict[str, Any]:
    mutated: dict[str, Any] = (Dict if rng.random() < 0.1 else dict)(facts)
    keys = list(facts) + OPTIONAL_KEYS
    for _ in range(rng.randint(0, 4)):
        key = rng.choice(keys)
        roll = rng.random()
        if roll < 0.15:
            mutated.pop(key, None)
        elif roll < 0.35 and key in ("solar_pillars", "lunar_pillars"):
            mutated[key] = random_pillars(rng)
        elif roll < 0.7:
            mutated[key] = rng.choice(EDGE_INTS) if rng.random() < 0.5 else rng.randint(-5, 40)
        else:
            mutated[key] = random_value(rng)
    return mutated


def mutated_times(rng: random.Random, times: tuple[SplitJulianDate, CalendarDateTime]) -> tuple[Any, Any]:
    instant, local = times
    if rng.random() < 0.3:
        instant = SplitJulianDate(rng.choice([instant.day, *EDGE_INTS[:-4], -2**63, 2**63 - 1]),
                                  rng.choice([0.0, 0.5, 0.9999999999999999]))
    if rng.random() < 0.3:
        local = CalendarDateTime(rng.choice([local.year, -2**31, 2**31 - 1, 0, -1]), 1, 1,
                                 rng.choice([0, 22, 23, 24, -1, 2**31 - 1]))
    if rng.random() < 0.03:
        return rng.choice([(None, local), (instant, None), (local, instant)])
    return instant, local


# natal_columns' columns: (type, values per birth) of the birth of BIRTH_FACTS and BIRTH_TIMES.
BIRTH_COLUMNS = {
    "solar_pillars": ("uint8", [0, 51, 72, 53]), "lunar_year": ("int32", [1984]), "lunar_month": ("uint8", [2]),
    "lunar_day": ("uint8", [13]), "lunar_is_leap": ("uint8", [0]), "solar_day_from_previous_jie": ("uint16", [11]),
    "instant_day": ("int64", [2445774]), "instant_fraction": ("float64", [0.6041666666666666]),
    "virtual_time": ("int32", [1984, 3, 15, 10, 30, 0]), "gender": ("uint8", [1]),
    "leap_month_strategy": ("uint8", [2]), "chart_mode": ("uint8", [0]), "wu_hu_dun_boundary": ("uint8", [1]),
    "sihua_boundary": ("uint8", [1]), "body_master_boundary": ("uint8", [1]),
}


def mutated_columns(rng: random.Random) -> dict[str, Any]:
    """Columns of three copies of the birth, with cells or whole columns mutated."""
    import numpy as np

    columns: dict[str, Any] = {name: np.array(values * 3, kind) for name, (kind, values) in BIRTH_COLUMNS.items()}
    for _ in range(rng.randrange(4)):
        name = rng.choice(list(columns))
        kind, values = BIRTH_COLUMNS[name]
        choice = rng.random()
        whole = isinstance(columns.get(name), np.ndarray) and columns[name].shape == (len(values) * 3,)
        if choice < 0.6 and whole:
            cell = rng.randrange(len(values) * 3)
            edge = rng.choice([value for value in EDGE_INTS if -2**63 <= value < 2**63])
            columns[name][cell] = np.array([edge]).astype(kind)[0] if kind != "float64" else \
                rng.choice([float("nan"), float("inf"), -1.0, 1.0, 0.9999999999999999, float(edge)])
        elif choice < 0.7:
            columns.pop(name, None)
        else:
            columns[name] = rng.choice([None, 5, b"", b"\x00" * 7, [1, 2, 3], np.zeros(5, kind),
                                        np.zeros((3, len(values)), "float32"), np.zeros(9, kind)[::3],
                                        np.zeros(len(values) * 4, kind)])
    return columns


def random_modes(rng: random.Random, names: list[str]) -> dict[str, Any]:
    return {name: rng.choice([0, 1, 2, 3, -1, 255, 256, 2**31 - 1]) for name in names if rng.random() < 0.3}


def read_chart(context: Any, chart: Any) -> None:
    chart.anchors()
    chart.summary()
    chart.decade_ages()
    chart.moves_forward()
    for star in (0, context.star_count - 1, context.star_count, 65535):
        chart.star_position(star)
        chart.star_palace(star)
        chart.brightness(star)
        chart.transform_mask(star)
    for branch in range(12):
        chart.palace_stars(branch)
        chart.small_limit_ages(branch, 120)


def read_flow(context: Any, chart: Any) -> None:
    for level in range(chart.flow_layer_count):
        chart.flow_layer_summary(level)
        chart.flow_star_position(level, context.star_count - 1)
        for branch in range(12):
            chart.flow_palace_stars(level, branch)


def facts_cases(context: Any) -> Callable[[random.Random, Path], tuple[Callable[[], None], Callable[[Path], None]]]:
    chart_modes = ["rat_hour_mode", "leap_month_strategy", "chart_mode", "wu_hu_dun_boundary", "sihua_boundary",
                   "body_master_boundary"]
    flow_modes = ["boundary", "rat_hour_mode", "childhood_strategy", "deepest_level"]

    def make(rng: random.Random, folder: Path) -> tuple[Callable[[], None], Callable[[Path], None]]:
        birth = mutated_facts(rng, BIRTH_FACTS) if rng.random() < 0.5 else dict(BIRTH_FACTS)
        birth_times = mutated_times(rng, BIRTH_TIMES)
        gender = rng.choice([0, 1, 1, 2, -1, 256])
        modes = random_modes(rng, chart_modes)
        target = mutated_facts(rng, TARGET_FACTS)
        target_times = mutated_times(rng, TARGET_TIMES)
        flow_options = random_modes(rng, flow_modes)
        columns = mutated_columns(rng)
        truncate_at = rng.randrange(-1, 6)

        def case() -> None:
            try:
                context.natal_columns(columns)
            except LIBRARY_ERRORS:
                pass
            chart = context.create_chart(birth, *birth_times, gender, **modes)
            read_chart(context, chart)
            chart.set_flow(target, *target_times, **flow_options)
            read_flow(context, chart)
            chart.truncate_flow(truncate_at)
            read_flow(context, chart)

        def keep(into: Path) -> None:
            (into / "case.txt").write_text(
                f"natal_columns({columns!r})\ncreate_chart({birth!r}, {birth_times!r}, {gender!r}, "
                f"**{modes!r})\nset_flow({target!r}, {target_times!r}, **{flow_options!r})\n")

        return case, keep

    return make


# --- the run -----------------------------------------------------------------------------


def fuzz(name: str, make: Callable[[random.Random, Path], tuple[Callable[[], None], Callable[[Path], None]]],
         seed: int, seconds: float) -> bool:
    rng = random.Random(f"{seed}:{name}")
    deadline = time.monotonic() + seconds
    count = 0
    with tempfile.TemporaryDirectory(prefix=f"fuzz-{name}-") as folder:
        while time.monotonic() < deadline:
            case, keep = make(rng, Path(folder))
            problem = run_case(case)
            count += 1
            if problem is not None:
                saved = FAILURES / f"{name}-{seed}-{count}"
                saved.mkdir(parents=True, exist_ok=True)
                keep(saved)
                print(f"fuzz {name}: case {count} of seed {seed}: {problem}; kept in {saved}", file=sys.stderr)
                return False
    print(f"fuzz {name}: {count} cases in {seconds:g} s, seed {seed}: no fault")
    return True


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--seconds", type=float, default=30.0, help="time budget of each target")
    parser.add_argument("--target", choices=("profile", "facts"), action="append")
    arguments = parser.parse_args()
    catalog = native.NativeZiweiDataCatalog(str(SMALL_PROFILE / "profile.toml"))
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {})
    targets = {"profile": profile_cases, "facts": facts_cases(context)}
    chosen = arguments.target or list(targets)
    return 0 if all([fuzz(name, targets[name], arguments.seed, arguments.seconds) for name in chosen]) else 1


if __name__ == "__main__":
    sys.exit(main())
