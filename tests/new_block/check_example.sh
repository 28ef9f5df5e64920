#!/usr/bin/env bash
# The example block's reference scenario replays to its expected outputs and
# draws its plot; every file the guide quotes holds the quoted code.
set -u
wine_run=$1 blockhost=$2 library=$3 folder=$4 out=$5 guide=$6 source=$7
passed=0 failed=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $what"; fi
}
mkdir -p "$out"
"$wine_run" "$blockhost" run "$library" "$folder/scenario.csv" -o "$out/RateLimit.csv" --plot "$out/RateLimit.svg"
check "the scenario replays to its expected outputs" cmp -s "$out/RateLimit.csv" "$folder/RateLimit.expected.csv"
check "the plot is drawn" grep -q '>IN<' "$out/RateLimit.svg"

# A quote is a line `FILE`: followed by a fenced block; FILE must hold the
# block's lines, together and in order.
quotes=0
while IFS= read -r -d '' quote; do
  file=${quote%%$'\n'*}
  code=${quote#*$'\n'}
  quotes=$((quotes + 1))
  check "docs/new-block.md quotes $file as it is" grep -qF -- "$code" <(tr '\n' '\r' < "$source/$file" | sed 's/$/\r/')
done < <(awk '
  /^`[^`]+`:$/ { file = substr($0, 2, length($0) - 3); next }
  /^```/ { if (inside) { if (file != "") printf "%s\n%s%c", file, block, 0; inside = 0; file = "" } else { inside = 1; block = "" } next }
  inside { block = block $0 "\r"; next }
  NF { file = "" }
' "$guide")
check "the guide quotes the example's files" [ "$quotes" -ge 4 ]
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
