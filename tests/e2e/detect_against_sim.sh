#!/usr/bin/env bash
# End to end, in real time, against kelvaro-sim on a pseudo-terminal (which
# carries every family's bytes both ways, whatever the modem lines say).
#   detect_against_sim.sh KELVARO_CLI KELVARO_SIM FAMILY
# `kelvaro-cli --detect` names the family, model code and identity of a
# fresh simulated computer of FAMILY and gives the port back as it found it;
# `--clear-history` without --type then says the family found in one line
# before anything else, and sends, after the detection's frames, the very
# frames of the run with --type FAMILY (the computer's answers alike), which
# leaves the same memory.
#   detect_against_sim.sh KELVARO_CLI KELVARO_SIM restore
# A restore with -t auto of a type 2 backup onto a type 3 computer: refused
# with exit status 6 once detection has named the family, nothing written;
# onto the type 2 computer it was taken from: restored.
#   detect_against_sim.sh KELVARO_CLI KELVARO_SIM interrupted
# Ctrl-C during a detection, in each family's turn, on a line where nothing
# answers: exit status 130 within KELVARO_CANCEL_LIMIT_MS (default 500) of
# the signal, "Canceled" once, the port's settings as they were.
set -uo pipefail

cli=$1
sim=$2
what=$3
limit_ms=${KELVARO_CANCEL_LIMIT_MS:-500}
work=$(mktemp -d)
sim_pid=
cli_pid=
trap 'for p in $cli_pid $sim_pid; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# The frames of a simulator log, each as "sender bytes" without its time.
frames() { awk '/^# memory/ { exit } /^#/ { next } { $1 = ""; sub(/^ /, ""); print }' "$1"; }
memory() { sed -n '/^# memory/,$p' "$1"; }

# A fresh computer of the family, the command, the computer stopped: its log
# in LOG, the command's output in OUT, its status in $status; the port's
# settings before and after in $before and $after.
#   run_against LOG OUT ARGUMENTS...
run_against() {
  local log=$1 out=$2
  shift 2
  start_sim 60 "$sim" --type "$what" --log "$log"
  before=$(timeout 10 stty -g -F "$port")
  timeout 200 "$cli" -p "$port" "$@" >"$out" 2>"$out.err"
  status=$?
  after=$(timeout 10 stty -g -F "$port")
  stop_sim
}

case $what in
1 | 2 | 3)
  model=$([ "$what" = 3 ] && echo 4 || echo "$what")
  echo "== type $what: --detect"
  run_against "$work/detect.log" "$work/detect.out" --detect --report "$work/detect.json"
  cat "$work/detect.out"
  [ $status -eq 0 ] || fail "--detect exited $status"
  grep -q "^Found a type $what (--type $what) computer: model code $model, identity bytes [0-9A-F ]*\.$" \
    "$work/detect.out" || fail "--detect did not name type $what with model code $model"
  grep -q "^Type $what is the family of " "$work/detect.out" || fail "--detect did not list the family's models"
  [ "$before" = "$after" ] || fail "--detect changed the port's settings: $before -> $after"
  grep -q '"kind": "detect"' "$work/detect.json" || fail "the report is not a detection's"
  grep -q '"detected": {' "$work/detect.json" || fail "the report does not record what was detected"
  frames "$work/detect.log" >"$work/detect.frames"
  grep -Eq "^host (06|07|0B) " "$work/detect.frames" && fail "the detection wrote or reset"
  echo "detection frames: $(wc -l <"$work/detect.frames")"

  echo "== type $what: --clear-history without --type, and with --type $what"
  run_against "$work/auto.log" "$work/auto.out" --clear-history --report "$work/auto.json"
  cat "$work/auto.out"
  [ $status -eq 0 ] || fail "the run without --type exited $status"
  grep -q '"kind": "erase"' "$work/auto.json" && grep -q "\"type\": $what," "$work/auto.json" &&
    grep -q '"detected": {' "$work/auto.json" || fail "the run's report does not say its family was detected"
  [ "$before" = "$after" ] || fail "the run without --type changed the port's settings"
  found=$(grep -n "^Found a type $what " "$work/auto.out" | head -n 1 | cut -d: -f1)
  begun=$(grep -n "^Beginning Reset Procedure$" "$work/auto.out" | head -n 1 | cut -d: -f1)
  [ -n "$found" ] && [ -n "$begun" ] && [ "$found" -lt "$begun" ] ||
    fail "the family found was not said before the run began"
  tail -n 1 "$work/auto.out" | grep -q "^Cleared history in " || fail "the run without --type did not clear"
  run_against "$work/typed.log" "$work/typed.out" --type "$what" --clear-history
  [ $status -eq 0 ] || fail "the run with --type $what exited $status"

  frames "$work/auto.log" >"$work/auto.frames"
  frames "$work/typed.log" >"$work/typed.frames"
  n=$(wc -l <"$work/detect.frames")
  head -n "$n" "$work/auto.frames" | cmp -s - "$work/detect.frames" ||
    fail "the run without --type did not begin with the detection's frames"
  if tail -n +"$((n + 1))" "$work/auto.frames" | cmp -s - "$work/typed.frames"; then
    echo "after the detection's $n frames: the $(wc -l <"$work/typed.frames") frames of the run with --type $what"
  else
    fail "after the detection, the frames differ from the run with --type $what"
    diff <(tail -n +"$((n + 1))" "$work/auto.frames") "$work/typed.frames" | head -n 20
  fi
  [ "$(memory "$work/auto.log")" = "$(memory "$work/typed.log")" ] ||
    fail "the memory left differs from the run with --type $what"
  ;;
restore)
  echo "== a type 2 backup, restored with -t auto onto a type 3 computer, then onto its own"
  start_sim 60 "$sim" --type 2 --log "$work/two.log"
  two=$port two_pid=$sim_pid
  timeout 60 "$cli" -p "$two" -t 2 --clear-history --backup "$work/b.json" >"$work/backup.out" 2>&1 ||
    fail "the backup run failed: $(cat "$work/backup.out")"
  start_sim 60 "$sim" --type 3 --log "$work/three.log"
  timeout 100 "$cli" --restore "$work/b.json" -p "$port" -t auto --report "$work/r.json" >"$work/out" 2>"$work/err"
  status=$?
  cat "$work/out"
  stop_sim
  [ $status -eq 6 ] || fail "onto the type 3 computer: exit status $status, not 6"
  grep -q "^Found a type 3 " "$work/out" || fail "the family found was not said"
  grep -q "^Refused: .*type 3.*type 2.* Nothing was written\.$" "$work/out" || fail "the refusal does not name both families"
  grep -q '"cause": "other computer"' "$work/r.json" || fail "the report does not say another computer"
  frames "$work/three.log" | grep -Eq "^host (06|0B) " && fail "something was written to the type 3 computer"
  timeout 100 "$cli" --restore "$work/b.json" -p "$two" -t auto >"$work/out" 2>"$work/err"
  status=$?
  tail -n 1 "$work/out"
  [ $status -eq 0 ] || fail "onto its own computer: exit status $status"
  sim_pid=$two_pid
  stop_sim
  ;;
interrupted)
  # On a silent line each family takes its turn: type 1 from the start,
  # type 2 from about 2.1 s, type 3 from about 12.5 s.
  for delay in 1 5 15; do
    start_sim 60 "$sim" --type 1 --silent
    before=$(timeout 10 stty -g -F "$port")
    timeout --foreground --kill-after=5 200 "$cli" --detect -p "$port" >"$work/out" 2>"$work/err" &
    cli_pid=$!
    wait_for_grep 20 "$work/out" -xF "Searching for Device" || fail "+${delay} s: the search never began"
    sleep "$delay"
    t0=$(date +%s%N)
    kill -INT "$cli_pid"
    wait "$cli_pid"
    status=$?
    t1=$(date +%s%N)
    cli_pid=
    after=$(timeout 10 stty -g -F "$port")
    stop_sim
    ms=$(((t1 - t0) / 1000000))
    echo "Ctrl-C ${delay} s into the search: ended $ms ms later, exit status $status"
    [ "$ms" -le "$limit_ms" ] || fail "+${delay} s: stopped $ms ms after Ctrl-C (limit $limit_ms)"
    [ $status -eq 130 ] || fail "+${delay} s: exit status $status, not 130"
    [ "$before" = "$after" ] || fail "+${delay} s: port settings changed: $before -> $after"
    [ "$(grep -cxF "Canceled" "$work/out")" -eq 1 ] || fail "+${delay} s: \"Canceled\" not shown once"
    tail -n 1 "$work/out" | grep -q "^Search stopped by the user after " || fail "+${delay} s: no closing line"
  done
  ;;
*)
  echo "usage: $0 KELVARO_CLI KELVARO_SIM 1|2|3|restore|interrupted" >&2
  exit 2
  ;;
esac

if [ $failures -eq 0 ]; then
  echo "detection end to end ($what): all passed"
else
  echo "detection end to end ($what): $failures failed"
  exit 1
fi
