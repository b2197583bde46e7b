#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""includes_check.py on small trees, each with the faults it must report:
    includes_check_test.py
"""
import os
import sys
import tempfile

# The check is imported from beside this file, leaving no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import includes_check  # noqa: E402

TABLE_HEAD = "# Layout\n\n| Folder | May include |\n| --- | --- |\n"

# name, {path: text} (layout.md: the table's rows; external:path: a file of
# the external root, outside the tree), the faults reported
CASES = [
    ("allowed folder, own folder and system headers",
     {"layout.md": "| `a/` | — |\n| `b/` | `a/` |\n",
      "a/a.h": "#pragma once\n", "a/a.cpp": '#include "a/a.h"\n#include <vector>\n',
      "b/b.cpp": '#include "a/a.h"\n#include "b/b.h"\n', "b/b.h": ""},
     []),
    ("a folder that the row does not name",
     {"layout.md": "| `a/` | — |\n| `b/` | — |\n| `c/` | `a/` |\n",
      "a/a.h": "", "b/b.h": "", "c/c.cpp": '#include "a/a.h"\n\n  #  include "b/b.h"\n'},
     ["c/c.cpp:3: includes b/b.h, which the table does not let c/ include"]),
    ("a subfolder is not its parent",
     {"layout.md": "| `a/` | — |\n| `a/sub/` | — |\n| `b/` | `a/` |\n",
      "a/sub/s.h": "", "b/b.cpp": '#include "a/sub/s.h"\n'},
     ["b/b.cpp:1: includes a/sub/s.h, which the table does not let b/ include"]),
    ("one header of a folder, not the others",
     {"layout.md": "| `lib/` | — |\n| `p/` | the shared `lib/shared.h` |\n",
      "lib/shared.h": "", "lib/private.h": "", "p/p.cpp": '#include "lib/shared.h"\n#include "lib/private.h"\n'},
     ["p/p.cpp:2: includes lib/private.h, which the table does not let p/ include"]),
    ("the installed interface, as hosts include it",
     {"layout.md": "| `scanlib/include/vst3_gui/` | — |\n| `scanlib/editor/` | — |\n| `host/` | `scanlib/editor/p.h` |\n",
      "scanlib/include/vst3_gui/vst3_gui.h": "", "scanlib/editor/p.h": "",
      "host/h.cpp": "#include <vst3_gui/p.h>\n#include <vst3_gui/vst3_gui.h>\n"},
     ["host/h.cpp:2: includes scanlib/include/vst3_gui/vst3_gui.h, which the table does not let host/ include"]),
    ("a folder without a row",
     {"layout.md": "| `a/` | — |\n", "a/a.h": "", "new/n.cpp": '#include "a/a.h"\n'},
     ["new/: holds sources but has no row in the table of layout.md"]),
    ("rows that make a circle, directly and through a third",
     {"layout.md": "| `a/` | `b/` |\n| `b/` | `a/` |\n| `c/` | `d/sub/` |\n| `d/sub/` | `e/` |\n| `e/` | `c/` |\n",
      "a/a.h": ""},
     ["the table lets folders include each other: a/ -> b/ -> a/",
      "the table lets folders include each other: c/ -> d/sub/ -> e/ -> c/"]),
    ("a header named alone is a step of its own: none where it includes nothing back, one where it does",
     {"layout.md": "| `top/` | `top/sub/` |\n| `top/sub/` | `top/error.h` |\n"
                   "| `other/` | `other/sub/` |\n| `other/sub/` | `other/back.h` |\n",
      "top/error.h": "#pragma once\n#include <stdexcept>\n", "top/main.cpp": '#include "top/sub/s.h"\n',
      "top/sub/s.h": '#include "top/error.h"\n',
      "other/back.h": '#include "other/sub/s.h"\n', "other/sub/s.h": ""},
     ["the table lets folders include each other: other/back.h -> other/sub/ -> other/back.h"]),
    ("headers nested four deep from main.cpp, three from scan_module_main.cpp",
     {"layout.md": "| `a/` | — |\n",
      "a/main.cpp": '#include "a/one.h"\n', "a/scan_module_main.cpp": '#include "a/two.h"\n',
      "a/one.h": '#include "a/two.h"\n', "a/two.h": '#include "a/three.h"\n#include <string>\n',
      "a/three.h": '#include "a/four.h"\n', "a/four.h": ""},
     ["a/main.cpp: project headers nest 4 deep (at most 3): a/main.cpp -> a/one.h -> a/two.h -> a/three.h -> a/four.h"]),
    ("headers that include each other end the chain",
     {"layout.md": "| `a/` | — |\n", "a/main.cpp": '#include "a/x.h"\n',
      "a/x.h": '#include "a/y.h"\n', "a/y.h": '#include "a/x.h"\n'},
     []),
    ("an include that is nowhere; an external one; a generated one of a project folder",
     {"layout.md": "| `a/` | — |\n| `gen/` | — |\n", "gen/g.cpp": "",
      "external:pluginterfaces/base/funknown.h": "",
      "a/a.cpp": '#include "pluginterfaces/base/funknown.h"\n#include "gen/made.inc"\n#include "a/missing_dir/x.h"\n'},
     ["a/a.cpp:3: includes \"a/missing_dir/x.h\", which is nowhere",
      "a/a.cpp:2: includes gen/made.inc, which the table does not let a/ include"]),
    ("build trees, third_party/ and hidden folders are not sources",
     {"layout.md": "| `a/` | — |\n", "a/a.h": "",
      "build/x/CMakeCache.txt": "", "build/x/gen/bad.cpp": '#include "a/a.h"\n#include "z/z.h"\n',
      "third_party/lib/l.cpp": '#include "z/z.h"\n', ".hidden/h.cpp": '#include "z/z.h"\n'},
     []),
]


def write_tree(root, external, files):
    for path, text in files.items():
        if path == "layout.md":
            text = TABLE_HEAD + text + "\nAfter the table.\n| `ignored/` | `a/` |\n"
        full = os.path.join(external, path[len("external:"):]) if path.startswith("external:") else os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def main():
    failures = 0
    for name, files, expected in CASES:
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as external:
            write_tree(root, external, files)
            got = includes_check.check(root, os.path.join(root, "layout.md"), [external])
        if sorted(got) != sorted(expected):
            failures += 1
            print(f"FAIL: {name}\n  expected: {expected}\n  got:      {got}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
