#!/usr/bin/env bash
# End to end, in real time: type 2 history runs whose history read is
# answered late, each against a fresh simulated computer on a
# pseudo-terminal whose history counters are already zero. The run writes
# back what it read with the counters zeroed, so whatever it ends with, the
# memory must be exactly as it was: a late reply taken for the answer to the
# repeated read would write shifted bytes over 397 to 429 (the profile
# pointers among them) and still end "Memory Cleared Successfully".
#
# The reply is dangerous when it is still coming in as the program sends the
# read again, 1100 ms of waiting, 100 ms of pause and the turn to transmit
# after the first. Against kelvaro-sim that was with the reply about 1160 to
# 1200 ms late, shifting with how busy the machine is, so the runs are spread
# over 1161 to 1218 ms, 3 ms apart.
# Usage: late_reply_against_sim.sh KELVARO_CLI KELVARO_SIM [RUNS [AT_ONCE]]
set -uo pipefail

cli=$1
sim=$2
runs=${3:-20}
at_once=${4:-5}
here="$(cd "$(dirname "$0")" && pwd)"
top=$(mktemp -d)
trap 'jobs -p | xargs -r kill 2>/dev/null; rm -rf "$top"' EXIT

# shellcheck source=common.sh
. "$here/common.sh"

zero_history=(--set-memory 390:00000000000000)
history_read="05 00 03 01 86 28" # read 40 bytes at 390

# How late the history read's reply (the computer's third) comes in run $1.
late_ms() { echo $((1161 + 3 * ($1 - 1))); }

# The memory image in a simulator log.
memory_of() { sed -n '/^# memory/,$p' "$1"; }

# Stops the simulator of this run and waits until it has written its log.
stop_sim() {
  kill -INT "$sim_pid"
  timeout 10 tail --pid="$sim_pid" -f /dev/null
  wait "$sim_pid" 2>/dev/null
}

# One run in the folder $1, with the simulator's further arguments after it.
one_run() {
  work=$1
  shift
  mkdir -p "$work"
  start_sim 120 "$sim" --type 2 "${zero_history[@]}" --log "$work/sim.log" "$@"
  timeout 90 "$cli" --port "$port" --type 2 --clear-history >"$work/cli.out" 2>&1
  echo $? >"$work/status"
  stop_sim
}

started=$SECONDS
# The memory as it was: a simulator that served nothing.
(
  work=$top/before
  mkdir -p "$work"
  start_sim 30 "$sim" --type 2 "${zero_history[@]}" --log "$work/sim.log"
  stop_sim
)
memory_of "$top/before/sim.log" >"$top/before.memory"
[ -s "$top/before.memory" ] || fail "no memory image from an idle simulator"

for ((first = 1; first <= runs; first += at_once)); do
  for ((i = first; i < first + at_once && i <= runs; i++)); do
    (one_run "$top/run$i" --late-reply "3:$(late_ms "$i")") &
  done
  wait
done

cleared=0
failed=0
repeated=0
thrice=0
for ((i = 1; i <= runs; i++)); do
  dir=$top/run$i
  status=$(cat "$dir/status" 2>/dev/null || echo none)
  last=$(tail -n 2 "$dir/cli.out" 2>/dev/null | head -n 1)
  if [ "$status" = 0 ]; then
    cleared=$((cleared + 1))
    [ "$last" = "Memory Cleared Successfully" ] || fail "run $i: exit 0 but '$last'"
  else
    failed=$((failed + 1))
  fi
  [ -s "$dir/sim.log" ] || {
    fail "run $i: the simulator wrote no log"
    continue
  }
  # The read was sent again: the late reply came after its read gave up.
  reads=$(grep -c " host $history_read " "$dir/sim.log")
  [ "$reads" -ge 2 ] && repeated=$((repeated + 1))
  [ "$reads" -ge 3 ] && thrice=$((thrice + 1))
  if ! memory_of "$dir/sim.log" | cmp -s - "$top/before.memory"; then
    fail "run $i, reply $(late_ms "$i") ms late (exit $status, '$last'): the memory changed"
    memory_of "$dir/sim.log" | diff "$top/before.memory" - | head -n 12
  fi
done

echo "$runs runs, $at_once at a time, history read answered $(late_ms 1) to $(late_ms "$runs") ms late:" \
  "$cleared cleared, $failed failed, the read sent again in $repeated, three times in $thrice; $((SECONDS - started)) s"
[ "$repeated" -gt 0 ] || fail "no run sent the history read again: the reply was not late enough to matter"

if [ $failures -eq 0 ]; then
  echo "late reply end to end: passed"
else
  echo "late reply end to end: $failures failed"
  exit 1
fi
