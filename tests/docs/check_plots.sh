#!/usr/bin/env bash
# Draws the plot of every shipped block's reference scenario and compares it
# with the one in docs/: a plot that differs or is missing fails, naming the
# command that draws docs/ anew (scripts/draw_plots.sh).
set -u
wine_run=$1 blockhost=$2 dlls=$3 docs=$4 out=$5
shift 5
mkdir -p "$out"
passed=0 failed=0
for row in "$@"; do
  name=${row%%=*} scenario=${row#*=}
  scenario=${scenario%%=*}
  if ! "$wine_run" "$blockhost" run "$dlls/$name.dll" "$scenario" -o "$out/$name.csv" --plot "$out/$name.svg"; then
    failed=$((failed + 1)); echo "FAIL $name: the reference scenario does not replay"; continue
  fi
  if [ ! -f "$docs/$name.svg" ]; then
    failed=$((failed + 1)); echo "FAIL docs/$name.svg is missing; scripts/draw_plots.sh draws it"
  elif ! cmp -s "$out/$name.svg" "$docs/$name.svg"; then
    failed=$((failed + 1)); echo "FAIL docs/$name.svg differs from the plot the build draws; scripts/draw_plots.sh draws it anew"
  else
    passed=$((passed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
