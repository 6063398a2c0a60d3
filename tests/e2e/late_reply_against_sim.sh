#!/usr/bin/env bash
# End to end, in real time: type 2 history runs whose history read is
# answered late, each against a fresh simulated computer on a
# pseudo-terminal whose history counters are already zero. The run writes
# back what it read with the counters zeroed, so whatever it ends with, the
# memory must be exactly as it was: a late reply taken for the answer to the
# repeated read would write shifted bytes over 397 to 429 (the profile
# pointers among them) and still end "Memory Cleared Successfully". With
# --backup the late reply is the backup's own read, and the backup that was
# kept must hold exactly what the computer held.
#
# The reply is dangerous when it is still coming in as the program sends the
# read again, 1100 ms of waiting, 100 ms of pause and the turn to transmit
# after the first: against kelvaro-sim about 1160 to 1200 ms late, shifting
# with how busy the machine is. A cable that holds its echo behind a reply
# (--echo) makes a second window, where the late reply is the bytes the
# second attempt's echo read finds: about 2297 to 2302 ms late here, and
# 2319 to 2323 ms against another simulated computer; the runs are spread
# over both.
# Usage: late_reply_against_sim.sh KELVARO_CLI KELVARO_SIM RUNS AT_ONCE FIRST_MS STEP_MS [--echo WAY] [--backup]
set -uo pipefail

cli=$1
sim=$2
runs=$3
at_once=$4
first_ms=$5
step_ms=$6
shift 6
echo_way=
backup=
while [ $# -gt 0 ]; do
  case $1 in
  --echo) echo_way=$2; shift 2 ;;
  --backup) backup=1; shift ;;
  *) echo "late_reply_against_sim.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
top=$(mktemp -d)
trap 'jobs -p | xargs -r kill 2>/dev/null; rm -rf "$top"' EXIT

# shellcheck source=common.sh
. "$here/common.sh"

sim_args=(--type 2 --set-memory 390:00000000000000)
[ -n "$echo_way" ] && sim_args+=(--echo "$echo_way")
history_read="05 00 03 01 86 28" # read 40 bytes at 390

# How late the history read's reply (the computer's third) comes in run $1.
late_ms() { echo $((first_ms + step_ms * ($1 - 1))); }

# The memory image in a simulator log.
memory_of() { sed -n '/^# memory/,$p' "$1"; }

# One run in the folder $1, with the simulator's further arguments after it.
one_run() {
  work=$1
  shift
  mkdir -p "$work"
  start_sim 120 "$sim" "${sim_args[@]}" --log "$work/sim.log" "$@"
  local cli_args=(--port "$port" --type 2 --clear-history)
  [ -n "$backup" ] && cli_args+=(--backup "$work/backup.json")
  timeout 90 "$cli" "${cli_args[@]}" >"$work/cli.out" 2>&1
  echo $? >"$work/status"
  stop_sim
}

# Every range of the backup file $1 holds what the memory image $2 (a
# simulator log's) holds there; prints what differs.
backup_matches() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import json, sys
backup = json.load(open(sys.argv[1]))
memory = bytearray()
for line in open(sys.argv[2]):
    if ":" in line and not line.startswith("#"):
        memory += bytes.fromhex(line.split(":", 1)[1])
wrong = [r["address"] + i for r in backup["ranges"]
         for i, b in enumerate(bytes.fromhex(r["bytes"])) if memory[r["address"] + i] != b]
if wrong:
    print(f"{len(wrong)} bytes differ from the memory, from address {wrong[0]} on")
    sys.exit(1)
EOF
}

started=$SECONDS
# The memory as it was: a simulator that served nothing.
(
  work=$top/before
  mkdir -p "$work"
  start_sim 30 "$sim" "${sim_args[@]}" --log "$work/sim.log"
  stop_sim
)
memory_of "$top/before/sim.log" >"$top/before.memory"
[ -s "$top/before.memory" ] || fail "no memory image from an idle simulator"

for ((first = 1; first <= runs; first += at_once)); do
  for ((i = first; i < first + at_once && i <= runs; i++)); do
    (one_run "$top/run$i" --late-reply "3:$(late_ms "$i")") &
  done
  wait
done

cleared=0
failed=0
repeated=0
thrice=0
backups=0
for ((i = 1; i <= runs; i++)); do
  dir=$top/run$i
  status=$(cat "$dir/status" 2>/dev/null || echo none)
  last=$(grep -v '^Backed up ' "$dir/cli.out" 2>/dev/null | tail -n 2 | head -n 1)
  if [ "$status" = 0 ]; then
    cleared=$((cleared + 1))
    [ "$last" = "Memory Cleared Successfully" ] || fail "run $i: exit 0 but '$last'"
  else
    failed=$((failed + 1))
  fi
  [ -s "$dir/sim.log" ] || {
    fail "run $i: the simulator wrote no log"
    continue
  }
  # The read was sent again: the late reply came after its read gave up.
  reads=$(grep -c " host $history_read " "$dir/sim.log")
  [ "$reads" -ge 2 ] && repeated=$((repeated + 1))
  [ "$reads" -ge 3 ] && thrice=$((thrice + 1))
  if ! memory_of "$dir/sim.log" | cmp -s - "$top/before.memory"; then
    fail "run $i, reply $(late_ms "$i") ms late (exit $status, '$last'): the memory changed"
    memory_of "$dir/sim.log" | diff "$top/before.memory" - | head -n 12
  fi
  if [ -n "$backup" ] && [ -f "$dir/backup.json" ]; then
    backups=$((backups + 1))
    why=$(backup_matches "$dir/backup.json" "$top/before.memory") ||
      fail "run $i, reply $(late_ms "$i") ms late (exit $status): the backup is wrong: $why"
  elif [ -n "$backup" ] && [ "$status" = 0 ]; then
    fail "run $i: cleared without its backup"
  fi
done

echo "$runs runs, $at_once at a time, history read answered $(late_ms 1) to $(late_ms "$runs") ms late," \
  "echo ${echo_way:-interleaved}${backup:+, with a backup}:" \
  "$cleared cleared, $failed failed, the read sent again in $repeated, three times in $thrice${backup:+, $backups backups kept};" \
  "$((SECONDS - started)) s"
[ "$repeated" -gt 0 ] || fail "no run sent the history read again: the reply was not late enough to matter"

if [ $failures -eq 0 ]; then
  echo "late reply end to end: passed"
else
  echo "late reply end to end: $failures failed"
  exit 1
fi
