#!/usr/bin/env bash
# kelvaro-cli.exe under Wine, asked twice to stop:
#   ctrl_c_twice_under_wine.sh WINDOWS_BUILD KELVARO_SIM
# Runs of `--type 1 --all` against kelvaro-sim on pseudo-terminals that Wine
# maps to COM21, COM22, ..., all at once. Once a run is clearing, it gets
# SIGINT, which Wine hands to the program as CTRL_C_EVENT, as a terminal's
# Ctrl-C does, and a second one 0 to 100 ms later. Every run must end with
# status 130 within 20 s, and its pseudo-terminal must then have the line
# settings it had before the run (the ones a COM port's settings carry:
# speed, character size, parity, stop bits, flow control), which the run
# had changed. Where the first Ctrl-C alone had already ended a run, the
# second finds it gone; at least one run must have been ended by the second
# (its last line is not the one of a stopped run), or the test proved
# nothing. KELVARO_CTRL_C_RUNS sets the number of runs (20).
# Runs in the Wine prefix that scripts/test-windows set up (WINEPREFIX and
# the other Wine variables come from there).
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 WINDOWS_BUILD KELVARO_SIM" >&2; exit 2; }
dir=$1 sim=$2
: "${WINEPREFIX:?the Wine prefix comes from scripts/test-windows}"
"$(dirname "$0")/../../scripts/setup" python3
wine=/usr/lib/wine/wine64
runs=${KELVARO_CTRL_C_RUNS:-20}
limit=20

work=$(mktemp -d)
cleanup() {
  # What a run cut short by the script's own end left running.
  cat "$work"/*/pids 2>/dev/null | while read -r pid; do kill "$pid" 2>/dev/null; done
  for n in $(seq "$runs"); do rm -f "$WINEPREFIX/dosdevices/com$((20 + n))"; done
  rm -rf "$work"
}
trap cleanup EXIT

# A pseudo-terminal's line settings, as far as a COM port's settings carry
# them. Wine also sets flags of its own there (ignbrk, clocal, noflsh, the
# read's min), which no settings put back can clear.
line_settings() {
  /usr/bin/python3 -c '
import os, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
iflag, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(fd)
os.close(fd)
baud = {getattr(termios, n): n[1:] for n in dir(termios) if n[0] == "B" and n[1:].isdigit()}
# Each as its mask in the flags and the bits that mean it is on.
cflags = (("cs8", termios.CSIZE, termios.CS8), ("parenb", termios.PARENB, termios.PARENB),
          ("parodd", termios.PARODD, termios.PARODD), ("cmspar", 0o10000000000, 0o10000000000),
          ("cstopb", termios.CSTOPB, termios.CSTOPB), ("crtscts", termios.CRTSCTS, termios.CRTSCTS))
iflags = (("inpck", termios.INPCK, termios.INPCK), ("ixon", termios.IXON, termios.IXON),
          ("ixoff", termios.IXOFF, termios.IXOFF))
flags = [("" if value & mask == on else "-") + name
         for value, table in ((cflag, cflags), (iflag, iflags)) for name, mask, on in table]
print(baud.get(ispeed, ispeed), baud.get(ospeed, ospeed), " ".join(flags))
' "$1"
}

# Waits until FILE has a line matching PATTERN or PID has ended; false after
# SECONDS.
wait_for_line() { # file pattern pid seconds
  local deadline=$((SECONDS + $4))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    kill -0 "$3" 2>/dev/null || return 1
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# One run, its findings in $work/N/result: status, the line settings
# before, during and after, and how it ended.
one_run() { # N GAP_MS
  local n=$1 gap=$2 r="$work/$1"
  local com="com$((20 + n))"
  mkdir -p "$r"
  "$sim" --type 1 >"$r/port" 2>"$r/sim.err" &
  local sim_pid=$!
  echo "$sim_pid" >>"$r/pids"
  # A busy machine may take seconds to start it.
  for _ in $(seq 400); do
    [ -s "$r/port" ] && break
    sleep 0.05
  done
  local pty
  pty=$(head -n 1 "$r/port")
  if [ -z "$pty" ]; then
    echo "no kelvaro-sim: $(cat "$r/sim.err")" >"$r/result"
    return
  fi
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/$com"
  local before during after
  before=$(line_settings "$pty")
  "$wine" "$dir/kelvaro-cli.exe" --port "${com^^}" --type 1 --all >"$r/out" 2>&1 &
  local cli=$!
  echo "$cli" >>"$r/pids"
  if ! wait_for_line "$r/out" "^Clearing" "$cli" 60; then
    kill "$cli" 2>/dev/null
    wait "$cli"
    echo "never began clearing: $(tr -d '\r' <"$r/out" | tail -n 1)" >"$r/result"
    kill -INT "$sim_pid"
    wait "$sim_pid"
    return
  fi
  during=$(line_settings "$pty")
  kill -INT "$cli"
  sleep "$(printf '0.%03d' "$gap")"
  kill -INT "$cli" 2>/dev/null
  local deadline=$((SECONDS + limit)) status
  while kill -0 "$cli" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  if kill -0 "$cli" 2>/dev/null; then
    kill -KILL "$cli"
    wait "$cli"
    status="still running after ${limit} s"
  else
    wait "$cli"
    status=$?
  fi
  after=$(line_settings "$pty")
  kill -INT "$sim_pid"
  wait "$sim_pid"
  local ended="quit at once"
  tr -d '\r' <"$r/out" | grep -q "^Stopped by the user" && ended="stopped at a safe point"
  {
    echo "status: $status"
    echo "before: $before"
    echo "during: $during"
    echo "after: $after"
    echo "ended: $ended"
    echo "last line: $(tr -d '\r' <"$r/out" | tail -n 1)"
  } >"$r/result"
}

start=$(date +%s%N)
for n in $(seq "$runs"); do
  # Three runs in four get the second Ctrl-C within 15 ms of the first (here
  # the first alone ends a run in about 10 ms), the rest 25 to 100 ms after.
  if [ $((n % 4)) -ne 0 ]; then gap=$(((n - 1) % 16)); else gap=$((n / 4 % 4 * 25 + 25)); fi
  echo "$gap" >"$work/gap-$n"
  one_run "$n" "$gap" &
done
wait
end=$(date +%s%N)

failures=0 good=0 quits=0
for n in $(seq "$runs"); do
  r="$work/$n/result"
  gap=$(cat "$work/gap-$n")
  status=$(sed -n 's/^status: //p' "$r")
  before=$(sed -n 's/^before: //p' "$r")
  during=$(sed -n 's/^during: //p' "$r")
  after=$(sed -n 's/^after: //p' "$r")
  ended=$(sed -n 's/^ended: //p' "$r")
  [ "$after" = "$before" ] && shown="as before" || shown="$after (before: $before)"
  echo "run $n, second Ctrl-C after $gap ms: status ${status:-none}, $ended; line during: $during, after: $shown"
  problem=
  if [ -z "$status" ]; then
    problem=$(cat "$r")
  elif [ "$status" != 130 ]; then
    problem="exit status $status, not 130"
  elif [ "$after" != "$before" ]; then
    problem="the port was left at '$after', not put back to '$before'"
  elif [ "$during" = "$before" ]; then
    problem="the run never changed the port's settings, so their return shows nothing"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL: run $n: $problem ($(sed -n 's/^last line: //p' "$r"))"
    failures=$((failures + 1))
  else
    good=$((good + 1))
    [ "$ended" = "quit at once" ] && quits=$((quits + 1))
  fi
done
echo "Ctrl-C twice: status 130 and the port's settings back in $good of $runs runs ($quits ended by the second Ctrl-C, $((good - quits)) had stopped at the first), in $(((end - start) / 1000000)) ms"
if [ $quits -eq 0 ]; then
  echo "FAIL: no run was still going at the second Ctrl-C, so none showed what it does"
  failures=$((failures + 1))
fi
[ $failures -eq 0 ]
