#!/usr/bin/env bash
# Draws the plot of every shipped block's reference scenario by replaying it
# through the built DLL: into docs/ (the plots the README shows, which the
# test docs_plots compares with what the build draws), or into the folder
# given. Needs ./build.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
out=${1:-docs}
mkdir -p "$out"
start_wine
# The shipped libraries and their reference scenarios, as the build lists
# them: NAME=SCENARIO=EXPECTED. A reference scenario has columns only for
# the inputs it exercises, so blockhost warns that the others are 0 on
# every cycle; that is by design here, so those warnings give way to one
# line that says so. Anything else blockhost prints is passed on.
missing='no column for [0-9]+ inputs? \('
errors=build/win32/draw_plots.stderr
partial=()
while IFS= read -r row; do
  library=${row%%=*} scenario=${row#*=}
  scenario=${scenario%%=*}
  status=0
  cmake/wine-run.sh dist/blockhost.exe run "dist/$library.dll" "$scenario" \
    -o "build/win32/$library.replay.csv" --plot "$out/$library.svg" < /dev/null 2> "$errors" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$errors" >&2
    exit "$status"
  fi
  grep -Eq "$missing" "$errors" && partial+=("$library")
  grep -Ev "$missing" "$errors" >&2 || true
done < build/win32/block_libraries.txt
rm -f "$errors"
if [ ${#partial[@]} -gt 0 ]; then
  names=$(printf '%s, ' "${partial[@]}")
  echo "draw_plots.sh: the reference scenarios of ${names%, } set only the inputs they exercise;" \
    "blockhost's warning that the others are 0 on every cycle is expected, and left out"
fi
