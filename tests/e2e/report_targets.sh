#!/usr/bin/env bash
# End to end, in real time: where kelvaro-cli will not write its report, and
# a report that fails part-way. A report naming the port itself, a FIFO, a
# directory or the run's backup (by any name), and a --report whose file name
# was left out, are refused before anything goes out on the line; under a file-size limit the run ends as it
# would and the report it replaces is left byte for byte.
# Usage: report_targets.sh KELVARO_CLI KELVARO_SIM
set -uo pipefail
cli=$(realpath "$1")
sim=$(realpath "$2")
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# Runs kelvaro-cli from $work (where a file named after an option would
# land), bounded, with its output in $work/out and $work/err; sets status.
cli() {
  (cd "$work" && timeout 30 "$cli" "$@") >"$work/out" 2>"$work/err"
  status=$?
}

# A backup of the computer's, for the restores below.
start_sim 60 "$sim" --type 1
cli -p "$port" -t 1 --clear-history --backup "$work/kept.json"
[ $status -eq 0 ] || fail "the backup for the restores: exit status $status: $(cat "$work/err")"
stop_sim

# ---- refused before the run starts ----
start_sim 60 "$sim" --type 1 --log "$work/refused.log"
mkfifo "$work/fifo"
mkdir "$work/folder"
for target in "$port" "$work/fifo" "$work/folder"; do
  cli -p "$port" -t 1 --clear-history --report "$target"
  [ $status -eq 2 ] || fail "--report $target: exit status $status, not 2 (124: it hung)"
  grep -qx "kelvaro-cli: cannot write the report to $target: it is .*, not a file" "$work/err" ||
    fail "--report $target: no clear refusal: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "--report $target: the run started: $(cat "$work/out")"
done
[ -z "$(ls -A "$work/folder")" ] || fail "something was written into the directory"

# The file name left out: the next option is not taken for it.
for args in "--report -p $port -t 1 --check" "-p $port -t 1 --check --report=-x"; do
  # shellcheck disable=SC2086
  cli $args
  [ $status -eq 2 ] || fail "$args: exit status $status, not 2"
  grep -q "takes a file name, not '-[px]': write ./-[px] if that is really meant" "$work/err" ||
    fail "$args: no refusal of the file name: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "$args: the run started: $(cat "$work/out")"
done
[ -e "$work/-p" ] || [ -e "$work/-x" ] && fail "a file named after an option was written"

# The report and the backup as one file, by any name: the report would take
# the backup's place, so the run does not start.
cp "$work/kept.json" "$work/kept.orig"
mkdir "$work/sub"
ln -s kept.json "$work/kept-link.json"
ln "$work/kept.json" "$work/kept-hard.json"
same_file() { # OPTION ARGUMENTS...: refused, naming the option
  local option=$1
  shift
  cli "$@"
  [ $status -eq 2 ] || fail "$*: exit status $status, not 2"
  grep -qx "kelvaro-cli: --report .*$option .*: the report would take the backup's place; give the report another name" \
    "$work/err" || fail "$*: no clear refusal: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "$*: the run started: $(cat "$work/out")"
}
for report in backup.json sub/../backup.json "$work/backup.json" "sub/../../$(basename "$work")/backup.json"; do
  same_file --backup -p "$port" -t 1 --clear-history --backup backup.json --report "$report"
done
[ -e "$work/backup.json" ] && fail "a backup or a report was written"
for report in kept.json sub/../kept.json kept-link.json kept-hard.json; do
  same_file --restore --restore kept.json -p "$port" --report "$report"
done
same_file --restore --restore kept-link.json -p "$port" --report kept-hard.json
same_file --backup -p "$port" -t 1 --clear-history --backup kept-hard.json --report sub/../kept-link.json
cmp -s "$work/kept.json" "$work/kept.orig" || fail "the backup was changed"

stop_sim
[ -s "$work/refused.log" ] || fail "the simulator wrote no log"
frames=$(sed -n '/^# frames/,/^# memory/p' "$work/refused.log" | grep -v '^#')
[ -z "$frames" ] || fail "something went out on the line: $frames"

# ---- a report that fails part-way ----
start_sim 60 "$sim" --type 1
mkdir "$work/reports"
printf '{"an": "older report"}\n' >"$work/reports/run.json"
cp "$work/reports/run.json" "$work/old.json"
# 4 blocks of 1024 bytes: the run's own output fits, its report does not.
(ulimit -f 4 && cd "$work" && exec timeout 60 "$cli" -p "$port" -t 1 --clear-history --clear-personal \
  --clear-profile --report "$work/reports/run.json") >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "under a file-size limit: exit status $status, not the run's 0"
tail -n 1 "$work/out" | grep -q "^Cleared " || fail "the run did not end cleared: $(tail -n 1 "$work/out")"
grep -qx "kelvaro-cli: cannot write the report to $work/reports/run.json: File too large" "$work/err" ||
  fail "no line on standard error about the report: $(cat "$work/err")"
cmp -s "$work/old.json" "$work/reports/run.json" || fail "the old report was changed"
[ "$(ls -A "$work/reports")" = "run.json" ] || fail "left in the folder: $(ls -A "$work/reports")"

# Without the limit the same report replaces the old one, whole.
cli -p "$port" -t 1 --check --report "$work/reports/run.json"
[ $status -eq 0 ] || [ $status -eq 3 ] || fail "the check: exit status $status"
/usr/bin/python3 -m json.tool "$work/reports/run.json" >/dev/null || fail "the new report is not JSON"
grep -q '"kind": "check"' "$work/reports/run.json" || fail "the old report was not replaced"
[ "$(ls -A "$work/reports")" = "run.json" ] || fail "left in the folder: $(ls -A "$work/reports")"
stop_sim

[ $failures -eq 0 ] && echo "PASS" || exit 1
