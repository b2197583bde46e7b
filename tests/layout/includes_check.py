#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every project include against docs/layout.md's table of includes:
    includes_check.py SOURCE_ROOT LAYOUT_MD [EXTERNAL_ROOT...]

- every folder that holds sources has a row in the table ("Folder | May
  include"), and includes only its own headers and those its row names: a
  folder (`text/`) or one header (`scanlib/module_binary.h`);
- the rows name no circle of folders: no two folders may include each other,
  directly or through others (a header named alone is a step of its own, on to
  the folders of what it includes);
- from a program's main source (main.cpp, *_main.cpp) no chain of project
  headers is more than 3 deep (main.cpp -> a.h -> b.h -> c.h is 3).
A subfolder is a folder of its own. Sources are the C, C++ and Objective-C++
files below SOURCE_ROOT, but for third_party/, hidden folders and build trees
(a folder with a CMakeCache.txt). An include "x" is found from SOURCE_ROOT, in
the including file's folder, in the library's installed interface, or under
an EXTERNAL_ROOT (the SDK's: not checked); <vst3_gui/x> and
<vst3_gui_client/x> are the libraries' installed interfaces. An include under a project folder that is not in the
source tree (a generated file) belongs to that folder.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".mm", ".inc")
MAIN_SOURCES = re.compile(r"(^|_)main\.(cpp|cc|c|mm)$")
MAX_DEPTH = 3
INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*(["<])([^">]+)[">]')
# Where the libraries' installed headers are in the source tree, by the
# folder that hosts include them from (<vst3_gui/vst3_gui.h>,
# <vst3_gui/non_key_panel.h>), and the folders that the build gives their
# users for them ("non_key_panel.h").
INSTALLED_HEADERS = {
    "vst3_gui/": ("scanlib/include/vst3_gui", "scanlib/editor"),
    "vst3_gui_client/": ("client/include/vst3_gui_client",),
}
INSTALLED_INTERFACE = ("scanlib/include", "scanlib/editor", "client/include")


def folder_of(path):
    return os.path.dirname(path)


def read_table(layout_md):
    """{folder: set of allowed folders and headers} from the table whose header row is "Folder | May include";
    a row may name several folders, which share its list."""
    rows = {}
    in_table = False
    with open(layout_md, encoding="utf-8") as text:
        for line in text:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")] if line.startswith("|") else []
            if len(cells) == 2 and cells[0] == "Folder" and cells[1] == "May include":
                in_table = True
            elif in_table and not cells:
                break
            elif in_table and not set(cells[0]) <= set("-: "):
                folders = re.findall(r"`([^`]+)`", cells[0])
                if not folders:
                    raise ValueError(f"{layout_md}: a row of the table names no folder: {line.strip()}")
                names = {name.rstrip("/") for name in re.findall(r"`([^`]+)`", cells[1])}
                for folder in folders:
                    rows[folder.rstrip("/")] = names
    if not rows:
        raise ValueError(f"{layout_md}: no table with the header row | Folder | May include |")
    return rows


def find_sources(root):
    sources = []
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        relative = "" if relative == "." else relative
        if "CMakeCache.txt" in files and relative:
            subfolders[:] = []
            continue
        subfolders[:] = sorted(s for s in subfolders if not s.startswith(".") and not (relative == "" and s == "third_party"))
        sources += [os.path.join(relative, name) for name in sorted(files) if name.endswith(SOURCE_SUFFIXES)]
    return sources


class Tree:
    def __init__(self, root, external_roots):
        self.root = root
        self.external_roots = external_roots
        self.sources = find_sources(root)
        self.known = set(self.sources)
        self.folders = {folder_of(source) for source in self.sources}
        self.includes = {source: self.read_includes(source) for source in self.sources}

    def read_includes(self, source):
        """[(line number, written name, project path or None for an external one)]."""
        found = []
        with open(os.path.join(self.root, source), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match:
                    quoted, name = match.group(1) == '"', match.group(2)
                    found.append((number, name, self.resolve(source, name, quoted)))
        return [entry for entry in found if entry[2] != ""]

    def resolve(self, source, name, quoted):
        """The project file that an include names; "" for a system header, None for an external one."""
        if not quoted:
            for prefix, folders in INSTALLED_HEADERS.items():
                if name.startswith(prefix):
                    for folder in folders:
                        candidate = os.path.join(folder, name[len(prefix):])
                        if candidate in self.known:
                            return candidate
            return ""
        candidates = [name, os.path.join(folder_of(source), name)]
        candidates += [os.path.join(interface, name) for interface in INSTALLED_INTERFACE]
        for candidate in candidates:
            if os.path.normpath(candidate) in self.known:
                return os.path.normpath(candidate)
        if any(os.path.isfile(os.path.join(external, name)) for external in self.external_roots):
            return None
        if folder_of(name) in self.folders:
            return name
        return "?" + name

    def project_includes(self, source):
        return [path for _, _, path in self.includes[source] if path and not path.startswith("?")]


def allowed(rules, folder, path):
    names = rules.get(folder, set())
    return folder_of(path) == folder or folder_of(path) in names or path in names


def table_circles(rules, tree):
    """Each circle of folders that the rows make, once, as [a, b, ..., a]. A header that a row names alone
    (scan_all/error.h) stands for itself, with what it includes as its own way on."""
    headers = {name for names in rules.values() for name in names if name.endswith(SOURCE_SUFFIXES)}

    def node(path):
        return path if path in headers else folder_of(path)

    edges = {folder: set(names) - {folder} for folder, names in rules.items()}
    for header in headers:
        included = tree.project_includes(header) if header in tree.includes else []
        edges[header] = {node(path) for path in included} - {header}
    circles, seen = [], set()
    for start in sorted(edges):
        stack = [(start, [start])]
        while stack:
            folder, path = stack.pop()
            for next_folder in sorted(edges.get(folder, ())):
                if next_folder == start:
                    key = frozenset(path)
                    if key not in seen:
                        seen.add(key)
                        circles.append(path + [start])
                elif next_folder not in path and next_folder > start:
                    stack.append((next_folder, path + [next_folder]))
    return circles


def deepest_chain(tree, source, memo):
    """The longest chain of project headers that `source` includes, the first header first."""
    if source in memo:
        return memo[source]
    memo[source] = []  # an include guard ends a header that includes itself again
    best = []
    for header in tree.project_includes(source):
        if header in tree.known:
            chain = [header] + deepest_chain(tree, header, memo)
            if len(chain) > len(best):
                best = chain
    memo[source] = best
    return best


def check(root, layout_md, external_roots=()):
    """The faults found, one line each."""
    rules = read_table(layout_md)
    tree = Tree(root, list(external_roots))
    faults = []
    for folder in sorted(tree.folders - set(rules)):
        faults.append(f"{folder}/: holds sources but has no row in the table of {os.path.basename(layout_md)}")
    for source in tree.sources:
        folder = folder_of(source)
        for number, name, path in tree.includes[source]:
            if path is None or folder not in rules:
                continue
            if path.startswith("?"):
                faults.append(f"{source}:{number}: includes \"{name}\", which is nowhere")
            elif not allowed(rules, folder, path):
                faults.append(f"{source}:{number}: includes {path}, which the table does not let {folder}/ include")
    for circle in table_circles(rules, tree):
        faults.append("the table lets folders include each other: "
                      + " -> ".join(step if step.endswith(SOURCE_SUFFIXES) else step + "/" for step in circle))
    memo = {}
    for source in tree.sources:
        if MAIN_SOURCES.search(os.path.basename(source)):
            chain = deepest_chain(tree, source, memo)
            if len(chain) > MAX_DEPTH:
                faults.append(f"{source}: project headers nest {len(chain)} deep (at most {MAX_DEPTH}): "
                              + " -> ".join([source] + chain))
    return faults


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(argv[1], argv[2], argv[3:])
    for fault in faults:
        print("FAIL: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
