#!/usr/bin/env python3
"""Validates every line of a JSON Lines file against a JSON Schema (draft 2020-12).

    validate_lines.py SCHEMA LINES

Exits 0 when every line is valid; otherwise names each line that is not,
with the schema's reasons, and exits 1.
"""
import json
import sys

import jsonschema


def main():
    schema_path, lines_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    bad = 0
    with open(lines_path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            errors = list(validator.iter_errors(json.loads(line)))
            for error in errors:
                print(f"{lines_path}:{number}: {error.message}", file=sys.stderr)
            bad += 1 if errors else 0
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
