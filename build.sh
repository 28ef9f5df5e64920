#!/usr/bin/env bash
# Builds the block library DLLs, blockhost.exe and the release archive into
# dist/, and draws each block's reference scenario into build/win32/plots/
# (scripts/draw_plots.sh draws them into docs/; the build leaves the
# checkout as it was). It builds and installs only what the release needs:
# test.sh builds the tests.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_build_packages

# Every time stamp in the release is the commit's: the same commit builds to
# the same bytes. Set SOURCE_DATE_EPOCH to override it.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2> /dev/null || echo 1767225600)
fi
export SOURCE_DATE_EPOCH

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target release
version=$(head -n 1 VERSION)
rm -rf dist
mkdir -p dist
cp build/win32/dlls/*.dll build/win32/blockhost.exe dist/
cp "build/win32/blocks-$version-win32.zip" dist/
(cd dist && LC_ALL=C sha256sum -- *.dll blockhost.exe "blocks-$version-win32.zip" > SHA256SUMS)

# The plots of the reference scenarios, drawn by replaying them.
scripts/draw_plots.sh build/win32/plots
echo "dist/:"
ls -l dist
