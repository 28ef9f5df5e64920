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
# them: NAME=SCENARIO=EXPECTED.
while IFS= read -r row; do
  library=${row%%=*} scenario=${row#*=}
  scenario=${scenario%%=*}
  cmake/wine-run.sh dist/blockhost.exe run "dist/$library.dll" "$scenario" \
    -o "build/win32/$library.replay.csv" --plot "$out/$library.svg" < /dev/null
done < build/win32/block_libraries.txt
