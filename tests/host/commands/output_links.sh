#!/usr/bin/env bash
# Output targets that are symbolic links, made as a user makes them: each
# is written through (the file it names is replaced in its own folder and
# the link stays), two paths of one new file are refused before any work
# (through a linked folder, the verbatim \\?\ form, another case), and a
# link to nothing is refused, the link kept. Every failure is one line and
# exit status 2, and no file stays that was not there.
set -u
wine_run=$1 blockhost=$2 library=$3 work=$4
rm -rf "$work" && mkdir -p "$work/real" "$work/out"
printf 'IN1\n1\n2\n' > "$work/s.csv"
printf 'old csv' > "$work/real/latest.csv"
printf 'old svg' > "$work/real/latest.svg"
ln -s ../real/latest.csv "$work/out/latest.csv"
ln -s "$work/real/latest.svg" "$work/out/latest.svg"
ln -s real "$work/linked"
ln -s ../real/none.csv "$work/out/dangling.csv"
ln -s ../s.csv "$work/out/scenario.csv"
failed=0
fail() { echo "FAIL $*"; failed=1; }
# Z:\... as Wine names a Unix path.
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
listing() { (cd "$work" && find . | sort | while read -r f; do
  if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f"; fi; done; cat real/latest.csv real/latest.svg); }

# Written through both links.
"$wine_run" "$blockhost" run "$library" "$work/s.csv" -o "$work/out/latest.csv" --plot "$work/out/latest.svg" \
  > "$work/run.out" 2> "$work/run.err"
status=$?
[ "$status" -eq 0 ] || fail "through links: exit status $status: $(cat "$work/run.err")"
head -n 1 "$work/real/latest.csv" | grep -q '^OUT1,' || fail "through links: real/latest.csv is $(head -c 40 "$work/real/latest.csv")"
grep -q '^<svg' "$work/real/latest.svg" || fail "through links: real/latest.svg is $(head -c 40 "$work/real/latest.svg")"
[ "$(readlink "$work/out/latest.csv")" = ../real/latest.csv ] || fail "the link out/latest.csv is gone"
[ "$(readlink "$work/out/latest.svg")" = "$work/real/latest.svg" ] || fail "the link out/latest.svg is gone"
left=$(ls -A "$work/out" "$work/real" | grep -e blockhost)
[ -z "$left" ] || fail "through links: left behind: $left"

# Refused before any work, each in one line, nothing changed.
before=$(listing)
refuse() {
  local message=$1
  shift
  "$wine_run" "$blockhost" run "$library" "$work/s.csv" "$@" > "$work/run.out" 2> "$work/run.err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$*: exit status $status, not 2: $(cat "$work/run.err")"
  grep -qF -- "$message" "$work/run.err" || fail "$*: $(cat "$work/run.err")"
  [ "$(wc -l < "$work/run.err")" -eq 1 ] || fail "$*: more than one line: $(cat "$work/run.err")"
  [ "$(listing)" = "$before" ] || fail "$*: the files changed: $(diff <(echo "$before") <(listing))"
}
refuse "-o names the same file as --plot" -o "$work/linked/n.svg" --plot "$work/real/n.svg"
refuse "-o names the same file as --plot" -o "\\\\?\\$(windows "$work/real/n.svg")" --plot "$work/real/n.svg"
refuse "-o names the same file as --plot" -o "$work/linked/N.SVG" --plot "$work/real/n.svg"
refuse "-o names the same file as --plot" -o "$work/out/latest.svg" --plot "$work/linked/latest.svg"
refuse "-o names the same file as the scenario" -o "$work/out/scenario.csv"
refuse "out/dangling.csv: cannot be written: it is a link to a file that does not exist" -o "$work/out/dangling.csv"
[ -e "$work/real/none.csv" ] && fail "the link to nothing was written through"

[ "$failed" -eq 0 ] && echo "links are written through, and two paths of one file are refused"
exit "$failed"
