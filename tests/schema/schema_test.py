#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The schema against lines that it must take and lines that it must refuse:
    schema_test.py SCHEMA"""
import json
import sys

import jsonschema

CLASS = {"name": "A", "vendor": "V", "uid": "0123456789ABCDEF0123456789ABCDEF", "path": "/a.vst3",
         "subcategories": "Fx"}
LINE = {"path": "/a.vst3", "status": "ok", "plugins": [CLASS], "exit": 0, "signal": None, "diagnostics": "",
        "cached": False}


def line(**members):
    return {**LINE, **members}


def without(value, key):
    return {k: v for k, v in value.items() if k != key}


# (definition, value, whether it is valid, what the case shows)
CASES = [
    ("report", [], True, "an empty report"),
    ("report", [CLASS, CLASS], True, "two classes"),
    ("report", [without(CLASS, "vendor")], False, "a member missing"),
    ("report", [{**CLASS, "uid": "0123456789abcdef0123456789abcdef"}], False, "a lowercase uid"),
    ("report", [{**CLASS, "extra": ""}], False, "a member of no meaning"),
    ("report", {"name": "A"}, False, "an object in place of the array"),
    ("scan_all_line", LINE, True, "an ok line"),
    ("scan_all_line", line(status="failed", plugins=[], exit=None, diagnostics="why\n"), True, "a refused path"),
    ("scan_all_line", line(status="crashed", plugins=[], exit=None, signal="SIGSEGV"), True, "a crash"),
    ("scan_all_line", line(status="timeout", plugins=[], exit=None, signal="SIGKILL"), True, "a time-out"),
    ("scan_all_line", line(moduleinfo="differs", moduleinfo_diagnostics="x"), True, "--moduleinfo check"),
    ("scan_all_line", line(source="moduleinfo", exit=None), True, "--moduleinfo prefer"),
    ("scan_all_line", line(plugins=[]), False, "ok without a class"),
    ("scan_all_line", line(status="failed"), False, "a failure with classes"),
    ("scan_all_line", line(status="crashed", plugins=[], exit=None), False, "a crash without its signal"),
    ("scan_all_line", line(status="crashed", plugins=[], exit=1, signal="SIGSEGV"), False, "exit and signal both"),
    ("scan_all_line", line(status="broken"), False, "a status of no meaning"),
    ("scan_all_line", without(LINE, "cached"), False, "cached missing"),
    ("scan_all_line", line(exit=256), False, "an exit status out of range"),
    ("scan_all_line", line(signal="segv"), False, "a signal that is no name"),
    ("scan_all_line", line(moduleinfo="matches", moduleinfo_diagnostics="x"), False, "diagnostics of a match"),
    ("scan_all_line", line(moduleinfo="absent", source="scan"), False, "check and prefer together"),
    ("scan_all_line", line(unknown=1), False, "a member of no meaning"),
]


def main(argv):
    schema = json.load(open(argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    failures = 0
    for definition, value, valid, what in CASES:
        validator = jsonschema.Draft202012Validator({**schema, "$ref": "#/$defs/" + definition})
        if validator.is_valid(value) != valid:
            print(f"FAIL: {definition}: {what}: {'refused' if valid else 'taken'}: {json.dumps(value)}")
            failures += 1
    print(f"{len(CASES)} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
