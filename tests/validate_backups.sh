#!/usr/bin/env bash
# Writes the backup files of the backup file's tests, recomputes each digest
# with the user's guide's own lines, validates each file against the schema,
# and makes sure the schema refuses spoilt ones.
# Usage: validate_backups.sh KELVARO_TESTS SCHEMA USER_GUIDE
set -euo pipefail
tests="$1"
schema="$2"
guide="$3"
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
KELVARO_BACKUP_DIR="$dir" "$tests" --gtest_filter='BackupFile.*' >/dev/null
ls "$dir"/*.json >/dev/null

# The guide's recipe, as it stands there, with BACKUP.json the file.
python_line="$(grep -m1 "^python3 -c 'import json" "$guide")"
jq_line="$(grep -m1 "^jq -jcS " "$guide")"
stated() { /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["sha256"])' "$1"; }
for f in "$dir"/*.json; do
  want="$(stated "$f")"
  got="$(cd "$dir" && cp "$f" BACKUP.json && eval "$python_line" | cut -d' ' -f1)"
  [ "$got" = "$want" ] || { echo "$f: the guide's python3 line gives $got, the file says $want" >&2; exit 1; }
  if command -v jq >/dev/null; then
    got="$(cd "$dir" && eval "$jq_line" | cut -d' ' -f1)"
    [ "$got" = "$want" ] || { echo "$f: the guide's jq line gives
 $got, the file says $want" >&2; exit 1; }
  fi
  rm "$dir/BACKUP.json"
  echo "$f: digest recomputed"
done

# Spoilt copies of a good file, each of which the schema must refuse.
mkdir "$dir/spoilt"
/usr/bin/python3 - "$dir/history-type2.json" "$dir/spoilt" <<'PY'
import json, sys
good = json.load(open(sys.argv[1]))
spoils = {
    "identity-length": lambda d: d["family"].update(identity="0231"),
    "model-code": lambda d: d["family"].update(model_code=4),
    "family": lambda d: d["family"].update(type=4),
    "upper-case-hex": lambda d: d["ranges"][0].update(bytes=d["ranges"][0]["bytes"].upper()),
    "odd-hex": lambda d: d["ranges"][0].update(bytes="abc"),
    "part": lambda d: d["ranges"][0].update(part="dive log"),
    "version": lambda d: d.update(format_version=2),
    "no-digest": lambda d: d.pop("sha256"),
    "extra-field": lambda d: d.update(comment="mine"),
}
for name, spoil in spoils.items():
    d = json.loads(json.dumps(good))
    spoil(d)
    json.dump(d, open(f"{sys.argv[2]}/{name}.json", "w"))
PY
/usr/bin/python3 "$here/validate_reports.py" "$schema" "$dir"/*.json
for f in "$dir"/spoilt/*.json; do
  if /usr/bin/python3 "$here/validate_reports.py" "$schema" "$f" >/dev/null 2>&1; then
    echo "$f: the schema accepts a spoilt file" >&2
    exit 1
  fi
  echo "$f: refused"
done
