#!/usr/bin/env bash
# The release builds to the same bytes whatever the folder, the time, the
# time zone and the umask: the sources (with their git history, so that the
# commit and its time are the same) are copied to another folder and the
# release alone is built there again, then every shipped file is compared.
set -euo pipefail
source_dir=$1 build_dir=$2 epoch=$3
# The log stays outside the copy: a file of its own there would make the
# copy a modified tree, which blockhost --version says.
scratch=$(mktemp -d /tmp/blocks-rebuilt.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
other=$scratch/src log=$scratch/build.log
mkdir "$other"
cd "$source_dir"
if git rev-parse --git-dir > /dev/null 2>&1; then
  git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$other"
  cp -a .git "$other/.git"
else
  tar --exclude=./build --exclude=./dist -cf - . | tar -xf - -C "$other"
fi
cd "$other"
umask 077
export TZ=Pacific/Kiritimati
# The build takes the time of the commit itself, as a plain cmake run
# would; only a time other than the commit's is passed on.
if [ "$epoch" = "$(git log -1 --format=%ct 2> /dev/null)" ]; then
  unset SOURCE_DATE_EPOCH
else
  export SOURCE_DATE_EPOCH=$epoch
fi
sleep 1  # a later second than any part of the first build
cmake --preset win32 > /dev/null
cmake --build --preset win32 --target release > "$log" 2>&1 || { tail -20 "$log"; exit 1; }
passed=0 failed=0
for file in $(cd "$build_dir" && ls dlls/*.dll blockhost.exe blocks-*-win32.zip); do
  if cmp -s "$build_dir/$file" "build/win32/$file"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $file differs between two builds: $(cmp "$build_dir/$file" "build/win32/$file" | head -1)"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -ge 8 ]
