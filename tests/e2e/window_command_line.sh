#!/usr/bin/env bash
# The window program's command line, with no display: --help and --version
# answered on standard output with status 0, a mistake refused in one line
# on standard error with 2, and a window that cannot open said in one line
# with 1, all before Qt starts or instead of Qt's abort. The version is the
# one kelvaro-cli prints from the same record; the man page names every
# option the usage lists; --simulators and Qt's options still open the window.
# Usage: window_command_line.sh KELVARO_WINDOW KELVARO_CLI MAN_PAGE_SOURCE
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 KELVARO_WINDOW KELVARO_CLI MAN_PAGE_SOURCE" >&2; exit 2; }
window=$1 cli=$2 man=$3
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the window program without a display, with a home of its own; the
# status in $status, what it wrote in $work/out and $work/err.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    timeout 30 "$window" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# The status, then what standard output and standard error must be: "empty",
# "one line" (standard error only) or a pattern for grep -E on the first line.
expect() {
  local what=$1 want=$2 out=$3 err=$4
  [ "$status" -eq "$want" ] || fail "$what: status $status, not $want"
  for stream in out err; do
    local file="$work/$stream" rule=${!stream}
    case $rule in
      empty) [ ! -s "$file" ] || fail "$what: standard $stream not empty: $(head -c 300 "$file")" ;;
      "one line") [ "$(wc -l <"$file")" -eq 1 ] || fail "$what: standard $stream is not one line: $(cat "$file")" ;;
      *) head -n 1 "$file" | grep -Eq "$rule" || fail "$what: standard $stream begins '$(head -n 1 "$file")'" ;;
    esac
  done
  echo "$what: status $status; $(head -n 1 "$work/out")$(head -n 1 "$work/err")"
}

run --help
expect "--help" 0 '^Usage: kelvaro \[--simulators\] \[Qt options\]$' empty
cp "$work/out" "$work/usage"
grep -q '^  2  bad command line$' "$work/usage" || fail "--help: no exit statuses"
run -h
expect "-h" 0 '^Usage: kelvaro ' empty
cmp -s "$work/out" "$work/usage" || fail "-h and --help differ"

run --version
expect "--version" 0 '^kelvaro [0-9]+\.[0-9]+\.[0-9]+$' empty
"$cli" --version >"$work/cli-version"
sed '1s/^kelvaro-cli /kelvaro /' "$work/cli-version" | cmp -s - "$work/out" ||
  fail "--version differs from kelvaro-cli's: $(cat "$work/out")"

run --frobnicate
expect "--frobnicate" 2 empty "one line"
grep -qx "kelvaro: unknown option '--frobnicate'; 'kelvaro --help' lists the options" "$work/err" ||
  fail "--frobnicate: $(cat "$work/err")"
run /dev/ttyUSB0
expect "an operand" 2 empty "one line"
run -platform
expect "-platform without its value" 2 empty "one line"

run
expect "no display" 1 empty "one line"
grep -q "no display" "$work/err" || fail "no display: $(cat "$work/err")"
run --simulators
expect "--simulators, no display" 1 empty "one line"

# A platform Qt cannot load, and a display that is not there: Qt gives up,
# and the program says why in one line.
run -platform no-such-platform
expect "a platform Qt cannot load" 1 empty "one line"
grep -q '^kelvaro: cannot open the window: .*no-such-platform' "$work/err" || fail "no platform: $(cat "$work/err")"
for n in $(seq 900 999); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
done
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$n" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
  timeout 30 "$window" >"$work/out" 2>"$work/err"
status=$?
expect "DISPLAY=:$n, no such display" 1 empty "one line"
grep -q '^kelvaro: cannot open the window: ' "$work/err" || fail "no such display: $(cat "$work/err")"

# The man page names every option the usage lists.
for option in $(grep -oE '^ +(-[A-Za-z], )?--[a-z-]+' "$work/usage" | grep -oE -- '-{1,2}[A-Za-z-]+'); do
  grep -qF -- "${option//-/\\-}" "$man" || fail "the man page does not name $option"
done

# With a platform given, --simulators and Qt's options open the window:
# still up after a second, and ended by SIGTERM as the man page says.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
  "$window" --simulators -platform offscreen --style=Fusion -reverse >"$work/out" 2>"$work/err" &
pid=$!
sleep 1
if kill -0 "$pid" 2>/dev/null; then
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  pid=
  [ $status -eq 143 ] || fail "the window with --simulators ended $status after SIGTERM, not 143"
else
  wait "$pid"
  fail "the window with --simulators and Qt's options ended at once, status $?: $(cat "$work/err")"
  pid=
fi

if [ $failures -eq 0 ]; then
  echo "the window's command line: all passed"
else
  echo "the window's command line: $failures failed"
  exit 1
fi
