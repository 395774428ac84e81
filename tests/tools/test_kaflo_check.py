#!/usr/bin/env python3
"""Runs tools/kaflo-check on the files in fixtures/ and looks at what it
reports, its exit status and what it converts.

    test_kaflo_check.py TOOL FIXTURES
"""

import os
import pathlib
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = None
FIXTURES = None


def run(*args, stdin=None):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)], input=stdin,
                          capture_output=True, timeout=60)


def check(name, height, *options):
    result = run(*options, FIXTURES / name, height)
    return result.returncode, result.stdout.decode()


class Check(unittest.TestCase):
    def test_clean_dos_file_has_nothing_to_report(self):
        # CR LF line ends: the CR is dropped, so the 79-column line fits.
        status, out = check("clean.txt", 4)
        self.assertEqual(status, 0, out)
        # The short last picture meets the end of the file itself: no empty one.
        self.assertEqual(out.strip().splitlines(), [
            "3 pictures of 4 lines, the last one 2 lines; widest line 79 columns"])

    def test_long_wide_and_row_filling_lines(self):
        status, out = check("faults.txt", 7)
        self.assertEqual(status, 1)
        lines = out.splitlines()

        def reported(number, what):
            return any(line.startswith(f"line {number}: ") and what in line for line in lines)

        long_lines = {1: "120 characters before its line end, more than 98: it takes 2 reads",
                      6: "99 characters before its line end, more than 98: it takes 2 reads"}
        for number, text in long_lines.items():
            self.assertTrue(reported(number, text), (number, out))
        self.assertFalse(reported(5, "reads"), out)  # 98 characters are still one read
        for number, width in ((1, 120), (3, 85), (4, 81), (5, 98), (6, 99)):
            self.assertTrue(reported(number, f"{width} columns wide: it wraps"), (number, out))
        self.assertTrue(reported(2, "80 columns wide: it fills the row"), out)
        self.assertFalse(any(line.startswith("line 7:") for line in lines), out)
        self.assertFalse(any("scrolls" in line for line in lines), out)

    def test_pictures_that_scroll_an_80x25_screen(self):
        cases = [
            # fixture, height, options, scrolls
            ("scroll.txt", 25, (), True),  # 25 line ends push the top row off
            ("scroll.txt", 24, (), False),  # 24 fill the screen exactly
            ("scroll-wrapped.txt", 24, (), True),  # 23 lines and one that wraps
            ("scroll-wrapped.txt", 24, ("--columns", "132"), False),
            ("scroll-full-row.txt", 24, (), True),  # an 80-column line takes two rows
            ("scroll-full-row.txt", 24, ("--columns", "81"), False),
            ("scroll-no-final-lf.txt", 25, (), False),  # the last line stays on row 25
            ("scroll.txt", 25, ("--rows", "26"), False),
        ]
        for name, height, options, scrolls in cases:
            with self.subTest(name=name, height=height, options=options):
                status, out = check(name, height, *options)
                self.assertEqual(status, 1 if scrolls else 0, out)
                self.assertEqual("picture 1 (lines 1-" in out and "scrolls" in out, scrolls, out)

    def test_no_empty_picture_without_a_final_line_end(self):
        _, out = check("scroll-no-final-lf.txt", 25)
        self.assertIn("1 picture of 25 lines; widest", out)
        self.assertNotIn("empty picture", out)

    def test_summary_counts_as_the_player_does(self):
        # The empty picture comes after a full last picture whose last read
        # stopped at a line end or at 99 bytes, never after a short one.
        more = " (the file ends with a line end after a full picture; "\
               "--strip-final-line-end removes it)"
        cases = [
            # bytes, height, summary
            (b"a1\na2\nb1\nb2\n", 2, f"2 pictures of 2 lines, then one empty picture{more}; "
                                      "widest line 2 columns"),
            (b"a1\na2\nb1\nb2", 2, "2 pictures of 2 lines; widest line 2 columns"),
            (b"a1\na2\nb1\n", 2, "2 pictures of 2 lines, the last one 1 line; widest line 2 columns"),
            (b"a\n\n", 2, f"1 picture of 2 lines, then one empty picture{more}; widest line 1 column"),
            (b"a\r\n\r", 2, "1 picture of 2 lines, the last one 1 line; widest line 1 column"),
            (b"a\n", 1, f"1 picture of 1 line, then one empty picture{more}; widest line 1 column"),
            (b"x" * 99, 1, "1 picture of 1 line, then one empty picture (the last read is a full "
                           "99 bytes); widest line 99 columns"),
            (b"x" * 98, 1, "1 picture of 1 line; widest line 98 columns"),
            (b"", 3, "0 pictures of 3 lines, then one empty picture (the file is empty); "
                     "widest line 0 columns"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for data, height, summary in cases:
                with self.subTest(data=data[:12], height=height):
                    path = pathlib.Path(tmp) / "anim.txt"
                    path.write_bytes(data)
                    self.assertEqual(run(path, height).stdout.decode().splitlines()[-1], summary)

    def test_ctrl_z_ends_the_file(self):
        status, out = check("ctrlz.txt", 2)
        self.assertEqual(status, 0, out)  # the long line after Ctrl-Z is never read
        self.assertIn("Ctrl-Z byte on line 3 ends the animation", out)
        self.assertIn("1 picture of 2 lines, then one empty picture", out)

    def test_utf8_file_is_told_to_be_converted(self):
        status, out = check("utf8-art.txt", 2)
        self.assertEqual(status, 1)
        self.assertIn("looks like UTF-8", out)
        status, out = check("utf8-art.cp437", 2)
        self.assertEqual(status, 0, out)

    def test_version(self):
        result = run("--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout.decode(), r"^kaflo-check \d+\.\d+\.\d+\n$")

    def test_usage_errors(self):
        for args in (("faults.txt", "abc"), ("missing.txt", 20)):
            with self.subTest(args=args):
                result = run(FIXTURES / args[0], args[1])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(b"kaflo-check: "), result.stderr)

    def test_an_empty_picture_at_the_end_is_no_problem(self):
        # The summary tells it; a file may end so on purpose (docs/authoring.md).
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / "anim.txt"
            path.write_bytes(b"a\nb\n")
            result = run(path, 2)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn(b"then one empty picture", result.stdout)

    def test_endless_input_in_bounded_memory(self):
        child = subprocess.Popen([sys.executable, str(TOOL), "/dev/zero", "24"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Until it has read more than it may hold.
            deadline = time.monotonic() + 60
            while proc_value(child.pid, "io", "rchar") < READ and time.monotonic() < deadline:
                time.sleep(0.05)
            read = proc_value(child.pid, "io", "rchar")
            peak = proc_value(child.pid, "status", "VmHWM") * 1024
        finally:
            child.kill()
            child.wait()
        self.assertGreaterEqual(read, READ, "it read too little to tell")
        self.assertLess(peak, BOUND, f"{peak >> 20} MiB after reading {read >> 20} MiB")


BOUND = 40 << 20  # bytes of memory; the tool takes about 20 MiB
READ = BOUND * 3 // 2


def proc_value(pid, name, key):
    """A number of /proc/PID/NAME ("status" in kB, "io" in bytes), 0 when gone."""
    try:
        with open(f"/proc/{pid}/{name}") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Ends(unittest.TestCase):
    """Every failure is one line on stderr and a status; a closed pipe ends
    it quietly, as it ends cat."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="kaflo-check-test-")
        self.tmp = pathlib.Path(self.dir.name)
        self.text = self.tmp / "text.txt"
        self.text.write_bytes(b"abc\n" * 10)

    def tearDown(self):
        self.dir.cleanup()

    def test_files_that_cannot_be_read_or_written(self):
        missing, folder = self.tmp / "missing.txt", self.tmp
        cases = [
            # arguments, the line on stderr
            ((missing, 20), f"{missing}: No such file or directory"),
            ((folder, 20), f"{folder}: read error: Is a directory"),
            (("/proc/self/mem", 20), "/proc/self/mem: read error: Input/output error"),
            (("--to-utf8", missing, self.tmp / "o"), f"{missing}: No such file or directory"),
            (("--to-utf8", self.text, self.tmp / "no/such/o"),
             f"{self.tmp}/no/such/o: cannot be written: No such file or directory"),
            (("--to-utf8", self.text, folder), f"{folder}: Is a directory"),
            (("--strip-final-line-end", self.text, "/dev/full"),
             "/dev/full: write error: No space left on device"),
        ]
        for args, says in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.stderr.decode(), f"kaflo-check: {says}\n")
                self.assertEqual(result.returncode, 2)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["text.txt"])

    def test_a_closed_pipe_ends_it_quietly(self):
        many = self.tmp / "many.txt"
        many.write_bytes(b"x" * 200 + b"\n" * 30)
        for args in ((many, 1), ("--to-utf8", many, "-")):
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                os.close(read_end)  # nobody reads: its first write fails
                try:
                    result = subprocess.run([sys.executable, str(TOOL), *map(str, args)],
                                            stdout=write_end, stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, -signal.SIGPIPE)


class OutputRule(unittest.TestCase):
    """The converted file never replaces what it must not, and nothing of
    it is left behind; the rule of kaflo-make's output."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="kaflo-check-test-")
        self.tmp = pathlib.Path(self.dir.name)
        self.source = self.tmp / "in.txt"
        self.source.write_bytes(b"a\r\nb\r\n")

    def tearDown(self):
        self.dir.cleanup()

    def names(self):
        return sorted(os.listdir(self.tmp))

    def test_an_output_that_is_the_input_by_any_name_is_refused(self):
        (self.tmp / "link.txt").symlink_to("in.txt")
        os.link(self.source, self.tmp / "hard.txt")
        for output in ("in.txt", "./in.txt", "link.txt", "hard.txt"):
            with self.subTest(output=output):
                result = subprocess.run([sys.executable, str(TOOL), "--strip-final-line-end",
                                         "in.txt", output], capture_output=True, cwd=self.tmp,
                                        timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 f"kaflo-check: {output}: the same file as the input in.txt\n")
        with open(self.source, "rb") as stdin, open(self.source, "ab") as stdout:
            result = subprocess.run([sys.executable, str(TOOL), "--to-utf8", "-", "-"],
                                    stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(), "kaflo-check: standard output: the same file as "
                                                 "the input standard input\n")
        self.assertEqual(self.source.read_bytes(), b"a\r\nb\r\n")
        self.assertEqual(self.names(), ["hard.txt", "in.txt", "link.txt"])

    def test_a_replaced_file_keeps_its_mode_owner_and_links(self):
        out = self.tmp / "out.txt"
        out.write_bytes(b"older")
        os.chmod(out, 0o640)
        root = os.geteuid() == 0
        if root:
            os.chown(out, 1234, 5678)
        self.assertEqual(run("--strip-final-line-end", self.source, out).returncode, 0)
        st = os.lstat(out)
        self.assertEqual(out.read_bytes(), b"a\r\nb")
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
        if root:
            self.assertEqual((st.st_uid, st.st_gid), (1234, 5678))
        os.link(out, self.tmp / "link.txt")
        self.assertEqual(run("--to-utf8", self.source, out).returncode, 0)
        self.assertEqual((self.tmp / "link.txt").read_bytes(), b"a\r\nb\r\n")
        self.assertEqual(os.lstat(out).st_ino, st.st_ino)
        self.assertEqual(self.names(), ["in.txt", "link.txt", "out.txt"])

    def test_a_fifo_or_a_device_is_written_into(self):
        fifo = self.tmp / "fifo"
        os.mkfifo(fifo)
        # The reader's end open first, so that neither open waits for the
        # other (a tool that fails before its open fails the test, not hangs
        # it); what it writes is less than the pipe holds, read once it ends.
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        try:
            child = subprocess.Popen([sys.executable, str(TOOL), "--to-utf8", self.source, fifo],
                                     stderr=subprocess.PIPE)
            try:
                _, errors = child.communicate(timeout=60)
            finally:
                child.kill()
                child.wait()
            got = os.read(reader, 1 << 16)
        finally:
            os.close(reader)
        self.assertEqual(child.returncode, 0, errors)
        self.assertEqual(got, b"a\r\nb\r\n")
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        if os.geteuid() == 0:
            null = self.tmp / "null"
            os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            self.assertEqual(run("--to-utf8", self.source, null).returncode, 0)
            self.assertTrue(stat.S_ISCHR(os.lstat(null).st_mode))

    def test_a_killed_conversion_leaves_nothing(self):
        fifo = self.tmp / "input"
        os.mkfifo(fifo)
        out = self.tmp / "out.txt"
        out.write_bytes(b"older")
        before = self.names()
        # Opened for reading and writing, the FIFO's open waits for no reader:
        # a tool that fails before it opens its input fails the test, not
        # hangs it. The test holds the writer's end: the rest never comes.
        writer = os.open(fifo, os.O_RDWR | os.O_CLOEXEC)
        child = subprocess.Popen([sys.executable, str(TOOL), "--to-utf8", fifo, out],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            os.write(writer, b"half of it\n")
            deadline = time.monotonic() + 30
            while not self.holds_unnamed_file(child.pid) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertTrue(self.holds_unnamed_file(child.pid), "no output open")
            self.assertEqual(self.names(), before)
        finally:
            child.kill()
            child.wait()
            os.close(writer)
        self.assertEqual(self.names(), before)
        self.assertEqual(out.read_bytes(), b"older")

    def holds_unnamed_file(self, pid):
        fds = pathlib.Path(f"/proc/{pid}/fd")
        try:
            targets = [os.readlink(fd) for fd in fds.iterdir()]
        except OSError:
            return False
        return any(t.startswith(f"{self.tmp}/") and t.endswith(" (deleted)") for t in targets)


class Convert(unittest.TestCase):
    def test_utf8_to_cp437_and_back(self):
        expected = (FIXTURES / "utf8-art.cp437").read_bytes()
        source = (FIXTURES / "utf8-art.txt").read_bytes()
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp) / "art.txt"
            result = run("--to-cp437", FIXTURES / "utf8-art.txt", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(out.read_bytes(), expected)
        back = run("--to-utf8", "-", "-", stdin=expected)
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(back.stdout, source)

    def test_strip_final_line_end(self):
        cases = [
            # input, output
            (b"a\nb\n", b"a\nb"),
            (b"a\r\nb\r\n", b"a\r\nb"),
            (b"a\n\n", b"a\n"),  # a padded last line goes, and only it
            (b"a\nb\n\r\r", b"a\nb"),  # the player drops the CRs anyway
            (b"a\nb\n\x1a\nrest\n", b"a\nb\x1a\nrest\n"),  # what ends the reading
            (b"a\nb", b"a\nb"),
            (b"", b""),
        ]
        for data, stripped in cases:
            with self.subTest(data=data):
                result = run("--strip-final-line-end", "-", "-", stdin=data)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, stripped)
        with tempfile.TemporaryDirectory() as tmp:
            source = pathlib.Path(tmp) / "in.txt"
            target = pathlib.Path(tmp) / "out.txt"
            source.write_bytes(b"a1\na2\n")
            self.assertEqual(run("--strip-final-line-end", source, target).returncode, 0)
            self.assertEqual(target.read_bytes(), b"a1\na2")
            self.assertNotIn("empty picture", run(target, 2).stdout.decode())

    def test_glyphs_the_player_cannot_draw_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp) / "refused.cp437"
            result = run("--to-cp437", FIXTURES / "refused.txt", out)
            self.assertEqual(result.returncode, 1)
            self.assertFalse(out.exists())  # nothing half-converted is left behind
        errors = result.stderr.decode().splitlines()
        self.assertEqual(len(errors), 3, errors)
        self.assertIn(":1:4: '•' (U+2022) is the PC glyph of byte 0x07", errors[0])
        self.assertIn("as a bell", errors[0])
        self.assertIn(":1:5: '♪' (U+266A) is the PC glyph of byte 0x0D", errors[1])
        self.assertIn(":1:6: '€' (U+20AC) has no code page 437 glyph", errors[2])


if __name__ == "__main__":
    TOOL = pathlib.Path(sys.argv[1]).resolve()
    FIXTURES = pathlib.Path(sys.argv[2]).resolve()
    unittest.main(argv=[sys.argv[0], "-v"])
