#!/usr/bin/env bash
# kelvaro-cli.exe under Wine with folder and file names beyond ASCII, in the
# prefix that scripts/test-windows made (WINEPREFIX, with its wineserver
# running), from the Windows build in the folder given as $1. For each name:
# an erase with --backup and --report into a folder of that name, then a
# --restore of that backup with its own --report, and a --restore of a file
# of that name that is not there; all against the built-in simulated type 2
# computer, each name's runs at the same time as the others'. The files must
# have exactly the names given, the reports must name them, and what the
# program says on a pipe must name them in UTF-8.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dir="${1:-$root/build-windows}"
wine=/usr/lib/wine/wine64
: "${WINEPREFIX:?run by scripts/test-windows, in its Wine prefix}"

echo "== paths beyond ASCII"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Latin with accents, Polish, Cyrillic, Japanese, an emoji (outside the basic
# plane: a surrogate pair in UTF-16) with a blank.
names=("café" "Żaneta" "Юлия" "山田太郎" "🐠 dives")

# The Windows path of a file under $work, through Wine's drive Z:.
win() { printf 'Z:%s' "${1//\//\\}"; }

# Runs kelvaro-cli.exe with the remaining arguments in the background; its
# output in $1.out (carriage returns taken out) and its exit status in $1.status.
run() {
  local name=$1
  shift
  { "$wine" "$dir/kelvaro-cli.exe" "$@" >"$name.raw" 2>&1; echo $? >"$name.status"; tr -d '\r' <"$name.raw" >"$name.out"; } &
}

# The value at a path of keys in a JSON file, or a note that it is no JSON.
json() {
  python3 - "$@" <<'EOF'
import json, sys
try:
    value = json.load(open(sys.argv[1], encoding="utf-8"))
    for key in sys.argv[2:]:
        value = value[key]
    print(value)
except Exception as e:
    print(f"<{type(e).__name__}>")
EOF
}

for i in "${!names[@]}"; do
  mkdir -p "$work/${names[$i]}"
  folder="$work/${names[$i]}"
  run "$work/erase-$i" --port sim:type2 --type 2 --clear-history \
    --backup "$(win "$folder/${names[$i]} backup.json")" --report "$(win "$folder/${names[$i]} report.json")"
done
wait
for i in "${!names[@]}"; do
  folder="$work/${names[$i]}"
  run "$work/restore-$i" --port sim:type2 --restore "$(win "$folder/${names[$i]} backup.json")" \
    --report "$(win "$folder/${names[$i]} restore.json")"
  run "$work/missing-$i" --port sim:type2 --restore "$(win "$folder/${names[$i]} missing.json")"
done
wait

# The name last: the columns are counted in bytes.
printf '%-6s %-15s %-8s %-8s %-29s %s\n' erase backup report restore "missing backup" name
for i in "${!names[@]}"; do
  name=${names[$i]}
  folder="$work/$name"
  backup="$folder/$name backup.json"
  report="$folder/$name report.json"
  restored="$folder/$name restore.json"
  erase=$(cat "$work/erase-$i.status")
  restore=$(cat "$work/restore-$i.status")
  missing=$(cat "$work/missing-$i.status")
  before=$failures

  [ "$erase" = 0 ] || fail "$name: the erase with --backup exited $erase"
  [ "$(json "$backup" schema)" = kelvaro-backup ] || fail "$name: no backup file under its own name"
  grep -qF "Backed up 40 bytes before the erase to $(win "$backup") (SHA-256 " "$work/erase-$i.out" ||
    fail "$name: the erase did not name the backup"
  [ "$(json "$report" backup file)" = "$(win "$backup")" ] || fail "$name: the report names the backup $(json "$report" backup file)"
  [ "$(json "$report" outcome result)" = cleared ] || fail "$name: the report says $(json "$report" outcome result)"

  [ "$restore" = 0 ] || fail "$name: the restore exited $restore"
  grep -qx "Restored in .*: Every range of the backup is back." "$work/restore-$i.out" ||
    fail "$name: the restore did not end with every range back"
  [ "$(json "$restored" restore backup path)" = "$(win "$backup")" ] ||
    fail "$name: the restore's report names $(json "$restored" restore backup path)"

  # A file that is not there is refused by its own name, and nothing is sent.
  [ "$missing" = 5 ] || fail "$name: the restore of a missing backup exited $missing"
  grep -qF "$(win "$folder/$name missing.json")" "$work/missing-$i.out" || fail "$name: the refusal did not name the file"
  ls "$folder" | grep -q missing && fail "$name: a missing backup was made"

  if [ $failures -ne $before ]; then
    echo "  in the folder: $(ls "$folder" | tr '\n' '|')"
    for run in erase restore missing; do
      echo "  $run said:"
      sed 's/^/    /' "$work/$run-$i.out"
    done
  fi
  printf '%-6s %-15s %-8s %-8s %-29s %s\n' "$erase" "$(json "$backup" schema)" "$(json "$report" outcome result)" \
    "$restore" "$missing: $(grep -o 'cannot.*' "$work/missing-$i.out" | sed 's/.*: //')" "$name"
done

[ $failures -eq 0 ] || exit 1
