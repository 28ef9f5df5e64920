#!/usr/bin/env bash
# Every command's writes to standard output are checked: with standard
# output on a full device, each says so in one line and exits with 2.
set -u
wine_run=$1 blockhost=$2 dlls=$3 work=$4
mkdir -p "$work"
printf 'IN1\n1\n2\n' > "$work/full.csv"
passed=0 failed=0
for args in "info $dlls/LimitHold16.dll" "info --json $dlls/LimitHold16.dll" "validate $dlls/LimitHold16.dll" \
            "run $dlls/LimitHold16.dll $work/full.csv" "bench $dlls/LimitHold16.dll --cycles 100" "--help"; do
  # shellcheck disable=SC2086
  "$wine_run" "$blockhost" $args > /dev/full 2> "$work/full.err"
  status=$?
  if [ "$status" -eq 2 ] && [ "$(cat "$work/full.err")" = "blockhost: standard output: cannot be written" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL blockhost $args > /dev/full: exit status $status, $(head -c 300 "$work/full.err")"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
