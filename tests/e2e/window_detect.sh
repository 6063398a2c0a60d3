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
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
start_work
start_display

start_sim 120 "$sim" --type 3 --log "$work/sim.log"
before=$(timeout 10 stty -g -F "$port")
conf="$work/config/WEDRA/Kelvaro.conf"
printf '[General]\nPort=%s\nHistory=1\nPersonal=0\nProfile=0\nFactory=0\nDevice=0\n' "$port" >"$conf"
start_window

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
box=$(wait_window 60 '^Kelvaro V3.0$')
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
grep -q "^Device=2$" "$conf" || fail "Type3 was not the device type saved: $(grep Device "$conf")"
[ "$before" = "$after" ] || fail "the port's settings changed: $before -> $after"
grep -Eq "^[0-9.]+ host (06|0B) " "$work/sim.log" && fail "something was written to the computer"
grep -q "^[0-9.]* host 0F 00 00 0F$" "$work/sim.log" || fail "the computer was never asked who it is"

finish_window_test "Detect Computer in the window"
