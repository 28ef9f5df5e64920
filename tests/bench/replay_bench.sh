#!/usr/bin/env bash
# blockhost run against its floor, in the same run: a native program that
# only reads the same log and converts each field with glibc's strtold.
# Each of ROUNDS rounds times the floor, then the replay of LimitHold32,
# then the same replay compared with the first one's output (--expect,
# which reads the output back instead of writing it); the minimum and the
# median of each, and their ratio, are reported, with the replay's peak
# working set. Reports figures and fails nothing that the figures say; it
# fails where a replay itself fails, or the comparison finds a difference.
#   tests/bench/replay_bench.sh BLOCKHOST.EXE LIBRARY.DLL REPLAY_BASELINE WORKDIR [ROUNDS]
set -euo pipefail
blockhost=$1 library=$2 baseline=$3 work=$4 rounds=${5:-5}
here=$(cd "$(dirname "$0")/../.." && pwd)
log=$work/log300k.csv
[ -f "$log" ] || "$baseline" write "$log" 300000
now() { date +%s.%N; }
floors=() replays=() expects=() peak=0
for _ in $(seq "$rounds"); do
  floors+=("$("$baseline" read "$log" | awk '{ print $1 }')")
  begin=$(now)
  # To a file: a Wine service started by the run could hold a pipe open.
  "$here/cmake/wine-run.sh" "$blockhost" run "$library" "$log" -o "$work/log300k.out.csv" --stats \
    > /dev/null 2> "$work/stats.txt"
  end=$(now)
  stats=$(cat "$work/stats.txt")
  replays+=("$(awk "BEGIN { printf \"%.3f\", $end - $begin }")")
  kib=$(sed -n 's/.*peak working set \([0-9]*\) KiB.*/\1/p' <<< "$stats")
  [ -n "$kib" ] || { echo "replay_bench: no figures from blockhost run: $stats" >&2; exit 1; }
  [ "$kib" -gt "$peak" ] && peak=$kib
  begin=$(now)
  "$here/cmake/wine-run.sh" "$blockhost" run "$library" "$log" --expect "$work/log300k.out.csv" \
    > "$work/expect.txt" 2> "$work/expect.err" \
    || { echo "replay_bench: run --expect on the replay's own output failed:" \
              "$(head -c 400 "$work/expect.txt" "$work/expect.err")" >&2; exit 1; }
  end=$(now)
  expects+=("$(awk "BEGIN { printf \"%.3f\", $end - $begin }")")
done
printf '%s\n' "${floors[@]}" > "$work/floor.txt"
printf '%s\n' "${replays[@]}" > "$work/replay.txt"
printf '%s\n' "${expects[@]}" > "$work/expect_times.txt"
python3 - "$work/floor.txt" "$work/replay.txt" "$peak" "$rounds" "$work/expect_times.txt" <<'PY'
import statistics, sys
floor = [float(x) for x in open(sys.argv[1])]
replay = [float(x) for x in open(sys.argv[2])]
expect = [float(x) for x in open(sys.argv[5])]
print(f"blockhost run, 300,000 rows of 32 readings with a time column, {sys.argv[4]} rounds:")
print(f"  floor (native strtold read): min {min(floor):.3f} s, median {statistics.median(floor):.3f} s")
print(f"  blockhost run LimitHold32:   min {min(replay):.3f} s, median {statistics.median(replay):.3f} s"
      f" (peak working set {sys.argv[3]} KiB)")
print(f"  ratio: min {min(replay) / min(floor):.2f}, median {statistics.median(replay) / statistics.median(floor):.2f}"
      " (goal: at most 2)")
print(f"  blockhost run --expect:      min {min(expect):.3f} s, median {statistics.median(expect):.3f} s"
      f" (the same replay compared with its own output)")
print(f"  ratio: min {min(expect) / min(floor):.2f}, median {statistics.median(expect) / statistics.median(floor):.2f}"
      f"; against the replay: median {statistics.median(expect) / statistics.median(replay):.2f}")
PY
