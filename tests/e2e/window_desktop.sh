#!/usr/bin/env bash
# The Qt window on a desktop of its own (Xvfb with the openbox window
# manager), driven from the keyboard alone as a person would, and its status
# line read as a screen reader reads it (AT-SPI):
#   - three starts in a row open the window where it was, and save the same
#     position; the window manager offers no maximize action; Exit from the
#     File menu ends the process as the window goes;
#   - against a type 1 kelvaro-sim whose owner block reads back wrong, Do It
#     (Tab, Space): the title tells the time left while it goes, Errors
#     Produced lists the message, and once it is closed the status line gives
#     the verdict, which is no success, and the focus is back on Do It;
#   - Detect Computer and Check Computer with Alt+C and a letter, Restore
#     Backup with F10, Down and Enter, Back Up Before Erasing with F10, Right,
#     Up and Enter (saved on the way out), Help with F1;
#   - a run with no part ticked ends with a verdict that is no success, and so
#     does one on a port that is not there, with its hint in a message.
#   window_desktop.sh KELVARO_WINDOW KELVARO_SIM [SCREENSHOTS]
# With SCREENSHOTS, a folder: the window with its Computer menu open
# (window-menu-bar.png), after the owner run (window-verdict.png), after a
# clean run (window-after-run.png), at a first start (window.png) with its
# tooltip (window-tooltip.png), and with the hint after a run on a port
# that is not there (window-hint.png).
# Runs itself inside dbus-run-session. Needs Xvfb, openbox, xdotool, xprop,
# xwininfo, xwd, convert, the AT-SPI bus and python3-pyatspi (scripts/test
# installs them); without them it is skipped.
set -uo pipefail

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
in_session_bus "$@"

window=$1
sim=$2
shots=${3:-}
start_work
start_desktop
conf="$work/config/WEDRA/Kelvaro.conf"
shot() { [ -n "$shots" ] && shoot_window "$shots/$1" "${2:-0}" && echo "screenshot: $shots/$1"; }

# Alt+F, then X: Exit from the File menu. Sets exit_status, and outlived:
# how long the process outlived its window, in ms.
exit_from_menu() {
  xdotool windowactivate --sync "$wid" 2>/dev/null
  xdotool key alt+f
  sleep 0.4
  xdotool key x
  local gone ended
  for _ in $(seq 400); do
    xdotool search --onlyvisible --name '^Kelvaro$' >/dev/null 2>&1 || break
    sleep 0.005
  done
  gone=$(date +%s%N)
  wait "$prog_pid"
  exit_status=$?
  ended=$(date +%s%N)
  prog_pid=
  outlived=$(((ended - gone) / 1000000))
}

# Polls the status line, as a screen reader reads it, TRIES times a tenth
# of a second apart until it begins with PREFIX; sets verdict, and prints it.
#   wait_verdict TRIES PREFIX
wait_verdict() {
  verdict=
  for _ in $(seq "$1"); do
    verdict=$(atspi status)
    grep -q "^$2" <<<"$verdict" && break
    sleep 0.1
  done
  echo "status line: $verdict" | tr '\n' ' '
  echo
}

# Where WINDOW (an id; none when empty) shows, KEY pressed in it.
#   key_in WINDOW KEY
key_in() {
  [ -n "$1" ] && { xdotool windowactivate --sync "$1" 2>/dev/null; xdotool key "$2"; }
}

echo "== three starts in a row"
printf '[General]\nPort=COM1\nBackup=0\n' >"$conf"
positions=() saved=()
for start in 1 2 3; do
  start_window
  positions+=("$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x "," y}')")
  if [ "$start" = 1 ]; then
    actions=$(xprop -id "$wid" _NET_WM_ALLOWED_ACTIONS)
    echo "$actions"
    grep -q MAXIMIZE <<<"$actions" && fail "the window manager may maximize the fixed-size window"
    grep -q _NET_WM_ACTION_RESIZE <<<"$actions" && fail "the window manager may resize the fixed-size window"
    [ -n "$shots" ] && shot window.png
    # The form's tooltip, where no control is: short lines, within the screen.
    xdotool mousemove --window "$wid" 125 122
    tip=
    for _ in $(seq 60); do
      for child in $(xwininfo -root -children | awk '/^ +0x/ {print $1}'); do
        info=$(xwininfo -id "$child" 2>/dev/null)
        grep -q 'Override Redirect State: yes' <<<"$info" && grep -q 'IsViewable' <<<"$info" &&
          [ "$(awk '/Height:/ {print $2}' <<<"$info")" -gt 10 ] && tip=$child
      done
      [ -n "$tip" ] && break
      sleep 0.05
    done
    if [ -z "$tip" ]; then
      fail "no tooltip over the form's free area"
    else
      sleep 0.3
      tip_width=$(xwininfo -id "$tip" | awk '/Width:/ {print $2}')
      echo "the form's tooltip is $tip_width pixels wide"
      [ "$tip_width" -lt 400 ] || fail "the form's tooltip is $tip_width pixels wide"
      shot window-tooltip.png 220
    fi
    xdotool mousemove 5 5
  fi
  exit_from_menu
  [ "$exit_status" -eq 0 ] || fail "start $start: Exit ended with status $exit_status"
  saved+=("$(sed -n 's/^Left=//p' "$conf"),$(sed -n 's/^Top=//p' "$conf")")
  echo "start $start: client area at ${positions[-1]}, saved Left,Top ${saved[-1]}; the process ended $outlived ms after its window"
  [ "$outlived" -lt 500 ] || fail "start $start: the process outlived its window by $outlived ms"
done
[ "${positions[0]}" = "${positions[1]}" ] && [ "${positions[1]}" = "${positions[2]}" ] ||
  fail "the window moved between starts: ${positions[*]}"
[ "${saved[0]}" = "${saved[1]}" ] && [ "${saved[1]}" = "${saved[2]}" ] || fail "the saved position changed: ${saved[*]}"

echo "== Do It against a type 1 computer whose owner block reads back wrong"
start_sim 300 "$sim" --type 1 --read-back-differs 50 --log "$work/sim.log"
printf '[General]\nPort=%s\nHistory=1\nPersonal=1\nProfile=1\nFactory=0\nDevice=0\nBackup=0\n' "$port" >"$conf"
start_window
focus_do_it || fail "Tab never reached Do It"
xdotool key space
titles="$work/titles"
: >"$titles"
errors=
for _ in $(seq 1200); do
  xdotool getwindowname "$wid" >>"$titles" 2>/dev/null
  errors=$(xdotool search --onlyvisible --name '^Errors Produced$' 2>/dev/null | head -n 1)
  [ -n "$errors" ] && break
  sleep 0.05
done
sort -u "$titles" | sed 's/^/title: /'
grep -Eq "^Kelvaro — (about [0-9]+ min|less than a minute) left$" "$titles" || fail "the title never told the time left"
if [ -z "$errors" ]; then
  fail "no Errors Produced after the run"
else
  key_in "$errors" Escape
fi
wait_verdict 100 "Finished in"
grep -Eq "^Finished in [0-9.]+ s with 1 error \(listed in Errors Produced\): history, owner information and dive profiles may not all be cleared\.$" <<<"$verdict" ||
  fail "the status line does not give the run's verdict"
[ "$(tail -n 1 <<<"$verdict")" = failed ] || fail "the verdict is not set apart as no success"
[ "$(xdotool getwindowname "$wid")" = Kelvaro ] || fail "the title did not go back to Kelvaro"
[ "$(atspi focused)" = "push button|Do It" ] || fail "the focus is not back on Do It: $(atspi focused)"
shot window-verdict.png

echo "== Alt+C, D: Detect Computer"
xdotool key alt+c
sleep 0.5
shot window-menu-bar.png 40
xdotool key d
box=$(wait_window 60 '^Kelvaro V3.0$') || fail "no box after Detect Computer"
key_in "$box" Return
sleep 0.5
atspi status | head -n 1 | grep -Eq "^Found in [0-9.]+ s; Type1 is now selected under Device Type\.$" ||
  fail "no detection's verdict: $(atspi status | head -n 1)"

echo "== Alt+C, C: Check Computer"
xdotool windowactivate --sync "$wid" 2>/dev/null
xdotool key alt+c
sleep 0.4
xdotool key c
box=$(wait_window 60 '^Kelvaro V3.0$') || fail "no box after Check Computer"
key_in "$box" Return
sleep 0.5
echo "status line: $(atspi status | tr '\n' ' ')"
atspi status | head -n 1 | grep -Eq "^(Holds data: .*|Already cleared) \([0-9.]+ s\)\.$" || fail "no check's verdict"

echo "== F10, Down, Enter: Restore Backup"
xdotool windowactivate --sync "$wid" 2>/dev/null
xdotool key F10
sleep 0.4
xdotool key Down Return
dialog=$(wait_window 20 '^Restore Backup$') || fail "F10, Down, Enter did not open Restore Backup"
key_in "$dialog" Escape
sleep 0.5

echo "== F10, Right, Up, Enter: Back Up Before Erasing"
xdotool windowactivate --sync "$wid" 2>/dev/null
xdotool key F10
sleep 0.4
xdotool key Right
sleep 0.3
xdotool key Up Return
sleep 0.3

echo "== F1: Help"
xdotool key F1
help=$(wait_window 20 '^Kelvaro Help$') || fail "F1 did not open Help"
key_in "$help" Return
sleep 0.5
xdotool search --onlyvisible --name '^Kelvaro Help$' >/dev/null 2>&1 && fail "Help did not close with Enter"
exit_from_menu
grep -q "^Backup=1$" "$conf" || fail "Back Up Before Erasing was not ticked: $(grep Backup "$conf")"
stop_sim

echo "== Do It with no part ticked"
start_sim 300 "$sim" --type 1 --log "$work/sim2.log"
printf '[General]\nPort=%s\nHistory=0\nPersonal=0\nProfile=0\nFactory=0\nDevice=0\nBackup=0\n' "$port" >"$conf"
start_window
focus_do_it || fail "Tab never reached Do It"
xdotool key space
wait_verdict 600 "Nothing was chosen"
grep -Eq "^Nothing was chosen to clear: the computer answered and was left as it was \([0-9.]+ s\)\.$" <<<"$verdict" ||
  fail "the empty run's verdict is not the terminal program's"
[ "$(tail -n 1 <<<"$verdict")" = failed ] || fail "the empty run reads as success"

echo "== Do It clearing the history"
# Clear History is the first option: from Do It, Tab to the port box, then to it.
for _ in $(seq 12); do
  [ "$(atspi focused)" = "check box|Clear History" ] && break
  xdotool key Tab
  sleep 0.15
done
xdotool key space
focus_do_it || fail "Tab never reached Do It"
xdotool key space
wait_verdict 600 "Cleared history"
grep -Eq "^Cleared history in [0-9.]+ s\.$" <<<"$verdict" || fail "no verdict of a clean run"
[ "$(tail -n 1 <<<"$verdict")" = plain ] || fail "a clean run is set apart"
shot window-after-run.png
exit_from_menu
stop_sim

echo "== Do It on a port that is not there"
printf '[General]\nPort=/dev/ttyUSB9\nHistory=1\nPersonal=1\nProfile=0\nFactory=0\nDevice=0\nBackup=0\n' >"$conf"
start_window
focus_do_it || fail "Tab never reached Do It"
xdotool key space
box=$(wait_window 20 '^Kelvaro V3.0$') || fail "no message after a run on a missing port"
sleep 1.5 # drawn whole
verdict=$(atspi status)
echo "status line: $verdict" | tr '\n' ' '
echo
grep -q "^Nothing cleared: the port could not be opened\.$" <<<"$verdict" || fail "no verdict of a run on a missing port"
[ "$(tail -n 1 <<<"$verdict")" = failed ] || fail "a run on a missing port reads as success"
shot window-hint.png 140
key_in "$box" Return
sleep 0.3
exit_from_menu

finish_window_test "the window on a desktop"
