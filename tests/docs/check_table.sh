#!/usr/bin/env bash
# The README's table of checks is the registry's: each row's check and what
# it finds as `validate --list` prints them, in its order, and no other row.
set -u
wine_run=$1 blockhost=$2 readme=$3
listed=$("$wine_run" "$blockhost" validate --list | tr -d '\r' |
  sed -E 's/^([a-z0-9-]+) +(.*)$/\1|\2/; s/ \(--.*$//')
# The table's rows: | `name` | what it finds | how it looks |
tabled=$(grep -E '^\| `[a-z0-9-]+` \|' "$readme" | sed -E 's/^\| `([^`]+)` \| ([^|]*[^ |]) \|.*$/\1|\2/')
if [ "$listed" = "$tabled" ]; then
  echo "the README's table of checks is validate --list's, $(echo "$listed" | wc -l) rows"
  exit 0
fi
echo "FAIL the README's table of checks differs from validate --list (< README, > --list):"
diff <(echo "$tabled") <(echo "$listed")
exit 1
