#!/usr/bin/env bash
# blockhost run ended by a real signal while its library hangs, as Wine
# delivers each: SIGINT (to blockhost alone, and to its process group as a
# terminal's Ctrl-C sends it) reaches it as Ctrl-C, and SIGTERM and SIGHUP
# end it without a word to it. Each gives the status a shell gives
# (130, 143, 129), leaves the targets as they were and no temporary file,
# beside them or in Wine's folder for temporary files, and no process of
# blockhost's running. Run alone, so that no other run's temporary files
# are in that folder.
set -u
wine_run=$1 blockhost=$2 library=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX=${WINEPREFIX:-${BLOCKS_WINEPREFIX:-$(cd "$(dirname "$0")/../../.." && pwd)/build/wineprefix}}
temp=$("$wine_run" winepath -u "$("$wine_run" cmd /c 'echo %TEMP%' | tr -d '\r')")
[ -d "$temp" ] || { echo "FAIL no folder for temporary files: $temp"; exit 1; }
ours() { find "$temp" -maxdepth 1 -name '*.blockhost-tmp' -o -maxdepth 1 -name '*.blockhost-old' | sort; }
# The processes of blockhost in this Wine prefix (blockhost and its
# children), by the program each runs.
running() {
  local p program
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    program=$({ tr '\0' '\n' < "/proc/$p/cmdline" | head -n 1; } 2> /dev/null)
    case $program in
      *blockhost.exe) { tr '\0' '\n' < "/proc/$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX"; } 2> /dev/null && echo "$p" ;;
    esac
  done
}
failed=0
fail() { echo "FAIL $*"; failed=1; }

for case in INT:130:alone:file INT:130:alone:stdout INT:130:group:file TERM:143:alone:file \
            TERM:143:alone:stdout HUP:129:alone:file HUP:129:alone:stdout; do
  IFS=: read -r signal expected whom output <<< "$case"
  dir=$work/$signal-$whom-$output
  mkdir -p "$dir"
  printf 'IN1\n1\n2\n' > "$dir/s.csv"
  printf 'old csv' > "$dir/out.csv"
  printf 'old svg' > "$dir/out.svg"
  before=$(ours)
  args=(run --timeout 60 "$library" "$dir/s.csv" --plot "$dir/out.svg")
  [ "$output" = file ] && args+=(-o "$dir/out.csv")
  setsid "$wine_run" "$blockhost" "${args[@]}" > "$dir/stdout" 2> "$dir/stderr" &
  pid=$!
  # Its temporary files are made before the library is loaded; then the library hangs.
  for _ in $(seq 200); do
    ls -A "$dir" | grep -q 'out\.svg\..*\.blockhost-tmp' && break
    sleep 0.05
  done
  sleep 1
  if [ "$whom" = group ]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
  wait "$pid" 2> /dev/null
  status=$?
  [ "$status" -eq "$expected" ] || fail "SIG$signal to $whom ($output): exit status $status, not $expected: $(cat "$dir/stderr")"
  [ "$(cat "$dir/out.csv")" = "old csv" ] || fail "SIG$signal to $whom ($output): out.csv changed"
  [ "$(cat "$dir/out.svg")" = "old svg" ] || fail "SIG$signal to $whom ($output): out.svg changed"
  [ -s "$dir/stdout" ] && fail "SIG$signal to $whom ($output): rows reached standard output"
  if [ "$signal" = INT ]; then
    [ "$(cat "$dir/stderr")" = "blockhost: interrupted" ] || fail "SIG$signal to $whom ($output): $(cat "$dir/stderr")"
  fi
  # What the system removes goes with the process, though not always at the same instant.
  for _ in $(seq 100); do
    [ "$(ls -A "$dir" | tr '\n' ' ')" = "out.csv out.svg s.csv stderr stdout " ] && [ "$(ours)" = "$before" ] \
      && [ -z "$(running)" ] && break
    sleep 0.05
  done
  left=$(ls -A "$dir" | grep -v -x -e s.csv -e out.csv -e out.svg -e stdout -e stderr)
  [ -z "$left" ] || fail "SIG$signal to $whom ($output): left beside the targets: $left"
  [ "$(ours)" = "$before" ] || fail "SIG$signal to $whom ($output): left in $temp: $(comm -13 <(echo "$before") <(ours))"
  still=$(running)
  [ -n "$still" ] && fail "SIG$signal to $whom ($output): blockhost still runs: $still"
done
[ "$failed" -eq 0 ] && echo "every signal leaves the targets as they were and no temporary file"
exit "$failed"
