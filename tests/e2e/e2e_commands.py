"""./intro.sh's own words: help in its three spellings, no command, and an
unknown one. Run from a copy of the script alone, so that any attempt to
build or install would show as a failure."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xharness import SOURCE_DIR, main  # noqa: E402

SCRIPT = os.path.join(SOURCE_DIR, "intro.sh")
COMMANDS = ["run", "test", "release", "web", "windows", "help"]


class Commands(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="intro-sh-")
        self.addCleanup(shutil.rmtree, self.tree, True)
        shutil.copy(SCRIPT, self.tree)

    def script(self, *args):
        return subprocess.run(["sh", os.path.join(self.tree, "intro.sh"), *args], capture_output=True, text=True,
                              timeout=30, stdin=subprocess.DEVNULL)

    def assert_usage(self, text):
        self.assertTrue(text.startswith("usage: ./intro.sh COMMAND\n"), text)
        for command in COMMANDS:
            # Each command at the start of a line, with what it does beside it.
            self.assertRegex(text, rf"\n  {command} +\w+ \w+", f"{command} is not described")

    def test_help_goes_to_stdout_with_status_0(self):
        for spelling in ["help", "--help", "-h"]:
            with self.subTest(spelling):
                ran = self.script(spelling)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                self.assertEqual(ran.stderr, "")
                self.assert_usage(ran.stdout)
        self.assertEqual(os.listdir(self.tree), ["intro.sh"], "help built or wrote something")

    def test_mistakes_get_status_2(self):
        cases = [(["foo"], "./intro.sh: unknown command 'foo'; the commands are run, test, release, web, windows and help\n"),
                 (["--bogus"], "./intro.sh: unknown command '--bogus'; the commands are run, test, release, web, windows and help\n"),
                 ([], None)]
        for args, says in cases:
            with self.subTest(args):
                ran = self.script(*args)
                self.assertEqual(ran.returncode, 2)
                self.assertEqual(ran.stdout, "")
                if says:
                    self.assertEqual(ran.stderr, says)
                else:
                    self.assert_usage(ran.stderr)
        self.assertEqual(os.listdir(self.tree), ["intro.sh"])


if __name__ == "__main__":
    main()
