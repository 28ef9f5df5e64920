#!/usr/bin/env bash
# A disk that refuses the data: blockhost runs with its file size limited
# (and the signal that limit sends ignored, so that writes past it fail).
# A replay larger than the limit fails while it writes; a small one, whose
# bytes all wait in the file's buffer, fails when the outputs are
# committed. Either way: exit status 2, one line, the target as it was and
# no temporary file behind.
set -u
wine_run=$1 blockhost=$2 library=$3 work=$4
failed=0
for rows in 20000 30; do
  dir=$work/$rows
  rm -rf "$dir" && mkdir -p "$dir"
  awk -v rows="$rows" 'BEGIN { print "IN1,IN2,IN32"; for (i = 0; i < rows; i++) printf "%d.5,%d,%d\n", i % 400, i % 7, i % 331 }' \
    > "$dir/s.csv"
  printf 'kept' > "$dir/out.csv"
  (trap '' XFSZ; ulimit -f 1; "$wine_run" "$blockhost" run "$library" "$dir/s.csv" -o "$dir/out.csv" 2> "$dir/err.txt")
  status=$?
  [ "$status" -eq 2 ] || { echo "FAIL $rows rows: exit status $status, not 2: $(cat "$dir/err.txt")"; failed=1; }
  grep -q "out.csv: cannot be written" "$dir/err.txt" || { echo "FAIL $rows rows: $(cat "$dir/err.txt")"; failed=1; }
  [ "$(wc -l < "$dir/err.txt")" -eq 1 ] || { echo "FAIL $rows rows, more than one line: $(cat "$dir/err.txt")"; failed=1; }
  [ "$(cat "$dir/out.csv")" = "kept" ] || { echo "FAIL $rows rows: the target changed"; failed=1; }
  left=$(ls -A "$dir" | grep -v -x -e s.csv -e out.csv -e err.txt)
  [ -z "$left" ] || { echo "FAIL $rows rows: left behind: $left"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "a full disk leaves the target as it was"
exit "$failed"
