#!/usr/bin/env bash
# The README's table of run durations is the one kelvaro_bench --durations
# prints from the code: a change to a pause or a time-out that changes how
# long a run takes fails here until the README says so. So does the closing
# line the README quotes for a type 1 run of history and owner information.
#   readme_durations.sh BENCH README
set -euo pipefail
table="$("$1" --durations)"
readme="$(cat "$2")"
if [[ "$readme" != *"$table"* ]]; then
  printf 'The README does not hold the run durations that kelvaro_bench --durations prints:\n%s\n' "$table" >&2
  exit 1
fi
took="$(awk -F'|' '$2 ~ /^ `--clear-history --clear-personal` $/ { gsub(/ /, "", $3); print $3 }' <<<"$table")"
took="${took/s/ s}"
line="Cleared history and owner information in $took."
if [[ "$(tr -s ' \n' '  ' <<<"$readme")" != *"$line"* ]]; then
  echo "The README's example closing line is not '$line', as the table says." >&2
  exit 1
fi
echo "The README's run durations and its example closing line match the code."
