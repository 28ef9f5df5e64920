#!/usr/bin/env bash
# Runs the suite and blockhost's verdicts with every core busy (stress-ng
# --cpu 0, installed where missing), to show that neither depends on
# timing:
#
#   1. validate and info on every faulty library of the tests, each run
#      the same way again and again: 20 times where a finding rests on
#      events or time (a thread, a hang, a time limit, the end of a
#      process), 3 times for every other; every run must print the same
#      lines and end with the same exit status as the first;
#   2. ./test.sh RUNS times in a row (default 5); each must pass.
#
# The libraries are built before the load begins. Usage:
# scripts/under_load.sh [RUNS]. Prints the totals of the verdicts, one line
# per library whose runs differ and one per ./test.sh run; the logs are in
# build/under_load/. Exit status 1 where anything failed or differed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source scripts/deps.sh
ensure_packages stress-ng
runs=${1:-5}
logs=build/under_load
rm -rf "$logs" && mkdir -p "$logs"

# The faulty libraries and blockhost, built before the load begins.
if ! { ./build.sh && cmake --build --preset win32 -j "$(nproc)"; } > "$logs/build.log" 2>&1; then
  echo "the build failed (see $logs/build.log)"
  exit 1
fi
start_wine

stress-ng --cpu 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null' EXIT
failed=0

# The verdicts: the same command on the same library, again and again.
faulty=build/win32/tests/host/faulty/dlls
# A finding that rests on events or time, as its words say.
timed='thread|did not return|within [0-9.]+ s|ended|exit code|hang|process'
# shellcheck disable=SC2317 # run by xargs
verdicts() {
  local dll=$1 name
  name=$(basename "$dll" .dll)
  local first="$logs/$name.first" repeats=3
  for command in "validate --timeout 3" "info --timeout 1"; do
    # shellcheck disable=SC2086
    cmake/wine-run.sh build/win32/blockhost.exe $command "$dll" > "$first" 2>&1
    echo "exit $?" >> "$first"
    grep -v '^ok ' "$first" | grep -Eq "$timed" && repeats=20
    for ((r = 2; r <= repeats; ++r)); do
      # shellcheck disable=SC2086
      cmake/wine-run.sh build/win32/blockhost.exe $command "$dll" > "$logs/$name.again" 2>&1
      echo "exit $?" >> "$logs/$name.again"
      if ! cmp -s "$first" "$logs/$name.again"; then
        echo "$name: ${command%% *} run $r of $repeats differs from run 1:"
        diff "$first" "$logs/$name.again" | head -n 6
        return 1
      fi
    done
    echo "$name: ${command%% *} gave one answer in $repeats runs" >> "$logs/verdicts.log"
  done
}
export -f verdicts
export logs timed
start=$(date +%s)
dlls=("$faulty"/*.dll)
if printf '%s\0' "${dlls[@]}" | xargs -0 -P "$(nproc)" -I{} bash -c 'verdicts "$@"' _ {}; then
  echo "verdicts: ${#dlls[@]} faulty libraries, each the same answer every run ($(grep -c "in 20 runs" "$logs/verdicts.log") commands run 20 times, $(grep -c "in 3 runs" "$logs/verdicts.log") run 3 times) in $(($(date +%s) - start)) s"
else
  echo "verdicts: some runs differ (above)"
  failed=1
fi

for ((i = 1; i <= runs; ++i)); do
  start=$(date +%s)
  if ./test.sh > "$logs/test_$i.log" 2>&1; then
    echo "./test.sh run $i of $runs: passed in $(($(date +%s) - start)) s"
  else
    echo "./test.sh run $i of $runs: FAILED after $(($(date +%s) - start)) s (see $logs/test_$i.log)"
    grep -E "\(Failed\)|\(Timeout\)|\*\*\*Failed" "$logs/test_$i.log" | head -n 20
    failed=1
  fi
done

exit "$failed"
