#!/usr/bin/env bash
# Builds and runs every test: the native unit tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, a bounded run of each parser's fuzz
# target, the DLL tests under Wine, then the benchmarks, which report
# figures and fail nothing. (scripts/fuzz.sh TARGET SECONDS fuzzes longer.)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages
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
start_wine
ctest --preset win32 -j "$jobs"

echo "== benchmarks"
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
build/bench/tests/bench/block_bench --benchmark_min_time=0.2
for dll in dist/*.dll; do
  cmake/wine-run.sh dist/blockhost.exe bench "$dll"
done
# A long replay streams: a million cycles of LimitHold32.
awk 'BEGIN { print "IN1,IN2,IN32"; for (i = 0; i < 1000000; i++) printf "%d.5,%d,%d\n", i % 400, i % 7, i % 331 }' \
  > build/win32/million.csv
begin=$(date +%s.%N)
cmake/wine-run.sh dist/blockhost.exe run dist/LimitHold32.dll build/win32/million.csv -o build/win32/million.out.csv --stats
end=$(date +%s.%N)
echo "blockhost run: 1000000 cycles of LimitHold32 in $(awk "BEGIN { printf \"%.1f\", $end - $begin }") s"
