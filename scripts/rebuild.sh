#!/usr/bin/env bash
# Rebuilds and reinstalls the extension modules into .venv and rebuilds the
# C++ tests, after a change to native code (setup.sh must have run once).
set -euo pipefail
cd "$(dirname "$0")/.."
exec 9>"${TMPDIR:-/tmp}/kaldra-ziwei-build.lock"
flock 9
.venv/bin/python -m pip install -q --no-build-isolation --no-deps -e .
.venv/bin/cmake --build build/cpp
