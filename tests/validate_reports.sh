#!/usr/bin/env bash
# Writes the reports of the whole-run report tests and validates each
# against the schema. Usage: validate_reports.sh KELVARO_TESTS SCHEMA
set -euo pipefail
tests="$1"
schema="$2"
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
KELVARO_REPORT_DIR="$dir" "$tests" --gtest_filter='RunReport.*' >/dev/null
ls "$dir"/*.json >/dev/null
exec /usr/bin/python3 "$here/validate_reports.py" "$schema" "$dir"/*.json
