#!/usr/bin/env bash
# End to end, in real time: kelvaro-cli against kelvaro-sim over a
# pseudo-terminal, one scenario per call.
# Usage: cli_against_sim.sh KELVARO_CLI KELVARO_SIM SCENARIO
# Scenarios: history, silent, empty-port, usage, interrupted, interrupted-twice,
# hangup, quit, lost.
set -uo pipefail

cli=$1
sim=$2
scenario=$3
work=$(mktemp -d)
sim_pid=
cli_pid=
failures=0
# No command may hang the test: a whole run of the computer takes ~10 s.
# KELVARO_E2E_LIMIT shortens it, to see the script catch a hang.
limit=${KELVARO_E2E_LIMIT:-60}
# The script's own messages go here even from commands whose output is kept.
exec 3>&1
trap 'for p in $cli_pid $sim_pid; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs a command with the time limit; a command that runs out of it fails
# the scenario by name rather than leaving the test to CTest's own limit.
bounded() {
  timeout --foreground --kill-after=5 "$limit" "$@"
  local status=$?
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "FAIL: still running after ${limit} s: $*" >&3
    exit 1
  fi
  return $status
}

# Waits until FILE has a line matching PATTERN; after SECONDS the scenario
# fails, naming what it waited for and showing what the file holds.
wait_for() {
  local file=$1 pattern=$2 seconds=$3 what=$4
  local deadline=$((SECONDS + seconds))
  until grep -q -- "$pattern" "$file" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      echo "FAIL: $what never showed within ${seconds} s (waited for /$pattern/ in $file); it holds:" >&3
      cat "$file" >&3 2>/dev/null
      exit 1
    fi
    sleep 0.05
  done
}

# Starts a simulated type 1 computer with the given flags, itself under the
# time limit; sets sim_pid and sim_port. --foreground makes timeout pass a
# Ctrl-C on once, to the program only, as a terminal would.
start_sim() {
  timeout --foreground --kill-after=5 "$limit" "$sim" --type 1 --log "$work/sim.log" "$@" >"$work/sim.port" 2>"$work/sim.err" &
  sim_pid=$!
  wait_for "$work/sim.port" "^/dev/" 5 "kelvaro-sim's port"
  sim_port=$(head -n 1 "$work/sim.port")
}

# The port's terminal settings, into the file $work/NAME.
port_settings() {
  bounded stty -g -F "$sim_port" >"$work/$1"
}

# Stops the computer; its log with the final memory is then complete.
stop_sim() {
  kill -INT "$sim_pid"
  wait "$sim_pid"
  sim_pid=
  wait_for "$work/sim.log" "^# memory" 1 "the memory image in kelvaro-sim's log"
}

# The byte at an address of the memory image in the simulator's log, in hex.
mem_byte() {
  awk -v addr="$1" '
    /^# memory/ { inmem = 1; next }
    inmem { if (line++ == int(addr / 16)) { print $(2 + addr % 16); exit } }
  ' "$work/sim.log"
}

show() {
  echo "-- standard output:"
  cat "$work/out"
  echo "-- standard error:"
  cat "$work/err"
}

case $scenario in
history)
  echo "== history only: exit 0, history cleared, nothing else touched, port restored"
  start_sim
  port_settings before
  bounded "$cli" --port "$sim_port" --type 1 --clear-history >"$work/out" 2>"$work/err"
  status=$?
  port_settings after
  stop_sim
  show
  [ $status -eq 0 ] || fail "exit status $status, not 0"
  grep -qx "Memory Cleared Successfully" "$work/out" || fail "no \"Memory Cleared Successfully\""
  tail -n 1 "$work/out" | grep -qE "^Cleared history in [0-9]+\.[0-9] s\.$" || fail "no closing line naming the history"
  # Standard error is a file here: progress comes as lines, not a bar.
  grep -q "^Clearing History: 100%$" "$work/err" || fail "no progress line for the history"
  grep -q $'\r' "$work/err" && fail "a progress bar was drawn into a file"
  cmp -s "$work/before" "$work/after" || fail "terminal settings changed: $(cat "$work/before") -> $(cat "$work/after")"
  for a in 30 31 32 33 34 35 92 93 94 95; do
    [ "$(mem_byte $a)" = "00" ] || fail "history byte at $a is $(mem_byte $a)"
  done
  [ "$(mem_byte 44)" = "54" ] || fail "owner information was touched"
  [ "$(mem_byte 8191)" = "5C" ] || fail "profile memory was touched"
  ;;
silent)
  echo "== silent computer: Device Type1 Not Found, a hint, exit 1"
  start_sim --silent
  bounded "$cli" --port "$sim_port" --type 1 --all >"$work/out" 2>"$work/err"
  status=$?
  stop_sim
  show
  [ $status -eq 1 ] || fail "exit status $status, not 1"
  grep -qx "Device Type1 Not Found" "$work/out" || fail "no \"Device Type1 Not Found\""
  tail -n 1 "$work/out" | grep -q "^Nothing cleared: no computer answered" || fail "no closing line saying nothing was cleared"
  for part in "transfer mode" "--type 1" "--trace"; do
    grep -q -- "$part" "$work/err" || fail "the hint does not mention $part"
  done
  ;;
empty-port)
  echo "== empty port: Comm Port Not Found, a hint, exit 1"
  bounded "$cli" --port "" --type 1 --all >"$work/out" 2>"$work/err"
  status=$?
  show
  [ $status -eq 1 ] || fail "exit status $status, not 1"
  grep -qx "Comm Port Not Found" "$work/out" || fail "no \"Comm Port Not Found\""
  grep -q "no port given" "$work/err" || fail "no hint that no port was named"
  ;;
usage)
  echo "== bad command lines: exit 2 and a message naming the fault"
  bounded "$cli" --port sim:type1 --type 1 --wipe-everything >"$work/out" 2>"$work/err"
  status=$?
  show
  [ $status -eq 2 ] || fail "unknown flag: exit status $status, not 2"
  grep -q -- "--wipe-everything" "$work/err" || fail "the message does not name the flag"
  bounded "$cli" >"$work/out" 2>"$work/err"
  status=$?
  [ $status -eq 2 ] || fail "bare call: exit status $status, not 2"
  [ -s "$work/out" ] && fail "bare call wrote to standard output"
  grep -q "^Usage: kelvaro-cli" "$work/err" || fail "bare call showed no usage"
  ;;
interrupted)
  echo "== Ctrl-C during a run: stops with a line saying so, port restored, exit 130"
  start_sim
  port_settings before
  timeout --foreground --kill-after=5 "$limit" "$cli" --port "$sim_port" --type 1 --all >"$work/out" 2>"$work/err" &
  cli_pid=$!
  wait_for "$work/out" "Clearing Personal Information" 20 "the owner information step"
  kill -INT "$cli_pid"
  wait "$cli_pid"
  status=$?
  cli_pid=
  port_settings after
  stop_sim
  show
  [ $status -eq 130 ] || fail "exit status $status, not 130"
  tail -n 1 "$work/out" | grep -q "^Stopped by the user after" || fail "the last line does not say the user stopped the run"
  grep -q "Memory Cleared Successfully" "$work/out" && fail "the run went on to the end"
  cmp -s "$work/before" "$work/after" || fail "terminal settings changed after Ctrl-C: $(cat "$work/before") -> $(cat "$work/after")"
  [ "$(mem_byte 30)" != "00" ] || fail "the run went on to the history"
  ;;
interrupted-twice)
  echo "== Ctrl-C twice: quits at once, port restored all the same"
  start_sim
  port_settings before
  timeout --foreground --kill-after=5 "$limit" "$cli" --port "$sim_port" --type 1 --all >"$work/out" 2>"$work/err" &
  cli_pid=$!
  wait_for "$work/out" "Clearing Personal Information" 20 "the owner information step"
  # The first Ctrl-C alone ends a run within a fraction of a second, so the
  # second follows at once; either may be the one that ends it.
  kill -INT "$cli_pid"
  kill -INT "$cli_pid" 2>/dev/null
  wait "$cli_pid"
  status=$?
  cli_pid=
  port_settings after
  stop_sim
  show
  [ $status -eq 130 ] || fail "exit status $status, not 130"
  if grep -q "^Stopped by the user" "$work/out"; then
    echo "(the first Ctrl-C had already stopped the run)"
  fi
  cmp -s "$work/before" "$work/after" || fail "terminal settings changed: $(cat "$work/before") -> $(cat "$work/after")"
  ;;
hangup | quit)
  sig=$([ "$scenario" = hangup ] && echo HUP || echo QUIT)
  echo "== SIG$sig mid-run: the program dies, the port's settings go back first"
  start_sim
  port_settings before
  timeout --foreground --kill-after=5 "$limit" "$cli" --port "$sim_port" --type 1 --all >"$work/out" 2>"$work/err" &
  cli_pid=$!
  wait_for "$work/out" "Clearing Personal Information" 20 "the owner information step"
  kill -"$sig" "$cli_pid"
  wait "$cli_pid"
  status=$?
  cli_pid=
  port_settings after
  stop_sim
  show
  [ $status -gt 128 ] || fail "exit status $status: not ended by the signal"
  cmp -s "$work/before" "$work/after" || fail "terminal settings changed: $(cat "$work/before") -> $(cat "$work/after")"
  ;;
lost)
  echo "== the line goes away mid-run: the system's text, a hint that the port went away, ends promptly"
  start_sim --hang-up-after 4
  started=$SECONDS
  bounded "$cli" --port "$sim_port" --type 1 --all >"$work/out" 2>"$work/err"
  status=$?
  took=$((SECONDS - started))
  stop_sim
  show
  [ $status -eq 1 ] || fail "exit status $status, not 1"
  grep -qx "SetRTS" "$work/out" || fail "the system's own text is not shown"
  grep -q "went away during the run (cable unplugged?)" "$work/err" || fail "no hint that the port went away"
  [ $took -le 10 ] || fail "took $took s to end"
  ;;
*)
  echo "unknown scenario '$scenario'"
  exit 2
  ;;
esac

if [ $failures -eq 0 ]; then
  echo "$scenario: passed"
else
  echo "$scenario: $failures failed"
  exit 1
fi
