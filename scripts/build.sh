#!/usr/bin/env bash
# Configures and builds everything into build/ (programs in build/bin/): the tests, benchmarks and
# fuzz targets are turned on again here when scripts/run.sh configured build/ without them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DTESSALY_TESTS=ON -DTESSALY_BENCHMARKS=ON -DTESSALY_FUZZERS=ON \
    "${launcher[@]}" "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
