#!/usr/bin/env bash
# Builds and runs every test: the native unit tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the DLL tests under Wine, then the
# benchmarks, which report figures and fail nothing.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages
jobs=$(nproc)

echo "== native unit tests"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== DLLs under Wine"
./build.sh
start_wine
ctest --preset win32

echo "== benchmarks"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
build/bench/tests/bench/block_bench --benchmark_min_time=0.2
cmake/wine-run.sh build/win32/tests/bench/dll_bench.exe build/win32/dlls
