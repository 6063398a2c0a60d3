#!/usr/bin/env bash
# End to end, in real time: Ctrl-C stops a kelvaro-cli run against kelvaro-sim
# on a pseudo-terminal within half a second, in every step of a family, gives
# the port back as it found it and says "Canceled" once. Prints a table of the
# measured times (from the signal to the program's end).
# Usage: cancel_against_sim.sh KELVARO_CLI KELVARO_SIM FAMILY
# KELVARO_CANCEL_LIMIT_MS sets the limit (default 500).
set -uo pipefail

cli=$1
sim=$2
family=$3
limit_ms=${KELVARO_CANCEL_LIMIT_MS:-500}
work=$(mktemp -d)
sim_pid=
cli_pid=
trap 'for p in $cli_pid $sim_pid; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# Waits until FILE has a line that is exactly TEXT; false after SECONDS.
wait_for_line() { wait_for_grep "$3" "$1" -xF -- "$2"; }

now_ns() { date +%s%N; }

# One row: a fresh computer, a run with OPTIONS, Ctrl-C DELAY seconds after
# the status line STEP appears.
measure() {
  local step=$1 delay=$2
  shift 2
  # The previous row's files would be read before the shell has emptied them
  # for this one (a terminal that is gone, status lines of another run).
  rm -f "$work/port" "$work/sim.err"
  "$sim" --type "$family" >"$work/port" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  local port
  port=$(head -n 1 "$work/port")
  if [ -z "$port" ]; then
    fail "kelvaro-sim did not start: $(cat "$work/sim.err")"
    return
  fi
  local before after
  before=$(timeout 10 stty -g -F "$port")

  # --foreground: timeout passes the Ctrl-C on once, to the program only.
  rm -f "$work/out" "$work/err"
  timeout --foreground --kill-after=5 120 "$cli" --port "$port" --type "$family" "$@" >"$work/out" 2>"$work/err" &
  cli_pid=$!
  if ! wait_for_line "$work/out" "$step" 90; then
    fail "$step: the status line never came; the run said:"
    cat "$work/out"
    kill "$cli_pid" 2>/dev/null
    wait "$cli_pid" 2>/dev/null
    cli_pid=
    kill -INT "$sim_pid"
    wait "$sim_pid"
    sim_pid=
    return
  fi
  sleep "$delay"
  local last_before
  last_before=$(tail -n 1 "$work/out")
  local t0 t1
  t0=$(now_ns)
  kill -INT "$cli_pid"
  wait "$cli_pid"
  local status=$?
  t1=$(now_ns)
  cli_pid=
  after=$(timeout 10 stty -g -F "$port")
  kill -INT "$sim_pid"
  wait "$sim_pid"
  sim_pid=

  local ms=$(((t1 - t0) / 1000000))
  local label="$step"
  [ "$delay" != "0.3" ] && label="$step +${delay}s"
  printf '%-6s  %-44s  %6d  (last status before: %s)\n' "$family" "$label" "$ms" "$last_before" | tee -a "$work/table"

  [ "$ms" -le "$limit_ms" ] || fail "$label: stopped $ms ms after Ctrl-C (limit $limit_ms)"
  [ $status -eq 130 ] || fail "$label: exit status $status, not 130"
  [ "$before" = "$after" ] || fail "$label: port settings changed: $before -> $after"
  local canceled
  canceled=$(grep -cxF "Canceled" "$work/out")
  [ "$canceled" -eq 1 ] || fail "$label: \"Canceled\" shown $canceled times"
  grep -q "^Errors Produced" "$work/out" && fail "$label: an error list was shown"
  grep -q "Memory Cleared Successfully" "$work/out" && fail "$label: the run went on to the end"
  # Before anything was written, the closing line says so.
  tail -n 1 "$work/out" | grep -Eq "^(Stopped|Nothing cleared: stopped) by the user after" ||
    fail "$label: no closing line saying the user stopped it"
  if [ $failures -gt 0 ]; then
    echo "-- standard output:"
    cat "$work/out"
  fi
}

echo "family  step (Ctrl-C 0.3 s after its status line)        ms to end"
case $family in
1)
  measure "Beginning Reset Procedure" 0.3 --clear-history
  measure "Searching for Device" 0.05 --clear-history
  measure "Device Found" 0.3 --clear-history
  measure "Clearing Personal Information" 0.3 --clear-personal
  measure "Clearing History" 0.3 --clear-history
  measure "Resetting Pointer" 0.3 --clear-profile
  # The placeholder dive has no status line of its own: it follows the
  # pointer and its pause.
  measure "Resetting Pointer" 4 --clear-profile
  measure "Restoring Factory Settings" 0.3 --all
  ;;
2 | 3)
  measure "Beginning Reset Procedure" 0.3 --clear-history
  measure "Searching for Device" 0.05 --clear-history
  measure "Device Found" 0.3 --clear-history
  measure "Clearing Personal Information" 0.3 --clear-personal
  measure "Clearing History" 0.3 --clear-history
  measure "Restoring Factory Settings" 0.3 --all
  measure "Clearing Profile" 0.3 --clear-profile
  measure "Performing Final Reset" 0.3 --clear-profile
  ;;
*)
  echo "unknown family '$family'"
  exit 2
  ;;
esac

if [ $failures -eq 0 ]; then
  echo "type $family, Ctrl-C in every step: all passed"
else
  echo "type $family, Ctrl-C in every step: $failures failed"
  exit 1
fi
