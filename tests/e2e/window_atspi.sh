#!/usr/bin/env bash
# The Qt window as a screen reader has it, through AT-SPI on a desktop of
# its own (Xvfb, openbox, the accessibility bus switched on as a screen
# reader switches it on):
#   - every control is there with its role and its name, the gauge a
#     progress bar with a value from 0 to 100, the menu bar with its three
#     menus and their commands;
#   - during a run against a type 1 kelvaro-sim, the gauge's value changes
#     are announced and its value read back follows them, its description
#     says the time spent and left, and each status line is announced, the
#     run's verdict last;
#   - the context menu, opened with Shift+F10, and a menu of the menu bar,
#     opened with Alt+C, are announced with the command that has the focus.
#   window_atspi.sh KELVARO_WINDOW KELVARO_SIM
# Runs itself inside dbus-run-session; needs what window_desktop.sh needs.
set -uo pipefail

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"
in_session_bus "$@"

window=$1
sim=$2
start_work
start_desktop

start_sim 300 "$sim" --type 1 --log "$work/sim.log"
printf '[General]\nPort=%s\nHistory=1\nPersonal=1\nProfile=1\nFactory=0\nDevice=0\nBackup=0\n' "$port" \
  >"$work/config/WEDRA/Kelvaro.conf"
start_window

echo "== every control, its role and its name"
atspi tree >"$work/tree"
cut -d'|' -f1,2,4 "$work/tree" | sed 's/^/  /'
# role|name, and a state the control must have.
expect() {
  local role=$1 name=$2 state=${3:-showing}
  grep -Fq -- "$role|$name|" "$work/tree" || { fail "no $role named '$name'"; return; }
  grep -F -- "$role|$name|" "$work/tree" | head -n 1 | cut -d'|' -f3 | tr ',' '\n' | grep -qx "$state" ||
    fail "the $role '$name' is not $state"
}
expect frame Kelvaro active
expect "progress bar" Progress
grep -q "^progress bar|Progress|.*|value=0$" "$work/tree" || fail "the gauge has no value 0"
expect label "Copyright © WEDRA"
expect label 3.3.0
expect label V
expect "push button" Exit focusable
expect "push button" "Do It" focusable
expect "push button" Help focusable
expect "status bar" Status
expect label "Right-click for checks, backups, reports"
expect panel "Comm Port Select"
expect "combo box" "$port"
expect text "Comm Port Select" editable
expect panel Options
expect "check box" "Clear History" checked
expect "check box" "Clear Personal" checked
expect "check box" "Clear Profile" checked
expect "check box" "Factory New" enabled
grep -F "check box|Factory New|" "$work/tree" | grep -q checked && fail "Factory New is checked"
expect panel "Device Type"
expect "radio button" Type1 checked
expect "radio button" Type2 enabled
expect "radio button" Type3 enabled
expect "menu bar" ""
for menu in File Computer Help; do expect "menu item" "$menu"; done
for command in "Restore Backup…" "Open Backups Folder" "Detect Computer" "Check Computer" "Back Up Before Erasing" \
  "About Kelvaro"; do
  expect "menu item" "$command" enabled
done
# Nothing to report before a run has ended.
grep -F "menu item|Save Report…|" "$work/tree" | grep -q '[|,]enabled' && fail "Save Report… can be given before a run"

echo "== a run, as it is announced"
focus_do_it || fail "Tab never reached Do It"
atspi listen 40 "xdotool key space" >"$work/run"
grep -v "^sample" "$work/run" | grep -v "accessible-description" | sed "s/^/  /"
values=$(grep -E "^object:(property-change:accessible-value|value-changed).*progress bar\|Progress\|value=" "$work/run" |
  sed 's/.*value=//' | sort -un | wc -l)
echo "the gauge announced $values different values"
[ "$values" -ge 5 ] || fail "the gauge's value changes are not announced"
grep -q "^sample 100 |" "$work/run" || fail "the gauge's value never read 100"
samples=$(grep -Ec "^sample [0-9]+ \| [0-9]+:[0-9]{2} elapsed, about [0-9]+:[0-9]{2} left$" "$work/run")
echo "$samples samples of the gauge gave the time spent and left"
[ "$samples" -ge 10 ] || fail "the gauge's description does not give the time"
grep -m 3 -E "^sample [0-9]+ \| [0-9]" "$work/run" | sed 's/^/  /'
# Each change of the status line is announced; the event names the line,
# whose text the screen reader then reads (a status that gave way at once to
# the next is read as the next).
named=$(grep -c "^object:property-change:accessible-name label|" "$work/run")
echo "$named changes of the status line announced"
[ "$named" -ge 7 ] || fail "only $named changes of the status line were announced"
for status in "Searching for Device" "Clearing History"; do
  grep -Fq "object:property-change:accessible-name label|$status" "$work/run" || fail "'$status' was not announced"
done
grep "^object:property-change:accessible-name label|" "$work/run" | tail -n 1 |
  grep -Eq "\|Cleared history, owner information and dive profiles in [0-9.]+ s\.$" || fail "the verdict was not announced last"

echo "== the context menu and a menu of the menu bar"
xdotool windowactivate --sync "$wid" 2>/dev/null
atspi listen 2 "xdotool key shift+F10" >"$work/context"
sed 's/^/  /' "$work/context" | grep -v '^  sample'
grep -q "^object:state-changed:showing popup menu|Commands" "$work/context" || fail "the context menu is not announced"
grep -q "^focus: menu item|Detect Computer" "$work/context" || fail "the context menu's first command has no focus"
xdotool key Escape
sleep 0.3
atspi listen 2 "xdotool key alt+c" >"$work/menu"
sed 's/^/  /' "$work/menu" | grep -v '^  sample'
grep -q "^focus: menu item|Detect Computer" "$work/menu" || fail "the Computer menu's first command has no focus"
xdotool key Escape
sleep 0.3

kill -TERM "$prog_pid"
wait "$prog_pid"
prog_pid=
stop_sim

finish_window_test "the window through AT-SPI"
