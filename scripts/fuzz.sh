#!/usr/bin/env bash
# A longer fuzzing run of one parser's target than the tests make:
#   scripts/fuzz.sh pe_image|scenario|pin_text [SECONDS (600)] [JOBS (nproc)]
# New inputs that reach new code go to build/fuzz/tests/fuzz/found/TARGET,
# a failing input to build/fuzz/tests/fuzz/artifacts/TARGET-*. Keep every
# failing input: copy it into tests/fuzz/corpus/TARGET beside the fix.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?"usage: scripts/fuzz.sh pe_image|scenario|pin_text [SECONDS] [JOBS]"}
seconds=${2:-600}
jobs=${3:-$(nproc)}
[ -d "tests/fuzz/corpus/$target" ] || { echo "scripts/fuzz.sh: no fuzz target '$target'" >&2; exit 2; }
source scripts/deps.sh
ensure_packages
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${target}_fuzz"
found=build/fuzz/tests/fuzz/found/$target
artifacts=build/fuzz/tests/fuzz/artifacts
mkdir -p "$found" "$artifacts"
cd build/fuzz/tests/fuzz  # where the jobs write their logs
exec "./${target}_fuzz" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout=10 \
  -artifact_prefix="$PWD/artifacts/$target-" "$PWD/found/$target" "$OLDPWD/tests/fuzz/corpus/$target"
