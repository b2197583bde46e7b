#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The texts that list plugin_scan_all's members against the schema:
    member_lists_test.py SCHEMA PLUGIN_SCAN_ALL MAN_PAGE TEXT...

- each {"a","b",...} list of --help names members of one line in the schema's
  order, and every member that the line always has;
- the members that the man page's OUTPUT describes, one .TP each, are the
  schema's scan_all_line members in its order;
- every example line of the man page (its .EX blocks, a line broken at \\(rs
  joined again) and of each Markdown TEXT (an indented or fenced line that
  begins with {" or [{) is valid against its definition, and the members of each
  object come in the schema's order.
"""
import json
import re
import subprocess
import sys

import jsonschema

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def members(schema, name):
    return list(schema["$defs"][name]["properties"])


def check_order(schema, value, name, where):
    """The members of value, and of the objects that it holds, in the schema's order."""
    definition = schema["$defs"][name]
    if definition.get("type") == "array" or "items" in definition:
        item = definition["items"]["$ref"].rsplit("/", 1)[1]
        for element in value:
            check_order(schema, element, item, where)
        return
    if not isinstance(value, dict):
        return
    order = list(definition.get("properties", {}))
    keys = [key for key in value if key in order]
    if keys != sorted(keys, key=order.index):
        fail(f"{where}: the members of its {name} come as {keys}, not in the schema's order {order}")
    for key in keys:
        # Follow the members that hold one of the schema's definitions, as
        # "plugins" (report), "sandbox_refused" (sandbox_refusal) and
        # "description" (probe_line) do.
        declared = definition["properties"][key]
        refs = [declared] + declared.get("oneOf", []) + ([declared["items"]] if "items" in declared else [])
        for ref in refs:
            if "$ref" in ref and value[key] is not None:
                target = ref["$ref"].rsplit("/", 1)[1]
                values = value[key] if ref is declared.get("items") else [value[key]]
                for element in values:
                    if isinstance(element, (dict, list)):
                        check_order(schema, element, target, where)


def kind(value):
    """The definition that an example line is one of, from its shape."""
    if isinstance(value, list):
        if value and all(isinstance(item, dict) and "what" in item for item in value):
            return "sandbox_refusal[]"
        return "report"
    if not isinstance(value, dict):
        return None
    for member, name in (("event", "progress_event"), ("gone", "gone_line"), ("status", "scan_all_line"),
                         ("factory", "probe_line")):
        if member in value:
            return name
    return None


def check_example(schema, validators, text, where):
    try:
        value = json.loads(text, object_pairs_hook=dict)
    except ValueError as error:
        fail(f"{where}: the example line is not JSON ({error}): {text[:200]}")
        return
    name = kind(value)
    if name is None:
        fail(f"{where}: an example line of no kind that the schema defines: {text[:200]}")
        return
    values, name = (value, "sandbox_refusal") if name == "sandbox_refusal[]" else ([value], name)
    for element in values:
        for error in validators[name].iter_errors(element):
            path = "/".join(str(part) for part in error.absolute_path) or "the line"
            fail(f"{where}: {path}: {error.message[:300]}: {text[:200]}")
        check_order(schema, element, name, where)


def unescape_roff(line):
    return line.replace("\\(dq", '"').replace("\\-", "-").replace("\\e", "\\").replace("\\(rs", "\\")


def man_examples(page_lines):
    """(line number, text) of each JSON line of the .EX blocks."""
    inside, joined, first = False, "", 0
    for number, line in enumerate(page_lines, 1):
        if line.startswith(".EX"):
            inside = True
            continue
        if line.startswith(".EE"):
            inside = False
            continue
        if not inside:
            continue
        if not joined:
            first = number
        if line.endswith("\\(rs"):
            joined += unescape_roff(line[:-len("\\(rs")])
            continue
        text = joined + unescape_roff(line)
        joined = ""
        if re.match(r'\{"|\[[{"\]]', text):
            yield first, text


def man_output_members(page_lines):
    """The members that OUTPUT describes: its .TP tags outside .RS/.RE."""
    names, section, depth = [], None, 0
    for number, line in enumerate(page_lines):
        if line.startswith(".SH "):
            section = line[4:].strip().strip('"')
            continue
        if section != "OUTPUT":
            continue
        if line.startswith(".RS"):
            depth += 1
        elif line.startswith(".RE"):
            depth -= 1
        elif line.startswith(".TP") and depth == 0 and number + 1 < len(page_lines):
            tag = page_lines[number + 1]
            match = re.match(r"\.B\s+(\S+)$", tag)
            if not match:
                fail(f"man page line {number + 2}: an OUTPUT tag that is not one .B word: {tag}")
                continue
            names.append(unescape_roff(match.group(1)))
    return names


def markdown_examples(lines):
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        text = line.strip()
        # A synopsis's continuation begins with [ too, but not with [{, [" or [].
        if (fenced or line.startswith("    ")) and re.match(r'\{"|\[[{"\]]', text):
            yield number, text


def check_help(schema, program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        fail(f"{program} --help: status {result.returncode}")
    lists = re.findall(r'\{\s*("[a-z_]+"(?:\s*,\s*"[a-z_]+")*)\s*\}', result.stdout)
    if not lists:
        fail(f"{program} --help lists no members")
    for found in lists:
        names = re.findall(r'"([a-z_]+)"', found)
        name = "gone_line" if "gone" in names else "scan_all_line"
        order = members(schema, name)
        unknown = [member for member in names if member not in order]
        if unknown:
            fail(f"--help: {names}: {unknown} are no members of the schema's {name}")
            continue
        if names != sorted(names, key=order.index):
            fail(f"--help: {names} are not in the schema's order {order}")
        missing = [member for member in schema["$defs"][name]["required"] if member not in names]
        if missing:
            fail(f"--help: {names} lacks {missing}, which every {name} has")


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    schema_path, program, man_page, texts = argv[1], argv[2], argv[3], argv[4:]
    with open(schema_path, encoding="utf-8") as file:
        schema = json.load(file)
    validators = {name: jsonschema.Draft202012Validator({**schema, "$ref": "#/$defs/" + name})
                  for name in schema["$defs"]}

    check_help(schema, program)

    with open(man_page, encoding="utf-8") as file:
        page_lines = file.read().splitlines()
    described = man_output_members(page_lines)
    if described != members(schema, "scan_all_line"):
        fail(f"{man_page}: OUTPUT describes {described}; the schema's scan_all_line has"
             f" {members(schema, 'scan_all_line')}")
    examples = 0
    for number, text in man_examples(page_lines):
        check_example(schema, validators, text, f"{man_page}:{number}")
        examples += 1
    for path in texts:
        with open(path, encoding="utf-8") as file:
            for number, text in markdown_examples(file.read().splitlines()):
                check_example(schema, validators, text, f"{path}:{number}")
                examples += 1
    if not examples:
        fail("no example line found")
    print(f"checked {examples} example lines; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
