# Sourced by the end-to-end scripts.

# Says what went wrong and counts it; a script ends with exit 1 when
# anything was counted.
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Waits until grep, with the given options and pattern, finds a line in
# FILE; false after SECONDS.
#   wait_for_grep SECONDS FILE GREP-ARGUMENTS...
wait_for_grep() {
  local seconds=$1 file=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until grep -q "$@" "$file" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.02
  done
}

# Starts kelvaro-sim with the given arguments for at most SECONDS, in the
# background, and waits for the port it prints: sets sim_pid and port, or
# ends the script when the simulator does not start. Uses $work.
#   start_sim SECONDS SIM ARGUMENTS...
start_sim() {
  local seconds=$1 sim=$2
  shift 2
  timeout "$seconds" "$sim" "$@" >"$work/sim.port" 2>"$work/sim.err" &
  sim_pid=$!
  wait_for_grep 20 "$work/sim.port" "^/dev/" || {
    echo "kelvaro-sim did not start"
    cat "$work/sim.err"
    exit 1
  }
  port=$(head -n 1 "$work/sim.port")
}

# Stops the simulated computer with Ctrl-C, as a user would, and waits
# until it has written its log and memory image and ended.
stop_sim() {
  kill -INT "$sim_pid"
  timeout 10 tail --pid="$sim_pid" -f /dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}
