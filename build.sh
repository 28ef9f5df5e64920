#!/usr/bin/env bash
# Builds the six block library DLLs and the release archive into dist/.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
ensure_packages

cmake --preset win32 >/dev/null
cmake --build --preset win32
version=$(head -n 1 VERSION)
rm -rf dist
mkdir -p dist
cp build/win32/dlls/*.dll dist/
cp "build/win32/blocks-$version-win32.zip" dist/
echo "dist/:"
ls -l dist
