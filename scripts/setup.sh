#!/usr/bin/env bash
# Installs every dependency, builds both extension modules into the project's
# virtual environment (.venv) and configures the C++ test build (build/cpp).
set -euo pipefail
cd "$(dirname "$0")/.."

# chromium and its driver run the page's browser tests; the WenQuanYi font draws its Chinese;
# wrk loads the web server in bench/bench_web.py; the library's tests start a PostgreSQL cluster of their own;
# Java runs PySpark for the batch docs' Spark example.
DEBIAN_PACKAGES=(build-essential libtoml11-dev libgtest-dev librsvg2-bin chromium chromium-driver fonts-wqy-microhei wrk
                 postgresql default-jre-headless)

install_debian_packages() {
    local missing=()
    for package in "${DEBIAN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    # The Python 3.13 headers come with pyenv's build; Debian 13's python3.13 needs its -dev package.
    if [ -x /usr/bin/python3.13 ] && ! dpkg-query -W -f='${Status}' python3.13-dev 2>/dev/null | grep -q "install ok installed"; then
        missing+=(python3.13-dev python3.13-venv)
    fi
    [ ${#missing[@]} -eq 0 ] && return
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

find_python313() {
    if command -v pyenv >/dev/null 2>&1; then
        local version
        version=$(pyenv versions --bare 2>/dev/null | grep -E '^3\.13(\.[0-9]+)?$' | sort -V | tail -n 1 || true)
        if [ -n "$version" ]; then
            PYENV_VERSION="$version" pyenv which python3.13
            return
        fi
    fi
    for candidate in /usr/bin/python3.13 /usr/local/bin/python3.13; do
        [ -x "$candidate" ] && { echo "$candidate"; return; }
    done
    echo "no Python 3.13 interpreter found (pyenv or /usr/bin/python3.13)" >&2
    return 1
}

install_debian_packages
PYTHON313=$(find_python313)
[ -x .venv/bin/python ] || "$PYTHON313" -m venv .venv
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q "pybind11>=3,<4" "scikit-build-core>=0.10" cmake ninja pytest mypy "jsonschema>=4.18,<5" "lunar-python>=1.4,<2" tzdata \
    "pyarrow>=15" "numpy>=1.26" "tqdm>=4.60" pandas "dask[distributed]" "pyspark>=4,<5" \
    "fastapi>=0.115,<1" "uvicorn>=0.30,<1" "httptools>=0.6" "uvloop>=0.21" "fastapi-offline>=1.7,<2" "httpx>=0.27,<1" "httpx2>=2.18,<3" "selenium>=4.20,<5" \
    "sqlalchemy>=2,<3" "psycopg[binary]>=3.1,<4" "orjson>=3.10,<4"
# Editable: the package runs from python/ (Python changes take effect at once), the
# compiled modules are installed into .venv; scripts/rebuild.sh rebuilds them.
.venv/bin/python -m pip install -q --no-build-isolation -e .

.venv/bin/cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIWEI_BUILD_PYTHON=OFF -DZIWEI_BUILD_TESTS=ON \
    -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" >/dev/null
.venv/bin/cmake --build build/cpp
