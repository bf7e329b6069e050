#!/usr/bin/env python3
"""The folder check on small trees whose faults are known."""
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no cache files beside the sources
sys.path.insert(0, str(HERE))
import folder_circles  # noqa: E402

FIXTURES = HERE / "fixtures"
UNDECLARED_VIEW = "lib/ uses views/, which its row does not declare"

CASES = {
    "cpp_bad": [
        "stray/: folder without a row in README.md",
        "README.md:6: row `ghost/` names no folder",
        "base/low.h:3: base/ uses mid/, which its row does not declare",
        "top/top.cpp:3: top/ uses base/, which its row does not declare",
        "folder circle: base -> mid -> base",
        "  base -> mid: base/low.h:3",
        "  mid -> base: mid/middle.h:2",
    ],
    "declared_circle": ["README.md: declared circle: a -> b -> a"],
    # One line per form of import; the comments, the bare module, the file of
    # the same folder, the string holding "/*" and the script outside the tree
    # give none.
    "ts_forms": [f"lib/uses.ts:{line}: {UNDECLARED_VIEW}" for line in (3, 4, 5, 6, 7, 9, 13)]
    + [
        "lib/uses.ts:16: lib/ uses (top of the tree), which its row does not declare",
        "folder circle: lib -> views -> lib",
        "  lib -> views: lib/uses.ts:3",
        "  views -> lib: views/View.tsx:1",
    ],
    "good": [],
}


class FolderCheck(unittest.TestCase):
    def test_each_fixture_reports_exactly_its_faults(self):
        for name, expected in CASES.items():
            with self.subTest(name):
                report, _ = folder_circles.check(FIXTURES / name)
                self.assertEqual(sorted(report.errors), sorted(expected))

    def test_exit_status_and_floors(self):
        for name, expected in CASES.items():
            with self.subTest(name):
                run = subprocess.run([sys.executable, str(HERE / "folder_circles.py"), str(FIXTURES / name)],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1 if expected else 0, run.stdout)
        run = subprocess.run([sys.executable, str(HERE / "folder_circles.py"), str(FIXTURES / "good")],
                             capture_output=True, text=True)
        self.assertIn("  0: low\n  1: high\n", run.stdout)

    def test_unused_permission_is_a_note_not_a_fault(self):
        report, _ = folder_circles.check(FIXTURES / "declared_circle")
        self.assertEqual(report.notes, ["README.md:3: `a/` may use `b/` but no file does",
                                        "README.md:4: `b/` may use `a/` but no file does"])

    def test_missing_table(self):
        report, _ = folder_circles.check(FIXTURES / "cpp_bad" / "base")
        self.assertTrue(report.errors[0].endswith("no folder table (the file is missing)"), report.errors)


if __name__ == "__main__":
    unittest.main()
