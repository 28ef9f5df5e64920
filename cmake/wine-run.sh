#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine in the build's own prefix, so that
# runs do not depend on the user's home. The program's exit code is ours.
set -eu
: "${WINEPREFIX:=${BLOCKS_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
exec wine "$@"
