#!/usr/bin/env bash
# The Qt window on a display of its own (Xvfb), driven as a person would
# through the X server: its settings name the port of a simulated type 3
# computer (kelvaro-sim on a pseudo-terminal) and Type1; a right click on
# the form's free area and E in the menu start "Detect Computer". The box
# that follows must name the type 3 computer and say that Type3 is now
# selected (its text selected and copied as a person would), nothing may be
# written to the computer, the port must be given back as it was found,
# and the settings saved on the way out must hold Type3 (Device=2).
#   window_detect.sh KELVARO_WINDOW KELVARO_SIM [SCREENSHOT]
# With SCREENSHOT, the screen with the window and the box is saved there
# (PNG). Needs Xvfb, xdotool, xclip, xwd and convert (scripts/test installs
# them); without them it is skipped.
set -uo pipefail

window=$1
sim=$2
shot=${3:-}
for tool in Xvfb xdotool xclip xwd /usr/bin/convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
sim_pid= prog_pid= xvfb_pid=
cleanup() {
  for p in $prog_pid $sim_pid $xvfb_pid; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# A display of our own, which does not reset when a client leaves.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 200); do
  if grep -q "^[0-9]" "$work/display" 2>/dev/null; then
    display=:$(head -n 1 "$work/display")
    DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break
  fi
  sleep 0.05
done
[ -n "$display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=$display

start_sim 120 "$sim" --type 3 --log "$work/sim.log"
before=$(timeout 10 stty -g -F "$port")
config="$work/config"
mkdir -p "$config/WEDRA" "$work/home"
printf '[General]\nPort=%s\nHistory=1\nPersonal=0\nProfile=0\nFactory=0\nDevice=0\n' "$port" >"$config/WEDRA/Kelvaro.conf"
HOME="$work/home" XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb "$window" >"$work/out" 2>"$work/err" &
prog_pid=$!

wid=
for _ in $(seq 200); do
  wid=$(xdotool search --onlyvisible --name '^Kelvaro$' 2>/dev/null | head -n 1)
  [ -n "$wid" ] && break
  sleep 0.05
done
[ -n "$wid" ] || { echo "FAIL: the window never showed"; cat "$work/err"; exit 1; }

echo "== Type1 chosen, a type 3 computer on $port: right click, E (Detect Computer)"
# Between the options and Do It: the form's own free area at the window's scale.
xdotool mousemove --sync --window "$wid" 125 100
before_menu=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
xdotool click 3
menu=
for _ in $(seq 100); do
  menu=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')
  [ "$menu" != "$before_menu" ] && break
  sleep 0.05
done
[ "$menu" != "$before_menu" ] || fail "a right click did not open the context menu"
xdotool key e

start=$(date +%s%N)
box=
for _ in $(seq 1200); do
  box=$(xdotool search --onlyvisible --name '^Kelvaro V3.0$' 2>/dev/null | head -n 1)
  [ -n "$box" ] && break
  sleep 0.05
done
echo "the box came $((($(date +%s%N) - start) / 1000000)) ms after E"
if [ -z "$box" ]; then
  fail "no message box after Detect Computer"
else
  # Beside the window rather than over it, so that both show whole.
  width=$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^WIDTH=//p')
  xdotool windowmove --sync "$box" $((width + 12)) 0
  sleep 0.5 # drawn
  if [ -n "$shot" ]; then
    if xwd -root -silent >"$work/screen.xwd" && /usr/bin/convert "xwd:$work/screen.xwd" -trim +repage "$shot"; then
      echo "screenshot: $shot"
    else
      fail "no screenshot"
    fi
  fi
  # A click on its text, all of it selected and copied.
  xdotool mousemove --sync --window "$box" 120 25 click 1
  sleep 0.2
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  text=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
  echo "$text"
  grep -q "^Found a Type3 computer: model code 4, identity bytes 43 32 56 02\.$" <<<"$text" ||
    fail "the box does not name the type 3 computer"
  grep -q "^Type3 is the family of Abyssal, Abyssal Tec\.$" <<<"$text" || fail "the box does not name the models"
  grep -q "^Type3 is now selected under Device Type\.$" <<<"$text" || fail "the box does not say Type3 is selected"
  xdotool key Return
fi

# Closed as SIGTERM asks: the settings are saved on the way out.
sleep 0.5
kill -TERM "$prog_pid"
wait "$prog_pid"
status=$?
prog_pid=
after=$(timeout 10 stty -g -F "$port")
stop_sim
[ $status -eq 143 ] || fail "the window ended with status $status, not 143"
grep -q "^Device=2$" "$config/WEDRA/Kelvaro.conf" || fail "Type3 was not the device type saved: $(grep Device "$config/WEDRA/Kelvaro.conf")"
[ "$before" = "$after" ] || fail "the port's settings changed: $before -> $after"
grep -Eq "^[0-9.]+ host (06|0B) " "$work/sim.log" && fail "something was written to the computer"
grep -q "^[0-9.]* host 0F 00 00 0F$" "$work/sim.log" || fail "the computer was never asked who it is"

if [ $failures -eq 0 ]; then
  echo "Detect Computer in the window: all passed"
else
  echo "Detect Computer in the window: $failures failed"
  cat "$work/err"
  exit 1
fi
