#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The option lists of a program's texts against its --help:
    options_test.py PROGRAM MAN_PAGE [MARKDOWN]

- the tags of the man page's OPTIONS (each .TP's next line) are the options
  that --help lists, each with the same names and value name (the value's case
  aside: a man page writes it in italics, --help in capitals), and nothing else;
- so are the items of the Markdown text's "## Options" list (each "- `...`:"
  line), and every option in its synopsis (the block under "## Running it") is
  one that --help lists.
The prose is not read.
"""
import re
import subprocess
import sys

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def entry(label, where):
    """("-j, --jobs N") -> ((names...), value or None); one option's names and value."""
    names, values = [], set()
    for form in label.split(", "):
        words = form.split()
        if not words or not words[0].startswith("-"):
            fail(f"{where}: '{label}' is not an option")
            return None
        names.append(words[0])
        if len(words) > 1:
            values.add(" ".join(words[1:]).lower())
    if len(values) > 1:
        fail(f"{where}: '{label}' gives its value two names")
    return (tuple(sorted(names, key=lambda name: (name.startswith("--"), name))), values.pop() if values else None)


def shown(entry):
    names, value = entry
    return ", ".join(names) + (" " + value if value else "")


def help_entries(program):
    """The options of --help: its lines that begin with two spaces and a dash,
    their label ending at the next two spaces."""
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    labels = [line[2:].split("  ")[0] for line in text.splitlines() if re.match(r"  -", line)]
    return [e for e in (entry(label, "--help") for label in labels) if e]


def roff_words(arguments):
    """A macro line's arguments, split as roff splits them (quotes keep spaces)."""
    return [quoted if quoted or plain == "" else plain
            for quoted, plain in re.findall(r'"((?:[^"]|"")*)"|(\S+)', arguments)]


def roff_text(line):
    """The text of a font macro line (.B, .BR, .BI, ...) or a plain line, escapes resolved."""
    match = re.match(r"\.(B|I|R|BR|RB|BI|IB|IR|RI)\s+(.*)$", line)
    if match:
        words = roff_words(match.group(2))
        # One font: its arguments are words; alternating fonts: one word.
        text = (" " if len(match.group(1)) == 1 else "").join(words)
    else:
        text = line
    for escape, plain in ((r"\-", "-"), (r"\~", " "), (r"\ ", " "), (r"\&", "")):
        text = text.replace(escape, plain)
    return re.sub(r"\\f[BIRP]", "", text)


def man_entries(page):
    lines = open(page, encoding="utf-8").read().splitlines()
    try:
        start = lines.index(".SH OPTIONS")
    except ValueError:
        fail(f"{page} has no OPTIONS section")
        return []
    entries = []
    for at in range(start + 1, len(lines)):
        if lines[at].startswith(".SH"):
            break
        if lines[at].startswith(".TP") and at + 1 < len(lines):
            tag = roff_text(lines[at + 1])
            if "\\" in tag:
                fail(f"{page}: OPTIONS tag '{lines[at + 1]}' has an escape that this test does not read")
            e = entry(tag, f"{page} OPTIONS")
            if e:
                entries.append(e)
    return entries


def section(text, heading):
    """The lines of a Markdown section, up to the next heading of its level or above."""
    lines = text.splitlines()
    try:
        start = lines.index(heading)
    except ValueError:
        return None
    level = heading.split()[0]
    end = next((i for i in range(start + 1, len(lines))
                if re.match(r"#{1,%d} " % len(level), lines[i])), len(lines))
    return lines[start + 1:end]


def markdown_entries(path):
    text = open(path, encoding="utf-8").read()
    lines = section(text, "## Options")
    if lines is None:
        fail(f"{path} has no '## Options' section")
        return []
    entries = []
    for line in lines:
        match = re.match(r"- ((?:`[^`]+`(?:, )?)+):", line)
        if match:
            label = ", ".join(re.findall(r"`([^`]+)`", match.group(1)))
            e = entry(label, f"{path} Options")
            if e:
                entries.append(e)
        elif line.startswith("- "):
            fail(f"{path} Options: an item that names no option: {line}")
    return entries


def synopsis_names(path):
    """The options that the synopsis under "## Running it" names."""
    lines = section(open(path, encoding="utf-8").read(), "## Running it") or []
    block = []
    for line in lines:
        if line.startswith("    "):
            block.append(line)
        elif block:
            break
    return set(re.findall(r"(?<![\w-])(--?[a-z][-a-z]*)", " ".join(block)))


def compare(found, expected, where):
    for e in sorted(set(expected) - set(found)):
        fail(f"{where} lacks {shown(e)}, which --help lists")
    for e in sorted(set(found) - set(expected)):
        fail(f"{where} has {shown(e)}, which --help does not list")
    for e in sorted(set(found)):
        if found.count(e) > 1:
            fail(f"{where} has {shown(e)} {found.count(e)} times")


def main():
    program, page = sys.argv[1], sys.argv[2]
    documents = sys.argv[3:]
    listed = help_entries(program)
    # A program of this test has more than two options: an empty or cut list
    # is --help misread, not a match.
    if len(listed) < 3:
        fail(f"only {len(listed)} options read from {program} --help")
    compare(man_entries(page), listed, f"{page} OPTIONS")
    names = {name for names, _ in listed for name in names}
    for document in documents:
        compare(markdown_entries(document), listed, f"{document} Options")
        synopsis = synopsis_names(document)
        if not synopsis:
            fail(f"{document}: no synopsis under '## Running it'")
        for name in sorted(synopsis - names):
            fail(f"{document}: the synopsis names {name}, which --help does not list")
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print(f"{program}: the options of --help, {page}" + "".join(", " + d for d in documents) + " agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
