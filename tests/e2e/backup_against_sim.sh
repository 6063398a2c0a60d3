#!/usr/bin/env bash
# End to end, in real time: kelvaro-cli --backup with an erase against a
# simulated type 2 computer over a pseudo-terminal. The backup holds the
# memory the erase then clears as it stood before, follows its schema, and
# the report names it with its digest; both are the user's alone (0600,
# with no umask at all). Then a backup onto a folder, refused
# before the run, and into a folder the program may not write: exit status
# 4 and not one write frame on the line.
# Usage: backup_against_sim.sh KELVARO_CLI KELVARO_SIM BACKUP_SCHEMA REPORT_SCHEMA
set -uo pipefail
cli=$(realpath "$1")
sim=$(realpath "$2")
backup_schema=$3
report_schema=$4
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
chmod 755 "$work" # the second run may be another user's
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; chmod -R u+w "$work"; rm -rf "$work"' EXIT
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# Frames the host sent other than reads (05) and identifies (0F).
write_frames() { awk '$2 == "host" && $3 != "05" && $3 != "0F"' "$1"; }

validate() {
  /usr/bin/python3 "$here/../validate_reports.py" "$1" "$2"
  case $? in
  0) ;;
  77) echo "(schema validation skipped: python3-jsonschema is not installed)" ;;
  *) fail "$2 does not follow $1" ;;
  esac
}

# ---- a backup, then the erase ----
start_sim 60 "$sim" --type 2 --memory "$work/memory" --log "$work/sim.log"
# The simulator saves its memory as it starts: the memory before the erase.
cp "$work/memory" "$work/before"
(umask 0 && exec timeout 30 "$cli" -p "$port" -t 2 --clear-history --backup "$work/backup.json" \
  --report "$work/report.json") >"$work/out" 2>"$work/err"
status=$?
stop_sim
cat "$work/out"

[ $status -eq 0 ] || fail "exit status $status, not 0: $(cat "$work/err")"
grep -qE "^The backup reads [0-9]+ bytes before anything is written: about [0-9.]+ s\.$" "$work/out" ||
  fail "the time the backup takes was not said before it"
grep -qx "Backing Up Memory" "$work/out" || fail "no status line for the backup's reads"
digest=$(sed -n 's/^Backed up [0-9]* bytes before the erase to .* (SHA-256 \([0-9a-f]\{64\}\))\.$/\1/p' "$work/out")
[ -n "$digest" ] || fail "no line naming the backup and its digest"
tail -n 1 "$work/out" | grep -q "^Cleared history" || fail "the history was not cleared"
[ -s "$work/backup.json" ] || fail "no backup written"
# They hold the owner's name and address: readable by the user alone, even
# where the umask would let anyone read them.
for f in backup.json report.json; do
  [ "$(stat -c %a "$work/$f")" = 600 ] || fail "$f is $(stat -c %a "$work/$f"), not 600"
done
validate "$backup_schema" "$work/backup.json"
validate "$report_schema" "$work/report.json"
# Its digest, recomputed; its ranges, the memory before the erase byte for
# byte; the report names the file and the digest.
/usr/bin/python3 - "$work/backup.json" "$work/before" "$work/report.json" "$digest" <<'PY' || fail "the backup is not what the computer held"
import hashlib, json, sys
backup = json.load(open(sys.argv[1]))
memory = open(sys.argv[2], "rb").read()
report = json.load(open(sys.argv[3]))
content = dict(backup)
del content["sha256"]
canonical = json.dumps(content, sort_keys=True, separators=(",", ":")).encode()
assert hashlib.sha256(canonical).hexdigest() == backup["sha256"] == sys.argv[4], "digest"
assert backup["ranges"], "no ranges"
for r in backup["ranges"]:
    held = bytes.fromhex(r["bytes"])
    assert memory[r["address"]:r["address"] + len(held)] == held, f"range at {r['address']}"
assert any(b != 0 for r in backup["ranges"] for b in bytes.fromhex(r["bytes"])), "the history held nothing"
assert report["backup"]["file"] == sys.argv[1], "report: file"
assert report["backup"]["saved"] is True, "report: saved"
assert report["backup"]["sha256"] == sys.argv[4], "report: digest"
PY
write_frames "$work/sim.log" | grep -q . || fail "the erase wrote nothing"

# ---- a backup that cannot be written ----
mkdir "$work/locked"
chmod 555 "$work/locked"
start_sim 60 "$sim" --type 2 --log "$work/locked.log"
chmod 666 "$port"
# A folder at FILE is refused before anything goes out.
timeout 30 "$cli" -p "$port" -t 2 --clear-history --backup "$work/locked" >"$work/out1" 2>"$work/err1"
status=$?
[ $status -eq 4 ] || fail "a backup onto a folder: exit status $status, not 4"
grep -qx "kelvaro-cli: cannot write the backup to $work/locked: it is a directory, not a file" "$work/err1" ||
  fail "a backup onto a folder: no clear refusal: $(cat "$work/err1")"
grep -q "Searching for Device" "$work/out1" && fail "a backup onto a folder: the run started"
# Root writes into any folder: the run goes as another user.
as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
timeout 30 "${as[@]}" "$cli" -p "$port" -t 2 --clear-history --backup "$work/locked/backup.json" \
  >"$work/out2" 2>"$work/err2"
status=$?
stop_sim
cat "$work/out2"

[ $status -eq 4 ] || fail "a backup into a locked folder: exit status $status, not 4"
grep -q "$work/locked/backup.json.*ermission denied" "$work/out2" "$work/err2" ||
  fail "no message naming the file and why"
tail -n 1 "$work/out2" | grep -q "^Nothing cleared: the backup could not be kept" || fail "no closing line saying so"
grep -qx "Backing Up Memory" "$work/out2" || fail "the backup's reads did not run"
[ -z "$(ls -A "$work/locked")" ] || fail "something was left in the locked folder"
[ -s "$work/locked.log" ] || fail "the simulator wrote no log"
others=$(write_frames "$work/locked.log")
[ -z "$others" ] || fail "frames other than reads went out: $others"

[ $failures -eq 0 ] && echo "PASS" || exit 1
