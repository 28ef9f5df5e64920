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
for expected in blocks/*/*.expected.csv; do
  library=$(basename "$expected" .expected.csv)
  folder=$(dirname "$expected")
  scenario=$folder/$library.scenario.csv
  [ -f "$scenario" ] || scenario=$folder/scenario.csv
  cmake/wine-run.sh dist/blockhost.exe run "dist/$library.dll" "$scenario" \
    -o "build/win32/$library.replay.csv" --plot "$out/$library.svg"
done
