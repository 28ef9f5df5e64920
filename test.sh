#!/usr/bin/env bash
# Builds and runs every test: the native unit tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, a bounded run of each parser's fuzz
# target, the DLL tests under Wine, then the benchmarks, which report
# figures and fail nothing. (scripts/fuzz.sh TARGET SECONDS fuzzes longer.)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
# LibreOffice Calc, headless, tries the output CSV's header in a spreadsheet
# (about 80 MB; the test skips, saying so, where it is not installed).
ensure_packages libreoffice-calc-nogui
jobs=$(nproc)

echo "== native unit tests"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== fuzz targets"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"

echo "== DLLs under Wine"
./build.sh
cmake --build --preset win32 -j "$jobs"
start_wine
ctest --preset win32 -j "$jobs"

echo "== benchmarks"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
build/bench/tests/bench/block_bench --benchmark_min_time=0.2
for dll in dist/*.dll; do
  cmake/wine-run.sh dist/blockhost.exe bench "$dll"
done
# The replay against its floor: reading the same log natively.
tests/bench/replay_bench.sh dist/blockhost.exe dist/LimitHold32.dll build/bench/tests/bench/replay_baseline build/bench
