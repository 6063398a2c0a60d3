# Sourced by the end-to-end scripts.

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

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

# Runs the script again inside a session bus of its own (dbus-run-session),
# unless it already runs in one; ends it with 77 without dbus-run-session.
#   in_session_bus "$@"
in_session_bus() {
  [ -n "${KELVARO_DESKTOP_SESSION:-}" ] && return 0
  command -v dbus-run-session >/dev/null || { echo "SKIPPED: dbus-run-session is not installed"; exit 77; }
  KELVARO_DESKTOP_SESSION=1 exec dbus-run-session -- "$0" "$@"
}

# A work folder for a test of the window, in $work, with the window's
# settings, home and data folders in it; on exit, what the test started
# (prog_pid, sim_pid, desktop_pids) is ended and the folder removed.
#   start_work
start_work() {
  work=$(mktemp -d)
  sim_pid= prog_pid= desktop_pids=
  trap 'for p in $prog_pid $sim_pid $desktop_pids; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
  mkdir -p "$work/config/WEDRA" "$work/home" "$work/data"
}

# A display of our own (Xvfb), which does not reset when a client leaves:
# sets DISPLAY and adds Xvfb to desktop_pids; uses $work.
#   start_display
start_display() {
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  desktop_pids="$desktop_pids $!"
  local display=
  for _ in $(seq 200); do
    if grep -q "^[0-9]" "$work/display" 2>/dev/null; then
      display=:$(head -n 1 "$work/display")
      DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break
    fi
    sleep 0.05
  done
  [ -n "$display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=$display
}

# A desktop of our own for the window: Xvfb, the openbox window manager and,
# inside a session bus (dbus-run-session), the accessibility bus with
# accessibility switched on, as a screen reader switches it on. Sets DISPLAY
# and desktop_pids; uses $work. Ends the script with 77 when a tool is
# missing (scripts/test installs them).
#   start_desktop
start_desktop() {
  local tool
  for tool in Xvfb openbox xdotool xprop xwininfo xwd /usr/bin/convert dbus-send /usr/libexec/at-spi-bus-launcher; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed"
      exit 77
    fi
  done
  if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "SKIPPED: python3-pyatspi is not installed"
    exit 77
  fi
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "start_desktop: run inside dbus-run-session" >&2
    exit 1
  fi
  start_display
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  desktop_pids="$desktop_pids $!"
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  desktop_pids="$desktop_pids $!"
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 && break
    sleep 0.05
  done
}

# What a screen reader has of the window, through AT-SPI (atspi_window.py).
atspi() { /usr/bin/python3 "$e2e_dir/atspi_window.py" "$@"; }

# Tab until "Do It" has the focus, as a person finds it.
focus_do_it() {
  for _ in $(seq 12); do
    [ "$(atspi focused)" = "push button|Do It" ] && return 0
    xdotool key Tab
    sleep 0.15
  done
  return 1
}

# Starts the window (the program in $window, settings in $work/config) in
# the background with the given arguments and waits until it shows: sets
# prog_pid and wid.
#   start_window [ARGUMENTS...]
start_window() {
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=xcb \
    "$window" "$@" >"$work/out" 2>"$work/err" &
  prog_pid=$!
  wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Kelvaro$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || { echo "FAIL: the window never showed"; cat "$work/err"; exit 1; }
  # Drawn and on the accessibility bus.
  sleep 1
  xdotool windowactivate --sync "$wid" 2>/dev/null
}

# Waits until a visible window whose name matches the pattern shows; prints
# its id; false after SECONDS.
#   wait_window SECONDS PATTERN
wait_window() {
  local seconds=$1 pattern=$2 found= deadline
  deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.05
  done
  return 1
}

# The window's frame on the screen, its picture cropped to it and a margin
# (EXTRA pixels more below and to the right, for a menu or a tooltip).
# Windows on top that no window manager frames (menus, tooltips) come out
# black in a picture of the screen: each is pictured on its own and laid
# over it where it stands.
#   shoot_window FILE [EXTRA]
shoot_window() {
  local x y w h extra=${2:-0} layers=() child cx cy
  eval "$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                     /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  xwd -root -silent >"$work/screen.xwd" || return 1
  for child in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$child" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    xwininfo -id "$child" | grep -q 'Map State: IsViewable' || continue
    eval "$(xwininfo -id "$child" | awk '/Absolute upper-left X/ {print "cx=" $4} /Absolute upper-left Y/ {print "cy=" $4}')"
    [ "$cx" -ge 0 ] && [ "$cy" -ge 0 ] || continue # Qt's own windows out of sight
    xwd -id "$child" -silent >"$work/layer-$child.xwd" 2>/dev/null || continue
    layers+=("xwd:$work/layer-$child.xwd" -geometry "+$cx+$cy" -composite)
  done
  /usr/bin/convert "xwd:$work/screen.xwd" "${layers[@]}" +repage "$work/screen.png" &&
    /usr/bin/convert "$work/screen.png" -crop "$((w + 16 + extra))x$((h + 40 + extra))+$((x - 8))+$((y - 30))" +repage "$1"
}

# The test's last word: all passed, or how many checks failed, with what
# the window wrote to its standard error; exit 1 then.
#   finish_window_test WHAT
finish_window_test() {
  if [ $failures -eq 0 ]; then
    echo "$1: all passed"
  else
    echo "$1: $failures failed"
    cat "$work/err"
    exit 1
  fi
}
