#!/usr/bin/python3
"""Validates run reports against docs/report.schema.json.

Usage: validate_reports.py SCHEMA REPORT.json...
Exit 0 when every report is valid, 1 when one is not, 77 when the
validator (Debian's python3-jsonschema) is not installed.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (scripts/setup python3-jsonschema)", file=sys.stderr)
    sys.exit(77)


def main(schema_path, reports):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    if not reports:
        print("no reports to validate", file=sys.stderr)
        return 1
    failed = 0
    for path in reports:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        errors = sorted(validator.iter_errors(report), key=lambda e: list(e.path))
        for e in errors:
            print(f"{path}: {'/'.join(map(str, e.path))}: {e.message}", file=sys.stderr)
        failed += bool(errors)
        print(f"{path}: {'INVALID' if errors else 'valid'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
