#!/usr/bin/env bash
# End to end, in real time: kelvaro-cli clears the history of a simulated
# type 2 computer served by kelvaro-sim on a pseudo-terminal.
# Usage: type2_against_sim.sh KELVARO_CLI KELVARO_SIM
set -uo pipefail

cli=$1
sim=$2
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The byte at an address of the memory image in a simulator log, in hex.
mem_byte() {
  awk -v addr="$2" '
    /^# memory/ { inmem = 1; next }
    inmem { if (line++ == int(addr / 16)) { print $(2 + addr % 16); exit } }
  ' "$1"
}

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
start_sim 60 "$sim" --type 2 --log "$work/sim.log"

before=$(timeout 5 stty -g -F "$port")
timeout 60 "$cli" --port "$port" --type 2 --clear-history >"$work/cli.out" 2>&1
status=$?
after=$(timeout 5 stty -g -F "$port")
kill -INT "$sim_pid"
timeout 10 tail --pid="$sim_pid" -f /dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=
cat "$work/cli.out"

[ $status -eq 0 ] || fail "the run exited $status"
tail -n 2 "$work/cli.out" | head -n 1 | grep -qx "Memory Cleared Successfully" || fail "the run did not end cleared"
tail -n 1 "$work/cli.out" | grep -q "^Cleared history in " || fail "no closing line"
[ -n "$before" ] && [ "$before" = "$after" ] || fail "terminal settings changed: $before -> $after"
[ -s "$work/sim.log" ] || fail "the simulator wrote no log"
# The six history counters and their check byte at 390..396 are zero; the
# owner information at 350 and the byte after the counters are untouched.
for a in 390 391 392 393 394 395 396; do
  [ "$(mem_byte "$work/sim.log" $a)" = "00" ] || fail "history byte at $a is $(mem_byte "$work/sim.log" $a)"
done
[ "$(mem_byte "$work/sim.log" 350)" = "54" ] || fail "owner information was touched"
[ "$(mem_byte "$work/sim.log" 397)" = "41" ] || fail "the byte after the counters was touched"
grep -q " note reset" "$work/sim.log" && fail "a history-only run sent the reset command"

if [ $failures -eq 0 ]; then
  echo "type 2 end to end: passed"
else
  echo "type 2 end to end: $failures failed"
  exit 1
fi
