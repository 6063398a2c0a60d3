#!/usr/bin/env bash
# End to end, in real time: kelvaro-cli against kelvaro-sim over a
# pseudo-terminal. Usage: cli_against_sim.sh KELVARO_CLI KELVARO_SIM
set -uo pipefail

cli=$1
sim=$2
work=$(mktemp -d)
sims=()
failures=0
trap 'for p in "${sims[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Starts a simulated type 1 computer with the given flags; sets sim_pid and
# sim_port.
start_sim() {
  local name=$1
  shift
  "$sim" --type 1 --log "$work/$name.log" "$@" >"$work/$name.port" 2>"$work/$name.err" &
  sim_pid=$!
  sims+=("$sim_pid")
  for _ in $(seq 100); do
    [ -s "$work/$name.port" ] && break
    sleep 0.05
  done
  sim_port=$(head -n 1 "$work/$name.port")
  [ -n "$sim_port" ] || { echo "kelvaro-sim did not start"; cat "$work/$name.err"; exit 1; }
}

stop_sim() {
  kill -INT "$sim_pid"
  wait "$sim_pid"
}

# The byte at an address of the memory image in a simulator log, in hex.
mem_byte() {
  awk -v addr="$2" '
    /^# memory/ { inmem = 1; next }
    inmem && NR > 0 { if (line++ == int(addr / 16)) { print $(2 + addr % 16); exit } }
  ' "$1"
}

echo "== history only: exit 0, history cleared, nothing else touched, port restored"
start_sim history
before=$(stty -g -F "$sim_port")
"$cli" --port "$sim_port" --type 1 --clear-history >"$work/history.out" 2>&1
status=$?
after=$(stty -g -F "$sim_port")
stop_sim
cat "$work/history.out"
[ $status -eq 0 ] || fail "history run exited $status"
tail -n 1 "$work/history.out" | grep -qx "Memory Cleared Successfully" || fail "history run did not end cleared"
[ "$before" = "$after" ] || fail "terminal settings changed: $before -> $after"
for a in 30 31 32 33 34 35 92 93 94 95; do
  [ "$(mem_byte "$work/history.log" $a)" = "00" ] || fail "history byte at $a is $(mem_byte "$work/history.log" $a)"
done
[ "$(mem_byte "$work/history.log" 44)" = "54" ] || fail "owner information was touched"
[ "$(mem_byte "$work/history.log" 8191)" = "5C" ] || fail "profile memory was touched"

echo "== silent computer: Device Type1 Not Found, exit 1"
start_sim silent --silent
"$cli" --port "$sim_port" --type 1 --all >"$work/silent.out" 2>&1
status=$?
stop_sim
cat "$work/silent.out"
[ $status -eq 1 ] || fail "silent run exited $status"
tail -n 1 "$work/silent.out" | grep -qx "Device Type1 Not Found" || fail "silent run did not end not found"

echo "== empty port: Comm Port Not Found, exit 1"
"$cli" --port "" --type 1 --all >"$work/empty.out" 2>"$work/empty.err"
status=$?
cat "$work/empty.out" "$work/empty.err"
[ $status -eq 1 ] || fail "empty port exited $status"
tail -n 1 "$work/empty.out" | grep -qx "Comm Port Not Found" || fail "empty port did not end not found"

echo "== unknown flag: exit 2"
"$cli" --port sim:type1 --type 1 --wipe-everything >"$work/flag.out" 2>&1
status=$?
cat "$work/flag.out"
[ $status -eq 2 ] || fail "unknown flag exited $status"
grep -q -- "--wipe-everything" "$work/flag.out" || fail "the message does not name the flag"

echo "== Ctrl-C during a run: stops, port restored, exit 1"
start_sim interrupted
before=$(stty -g -F "$sim_port")
"$cli" --port "$sim_port" --type 1 --all >"$work/interrupted.out" 2>&1 &
cli_pid=$!
for _ in $(seq 200); do
  grep -q "Clearing Personal Information" "$work/interrupted.out" && break
  sleep 0.05
done
kill -INT "$cli_pid"
wait "$cli_pid"
status=$?
after=$(stty -g -F "$sim_port")
stop_sim
cat "$work/interrupted.out"
[ $status -eq 1 ] || fail "interrupted run exited $status"
grep -q "Memory Cleared Successfully" "$work/interrupted.out" && fail "interrupted run went on to the end"
[ "$before" = "$after" ] || fail "terminal settings changed after Ctrl-C: $before -> $after"
[ "$(mem_byte "$work/interrupted.log" 30)" != "00" ] || fail "interrupted run went on to the history"

if [ $failures -eq 0 ]; then
  echo "end to end: all passed"
else
  echo "end to end: $failures failed"
  exit 1
fi
