#!/usr/bin/env bash
# The README's table of run durations is the one kelvaro_bench --durations
# prints from the code: a change to a pause or a time-out that changes how
# long a run takes fails here until the README says so.
#   readme_durations.sh BENCH README
set -euo pipefail
table="$("$1" --durations)"
readme="$(cat "$2")"
if [[ "$readme" != *"$table"* ]]; then
  printf 'The README does not hold the run durations that kelvaro_bench --durations prints:\n%s\n' "$table" >&2
  exit 1
fi
echo "The README's run durations match the code."
