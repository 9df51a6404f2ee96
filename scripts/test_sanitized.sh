#!/usr/bin/env bash
# Builds the extension modules with AddressSanitizer and UndefinedBehaviorSanitizer
# into their own folder (build/sanitize-python), then runs the Python tests and the
# fuzz run of tests/fuzz against them (setup.sh must have run once).
#   FUZZ_SECONDS  time budget of each fuzz target (default 30)
# Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

FOLDER=build/sanitize-python
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
rm -rf "$FOLDER/site"
(
    exec 9>"${TMPDIR:-/tmp}/kaldra-ziwei-build.lock"
    flock 9
    .venv/bin/python -m pip install -q --no-build-isolation --no-deps --target "$FOLDER/site" \
        -C build-dir="$FOLDER/build" -C cmake.build-type=Debug \
        -C cmake.define.CMAKE_CXX_FLAGS="-O1 $SANITIZE" \
        -C cmake.define.CMAKE_MODULE_LINKER_FLAGS="$SANITIZE" \
        -C cmake.define.CMAKE_SHARED_LINKER_FLAGS="$SANITIZE" .
)

# The interpreter is not built with ASan: its runtime must come first, and
# libstdc++ with it, or ASan aborts at the first C++ exception. The interpreter's
# own allocations look like leaks to LeakSanitizer, so leak detection is off here
# (the C++ tests run with it on).
export LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export PYTHONPATH="$PWD/$FOLDER/site"
# The editable install's import hook would serve the package from the source tree and
# .venv ahead of PYTHONPATH; it stands aside when its build folder is named here.
export SKBUILD_EDITABLE_SKIP="$(printf '%s:' "$PWD"/build/cp3*)"

.venv/bin/python -c "import sys, _ziwei_native, kaldra._native as core, kaldra.ziwei._calendar as calendar, kaldra.ziwei._document as document
sys.exit(any('$FOLDER/site' not in module.__file__ for module in (_ziwei_native, core, calendar, document)))" \
    || { echo "the sanitized modules are not the ones imported" >&2; exit 1; }

# Tests marked plain_only start Chromium, a JVM or a cluster, which must not run with the
# ASan runtime preloaded, or parse the largest profiles, which takes minutes under it.
.venv/bin/python -m pytest -q -p no:cacheprovider -m "not plain_only" "$@"
.venv/bin/python tests/fuzz/fuzz_native.py --seconds "${FUZZ_SECONDS:-30}"
.venv/bin/python tests/fuzz/fuzz_births.py --seconds "${FUZZ_SECONDS:-30}"
