"""quarvel's command line: --help and --version answer and end, an unknown
option is refused with the usage and exit code 2; all of it without a display,
before a lock, a window or a server exists."""

import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None


class CommandLine(unittest.TestCase):
    def run_program(self, *args):
        data = tempfile.mkdtemp(prefix="quarvel-cli-")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["QUARVEL_DATA_DIR"] = data
        r = subprocess.run([PROGRAM, *args], env=env, capture_output=True, text=True, timeout=30)
        self.assertFalse(os.listdir(data), "the data folder was touched")
        os.rmdir(data)
        return r

    def test_help(self):
        for flag in ("--help", "-h"):
            with self.subTest(flag=flag):
                r = self.run_program(flag)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith("usage: quarvel [FILE.quarv]\n"), r.stdout)
                self.assertIn("QUARVEL_DATA_DIR", r.stdout)
                self.assertIn("--version", r.stdout)

    def test_version(self):
        r = self.run_program("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "quarvel 6.0.19\n")

    def test_unknown_option(self):
        r = self.run_program("--bogus", "capture.quarv")
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith('quarvel: unknown option "--bogus"\n'), r.stderr)
        self.assertIn("usage: quarvel [FILE.quarv]", r.stderr)
        self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
