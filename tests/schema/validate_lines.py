#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Validates JSON lines against a definition of the project's schema.

    validate_lines.py SCHEMA FOLDER     every *.jsonl file in FOLDER, each named
                                        <definition>.<anything>.jsonl
    validate_lines.py SCHEMA DEFINITION FILE...

Prints each line that is not valid with the reason, and how many were
checked of each definition; the status is 1 when a line is not valid (or not
JSON), 2 for a bad command line or schema.
"""
import collections
import json
import pathlib
import sys

import jsonschema


def validators(schema):
    jsonschema.Draft202012Validator.check_schema(schema)
    return {name: jsonschema.Draft202012Validator({**schema, "$ref": "#/$defs/" + name})
            for name in schema["$defs"]}


def check_file(validator, path, counts, name):
    failures = 0
    with open(path, encoding="utf-8", errors="strict") as lines:
        for number, line in enumerate(lines, 1):
            counts[name] += 1
            try:
                value = json.loads(line)
            except ValueError as error:
                print(f"{path}:{number}: not JSON: {error}: {line[:200]!r}")
                failures += 1
                continue
            for error in validator.iter_errors(value):
                where = "/".join(str(part) for part in error.absolute_path) or "the line"
                print(f"{path}:{number}: {where}: {error.message[:300]}: {line[:300]!r}")
                failures += 1
    return failures


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    schema = json.loads(pathlib.Path(argv[1]).read_text(encoding="utf-8"))
    by_name = validators(schema)
    if len(argv) == 3 and pathlib.Path(argv[2]).is_dir():
        jobs = [(path.name.split(".")[0], path) for path in sorted(pathlib.Path(argv[2]).glob("*.jsonl"))]
    else:
        jobs = [(argv[2], pathlib.Path(path)) for path in argv[3:]]
    counts = collections.Counter()
    failures = 0
    for name, path in jobs:
        if name not in by_name:
            print(f"{path}: no definition {name!r} in {argv[1]}", file=sys.stderr)
            return 2
        failures += check_file(by_name[name], path, counts, name)
    print("checked: " + (", ".join(f"{counts[name]} {name}" for name in sorted(counts)) or "no line"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
