#!/usr/bin/env bash
# The README's table of run durations is the one kelvaro_bench --durations
# prints from the code: a change to a pause or a time-out that changes how
# long a run takes fails here until the README says so. So does the closing
# line the README quotes for a type 1 run of history and owner information.
# The same holds for what a detection sends and how long it takes
# (kelvaro_bench --detection): its table is in the README, and its sentence
# in the README and in each man page source given after it.
#   readme_durations.sh BENCH README [MAN_PAGE_SOURCE...]
set -euo pipefail
bench=$1 readme_file=$2
shift 2
table="$("$bench" --durations)"
readme="$(cat "$readme_file")"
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

detection="$("$bench" --detection)"
detection_table="$(sed -n '/^|/p' <<<"$detection")"
sentence="$(tail -n 1 <<<"$detection")"
if [[ "$readme" != *"$detection_table"* ]]; then
  printf 'The README does not hold the detection table that kelvaro_bench --detection prints:\n%s\n' "$detection_table" >&2
  exit 1
fi
# Text as a reader gets it: lines joined, troff's escaped hyphens plain.
flat() { sed 's/\\-/-/g' "$1" | tr -s ' \n' '  '; }
for source in "$readme_file" "$@"; do
  if [[ "$(flat "$source")" != *"$sentence"* ]]; then
    printf '%s does not say what kelvaro_bench --detection says:\n%s\n' "$source" "$sentence" >&2
    exit 1
  fi
done
echo "The README's run durations, its example closing line and the detection's figures (README and man pages) match the code."
