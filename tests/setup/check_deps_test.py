#!/usr/bin/python3
"""The dependency check names a package the list lacks, and follows only Depends."""
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "check-deps.py")
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(ROOT, "build")

module_source = importlib.util.spec_from_file_location("check_deps", SCRIPT)
check_deps = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(check_deps)


def pkg(depends=(), provides=(), base=False):
    return {"depends": [list(g) for g in depends], "provides": list(provides), "base": base}


class Closure(unittest.TestCase):
    def test_closure_rules(self):
        installed = {
            "app-dev": pkg(depends=[["libfoo"], ["mailer", "exim"], ["virtual-x"]]),
            "libfoo": pkg(depends=[["libc"]]),
            "libc": pkg(base=True),
            "mailer": pkg(),
            "exim": pkg(),
            "x-impl": pkg(provides=["virtual-x"]),
            "recommended-only": pkg(),
            "lonely": pkg(),
        }
        cases = [
            # listed, expected in, expected out
            (["app-dev"], {"app-dev", "libfoo", "libc", "mailer", "x-impl"}, {"exim", "recommended-only"}),
            # an alternative already brought by the list satisfies its group
            (["exim", "app-dev"], {"exim"}, {"mailer"}),
            (["lonely"], {"lonely", "libc"}, {"app-dev", "libfoo"}),
        ]
        for listed, present, absent in cases:
            with self.subTest(listed=listed):
                have = check_deps.closure(listed, installed)
                self.assertTrue(present <= have, present - have)
                self.assertFalse(absent & have, absent & have)

    def test_relation_text(self):
        for text, name in [("libfoo1:any (>= 1.2)", "libfoo1"), (" python3 ", "python3"),
                           ("gcc-12 [amd64]", "gcc-12")]:
            self.assertEqual(check_deps.strip_relation(text), name)


class WholeCheck(unittest.TestCase):
    def run_check(self, packages):
        return subprocess.run([sys.executable, SCRIPT, BUILD, "--packages", packages],
                              capture_output=True, text=True)

    def test_real_list_passes(self):
        result = self.run_check(os.path.join(ROOT, "scripts", "debian-packages.txt"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("every package used is installed by the set-up", result.stdout)

    def test_list_missing_a_needed_package_names_it(self):
        # nlohmann-json3-dev is header-only: no listed package depends on it.
        with open(os.path.join(ROOT, "scripts", "debian-packages.txt"), encoding="utf-8") as f:
            lines = [l for l in f if l.strip() != "nlohmann-json3-dev"]
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as fake:
            fake.writelines(lines)
        try:
            result = self.run_check(fake.name)
        finally:
            os.unlink(fake.name)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"MISSING nlohmann-json3-dev: header /usr/include/nlohmann/")


if __name__ == "__main__":
    unittest.main(verbosity=2)
