#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The schema against lines that it must take and lines that it must refuse:
    schema_test.py SCHEMA"""
import json
import re
import sys

import jsonschema

CLASS = {"name": "A", "vendor": "V", "uid": "0123456789ABCDEF0123456789ABCDEF", "path": "/a.vst3",
         "subcategories": "Fx"}
LINE = {"path": "/a.vst3", "status": "ok", "plugins": [CLASS], "exit": 0, "signal": None, "diagnostics": "",
        "sandbox": True, "sandbox_refused": [], "cached": False}

# plugin_probe's line for a module that it could not load.
UNLOADED = {"path": "/a.vst3", "factory": None, "classes": []}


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
    ("scan_all_line", line(status="failed", plugins=[], exit=None, diagnostics="why\n", reason="no-binary"), True,
     "a refused path"),
    ("scan_all_line", line(status="crashed", plugins=[], exit=None, signal="SIGSEGV", reason="signal"), True,
     "a crash"),
    ("scan_all_line", line(status="timeout", plugins=[], exit=None, signal="SIGKILL", reason="time-limit"), True,
     "a time-out"),
    ("scan_all_line", line(index=7), True, "--stream"),
    ("scan_all_line", line(status="failed", plugins=[], reason="no-bundle"), False, "a reason of no meaning"),
    ("scan_all_line", line(status="failed", plugins=[]), False, "a failure without its reason"),
    ("scan_all_line", line(reason="signal"), False, "a reason for a result"),
    ("scan_all_line", line(status="timeout", plugins=[], exit=None, signal="SIGKILL", reason="signal"), False,
     "a time-out for another reason"),
    ("scan_all_line", line(index=-1), False, "an index below 0"),
    ("progress_event", {"event": "listed", "total": 3}, True, "the list"),
    ("progress_event", {"event": "started", "index": 0, "path": "/a.vst3"}, True, "a start"),
    ("progress_event", {"event": "ended", "index": 0, "path": "/a.vst3", "status": "ok", "cached": False, "done": 1,
                        "total": 3}, True, "an end"),
    ("progress_event", {"event": "end", "done": 1, "total": 3, "finished": False}, True, "the run's end"),
    ("progress_event", {"event": "ended", "index": 0, "path": "/a.vst3", "done": 1, "total": 3}, False,
     "an end without its status"),
    ("progress_event", {"event": "started", "index": 0, "path": "/a", "status": "ok"}, False,
     "a start with a status"),
    ("progress_event", {"event": "paused"}, False, "an event of no meaning"),
    ("progress_event", {"event": "duplicate_uid", "uid": CLASS["uid"], "paths": ["/a.vst3", "/b.vst3"]}, True,
     "a uid that two modules offer"),
    ("progress_event", {"event": "duplicate_uid", "uid": CLASS["uid"], "paths": ["/a.vst3"]}, False,
     "a duplicated uid of one module"),
    ("progress_event", {"event": "duplicate_uid", "paths": ["/a.vst3", "/b.vst3"]}, False,
     "a duplicated uid without the uid"),
    ("progress_event", {"event": "duplicate_uid", "uid": CLASS["uid"].lower(), "paths": ["/a.vst3", "/b.vst3"]},
     False, "a duplicated uid in lowercase"),
    ("progress_event", {"event": "duplicate_uid", "uid": CLASS["uid"], "paths": ["/a.vst3", "/b.vst3"], "index": 1},
     False, "a duplicated uid with a module's index"),
    ("scan_all_line", line(moduleinfo="differs", moduleinfo_diagnostics="x"), True, "--moduleinfo check"),
    ("scan_all_line", line(source="moduleinfo", exit=None), True, "--moduleinfo prefer"),
    ("scan_all_line", line(plugins=[]), False, "ok without a class"),
    ("scan_all_line", line(status="failed"), False, "a failure with classes"),
    ("scan_all_line", line(status="crashed", plugins=[], exit=None, reason="signal"), False,
     "a crash without its signal"),
    ("scan_all_line", line(status="crashed", plugins=[], exit=1, signal="SIGSEGV", reason="signal"), False,
     "exit and signal both"),
    ("scan_all_line", line(status="broken"), False, "a status of no meaning"),
    ("scan_all_line", without(LINE, "cached"), False, "cached missing"),
    ("scan_all_line", without(LINE, "sandbox"), False, "sandbox missing"),
    ("scan_all_line", line(sandbox="yes"), False, "sandbox not a boolean"),
    ("scan_all_line", line(sandbox_refused=[{"what": "socket(AF_INET, SOCK_STREAM)", "times": 3},
                                            {"what": "other kinds", "times": 1}]), True, "refusals"),
    ("scan_all_line", without(LINE, "sandbox_refused"), False, "sandbox_refused missing"),
    ("scan_all_line", line(sandbox_refused=[{"what": "keyctl", "times": 0}]), False, "a refusal no times"),
    ("scan_all_line", line(sandbox_refused=[{"what": "", "times": 1}]), False, "a refusal of nothing named"),
    ("scan_all_line", line(sandbox_refused=[{"what": "keyctl"}]), False, "a refusal without its count"),
    ("scan_all_line", line(sandbox_refused=["sandbox refused: keyctl"]), False, "a refusal as its line"),
    ("scan_all_line", line(exit=256), False, "an exit status out of range"),
    ("scan_all_line", line(signal="segv"), False, "a signal that is no name"),
    ("scan_all_line", line(moduleinfo="matches", moduleinfo_diagnostics="x"), False, "diagnostics of a match"),
    ("scan_all_line", line(moduleinfo="absent", source="scan"), False, "check and prefer together"),
    ("scan_all_line", line(unknown=1), False, "a member of no meaning"),
    ("scan_all_line", line(description=UNLOADED, description_end="described"), True, "--describe"),
    ("scan_all_line", line(description=None, description_end="crashed", description_diagnostics=""), True,
     "--describe, the probe crashed"),
    ("scan_all_line", line(description=UNLOADED, description_end="failed", description_diagnostics="x"), True,
     "--describe, a class failed"),
    ("scan_all_line", line(description=UNLOADED), False, "a description without its end"),
    ("scan_all_line", line(description=UNLOADED, description_end="timeout", description_diagnostics=""), False,
     "a description from a probe that timed out"),
    ("scan_all_line", line(description=None, description_end="described"), False, "described without one"),
    ("scan_all_line", line(description=UNLOADED, description_end="described", description_diagnostics=""), False,
     "the probe's stderr where its line stands"),
    ("scan_all_line", line(description=None, description_end="crashed"), False,
     "the probe's stderr missing where the line is a plain scan's"),
    ("scan_all_line", line(description={"path": "/a.vst3"}, description_end="described"), False,
     "a description that is no probe line"),
    ("scan_all_line", line(description=None, description_end="gone", description_diagnostics=""), False,
     "an end of no meaning"),
    ("scan_all_line", line(status="failed", plugins=[], reason="no-verdict"), True, "no verdict from the scanner"),
    ("scan_all_line", line(description=None, description_end="bad-description", description_diagnostics="x"), True,
     "--describe, the probe's line broke its checks"),
    ("scan_all_line", line(description=None, description_end="bad-description"), False,
     "the probe's stderr missing where its line was not used"),
    ("scan_all_line", line(description=UNLOADED, description_end="bad-description", description_diagnostics=""),
     False, "a description that was not used"),
    ("scan_all_line", line(status="timeout", plugins=[], exit=None, signal="SIGKILL", reason="time-limit",
                           description=None, description_end="timeout"), True,
     "--describe, the probe's own line of a hang before the module loaded"),
    ("scan_all_line", line(description=None, description_end="timeout"), False,
     "the probe's own line of a hang that did not time out"),
    ("scan_all_line", line(description=None, description_end="timeout", description_diagnostics=""), True,
     "--describe, a plain scan after a hang"),
]


def main(argv):
    schema = json.load(open(argv[1], encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    failures = 0
    # The format's version is a folder of the $id, whose name is the file's,
    # as it is installed and named everywhere.
    name = argv[1].rsplit("/", 1)[-1]
    if not re.fullmatch(r"https://plugin-scanner\.invalid/schema/[1-9][0-9]*/" + re.escape(name), schema["$id"]):
        print(f"FAIL: $id {schema['$id']!r} names no version, or not the file {name!r}")
        failures += 1
    for definition, value, valid, what in CASES:
        validator = jsonschema.Draft202012Validator({**schema, "$ref": "#/$defs/" + definition})
        if validator.is_valid(value) != valid:
            print(f"FAIL: {definition}: {what}: {'refused' if valid else 'taken'}: {json.dumps(value)}")
            failures += 1
    print(f"{len(CASES)} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
