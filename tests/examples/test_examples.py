#!/usr/bin/env python3
"""Checks the shipped example animations: each is what its generator draws,
byte for byte, and kaflo-check finds nothing to report at its height, the
extra empty picture at the end included.

    test_examples.py EXAMPLES KAFLO_CHECK
"""

import pathlib
import subprocess
import sys
import tempfile
import unittest

EXAMPLES = None
TOOL = None

# Each example, the height it is played at, as examples/README.md gives it.
HEIGHTS = {"caribou.txt": 20, "blocks.txt": 22}


class Examples(unittest.TestCase):
    def test_every_example_is_listed(self):
        shipped = sorted(p.name for p in EXAMPLES.glob("*.txt"))
        self.assertEqual(shipped, sorted(HEIGHTS))

    def test_shipped_file_is_what_its_generator_draws(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name in HEIGHTS:
                with self.subTest(example=name):
                    generator = EXAMPLES / f"make-{pathlib.Path(name).stem}.py"
                    drawn = pathlib.Path(tmp) / name
                    result = subprocess.run([sys.executable, str(generator), str(drawn)],
                                            capture_output=True, timeout=120)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(drawn.read_bytes() == (EXAMPLES / name).read_bytes(),
                                    f"{name} is not what {generator.name} draws: run it again")

    def test_kaflo_check_passes_it_at_its_height(self):
        for name, height in HEIGHTS.items():
            with self.subTest(example=name):
                result = subprocess.run([sys.executable, str(TOOL), str(EXAMPLES / name),
                                         str(height)], capture_output=True, timeout=60)
                out = result.stdout.decode()
                self.assertEqual(result.returncode, 0, out + result.stderr.decode())
                self.assertNotIn("empty picture", out)


if __name__ == "__main__":
    EXAMPLES = pathlib.Path(sys.argv[1])
    TOOL = pathlib.Path(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
