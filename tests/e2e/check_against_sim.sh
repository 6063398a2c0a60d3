#!/usr/bin/env bash
# End to end, in real time: kelvaro-cli --check against a simulated type 2
# computer over a pseudo-terminal, with a report; then the same check with a
# report that cannot be written.
# Usage: check_against_sim.sh KELVARO_CLI KELVARO_SIM SCHEMA
set -uo pipefail
cli=$1
sim=$2
schema=$3
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
start_sim 60 "$sim" --type 2 --log "$work/sim.log"

timeout 30 "$cli" --check --port "$port" --type 2 --report "$work/check.json" >"$work/out" 2>"$work/err"
status=$?
timeout 30 "$cli" --check --port "$port" --type 2 --report "$work/no-such-folder/check.json" >"$work/out2" 2>"$work/err2"
status2=$?
kill -INT "$sim_pid"
timeout 10 tail --pid="$sim_pid" -f /dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=
cat "$work/out"

[ $status -eq 3 ] || fail "a computer holding data: exit status $status, not 3"
grep -qx "Identity bytes: 02 31 07 52" "$work/out" || fail "no identity bytes"
grep -qx 'Owner information: holds data ("Test Owner, 12 Harbour Row 7, Portside..")' "$work/out" ||
  fail "no owner text"
tail -n 1 "$work/out" | grep -q "^Holds data: owner information, history counters and profile bookkeeping (" ||
  fail "no closing line naming the parts that hold data"
[ -s "$work/check.json" ] || fail "no report written"
grep -q '"kind": "check"' "$work/check.json" || fail "the report is not a check's"

# The report that cannot be written is said, and the exit status is the run's.
[ $status2 -eq 3 ] || fail "with an unwritable report: exit status $status2, not 3"
grep -q "cannot write the report to $work/no-such-folder/check.json: No such file or directory" "$work/err2" ||
  fail "no message about the report: $(cat "$work/err2")"

# Nothing but reads (05) and identifies (0F) went out; the memory is as it was.
[ -s "$work/sim.log" ] || fail "the simulator wrote no log"
others=$(awk '$2 == "host" && $3 != "05" && $3 != "0F"' "$work/sim.log")
[ -z "$others" ] || fail "the check sent other commands: $others"
awk '$2 == "host"' "$work/sim.log" | grep -q . || fail "the simulator heard nothing"

/usr/bin/python3 "$here/../validate_reports.py" "$schema" "$work/check.json"
case $? in
0) ;;
77) echo "(schema validation skipped: python3-jsonschema is not installed)" ;;
*) fail "the report does not follow the schema" ;;
esac

[ $failures -eq 0 ] && echo "PASS" || exit 1
