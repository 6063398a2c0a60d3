#!/usr/bin/env bash
# End to end, in real time: kelvaro-cli erases a simulated type 2 computer
# and takes a backup first (--backup), then kelvaro-cli --restore, in a
# process of its own, puts it back: the memory is as it was, byte for byte,
# and the report names the backup. Spoilt copies of the file, a --type that
# is not the file's, and the file onto another computer are refused with
# their own exit statuses and not one write frame; a backup of another
# family finds no computer of its own and writes nothing.
# Usage: restore_against_sim.sh KELVARO_CLI KELVARO_SIM REPORT_SCHEMA
set -uo pipefail
cli=$1
sim=$2
schema=$3
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# The write (06) and reset (0B) frames a simulator log holds.
write_frames() { awk '$2 == "host" && ($3 == "06" || $3 == "0B")' "$1"; }

# The computer as it stands (saved when the simulator starts), then the
# erase of its history, owner information and profiles with a backup first.
start_sim 60 "$sim" --type 2 --identity 0A1B2C3D --memory "$work/diver.mem" --log "$work/erase.log"
cp "$work/diver.mem" "$work/before.mem"
timeout 60 "$cli" -p "$port" -t 2 --clear-history --clear-personal --clear-profile --backup "$work/backup.json" \
  >"$work/erase.out" 2>&1
status=$?
[ $status -eq 0 ] || fail "the erase exited $status: $(cat "$work/erase.out")"
stop_sim
digest=$(sed -n 's/^Backed up [0-9]* bytes before the erase to .* (SHA-256 \([0-9a-f]\{64\}\))\.$/\1/p' "$work/erase.out")
[ -n "$digest" ] || fail "the erase does not name its backup: $(cat "$work/erase.out")"
cmp -s "$work/before.mem" "$work/diver.mem" && fail "the erase changed nothing"

# The restore, in a process of its own, onto the computer the backup came
# from (which kept its memory in diver.mem).
start_sim 60 "$sim" --type 2 --identity 0A1B2C3D --memory "$work/diver.mem" --log "$work/restore.log"
timeout 60 "$cli" --restore "$work/backup.json" -p "$port" --report "$work/restore.json" \
  >"$work/restore.out" 2>"$work/restore.err"
status=$?
stop_sim
cat "$work/restore.out"
[ $status -eq 0 ] || fail "the restore exited $status: $(cat "$work/restore.err")"
cmp "$work/before.mem" "$work/diver.mem" || fail "the memory is not as it was before the erase"
tail -n 1 "$work/restore.out" | grep -q "^Restored in [0-9.]* s: Every range of the backup is back\.$" ||
  fail "no closing line saying every range is back"
grep -q '"kind": "restore"' "$work/restore.json" || fail "the report is not a restore's"
grep -q "\"path\": \"$work/backup.json\"" "$work/restore.json" || fail "the report does not name the backup"
grep -q "\"digest\": \"$digest\"" "$work/restore.json" || fail "the report does not give the backup's digest"
/usr/bin/python3 "$here/../validate_reports.py" "$schema" "$work/restore.json"
case $? in
0) ;;
77) echo "(schema validation skipped: python3-jsonschema is not installed)" ;;
*) fail "the report does not follow the schema" ;;
esac

# Spoilt copies, each refused before the port is opened: one byte of a
# range changed; cut short; nested too deep, followed by a NUL byte, or not
# UTF-8; and, with the digest made right again as a careful editor would, a
# range where no erase writes, a newer format, and the same ranges said to
# be of a type 3 computer (given with --type 2).
/usr/bin/python3 - "$work/backup.json" "$work" <<'EOF'
import copy, hashlib, json, sys
source, work = sys.argv[1], sys.argv[2]
text = open(source).read()
good = json.loads(text)

def write(name, value, redigest=True):
    value = copy.deepcopy(value)
    if redigest:
        value.pop("sha256", None)
        canonical = json.dumps(value, sort_keys=True, separators=(",", ":"))
        value["sha256"] = hashlib.sha256(canonical.encode()).hexdigest()
    open(f"{work}/{name}.json", "w").write(json.dumps(value, indent=2))

changed = copy.deepcopy(good)
b = changed["ranges"][0]["bytes"]
changed["ranges"][0]["bytes"] = ("00" if b[:2] != "00" else "11") + b[2:]
write("one-byte", changed, redigest=False)
open(f"{work}/truncated.json", "w").write(text[: len(text) // 2])
# Nested 90 000 levels deep, well under the size limit; with a NUL byte and
# more after the document; with a byte that is no UTF-8 in a text.
deep = "[" * 90000 + "]" * 90000
open(f"{work}/deep.json", "w").write(text.replace("{", '{\n  "comment": ' + deep + ",", 1))
open(f"{work}/nul.json", "w").write(text + '\0{"more": 1}\n')
open(f"{work}/not-utf8.json", "wb").write(text.encode().replace(b'"kelvaro-cli"', b'"kelvaro\xff"', 1))
outside = copy.deepcopy(good)
outside["ranges"].insert(0, {"address": 0, "part": "owner information", "bytes": "0000"})
write("outside", outside)
newer = copy.deepcopy(good)
newer["format_version"] = 2
write("newer", newer)
other = copy.deepcopy(good)
other["family"]["type"], other["family"]["model_code"] = 3, 4
write("type3", other)
EOF
start_sim 60 "$sim" --type 2 --identity 0A1B2C3D --log "$work/spoilt.log"
for name in one-byte truncated outside newer deep nul not-utf8; do
  timeout 30 "$cli" --restore "$work/$name.json" -p "$port" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
  [ $status -eq 5 ] || fail "$name: exit status $status, not 5"
  grep -q "^kelvaro-cli: cannot use the backup $work/$name.json: " "$work/$name.err" ||
    fail "$name: no reason given: $(cat "$work/$name.err")"
done
grep -q ": its JSON is nested more than 8 levels deep, which no backup is$" "$work/deep.err" ||
  fail "deep: not refused for its depth: $(cat "$work/deep.err")"
grep -q ": it holds a NUL byte (at byte [0-9]*)" "$work/nul.err" || fail "nul: not refused for it: $(cat "$work/nul.err")"
# What the file held is shown escaped, and standard error is UTF-8 throughout.
grep -qF "last read: '\"kelvaro\xFF'" "$work/not-utf8.err" || fail "not-utf8: not shown escaped: $(cat -v "$work/not-utf8.err")"
iconv -f UTF-8 -t UTF-8 "$work/not-utf8.err" >/dev/null 2>&1 || fail "not-utf8: standard error is not UTF-8"
timeout 30 "$cli" --restore "$work/type3.json" -p "$port" -t 2 >"$work/type3.out" 2>"$work/type3.err"
status=$?
[ $status -eq 2 ] || fail "a type 3 backup with --type 2: exit status $status, not 2"
grep -q "is a backup of a type 3 computer, not type 2 (--type)" "$work/type3.err" ||
  fail "the type that differs is not said: $(cat "$work/type3.err")"
timeout 30 "$cli" --restore -p "$port" >"$work/dash.out" 2>"$work/dash.err"
status=$?
[ $status -eq 2 ] || fail "--restore -p: exit status $status, not 2"
stop_sim
[ -z "$(awk '$2 == "host"' "$work/spoilt.log")" ] || fail "a refused file sent frames to the computer"

# Another computer: refused once its identity is read, nothing written.
# And a backup said to be of a type 3 computer, given without --type: the
# restore looks for a type 3 computer, finds none, and writes nothing.
start_sim 60 "$sim" --type 2 --identity 11223344 --log "$work/other.log"
timeout 60 "$cli" --restore "$work/backup.json" -p "$port" >"$work/other.out" 2>"$work/other.err"
status=$?
timeout 60 "$cli" --restore "$work/type3.json" -p "$port" >"$work/family.out" 2>"$work/family.err"
family_status=$?
stop_sim
cat "$work/other.out"
[ $status -eq 6 ] || fail "another computer: exit status $status, not 6"
grep -q "^Refused: This is not the computer the backup was taken from: its identity bytes are 11 22 33 44, the backup's 0A 1B 2C 3D\. Nothing was written\.$" \
  "$work/other.out" || fail "no refusal naming both identities"
awk '$2 == "host"' "$work/other.log" | grep -q . || fail "the simulator heard nothing from the restore"
[ $family_status -eq 1 ] || fail "a type 3 backup onto a type 2 computer: exit status $family_status, not 1"
grep -q "^Nothing restored: no computer answered" "$work/family.out" ||
  fail "a type 3 backup onto a type 2 computer: $(cat "$work/family.out")"
[ -z "$(write_frames "$work/other.log")" ] || fail "write frames went out to another computer: $(write_frames "$work/other.log")"

[ $failures -eq 0 ] && echo "PASS" || exit 1
