#!/usr/bin/python3
"""Checks JSON Schema (draft 4) documents and validates documents against them.

  json_schema_check.py SCHEMA [DOCUMENT ...]
  json_schema_check.py --schemas SCHEMA ...

SCHEMA must pass Draft4Validator.check_schema (with --schemas, every SCHEMA
is checked and nothing validated). Each DOCUMENT is validated with
format checking on; "date-time" is checked here (RFC 3339), since Debian's
jsonschema checks it only with a module Debian lacks. Every validation error
is printed as "<document>: <path>: <message>", sorted. Exit status: 0 all
valid, 1 a document failed, 2 the schema itself is invalid or unreadable.
Run with Debian's python3 (python3-jsonschema).
"""
import json
import re
import sys

import jsonschema

_DATE_TIME = re.compile(
    r"^\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01])[Tt]([01]\d|2[0-3]):[0-5]\d:([0-5]\d|60)"
    r"(\.\d+)?([Zz]|[+-]([01]\d|2[0-3]):[0-5]\d)$")

checker = jsonschema.FormatChecker(formats=())


@checker.checks("date-time")
def _is_date_time(value):
    return not isinstance(value, str) or bool(_DATE_TIME.match(value))


def _load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "--schemas":
        bad = False
        for path in argv[2:]:
            try:
                jsonschema.Draft4Validator.check_schema(_load(path))
            except (OSError, ValueError, jsonschema.SchemaError) as e:
                print(f"{path}: invalid schema: {e}")
                bad = True
        return 2 if bad else 0
    try:
        schema = _load(argv[1])
        jsonschema.Draft4Validator.check_schema(schema)
    except (OSError, ValueError, jsonschema.SchemaError) as e:
        print(f"{argv[1]}: invalid schema: {e}")
        return 2
    validator = jsonschema.Draft4Validator(schema, format_checker=checker)
    failed = False
    for path in argv[2:]:
        try:
            document = _load(path)
        except (OSError, ValueError) as e:
            print(f"{path}: unreadable: {e}")
            failed = True
            continue
        lines = sorted(f"{path}: /{'/'.join(str(p) for p in e.absolute_path)}: {e.message}"
                       for e in validator.iter_errors(document))
        for line in lines:
            print(line)
        failed = failed or bool(lines)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
