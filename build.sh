#!/usr/bin/env bash
# Builds the six block library DLLs, blockhost.exe and the release archive
# into dist/, and renders each block's reference scenario into docs/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages

cmake --preset win32 >/dev/null
cmake --build --preset win32
version=$(head -n 1 VERSION)
rm -rf dist
mkdir -p dist
cp build/win32/dlls/*.dll build/win32/blockhost.exe dist/
cp "build/win32/blocks-$version-win32.zip" dist/

# The plots of the reference scenarios, drawn by replaying them.
start_wine
for expected in blocks/*/*.expected.csv; do
  library=$(basename "$expected" .expected.csv)
  folder=$(dirname "$expected")
  cmake/wine-run.sh dist/blockhost.exe run "dist/$library.dll" "$folder/scenario.csv" \
    -o "build/win32/$library.replay.csv" --plot "docs/$library.svg"
done
echo "dist/:"
ls -l dist
