#!/usr/bin/env bash
# End to end, in real time: however a run of the terminal program or of the
# window ends (a signal, its reader going away, the display going away, its
# window destroyed by another program), the port is given back whole: its
# settings as they were, not exclusive, and a second run on it works. Every
# case runs as root and as an ordinary user (nobody), since root does not see
# a port left exclusive; as an ordinary user only, when not started as root.
# Prints one row per case and user, then fails if any row did.
# Usage: port_given_back.sh KELVARO_CLI KELVARO_SIM KELVARO_WINDOW cli|window
# The window cases need Xvfb, xdotool and python3 (scripts/test installs
# them); without them the script reports itself skipped (status 77).
set -uo pipefail

cli=$1
sim=$2
window=$3
group=$4
work=$(mktemp -d)
chmod 755 "$work"
sim_pid=
prog_pid=
xvfb_pid=
rows=()
failed=0
# Bounds every wait; a whole type 1 run takes about 10 s.
limit=${KELVARO_E2E_LIMIT:-40}
trap 'for p in $prog_pid $sim_pid $xvfb_pid; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

if [ "$(id -u)" -eq 0 ]; then
  users=(root nobody)
else
  users=("$(id -un)")
fi

if [ "$group" = window ]; then
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v python3 >/dev/null ||
    [ ! -x "$window" ]; then
    echo "SKIPPED: the window cases need Xvfb, xdotool, python3 and the window program"
    exit 77
  fi
fi

# Runs a command as USER (root: as it is), keeping the open descriptors. It
# replaces the calling (sub)shell, so that $! is the program's own id and
# signals reach the program itself.
as_user() {
  local user=$1
  shift
  if [ "$user" = root ] || [ "$user" = "$(id -un)" ]; then
    exec "$@"
  else
    exec setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
      env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" "$@"
  fi
}

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# Waits until FILE has a line matching PATTERN, at most SECONDS; false when not.
wait_for() { wait_for_grep "$3" "$1" -- "$2"; }

# Waits for the background program to end, at most SECONDS; sets status
# (the program's exit status; 999 when it had to be killed).
wait_prog() {
  local seconds=$1
  local deadline=$((SECONDS + seconds))
  # A program that has ended stays a zombie until it is waited for.
  while kill -0 "$prog_pid" 2>/dev/null && [[ "$(ps -o stat= -p "$prog_pid")" != Z* ]]; do
    if [ $SECONDS -ge $deadline ]; then
      kill -9 "$prog_pid" 2>/dev/null
      wait "$prog_pid" 2>/dev/null
      prog_pid=
      status=999
      return
    fi
    sleep 0.05
  done
  wait "$prog_pid"
  status=$?
  prog_pid=
}

# A simulated type 1 computer on a fresh pseudo-terminal that every user may
# open, as a serial port is to the members of its group.
start_sim() {
  # What the last case left must not be read as this one's: the files are
  # made anew by the programs started in the background, at some later point.
  rm -f "$work"/sim.* "$work"/out "$work"/err "$work"/status "$work"/next.*
  "$sim" --type 1 --log "$work/sim.log" >"$work/sim.port" 2>"$work/sim.err" &
  sim_pid=$!
  wait_for "$work/sim.port" "^/dev/" 5 || { echo "FAIL: kelvaro-sim showed no port"; exit 1; }
  port=$(head -n 1 "$work/sim.port")
  chmod 666 "$port"
}

stop_sim() {
  kill -INT "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=
}

# 1 when the port is exclusive, 0 when not, ? when it cannot be told.
exclusive() {
  python3 - "$port" 2>/dev/null <<'EOF' || echo "?"
import errno, fcntl, os, struct, sys
TIOCGEXCL = 0x80045440
try:
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
except OSError as e:
    # Refused to an ordinary user: that is what exclusive means.
    print(1 if e.errno == errno.EBUSY else "?")
    sys.exit(0)
print(1 if struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0] else 0)
EOF
}

# After the first run of a case: are the port's settings back, is it no
# longer exclusive, and does a second run by the same user work? Adds the
# row for the case.
check_and_record() {
  local name=$1 user=$2 expect=$3 shown=$4
  local problems=()
  [ "$expect" = ok ] || problems+=("$expect")
  local after
  after=$(stty -g -F "$port" 2>&1)
  local settings=same
  [ "$after" = "$before" ] || { settings=changed; problems+=("settings not put back"); }
  local excl
  excl=$(exclusive)
  [ "$excl" = 1 ] && problems+=("still exclusive")
  as_user "$user" "$cli" --port "$port" --type 1 >"$work/next.out" 2>"$work/next.err" &
  prog_pid=$!
  wait_prog "$limit"
  local next="exit $status"
  [ $status -eq 0 ] || problems+=("second run: $(tail -n 1 "$work/next.err" "$work/next.out" | tr '\n' ' ')")
  stop_sim
  local verdict=ok
  if [ ${#problems[@]} -gt 0 ]; then
    verdict="FAIL: $(IFS=';'; echo "${problems[*]}")"
    failed=$((failed + 1))
    echo "--- $name as $user: standard output, then standard error"
    cat "$work/out" "$work/err" 2>/dev/null
  fi
  rows+=("$(printf '%-26s %-7s %-10s %-8s %-5s %-8s %s' "$name" "$user" "$shown" "$settings" "$excl" "$next" "$verdict")")
}

# --- the terminal program ----------------------------------------------------

# A signal once the run is clearing the owner information.
cli_signal_case() {
  local name=$1 user=$2 expect_status=$3
  shift 3
  local signals=("$@")
  start_sim
  before=$(stty -g -F "$port")
  as_user "$user" "$cli" --port "$port" --type 1 --all >"$work/out" 2>"$work/err" &
  prog_pid=$!
  local expect=ok
  if wait_for "$work/out" "Clearing Personal Information" 20; then
    for s in "${signals[@]}"; do
      kill -"$s" "$prog_pid"
      sleep 0.1
    done
  else
    expect="the run never reached the owner information"
  fi
  wait_prog "$limit"
  local shown="exit $status"
  [ $status -eq "$expect_status" ] || expect="exit $status, not $expect_status"
  check_and_record "$name" "$user" "$expect" "$shown"
}

# Its reader goes away after five lines: the run goes on to its end.
cli_pipe_case() {
  local user=$1
  start_sim
  before=$(stty -g -F "$port")
  local expect=ok
  (
    as_user "$user" "$cli" --port "$port" --type 1 --clear-history --clear-personal 2>"$work/err" |
      head -n 5 >"$work/out"
    echo "${PIPESTATUS[0]}" >"$work/status"
  ) &
  prog_pid=$!
  wait_prog "$limit"
  status=$(cat "$work/status" 2>/dev/null || echo "none")
  local shown="exit $status"
  [ "$status" = 0 ] || expect="exit $status, not 0: the run did not end as it would"
  check_and_record "SIGPIPE (| head -n 5)" "$user" "$expect" "$shown"
}

# --- the window --------------------------------------------------------------

# A display of our own: Xvfb picks a number no other server uses and says
# which, so that nothing here ever talks to someone else's display. It must
# not reset when the probe below disconnects: a client that connects while
# the server resets is refused, and the window would not open.
start_display() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    if grep -q "^[0-9]" "$work/display" 2>/dev/null; then
      display=:$(head -n 1 "$work/display")
      DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && return 0
    fi
    sleep 0.05
  done
  echo "FAIL: Xvfb did not start"
  exit 1
}

stop_display() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

# Destroys the window WID as another program may: Qt hears of it only as an
# X event, not as a request to close.
destroy_window() {
  python3 - "$display" "$1" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(sys.argv[1].encode())
if not d:
    sys.exit(1)
x.XDestroyWindow(d, int(sys.argv[2]))
x.XSync(d, 0)
x.XCloseDisplay(d)
EOF
}

# Starts a run in the window (its settings name the port, type 1 and every
# option), then ends it the way HOW says once the run has set up the port.
window_case() {
  local name=$1 user=$2 how=$3 expect_status=$4
  start_display
  start_sim
  before=$(stty -g -F "$port")
  local config="$work/home/config"
  rm -rf "$work/home"
  mkdir -p "$config/WEDRA"
  printf '[General]\nPort=%s\nHistory=1\nPersonal=1\nProfile=1\nFactory=0\nDevice=0\n' "$port" >"$config/WEDRA/Kelvaro.conf"
  chown -R "$user" "$work/home"
  # Qt ends a program whose display has gone with exit() from inside its
  # event loop, leaving its objects to the system; in a sanitizer build that
  # is no leak worth a failed row.
  DISPLAY=$display HOME="$work/home" XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    as_user "$user" "$window" >"$work/out" 2>"$work/err" &
  prog_pid=$!
  local expect=ok wid= now=
  for _ in $(seq 200); do
    wid=$(DISPLAY=$display xdotool search --onlyvisible --name '^Kelvaro$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  if [ -z "$wid" ]; then
    expect="the window never showed"
  else
    # "Do It" lies about here at every font scale the window takes.
    DISPLAY=$display xdotool mousemove --window "$wid" 200 70 click 1
    local deadline=$((SECONDS + 10))
    until now=$(stty -g -F "$port" 2>/dev/null) && [ "$now" != "$before" ]; do
      if [ $SECONDS -ge $deadline ]; then
        expect="no run started"
        break
      fi
      sleep 0.05
    done
    sleep 1
    case $how in
    INT | TERM) kill -"$how" "$prog_pid" ;;
    x-killed) DISPLAY=$display xdotool windowkill "$wid" ;;
    display-gone) stop_display ;;
    destroyed) destroy_window "$wid" || expect="could not destroy the window" ;;
    esac
  fi
  wait_prog "$limit"
  local shown="exit $status"
  [ $status -eq "$expect_status" ] || expect="exit $status, not $expect_status"
  # Closing, whichever way, saves the settings; only a lost display cannot.
  if [ "$how" != x-killed ] && [ "$how" != display-gone ] && ! grep -q "^Saved=1" "$config/WEDRA/Kelvaro.conf"; then
    [ "$expect" = ok ] && expect="settings not saved" || expect="$expect; settings not saved"
  fi
  stop_display
  check_and_record "$name" "$user" "$expect" "$shown"
}

ulimit -c 0 # SIGQUIT asks for a core, which nobody here wants
for user in "${users[@]}"; do
  case $group in
  cli)
    cli_signal_case "SIGHUP" "$user" 129 HUP
    cli_signal_case "SIGQUIT" "$user" 131 QUIT
    cli_signal_case "SIGTERM" "$user" 130 TERM
    cli_signal_case "second Ctrl-C" "$user" 130 INT INT
    cli_pipe_case "$user"
    ;;
  window)
    window_case "window SIGINT" "$user" INT 130
    window_case "window SIGTERM" "$user" TERM 143
    window_case "window X connection gone" "$user" x-killed 1
    window_case "window display gone" "$user" display-gone 1
    window_case "window destroyed" "$user" destroyed 0
    ;;
  *)
    echo "unknown group '$group'"
    exit 2
    ;;
  esac
done
echo
printf '%-26s %-7s %-10s %-8s %-5s %-8s %s\n' "case" "user" "first run" "settings" "excl" "next run" "result"
for row in "${rows[@]}"; do echo "$row"; done

if [ $failed -eq 0 ]; then
  echo "$group: passed"
else
  echo "$group: $failed failed"
  exit 1
fi
