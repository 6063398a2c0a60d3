#!/usr/bin/env bash
# The native window under Wine on a virtual display: first its unit tests
# (layout, gauge, registry settings), and its command line (--version, --help
# and an unknown option, each answered in a message box that the driver
# reads, with its exit status), then kelvaro.exe driven through its
# controls by kelvaro_window_driver.exe, once per pass given as PORT:TYPE:
#   window_under_wine.sh WINDOWS_BUILD KELVARO_SIM SCREENSHOT PASS...
# Each pass starts the window afresh (with --simulators for a sim: port) on
# an empty settings key, types the port, ticks Clear History only, picks the
# type and presses Do It; the status line must end "Memory Cleared
# Successfully", the gauge must have reached 100% on the way, and after Exit `wine reg query` must
# show the values saved. A COMn port is served by `kelvaro-sim --type TYPE`
# on a pseudo-terminal that Wine maps to it; for type 1 the simulator's
# memory must then hold the cleared history and nothing else changed. The
# first pass's window is saved as SCREENSHOT (PNG) once its run has ended.
# Then the keyboard alone, from xdotool through the X server as a person's
# keys come: on a fresh start the focus is on Exit, one Tab takes it to Do
# It and Space presses it (the run must clear the history of the built-in
# simulated type 2 computer); Alt+E then closes the window, which saves its
# settings (screenshots windows-keys-tab.png and windows-keys-run.png beside
# SCREENSHOT). Then "Check Computer" from the system menu against the built-in simulated
# type 2 computer: the message box must give the verdict (it is saved, over
# the window, as windows-check.png beside SCREENSHOT), and "Save Report..."
# through the save dialog must write the check's report. Then the context
# menu, from right clicks on the form's free area through the X server: B
# ticks "Back Up Before Erasing" (the menu is saved, ticked, as
# windows-menu.png beside SCREENSHOT), F opens the backups folder, which
# must then be there in %LOCALAPPDATA%, with no message; the form's tooltip
# is saved as windows-tip.png; after Exit the registry must hold Backup = 1.
# Then, with Type1 chosen and the built-in simulated type 3 computer on
# sim:type3: a right click and E ("Detect Computer") must hold Do It off,
# end with Type3 selected and a message that names the type 3 computer
# (saved, over the window, as windows-detect.png beside SCREENSHOT), and
# leave Device = 2 in the registry after Exit.
# Then, on the first COM pass's port, kelvaro-sim with an identity of its
# own, keeping its memory in a file: B in the context menu ticks "Back Up
# Before Erasing", Do It must show the backup's reads and end cleared, with
# one new backup in %LOCALAPPDATA%\Kelvaro\Backups; "Restore Backup..."
# from the system menu, that file typed into the open dialog, must ask Yes
# or No (No the default), naming the computer, the date and the parts
# (saved over the window as windows-restore.png beside SCREENSHOT); Yes
# must end "Memory Restored Successfully", and the simulator's memory must
# then be as it was before the erase, byte for byte.
# Runs in the Wine prefix that scripts/test-windows set up (WINEPREFIX and
# the other Wine variables come from there); KELVARO_TEST_DISPLAY picks the
# X display number, otherwise Xvfb takes a free one.
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: $0 WINDOWS_BUILD KELVARO_SIM SCREENSHOT PORT:TYPE..." >&2; exit 2; }
dir=$1 sim=$2 shot=$3
shift 3
: "${WINEPREFIX:?the Wine prefix comes from scripts/test-windows}"
"$(dirname "$0")/../../scripts/setup" fonts-wine xvfb xdotool python3
here="$(cd "$(dirname "$0")" && pwd)"
wine=/usr/lib/wine/wine64
driver="$dir/tests/windows/kelvaro_window_driver.exe"
key='HKCU\Software\WEDRA\Kelvaro'

work=$(mktemp -d)
xvfb_pid= sim_pid= window_pid=
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ -n "${KELVARO_TEST_DISPLAY:-}" ]; then
  Xvfb ":$KELVARO_TEST_DISPLAY" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=$KELVARO_TEST_DISPLAY
else
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  display=$(head -n 1 "$work/display" 2>/dev/null)
fi
[ -n "$display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"
# Wine's own fonts, which this Wine does not find by itself: the window's
# "MS Sans Serif" and Tahoma, and Marlett for the title bar's close box.
for font in /usr/share/wine/fonts/*.ttf; do
  cp -n "$font" "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
done
# Wine draws the window's frame itself, as Windows would, with no window manager.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1

# The byte at an address of the memory image in a simulator log, in hex.
mem_byte() {
  awk -v addr="$2" '
    /^# memory/ { inmem = 1; next }
    inmem { if (line++ == int(addr / 16)) { print $(2 + addr % 16); exit } }
  ' "$1"
}

# A picture of the screen cut to GEOMETRY (WxH+X+Y) as FILE; no-op without
# SCREENSHOT. The picture documents the window, the checks are elsewhere: it
# is taken from the root window in one request, retried on an X error, and
# only the part on the screen kept, so a window that goes away or has a
# depth of its own cannot fail the suite. Only a screen that cannot be read
# at all does.
save_shot() { # FILE GEOMETRY WHAT
  [ -n "$shot" ] || return 0
  local geometry
  geometry=$(tail -n 1 <<<"$2")
  if [ -z "$geometry" ]; then
    echo "screenshot $1 not taken: the driver gave no place for $3"
    return 0
  fi
  /usr/bin/python3 "$here/screen_shot.py" "$geometry" "$1"
  case $? in
  0) echo "screenshot: $1" ;;
  3) echo "screenshot $1 not taken: $3 at $geometry is off the screen" ;;
  *) fail "no screenshot of $3" ;;
  esac
}

# kelvaro.exe with these options, in the background: sets window_pid.
start_window() {
  "$wine" "$dir/kelvaro.exe" "$@" >"$work/window.out" 2>&1 &
  window_pid=$!
}

# Waits up to 10 s for kelvaro.exe to end; fails with WHAT, and kills it,
# when it outlives that. Sets window_status.
window_ends() { # what
  for _ in $(seq 200); do
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$window_pid" 2>/dev/null; then
    fail "$1"
    kill "$window_pid" 2>/dev/null
  fi
  wait "$window_pid" 2>/dev/null
  window_status=$?
  window_pid=
}

# A window the driver could not find: ended without waiting for it.
stop_window() {
  kill "$window_pid" 2>/dev/null
  wait "$window_pid" 2>/dev/null
  window_pid=
}

# Exit pressed through the driver: the window must close and its process end.
exit_window() { # what
  "$wine" "$driver" exit >"$work/exit.out" 2>&1 || { tr -d '\r' <"$work/exit.out"; fail "$1: Exit did not close the window"; }
  window_ends "$1: kelvaro.exe still running after Exit"
}

# An empty settings key, then each value given in it.
fresh_settings() { # [name type data]...
  "$wine" reg delete "$key" /f >/dev/null 2>&1
  while [ $# -ge 3 ]; do
    "$wine" reg add "$key" /v "$1" /t "$2" /d "$3" /f >/dev/null 2>&1
    shift 3
  done
}

# Whether the settings key, or its SUBKEY, holds NAME of TYPE with DATA.
reg_holds() { # subkey name type data
  "$wine" reg query "$key${1:+\\$1}" /v "$2" 2>/dev/null | tr -d '\r' | grep -Eq "$2 +$3 +$4\$"
}

# The driver's findings, printed and kept in the file $findings names.
drive() {
  "$wine" "$driver" "$@" 2>&1 | tr -d '\r' | tee -a "$findings"
  return "${PIPESTATUS[0]}"
}

# Xvfb has no window manager to hand the keyboard to a window that opens,
# as a desktop does: xdotool does it. Sets xwin.
keyboard_to_window() {
  xwin=$(xdotool search --sync --onlyvisible --name '^Kelvaro$' | head -n 1)
  xdotool windowfocus --sync "$xwin"
}

# The backups in the backups folder, by name, sorted; and the folder.
backups_now() { "$wine" "$driver" backups 2>/dev/null | tr -d '\r' | sed -n 's/^backup: //p' | sort; }
backups_folder() { "$wine" "$driver" backups 2>/dev/null | tr -d '\r' | sed -n 's/^backups folder: //p'; }

echo "== the window's unit tests"
"$wine" "$dir/tests/windows/kelvaro_window_win32_tests.exe" --gtest_brief=1 2>&1 | tr -d '\r'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the window's unit tests"

echo "== the window program's command line"
# Each answered in a message box, read and closed by the driver, with the
# status the Linux window ends with.
answer_case() { # status first-line option...
  local want=$1 first=$2
  shift 2
  start_window "$@"
  "$wine" "$driver" answer >"$work/answer.out" 2>&1
  local driven=$?
  tr -d '\r' <"$work/answer.out" >"$work/answer.txt"
  head -n 3 "$work/answer.txt"
  [ $driven -eq 0 ] || fail "$*: no message box answered"
  sed -n 2p "$work/answer.txt" | grep -qxF "  line: $first" || fail "$*: the box did not begin '$first'"
  window_ends "$*: kelvaro.exe still running after its box closed"
  echo "status $window_status"
  [ "$window_status" -eq "$want" ] || fail "$*: status $window_status, not $want"
}
answer_case 0 "kelvaro 3.3.0" --version
answer_case 0 "Usage: kelvaro [--simulators]" --help
answer_case 2 "Unknown option '--frobnicate'." --simulators --frobnicate

# kelvaro-sim of a type behind a COM port, logging to a file; more of its
# options after the log's name.
start_sim() { # port type log [option...]
  "$sim" --type "$2" --log "$3" "${@:4}" >"$work/sim.port" 2>"$work/sim.err" &
  sim_pid=$!
  # A busy machine may take seconds to start it.
  for _ in $(seq 600); do
    [ -s "$work/sim.port" ] && break
    sleep 0.05
  done
  pty=$(head -n 1 "$work/sim.port")
  [ -n "$pty" ] || { fail "kelvaro-sim did not start: $(cat "$work/sim.err")"; return 1; }
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/$(tr '[:upper:]' '[:lower:]' <<<"$1")"
}

# The simulator stopped with Ctrl-C, once it has saved its log and memory.
stop_sim() {
  kill -INT "$sim_pid"
  wait "$sim_pid"
  sim_pid=
}

first=1
exit_pass=
for pass in "$@"; do
  port=${pass%:*} type=${pass##*:}
  [[ $port == COM* ]] && [ -z "$exit_pass" ] && exit_pass=$pass
  echo "== the window: $port, type $type"
  fresh_settings
  log=
  if [[ $port == COM* ]]; then
    log="$work/sim-$type.log"
    start_sim "$port" "$type" "$log" || continue
  fi
  options=()
  [[ $port == sim:* ]] && options=(--simulators)
  start_window "${options[@]}"

  start=$(date +%s%N)
  "$wine" "$driver" run "$port" "$type" >"$work/run.out" 2>&1
  status=$?
  end=$(date +%s%N)
  tr -d '\r' <"$work/run.out" | tee "$work/run.txt"
  echo "run driven in $(((end - start) / 1000000)) ms"
  [ $status -eq 0 ] || fail "the driver could not run $port"
  # The run's verdict in the terminal program's words, with no mark.
  grep -q "^status: Cleared history in .* s\.$" "$work/run.txt" || fail "$port: the status line did not end with the verdict cleared"
  grep -qx "status mark: none" "$work/run.txt" || fail "$port: a run that went well is marked"
  grep -q "^screen reader, status line: role status bar, name \"Cleared history in " "$work/run.txt" ||
    fail "$port: a screen reader does not read the verdict in the status line"
  grep -q "^screen reader, gauge: role progress bar, name \"Progress\", value \"$(sed -n 's/^gauge at the end: //p' "$work/run.txt")\"" \
    "$work/run.txt" || fail "$port: a screen reader does not find the gauge as a progress bar with its value"
  grep -qx "title: Kelvaro" "$work/run.txt" || fail "$port: the title is not the caption again after the run"
  grep -qx "highest gauge: 100%" "$work/run.txt" || fail "$port: the gauge never reached 100%"

  [ $first -eq 1 ] && save_shot "$shot" "$(sed -n 's/^window: //p' "$work/run.txt")" "the window after its run"
  first=0

  exit_window "$port"

  "$wine" reg query "$key" /s 2>/dev/null | tr -d '\r' >"$work/reg.txt"
  cat "$work/reg.txt"
  expect_value() { # section name type data
    local path=$key${1:+\\$1}
    KEY="$path" awk -v name="$2" -v type="$3" -v data="$4" '
      /^HK/ { inkey = ($0 == ENVIRON["KEY"]); next }
      inkey && $1 == name && $2 == type && $3 == data { found = 1 }
      END { exit !found }
    ' "$work/reg.txt" || fail "$port: ${1:+$1\\}$2 is not $3 $4"
  }
  sed -i "s|^HKEY_CURRENT_USER|HKCU|" "$work/reg.txt"
  expect_value "" Port REG_SZ "$port"
  expect_value "" History REG_DWORD 0x1
  expect_value "" Personal REG_DWORD 0x0
  expect_value "" Profile REG_DWORD 0x0
  expect_value "" Factory REG_DWORD 0x0
  expect_value "" Device REG_DWORD "0x$((type - 1))"
  expect_value FormState Saved REG_SZ 1
  expect_value FormState Maximized REG_SZ 0
  grep -Eq "^ +Left +REG_DWORD" "$work/reg.txt" || fail "$port: no Left saved"
  grep -Eq "^ +Top +REG_DWORD" "$work/reg.txt" || fail "$port: no Top saved"

  if [ -n "$sim_pid" ]; then
    stop_sim
    if [ "$type" = 1 ]; then
      for a in 30 31 32 33 34 35 92 93 94 95; do
        [ "$(mem_byte "$log" $a)" = "00" ] || fail "$port: history byte at $a is $(mem_byte "$log" $a)"
      done
      [ "$(mem_byte "$log" 44)" = "54" ] || fail "$port: owner information was touched"
      [ "$(mem_byte "$log" 8191)" = "5C" ] || fail "$port: profile memory was touched"
    fi
  fi
done

# Drives one run with the options given and checks that its verdict does
# not read as success: the status line's text, its mark, what a screen
# reader reads; the window is saved as SHOT.
verdict_case() { # name port type options shot expected-status expected-errors
  local name=$1 port=$2 type=$3 options=$4 vshot=$5 want=$6 errors=$7
  fresh_settings
  local opts=()
  [[ $port == sim:* ]] && opts=(--simulators)
  start_window "${opts[@]}"
  "$wine" "$driver" run "$port" "$type" "$options" >"$work/verdict.out" 2>&1 || fail "$name: the driver could not run $port"
  tr -d '\r' <"$work/verdict.out" | tee "$work/verdict.txt"
  if [ -n "$errors" ]; then
    grep -q "^errors: .*$errors" "$work/verdict.txt" || fail "$name: Errors Produced did not list '$errors'"
  fi
  grep -q "^status: $want" "$work/verdict.txt" || fail "$name: the status line does not end '$want'"
  grep -q "^status: Memory Cleared Successfully$" "$work/verdict.txt" && fail "$name: the status line reads as success"
  grep -qx "status mark: yes" "$work/verdict.txt" || fail "$name: the verdict is not set apart"
  grep -q "^screen reader, status line: role status bar, name \"${want%\$}" "$work/verdict.txt" ||
    fail "$name: a screen reader does not read the verdict"
  save_shot "$vshot" "$(sed -n 's/^window: //p' "$work/verdict.txt")" "the window after the $name"
  exit_window "$name"
}

echo "== a run with no part ticked: sim:type2, type 2"
verdict_case "empty run" sim:type2 2 0000 "$(dirname "$shot")/windows-verdict-empty.png" \
  "Nothing was chosen to clear: the computer answered and was left as it was (" ""

echo "== the keyboard: Tab then Space presses Do It, Alt+E presses Exit (sim:type2, type 2)"
fresh_settings Port REG_SZ sim:type2 Device REG_DWORD 1 History REG_DWORD 1
start_window --simulators
findings=$work/keys.txt
: >"$findings"
focus_is() { [ "$(grep '^focus: ' "$work/keys.txt" | tail -n 1)" = "focus: $1" ]; }
key_shot() { # the window where the driver last saw it, as windows-keys-NAME.png
  save_shot "$(dirname "$shot")/windows-keys-$1.png" "$(sed -n 's/^window: //p' "$work/keys.txt")" \
    "the window at the keyboard's $1"
}
if drive focus; then
  focus_is "&Exit" || fail "keyboard: the focus did not start at Exit"
  keyboard_to_window
  xdotool key Tab
  drive focus
  focus_is "Do It" || fail "keyboard: one Tab did not take the focus to Do It"
  key_shot tab
  xdotool key space
  drive wait-run || fail "keyboard: Space did not press Do It"
  grep -q "^status: Cleared history in .* s\.$" "$work/keys.txt" || fail "keyboard: the run did not end cleared"
  key_shot run
  # The focus back on Do It: the next Space runs again, it does not close the window.
  drive focus
  focus_is "Do It" || fail "keyboard: the focus did not come back to Do It after the run"
  xdotool key space
  drive wait-run || fail "keyboard: a second Space did not press Do It"
  kill -0 "$window_pid" 2>/dev/null || fail "keyboard: the second Space closed the window"
  # F1 opens Help, with every line of its text in sight.
  xdotool windowfocus --sync "$xwin"
  xdotool key F1
  drive help-shown || fail "keyboard: F1 did not open Help"
  save_shot "$(dirname "$shot")/windows-help.png" "$(sed -n 's/^window and help: //p' "$work/keys.txt" | tail -n 1)" \
    "the help dialog"
  xdotool windowfocus --sync "$xwin"
  xdotool key alt+e
  window_ends "keyboard: Alt+E did not close the window"
  reg_holds FormState Saved REG_SZ 1 || fail "keyboard: the settings were not saved on Alt+E"
else
  fail "keyboard: no window"
  stop_window
fi

echo "== the menu bar by the keyboard alone: Check, Detect, Do It, Restore, Back Up, Exit (sim:type2)"
# F10 or Alt, the arrows and Enter, from xdotool through the X server.
fresh_settings Port REG_SZ sim:type2 Device REG_DWORD 0 History REG_DWORD 1
start_window --simulators
findings=$work/bar.txt
: >"$findings"
bar_keys() { # the keys, to the window once it has the keyboard
  xdotool windowfocus --sync "$xwin"
  sleep 0.3
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.3
  done
}
if drive focus >/dev/null; then
  keyboard_to_window
  # Detect Computer: Alt, Right to Computer, Down opens it on Detect, Enter.
  bar_keys alt Right Down
  drive menu >/dev/null || fail "menu bar: Alt, Right, Down did not open the Computer menu"
  grep -q "^items: not readable" "$work/bar.txt" || grep -qx "item: &Detect Computer" "$work/bar.txt" ||
    fail "menu bar: no Detect Computer in the Computer menu"
  save_shot "$(dirname "$shot")/windows-menubar.png" "$(sed -n 's/^window and menu: //p' "$work/bar.txt" | tail -n 1)" \
    "the menu bar's Computer menu"
  xdotool key Return
  drive wait-detect || fail "menu bar: Detect Computer did not run"
  grep -q "^status: Found in .* s; Type2 is now selected under Device Type\.$" "$work/bar.txt" ||
    fail "menu bar: the detection did not end with Type2 found"
  grep -qx "device type: Type2" "$work/bar.txt" || fail "menu bar: Type2 was not selected"
  "$wine" "$driver" close-message >/dev/null 2>&1 || fail "menu bar: the detection's message did not close"
  # Check Computer: F10, Right, Down, Down, Enter.
  bar_keys F10 Right Down Down Return
  drive wait-check || fail "menu bar: Check Computer did not run"
  grep -q "^status: Holds data: " "$work/bar.txt" || fail "menu bar: the check did not end with its verdict"
  "$wine" "$driver" close-message >/dev/null 2>&1 || fail "menu bar: the check's message did not close"
  # Do It, which backs up first (on at a first start): Tab from Exit, Space.
  backups_before=$(backups_now)
  xdotool windowfocus --sync "$xwin"
  drive focus >/dev/null
  focus_now=$(grep '^focus: ' "$work/bar.txt" | tail -n 1)
  [ "$focus_now" = "focus: Do It" ] || bar_keys Tab
  bar_keys space
  drive wait-run || fail "menu bar: Space did not press Do It"
  grep -q "^status: Cleared history in .* s\.$" "$work/bar.txt" || fail "menu bar: the erase did not end cleared"
  made=$(comm -13 <(echo "$backups_before") <(backups_now))
  folder=$(backups_folder)
  if [ "$(grep -c . <<<"$made")" -eq 1 ]; then
    # Restore Backup...: Alt, Enter opens File, Down to Restore Backup..., Enter.
    bar_keys alt Return Down Return
    if drive restore-dialog "$folder\\$made"; then
      drive confirm || fail "menu bar: Yes did not restore"
      grep -q "^status: Restored in " "$work/bar.txt" || fail "menu bar: the restore did not end restored"
      grep -q "^message:" "$work/bar.txt" && "$wine" "$driver" close-message >/dev/null 2>&1
    else
      fail "menu bar: Restore Backup... did not ask"
    fi
  else
    fail "menu bar: Do It did not leave one new backup (${made:-none})"
  fi
  # Back Up Before Erasing: F10, Right, Down, Down, Down, Enter unticks it.
  bar_keys F10 Right Down Down Down
  : >"$work/bar-menu.txt"
  "$wine" "$driver" menu 2>&1 | tr -d '\r' >"$work/bar-menu.txt"
  grep -q "^items: not readable" "$work/bar-menu.txt" || grep -qx "item: &Back Up Before Erasing \[x\]" "$work/bar-menu.txt" ||
    fail "menu bar: Back Up Before Erasing is not ticked in the Computer menu"
  xdotool key Return
  sleep 0.3
  # Exit: Alt, Enter opens File, Up to its last item, Enter.
  bar_keys alt Return Up Return
  window_ends "menu bar: File, Exit did not close the window"
  reg_holds "" Backup REG_DWORD 0x0 || fail "menu bar: Back Up Before Erasing was not unticked (Backup = 0 after Exit)"
  reg_holds "" Device REG_DWORD 0x1 || fail "menu bar: the type detected was not kept (Device = 1 after Exit)"
else
  fail "menu bar: no window"
  stop_window
fi

echo "== Factory New with the backup on: the question first (sim:type3, type 3), Cancel"
fresh_settings History REG_DWORD 1 Personal REG_DWORD 1 Profile REG_DWORD 1 Factory REG_DWORD 1 \
  Device REG_DWORD 2 Port REG_SZ sim:type3
start_window --simulators
if "$wine" "$driver" question 2>&1 | tr -d '\r' | tee "$work/question.txt" | grep -q "^answers: "; then
  grep -q "^  line: .*about 21 minutes on a type 3 computer" "$work/question.txt" ||
    fail "question: it does not name the backup's time"
  grep -qx "answers: &Back Up | Erase &Without Backup | Cancel" "$work/question.txt" || fail "question: not its three answers"
  grep -qx "default: &Back Up" "$work/question.txt" || fail "question: Back Up is not the default"
  save_shot "$(dirname "$shot")/windows-question.png" "$(sed -n 's/^window and question: //p' "$work/question.txt")" \
    "the backup question"
  "$wine" "$driver" press-answer 2 2>&1 | tr -d '\r' | tee -a "$work/question.txt"
  grep -qx "a run started: no" "$work/question.txt" || fail "question: Cancel started a run"
else
  cat "$work/question.txt"
  fail "question: Do It with Factory New asked nothing"
fi
exit_window question

echo "== Check Computer and Save Report: sim:type2, type 2"
fresh_settings
start_window --simulators
start=$(date +%s%N)
"$wine" "$driver" check sim:type2 2 >"$work/check.out" 2>&1
status=$?
end=$(date +%s%N)
tr -d '\r' <"$work/check.out" | tee "$work/check.txt"
echo "check driven in $(((end - start) / 1000000)) ms"
[ $status -eq 0 ] || fail "the driver could not check sim:type2"
grep -q "^status: Holds data: " "$work/check.txt" || fail "check: the status line did not give the verdict that the memory holds data"
grep -q "^  line: Holds data: " "$work/check.txt" || fail "check: the message box did not give the verdict"
grep -qx "Do It held off during the check: yes" "$work/check.txt" || fail "check: Do It was not held off"
grep -qx "highest gauge: 100%" "$work/check.txt" || fail "check: the gauge never reached 100%"
save_shot "$(dirname "$shot")/windows-check.png" "$(sed -n 's/^window and message: //p' "$work/check.txt")" \
  "the check's message"
"$wine" "$driver" close-message >"$work/close.out" 2>&1 || { tr -d '\r' <"$work/close.out"; fail "check: the message box did not close"; }
report="$work/check-report.json"
"$wine" "$driver" save-report "Z:${report//\//\\}" >"$work/save.out" 2>&1 || fail "Save Report did not save"
tr -d '\r' <"$work/save.out" | tee "$work/save.txt"
grep -q '^opened in: C:\\users\\[^\\]*\\Documents$' "$work/save.txt" ||
  fail "Save Report did not open in the user's documents"
if [ -s "$report" ]; then
  grep -q '"kind": "check"' "$report" || fail "the report is not a check's"
  grep -q '"result": "checked"' "$report" || fail "the report does not hold the check's outcome"
  grep -q '"verdict": "Holds data: ' "$report" || fail "the report does not hold the verdict"
  echo "report: $(wc -c <"$report") bytes, $(grep -c '"text"' "$report") status lines"
else
  fail "no report at $report"
fi
exit_window check

echo "== the context menu: Back Up Before Erasing, Open Backups Folder"
fresh_settings
findings=$work/menu.txt
: >"$findings"
drive backups-folder >/dev/null
grep -qx "state: missing" "$work/menu.txt" || echo "(the backups folder was there before: its making is not shown here)"
: >"$work/menu.txt"
shot_of() { # NAME GEOMETRY: the screen cut to GEOMETRY as windows-NAME.png beside SCREENSHOT
  save_shot "$(dirname "$shot")/windows-$1.png" "$2" "the $1"
}
start_window
if drive free-point; then
  read -r px py < <(sed -n 's/^free point: //p' "$work/menu.txt")
  keyboard_to_window
  # A right click on the form's free area: ticked at a first start; B unticks it.
  xdotool mousemove "$px" "$py" click 3
  drive menu || fail "menu: a right click did not open the context menu"
  grep -q "^items: not readable" "$work/menu.txt" || grep -qx "item: &Back Up Before Erasing \[x\]" "$work/menu.txt" ||
    fail "menu: Back Up Before Erasing is not ticked at a first start"
  shot_of menu "$(sed -n 's/^window and menu: //p' "$work/menu.txt")"
  xdotool key b
  sleep 0.5
  # Again: the tick is gone; F opens the backups folder.
  : >"$work/menu.txt"
  xdotool mousemove "$px" "$py" click 3
  if drive menu; then
    if ! grep -q "^items: not readable" "$work/menu.txt"; then
      grep -qx "item: &Back Up Before Erasing" "$work/menu.txt" || fail "menu: B did not untick Back Up Before Erasing"
      grep -qx "item: Open Backups &Folder" "$work/menu.txt" || fail "menu: no Open Backups Folder"
    fi
  else
    fail "menu: a second right click did not open the context menu"
  fi
  xdotool key f
  drive backups-folder
  grep -qx "state: a folder" "$work/menu.txt" || fail "menu: Open Backups Folder did not make the folder"
  grep -q "^message: " "$work/menu.txt" && fail "menu: Open Backups Folder said something went wrong"
  # The form's tooltip, where the mouse rests on its free area.
  xdotool mousemove "$px" $((py + 1)) sleep 0.2 mousemove "$px" "$py"
  sleep 1.5
  drive free-point >/dev/null
  shot_of tip "$(sed -n 's/^window: //p' "$work/menu.txt" | tail -n 1 | awk -F'[x+]' '{ printf "%dx%d+%d+%d", $1 + 320, $2 + 60, $3, $4 }')"
  exit_window menu
  reg_holds "" Backup REG_DWORD 0x0 || fail "menu: Back Up Before Erasing unticked was not saved as Backup = 0"
else
  fail "menu: no window"
  stop_window
fi

echo "== Detect Computer: Type1 chosen, the built-in simulated type 3 computer on sim:type3"
# In process, on a line that keeps the cable's directions: a COM port that
# Wine maps to a pseudo-terminal does not wait for a received character, so
# no type 3 reply can be read through one.
fresh_settings Port REG_SZ sim:type3 Device REG_DWORD 0
findings=$work/detect.txt
: >"$findings"
start_window --simulators
if drive free-point >/dev/null; then
  read -r px py < <(sed -n 's/^free point: //p' "$work/detect.txt")
  keyboard_to_window
  xdotool mousemove "$px" "$py" click 3
  drive menu >/dev/null || fail "detect: a right click did not open the context menu"
  grep -qx "item: D&etect Computer" "$work/detect.txt" || grep -q "^items: not readable" "$work/detect.txt" ||
    fail "detect: no Detect Computer in the context menu"
  start=$(date +%s%N)
  xdotool key e
  drive wait-detect || fail "detect: no message box at the end of Detect Computer"
  echo "detection driven in $((($(date +%s%N) - start) / 1000000)) ms"
  grep -qx "Do It held off during the search: yes" "$work/detect.txt" || fail "detect: Do It was not held off"
  grep -q "^status: Found in .* s; Type3 is now selected under Device Type\.$" "$work/detect.txt" ||
    fail "detect: the status line did not end with the verdict that Type3 was found"
  grep -qx "device type: Type3" "$work/detect.txt" || fail "detect: Type3 was not selected"
  grep -qx "  line: Found a Type3 computer: model code 4, identity bytes 43 32 56 02." "$work/detect.txt" ||
    fail "detect: the message does not name the type 3 computer"
  grep -qx "  line: Type3 is now selected under Device Type." "$work/detect.txt" ||
    fail "detect: the message does not say Type3 is selected"
  shot_of detect "$(sed -n 's/^window and message: //p' "$work/detect.txt")"
  "$wine" "$driver" close-message >/dev/null 2>&1 || fail "detect: the message box did not close"
  exit_window detect
else
  fail "detect: no window"
  stop_window
fi
reg_holds "" Device REG_DWORD 0x2 || fail "detect: Type3 was not saved as Device = 2"

if [ -n "$exit_pass" ]; then
  port=${exit_pass%:*} type=${exit_pass##*:}
  echo "== the owner block reads back wrong: $port, type $type, Clear Personal"
  if start_sim "$port" "$type" "$work/sim-mismatch.log" --read-back-differs 50; then
    verdict_case "owner read-back mismatch" "$port" "$type" 0100 "$(dirname "$shot")/windows-verdict.png" \
      "Finished in .* s with 1 error (listed in Errors Produced): owner information may not all be cleared\.$" \
      "Error Clearing Personal Data"
    stop_sim
  fi

  echo "== Back Up Before Erasing, Do It, then Restore Backup...: $port, type $type"
  fresh_settings
  findings=$work/restore.txt
  : >"$findings"
  memory="$work/memory.bin"
  # The simulator saves its memory to memory.bin as it starts and as it ends.
  if start_sim "$port" "$type" "$work/sim-restore.log" --memory "$memory" --identity 0A1B; then
    cp "$memory" "$work/memory-before.bin"
    backups_now >"$work/backups-before.txt"
    start_window
    if drive free-point >/dev/null; then
      keyboard_to_window
      # Back Up Before Erasing is on at a first start.
      start=$(date +%s%N)
      drive run "$port" "$type" || fail "restore: the driver could not run $port"
      echo "backup and erase driven in $((($(date +%s%N) - start) / 1000000)) ms"
      grep -q "^status: Cleared history in .* s\.$" "$work/restore.txt" ||
        fail "restore: the erase with its backup did not end cleared"
      grep -qx "status seen: Backing Up Memory" "$work/restore.txt" || fail "restore: the backup's reads were not shown"
      backups_now >"$work/backups-after.txt"
      made=$(comm -13 "$work/backups-before.txt" "$work/backups-after.txt")
      folder=$(backups_folder)
      if [ "$(grep -c . <<<"$made")" -ne 1 ]; then
        fail "restore: Do It did not leave one new backup in the backups folder (${made:-none})"
      else
        echo "backup: $folder\\$made"
        local_file=$(find "$WINEPREFIX/drive_c/users" -path "*/Kelvaro/Backups/$made" | head -n 1)
        [ -s "$local_file" ] && echo "in the Wine prefix: ${local_file#"$WINEPREFIX/"}, $(wc -c <"$local_file") bytes" ||
          fail "restore: the backup is not in the Wine prefix's AppData\\Local\\Kelvaro\\Backups"
        grep -q '"identity": "0a1b"' "$local_file" || fail "restore: the backup does not name the computer's identity"
        if drive restore "$folder\\$made"; then
          grep -qx "buttons: Yes No" "$work/restore.txt" || fail "restore: the confirmation does not ask Yes or No"
          grep -qx "default: No" "$work/restore.txt" || fail "restore: No is not the confirmation's default"
          grep -q "^  line: .*0[Aa] \?1[Bb]" "$work/restore.txt" || fail "restore: the confirmation does not name the computer"
          grep -q "^  line: .*$(date +%Y-%m-%d)" "$work/restore.txt" || fail "restore: the confirmation does not give the date"
          grep -qi "^  line: .*history" "$work/restore.txt" || fail "restore: the confirmation does not name the parts"
          shot_of restore "$(sed -n 's/^window and question: //p' "$work/restore.txt")"
          drive confirm || fail "restore: Yes did not restore"
          grep -qx "Do It held off during the restore: yes" "$work/restore.txt" || fail "restore: Do It was not held off"
          grep -q "^status: Restored in " "$work/restore.txt" || fail "restore: the status line did not end with the verdict restored"
          grep -q "^message:" "$work/restore.txt" && "$wine" "$driver" close-message >/dev/null 2>&1
        else
          fail "restore: no confirmation"
        fi
      fi
      exit_window restore
    else
      fail "restore: no window"
      stop_window
    fi
    stop_sim
    if cmp "$work/memory-before.bin" "$memory"; then
      echo "memory: $(wc -c <"$memory") bytes, as before the erase"
    else
      fail "restore: the simulator's memory is not as before the erase"
    fi
  fi

  echo "== Exit during a run: $port, type $type"
  fresh_settings
  if start_sim "$port" "$type" "$work/sim-exit.log"; then
    start_window
    "$wine" "$driver" exit-during-run "$port" "$type" >"$work/exit-run.out" 2>&1
    status=$?
    tr -d '\r' <"$work/exit-run.out" | tee "$work/exit-run.txt"
    [ $status -eq 0 ] || fail "Exit during a run did not close the window"
    grep -qx "status last seen: Stopping the run..." "$work/exit-run.txt" || fail "the status line did not say the run was stopping"
    window_ends "kelvaro.exe still running after Exit during a run"
    reg_holds FormState Saved REG_SZ 1 || fail "the settings were not saved on Exit during a run"
    stop_sim
  fi
fi

[ $failures -eq 0 ] && echo "the window under Wine: all passed"
[ $failures -eq 0 ]
