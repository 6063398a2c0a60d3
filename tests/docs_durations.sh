#!/usr/bin/env bash
# The user's guide's table of run durations is the one kelvaro_bench
# --durations prints from the code: a change to a pause or a time-out that
# changes how long a run takes fails here until the guide says so. So does
# the closing line the guide quotes for a type 1 run of history and owner
# information. The same holds for what a detection sends and how long it
# takes (kelvaro_bench --detection): its table is in the user's guide, and
# its sentence there and in each man page source given after the guides.
# The developer's guide holds the backups and restores against their floors
# (kelvaro_bench --floors).
#   docs_durations.sh BENCH USER_GUIDE DEVELOPER_GUIDE [MAN_PAGE_SOURCE...]
set -euo pipefail
bench=$1 guide_file=$2 developer_file=$3
shift 3
table="$("$bench" --durations)"
guide="$(cat "$guide_file")"
if [[ "$guide" != *"$table"* ]]; then
  printf '%s does not hold the run durations that kelvaro_bench --durations prints:\n%s\n' "$guide_file" "$table" >&2
  exit 1
fi
took="$(awk -F'|' '$2 ~ /^ `--clear-history --clear-personal` $/ { gsub(/ /, "", $3); print $3 }' <<<"$table")"
took="${took/s/ s}"
line="Cleared history and owner information in $took."
if [[ "$(tr -s ' \n' '  ' <<<"$guide")" != *"$line"* ]]; then
  echo "$guide_file: its example closing line is not '$line', as the table says." >&2
  exit 1
fi

detection="$("$bench" --detection)"
detection_table="$(sed -n '/^|/p' <<<"$detection")"
sentence="$(tail -n 1 <<<"$detection")"
if [[ "$guide" != *"$detection_table"* ]]; then
  printf '%s does not hold the detection table that kelvaro_bench --detection prints:\n%s\n' "$guide_file" "$detection_table" >&2
  exit 1
fi
# Text as a reader gets it: lines joined, troff's escaped hyphens plain.
flat() { sed 's/\\-/-/g' "$1" | tr -s ' \n' '  '; }
for source in "$guide_file" "$@"; do
  if [[ "$(flat "$source")" != *"$sentence"* ]]; then
    printf '%s does not say what kelvaro_bench --detection says:\n%s\n' "$source" "$sentence" >&2
    exit 1
  fi
done

# --floors fails on its own when a ratio is out of bounds; bench_floors
# reports that, so only the table matters here.
floors="$("$bench" --floors | sed -n '/^|/p' || true)"
if [[ -z "$floors" || "$(cat "$developer_file")" != *"$floors"* ]]; then
  printf '%s does not hold the table that kelvaro_bench --floors prints:\n%s\n' "$developer_file" "$floors" >&2
  exit 1
fi
echo "The guides' run durations, closing line, detection figures (also in the man pages) and floors match the code."
