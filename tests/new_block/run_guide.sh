#!/usr/bin/env bash
# Follows docs/new-block.md as a reader would: every file it quotes holds the
# quoted code, and every command in it (each line of a ```sh block) runs as
# written from the repository root and succeeds; an ```output block after a
# command block is what that block's last command prints. The example's
# DLLs are removed first, as after an edit, so the guide's build command
# has to make both.
#   run_guide.sh SOURCE_DIR GUIDE DLL PLAIN_DLL
set -u
source_dir=$1 guide=$2
shift 2
cd "$source_dir" || exit 1
: "${WINEPREFIX:=${BLOCKS_WINEPREFIX:-$source_dir/build/wineprefix}}"
export WINEPREFIX WINEDEBUG=-all
passed=0 failed=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $what"; fi
}

# A quote is a line `FILE`: followed by a fenced block; FILE must hold the
# block's lines, together and in order.
quotes=0
while IFS= read -r -d '' quote; do
  file=${quote%%$'\n'*}
  code=${quote#*$'\n'}
  quotes=$((quotes + 1))
  check "the guide quotes $file as it is" grep -qF -- "$code" <(tr '\n' '\r' < "$file" | sed 's/$/\r/')
done < <(awk '
  /^`[^`]+`:$/ { file = substr($0, 2, length($0) - 3); next }
  /^```/ { if (inside) { if (file != "") printf "%s\n%s%c", file, block, 0; inside = 0; file = "" } else { inside = 1; block = "" } next }
  inside { block = block $0 "\r"; next }
  NF { file = "" }
' "$guide")
check "the guide quotes the example's files" [ "$quotes" -ge 4 ]

rm -f "$@"
# The blocks in order: "sh" with its lines, or "output" with its text.
kind="" body="" last_output="" commands=0
same_text() {  # the two texts, each line without its trailing blanks
  diff <(sed 's/[[:space:]]*$//' <<< "$1") <(sed 's/[[:space:]]*$//' <<< "$2")
}
while IFS= read -r line; do
  if [ -z "$kind" ]; then
    case $line in
      '```sh') kind=sh ;;
      '```output') kind=output body="" ;;
      '```'*) kind=other ;;
    esac
    continue
  fi
  if [ "$line" = '```' ]; then
    if [ "$kind" = output ]; then
      check "the guide's output block is what its command prints" same_text "$last_output" "${body%$'\n'}"
    fi
    kind=""
    continue
  fi
  case $kind in
    output) body+="$line"$'\n' ;;
    sh)
      commands=$((commands + 1))
      echo "\$ $line"
      last_output=$(bash -c "$line" < /dev/null)
      status=$?
      [ "$status" -eq 0 ] || printf '%s\n' "$last_output"
      check "'$line' succeeds (exit status $status)" [ "$status" -eq 0 ]
      plot=$(sed -n 's/.*--plot \([^ ]*\).*/\1/p' <<< "$line")
      if [ -n "$plot" ]; then
        check "'$line' draws $plot" grep -q '<svg' "$plot"
      fi
      ;;
  esac
done < "$guide"
check "the guide's command blocks build the example's DLLs" ls "$@" > /dev/null
check "the guide shows commands" [ "$commands" -ge 6 ]
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
