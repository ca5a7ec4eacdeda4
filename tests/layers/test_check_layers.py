#!/usr/bin/env python3
"""Runs scripts/check-layers on small trees built in a temporary directory."""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "..", "..", "scripts", "check-layers")

RULES = """\
# Demo

## Layers

    src/core/      may include: nothing
    src/ui/        may include: core
    src/display/   may include: core ui
    src/app/       may include: core ui display
    sim/           may include: core
"""

# A tree that keeps to RULES: a diamond (display reaches core directly and
# through ui), includes beside the file, system and third-party headers.
CLEAN = {
    "src/core/value.h": "#pragma once\n#include <vector>\n",
    "src/core/value.cpp": '#include "value.h"\n#include "qcustomplot.h"\n',
    "src/ui/widget.h": '#pragma once\n#include "core/value.h"\n',
    "src/display/view.h": '#pragma once\n#include "ui/widget.h"\n',
    "src/display/view.cpp": '#include "view.h"\n#include "core/value.h"\n',
    "src/app/main.cpp": '#include "display/view.h"\n#include "ui/widget.h"\n'
                        '#include "core/value.h"\n#include <QApplication>\n',
    "sim/simulator.h": '#pragma once\n#include "core/value.h"\n',
    "sim/main.cpp": '#include "simulator.h"\n',
    "src/CMakeLists.txt": "add_subdirectory(core)\n",
}


def tree(changes):
    """CLEAN with some files added or replaced."""
    return {**CLEAN, **changes}


MUTUAL_RULES = RULES + "    src/a/  may include: core b\n    src/b/  may include: core a\n"

# name, README, files, exit status, lines that must be printed,
# words that must not be printed.
CASES = [
    ("clean tree passes", RULES, CLEAN, 0,
     ["src/core -> (nothing)",
      "src/ui -> core",
      "src/display -> core, ui",
      # Layer order, not alphabetical: ui sits below display.
      "src/app -> core, ui, display",
      "sim -> core",
      "layers: 5 folders, 10 includes, no cycle, no forbidden include"],
     ["may not include", "cycle:"]),

    ("commented-out includes are not followed", RULES,
     tree({"src/core/value.cpp": '// #include "ui/widget.h"\n/* old:\n'
          '#include "display/view.h"\n*/\n#include "value.h"\n'
          'const char *s = "/*"; // #include "app/x.h"\n'}), 0,
     ["layers: 5 folders, 10 includes, no cycle, no forbidden include"], []),

    ("every forbidden include is named with file and line", RULES,
     tree({"src/core/value.cpp": '#include "value.h"\n#include "ui/widget.h"\n'
          '\n#include "src/display/view.h"\n',
          "sim/main.cpp": '#include "simulator.h"\n#include "ui/widget.h"\n'}), 1,
     ['src/core/value.cpp:2: includes "ui/widget.h" (folder ui), '
      "which src/core/ may not include",
      'src/core/value.cpp:4: includes "src/display/view.h" (folder display), '
      "which src/core/ may not include",
      'sim/main.cpp:2: includes "ui/widget.h" (folder ui), '
      "which sim/ may not include",
      # An include up the layers closes a loop with the ones coming down.
      "layers: FAILED: 3 forbidden includes, 3 folder cycles"],
     ["no forbidden include"]),

    ("a folder cycle fails even when the rules allow both ways", MUTUAL_RULES,
     tree({"src/a/x.h": '#pragma once\n#include "b/y.h"\n',
          "src/b/y.h": "#pragma once\n",
          "src/b/y.cpp": '#include "y.h"\n#include "a/x.h"\n'}), 1,
     ["folder cycle: src/a -> src/b -> src/a",
      '    src/a/x.h:2: includes "b/y.h"',
      '    src/b/y.cpp:2: includes "a/x.h"'],
     ["may not include", "header cycle"]),

    ("a header cycle inside one folder fails", RULES,
     tree({"src/core/p.h": '#pragma once\n#include "q.h"\n',
          "src/core/q.h": '#pragma once\n#include "r.h"\n',
          "src/core/r.h": '#pragma once\n#include "p.h"\n'}), 1,
     ["header cycle: src/core/p.h -> src/core/q.h -> src/core/r.h -> src/core/p.h"],
     ["folder cycle", "may not include"]),

    ("a form header belongs to the folder of its .ui", RULES,
     tree({"src/display/panel.ui": "<ui/>\n",
          "src/app/main.cpp": '#include "ui_panel.h"\n'}), 0,
     ["src/app -> display"], []),

    ("a form header from a higher folder is forbidden", RULES,
     tree({"src/display/panel.ui": "<ui/>\n",
          "src/core/value.cpp": '#include "value.h"\n#include "ui_panel.h"\n'}), 1,
     ['src/core/value.cpp:2: includes "ui_panel.h" (folder display), '
      "which src/core/ may not include"], []),

    ("a folder under src/ without a rule fails, as does a file beside them", RULES,
     tree({"src/extra/thing.cpp": '#include "core/value.h"\n',
           "src/main.cpp": "int main() {}\n"}), 1,
     ["src/extra -> core",
      'src/extra/ has no rule in README.md (add a line "src/extra/  may include: ...")',
      "src/main.cpp: source file outside every layer folder",
      "layers: FAILED: 2 without a rule"],
     ["no forbidden include"]),
]


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layers-")
        self.addCleanup(shutil.rmtree, self.root)

    def build(self, readme, files):
        for path, text in {"README.md": readme, **files}.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)

    def run_script(self, *args, script=SCRIPT):
        return subprocess.run([sys.executable, script, *args],
                              capture_output=True, text=True, timeout=30)

    def test_cases(self):
        for name, readme, files, status, lines, absent in CASES:
            with self.subTest(name):
                shutil.rmtree(self.root)
                self.build(readme, files)
                run = self.run_script(self.root)
                out = run.stdout.splitlines()
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                for line in lines:
                    self.assertIn(line, out)
                for word in absent:
                    self.assertNotIn(word, run.stdout)

    def test_unreadable_rules_stop_the_check(self):
        for name, readme, message in [
            ("no rule lines", "# Demo\n\n    src/core/  the core\n",
             "no layer rules found"),
            ("rule names an unknown folder",
             RULES + "    src/cli/  may include: core gui\n", '"gui"'),
            ("two rules for one folder",
             RULES + "    src/ui/  may include: nothing\n", "second rule for src/ui/"),
        ]:
            with self.subTest(name):
                shutil.rmtree(self.root)
                self.build(readme, CLEAN)
                run = self.run_script(self.root)
                self.assertEqual(run.returncode, 2)
                self.assertIn(message, run.stderr)

    def test_root_defaults_to_the_tree_holding_the_script(self):
        # scripts/test runs it without an argument, from the repository top.
        self.build(RULES, tree({"src/core/value.cpp": '#include "ui/widget.h"\n'}))
        copy = os.path.join(self.root, "scripts", "check-layers")
        os.makedirs(os.path.dirname(copy))
        shutil.copy(SCRIPT, copy)
        run = self.run_script(script=copy)
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn('src/core/value.cpp:1: includes "ui/widget.h"', run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
