#!/usr/bin/env bash
# End to end, in real time: kelvaro-cli clears the owner information of a
# simulated type 3 computer served by kelvaro-sim on a pseudo-terminal.
# Every reply ends with 4.4 s of silence, so this takes about 20 s.
# Usage: type3_against_sim.sh KELVARO_CLI KELVARO_SIM
set -uo pipefail

cli=$1
sim=$2
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The bytes of an address range of the memory image in a simulator log, in hex.
mem_bytes() {
  awk -v from="$2" -v count="$3" '
    /^# memory/ { inmem = 1; next }
    inmem {
      base = 16 * line++
      for (i = 0; i < 16; i++) {
        a = base + i
        if (a >= from && a < from + count) out = out (out == "" ? "" : " ") $(2 + i)
      }
    }
    END { print out }
  ' "$1"
}

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
start_sim 600 "$sim" --type 3 --log "$work/sim.log"
before=$(timeout 10 stty -g -F "$port")

echo "== type 3, clear personal: exit 0, owner block written, port restored"
timeout 90 "$cli" --port "$port" --type 3 --clear-personal >"$work/run.out" 2>&1
status=$?
after=$(timeout 10 stty -g -F "$port")
kill -INT "$sim_pid"
timeout 10 tail --pid="$sim_pid" -f /dev/null
wait "$sim_pid"
sim_status=$?
sim_pid=
cat "$work/run.out"

[ $status -eq 0 ] || fail "the run exited $status"
tail -n 2 "$work/run.out" | head -n 1 | grep -qx "Memory Cleared Successfully" || fail "the run did not end cleared"
tail -n 1 "$work/run.out" | grep -q "^Cleared owner information in " || fail "no closing line"
[ "$before" = "$after" ] || fail "terminal settings changed: $before -> $after"
[ -s "$work/sim.log" ] || fail "kelvaro-sim wrote no log (exit $sim_status)"

# "Orvane Diver", four zeros, 01, fifteen zeros, 4C F9 2C 00, four zeros.
owner="4F 72 76 61 6E 65 20 44 69 76 65 72 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 4C F9 2C 00 00 00 00 00"
[ "$(mem_bytes "$work/sim.log" 350 40)" = "$owner" ] || fail "owner block is $(mem_bytes "$work/sim.log" 350 40)"
[ "$(mem_bytes "$work/sim.log" 390 7)" != "00 00 00 00 00 00 00" ] || fail "the history was touched"
grep -q "note reset" "$work/sim.log" || fail "no reset command reached the computer"

if [ $failures -eq 0 ]; then
  echo "type 3 end to end: all passed"
else
  echo "type 3 end to end: $failures failed"
  exit 1
fi
