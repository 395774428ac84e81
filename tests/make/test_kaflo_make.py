#!/usr/bin/env python3
"""kaflo-make run as a user runs it: real inputs made by FFmpeg's lavfi
sources or written here, the animation it writes checked byte by byte, the
command it prints, and the inputs and outputs it must refuse.

    test_kaflo_make.py KAFLO_MAKE FFMPEG
"""

import os
import re
import resource
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

MAKE = FFMPEG = ""
# The bytes the player acts on rather than draws: NUL, BEL, BS, TAB, LF
# (the line end only), CR, Ctrl-Z.
ACTING = set(b"\x00\x07\x08\x09\x0a\x0d\x1a")
READ_SIZE = 99  # the player's fgets buffer
SCREEN_COLUMNS = 80


def png(width, height, rows, depth=1, colour=0, extra=b""):
    """A PNG, a 1-bit grey one unless told; rows(y) gives each row's bytes;
    extra: chunks before the pixels (a palette, its transparency)."""
    z = zlib.compressobj(9)
    body = b"".join(z.compress(b"\x00" + rows(y)) for y in range(height)) + z.flush()
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", body) + png_chunk(b"IEND", b""))


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def turned_mp4(plain, out, quarters):
    """The MP4 with its track's display matrix set to turn it clockwise by
    quarters, as a phone held upright writes it."""
    with open(plain, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"tkhd")
    assert data[at + 4] == 0, "a version 0 track header"
    matrix = at + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 8 + 2 + 2 + 2 + 2
    one, w = 0x10000, 0x40000000
    a, b, c, d = {1: (0, one, -one, 0), 2: (-one, 0, 0, -one), 3: (0, -one, one, 0)}[quarters]
    values = [a, b, 0, c, d, 0, 0, 0, w]
    data[matrix:matrix + 36] = struct.pack(">9i", *values)
    with open(out, "wb") as f:
        f.write(data)


REPORT = re.compile(r"tone (?P<tone>[\d.]+|inf) dB, structure (?P<structure>[-\d.]+) "
                    r"\(the old SSIM (?P<old>[-\d.]+)\)")


def figures(line):
    """A --report line's tone, structure and old figure."""
    found = REPORT.search(line)
    assert found, line
    return {k: float(v) for k, v in found.groupdict().items()}


def pictures_of(data, rows):
    """The animation's pictures, each a list of its lines."""
    lines = data.split(b"\n")
    return [lines[i:i + rows] for i in range(0, len(lines), rows)]


class MakeCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="kaflo-make-test-")
        self.tmp = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def ffmpeg(self, *args):
        subprocess.run([FFMPEG, "-v", "error", "-y", *args], check=True, timeout=120)

    def lavfi(self, name, source, seconds, *extra):
        out = self.path(name)
        self.ffmpeg("-f", "lavfi", "-i", source, "-t", str(seconds), *extra, out)
        return out

    def make(self, *args, preexec=None, status=0, cwd=None):
        done = subprocess.run([MAKE, *args], capture_output=True, timeout=300,
                              preexec_fn=preexec, stdin=subprocess.DEVNULL, cwd=cwd)
        if status is not None:
            self.assertEqual(done.returncode, status,
                             f"{args}: {done.stderr.decode(errors='replace')}")
        return done

    def check_animation(self, path, columns, rows):
        """Every rule of a kaflo file; returns its pictures."""
        with open(path, "rb") as f:
            data = f.read()
        self.assertFalse(data.endswith(b"\n"), "a line end after the last picture shows one more")
        self.assertFalse(ACTING & set(data.replace(b"\n", b"")), "a byte the player acts on")
        lines = data.split(b"\n")
        self.assertEqual(len(lines) % rows, 0, "pictures of one height")
        for line in lines:
            self.assertEqual(len(line), columns)
            self.assertLess(len(line), SCREEN_COLUMNS, "a line that wraps on 80 columns")
            self.assertLess(len(line) + 1, READ_SIZE, "a line that takes two reads")
        return pictures_of(data, rows)

    def last_line(self, done):
        return done.stdout.decode().strip().split("\n")[-1]


class Converts(MakeCase):
    def test_a_video_becomes_pictures_at_its_rate(self):
        video = self.lavfi("t.mp4", "testsrc2=size=320x240:rate=25", 2, "-pix_fmt", "yuv420p")
        out = self.path("t.txt")
        done = self.make(video, out)
        pictures = self.check_animation(out, 79, 24)
        self.assertEqual(len(pictures), 50)
        self.assertEqual(self.last_line(done), f"kaflo {out} 24 25")
        self.assertGreater(len({b"".join(p) for p in pictures}), 10, "the video moves")

    def test_size_rate_start_and_duration(self):
        video = self.lavfi("m.mp4", "testsrc2=size=320x240:rate=30", 4, "-pix_fmt", "yuv420p")
        out = self.path("m.txt")
        done = self.make("--size", "40x10", "--fps", "10", "--start", "1", "--duration", "2",
                         video, out)
        self.assertEqual(len(self.check_animation(out, 40, 10)), 20)
        self.assertEqual(self.last_line(done), f"kaflo {out} 10 10")

    def test_an_animated_gif(self):
        gif = self.lavfi("a.gif", "mandelbrot=size=160x120:rate=10", 1)
        out = self.path("a.txt")
        done = self.make("-s", "20x5", gif, out)
        self.assertEqual(len(self.check_animation(out, 20, 5)), 10)
        self.assertEqual(self.last_line(done), f"kaflo {out} 5 10")

    def test_a_picture_is_one_picture_played_without_a_rate(self):
        picture = self.path("p.png")
        with open(picture, "wb") as f:  # stripes 8 pixels wide
            f.write(png(160, 64, lambda y: b"\xff\x00" * 10))
        out = self.path("p.txt")
        done = self.make("-s", "20x4", picture, out)
        pictures = self.check_animation(out, 20, 4)
        self.assertEqual(len(pictures), 1)
        self.assertEqual(self.last_line(done), f"kaflo {out} 4")
        self.assertGreater(len(set(b"".join(pictures[0]))), 1, "the stripes show")

    def test_a_picture_alone_is_refined_a_video_is_not(self):
        # A black disc on white, whose outline the choice cell by cell misses:
        # as a picture it is refined against the likeness; the same pixels as
        # two frames of a lossless video are not (a video keeps its speed).
        def row(y):
            bits = [(x - 80) ** 2 + (y - 64) ** 2 >= 50 ** 2 for x in range(160)]
            return bytes(sum(b << (7 - i) for i, b in enumerate(bits[at:at + 8]))
                         for at in range(0, 160, 8))

        picture = self.path("disc.png")
        with open(picture, "wb") as f:
            f.write(png(160, 128, row))
        video = self.path("disc.mkv")
        self.ffmpeg("-loop", "1", "-i", picture, "-frames:v", "2", "-r", "10", "-c:v", "ffv1",
                    video)

        def likeness(source):
            out = self.path("disc.txt")
            lines = self.make("-s", "20x8", "--report", source, out).stdout.decode().splitlines()
            return figures(lines[0])

        still, moving = likeness(picture), likeness(video)
        self.assertGreater(still["structure"], moving["structure"] + 0.01,
                           "the picture alone refined")

    def test_a_still_source_gives_identical_pictures(self):
        video = self.lavfi("s.mp4", "testsrc2=size=320x240:rate=25,trim=end_frame=1,loop=-1:1",
                           2, "-pix_fmt", "yuv420p")
        out = self.path("s.txt")
        done = self.make("--report", video, out)
        pictures = self.check_animation(out, 79, 24)
        self.assertEqual(len(pictures), 50)
        self.assertEqual(len({b"".join(p) for p in pictures}), 1)
        self.assertIn("0.0 cells changed a picture", done.stdout.decode())

    def test_a_still_background_keeps_its_cells(self):
        # A box moving along the top of a still picture: the lower half stays.
        video = self.lavfi("b.mp4", "testsrc2=size=320x240:rate=25,trim=end_frame=1,loop=-1:1"
                           "[bg];color=c=black:size=40x40:rate=25[box];"
                           "[bg][box]overlay=x='t*100':y=10", 2, "-pix_fmt", "yuv420p")
        out = self.path("b.txt")
        self.make(video, out)
        pictures = self.check_animation(out, 79, 24)
        self.assertGreater(len({b"".join(p[:4]) for p in pictures}), 10, "the box moves")
        self.assertEqual(len({b"".join(p[8:]) for p in pictures}), 1, "the rest is still")

    def test_a_video_follows_its_frames(self):
        # What moves or fades is drawn as a fresh conversion of that frame
        # would draw it, not left as it was while the new glyph is "nearly
        # as near": each sampled picture's tone within 1 dB of that of the
        # frame made alone (a lossless video of it, which the same chooser
        # converts without the pictures before it).
        soft = "mandelbrot=size=160x120:rate=25,trim=end_frame=1,loop=-1:1"
        cases = {
            "a grey square moving over white":
                "color=c=white:size=160x120:rate=25[bg];color=c=0x505050:size=30x30:rate=25[sq];"
                "[bg][sq]overlay=x='10+t*60':y=40",
            "a soft picture fading to black": soft + ",fade=t=out:st=0.3:d=1.2",
        }
        for name, source in cases.items():
            with self.subTest(name):
                video = self.lavfi("follow.mkv", source, 2, "-c:v", "ffv1")
                self.ffmpeg("-i", video, self.path("frame-%02d.png"))
                out = self.path("follow.txt")
                lines = self.make("-s", "40x12", "--report", video, out).stdout.decode()
                tones, last = {}, None
                for line in lines.splitlines():
                    if line.startswith("picture "):
                        n = int(line.split()[1].rstrip(":"))
                        last = last if "the same" in line else figures(line)["tone"]
                        tones[n] = last
                for n in range(1, 50, 7):
                    frame = self.path("frame.mkv")
                    self.ffmpeg("-loop", "1", "-i", self.path(f"frame-{n:02d}.png"),
                                "-frames:v", "2", "-c:v", "ffv1", frame)
                    alone = self.make("-s", "40x12", "--report", frame, out).stdout.decode()
                    fresh = figures(alone.splitlines()[0])["tone"]
                    self.assertGreaterEqual(tones[n], fresh - 1, f"picture {n}")

    def test_tones_and_inversion(self):
        white = self.lavfi("w.mp4", "color=c=white:size=64x64:rate=5", 1, "-pix_fmt", "yuv420p")
        out = self.path("w.txt")
        self.make("-s", "8x2", white, out)
        self.assertEqual(set(b"".join(self.check_animation(out, 8, 2)[0])), {0x20})
        self.make("-s", "8x2", "--invert", white, out)
        self.assertEqual(set(b"".join(self.check_animation(out, 8, 2)[0])), {0xDB})

    def test_fit_keeps_the_source_shape(self):
        # A black square in the middle of a white source, on pictures of
        # 79x24 cells (711x384 pixels, 9x16 a cell). Where its ink must be,
        # in pixels of the pictures, left, right, top, bottom: within a cell
        # (the glyph at an edge is the chooser's).
        wide = "color=white:size=400x100,drawbox=x=150:y=0:w=100:h=100:color=black:t=fill"
        # The same shape from 200x100 pixels, each twice as wide as high.
        anamorphic = ("color=white:size=200x100,drawbox=x=75:y=0:w=50:h=100:color=black:t=fill,"
                      "setsar=2")
        tall = "color=white:size=100x400,drawbox=x=0:y=150:w=100:h=100:color=black:t=fill"
        # Padded, the 4:1 source takes 711x178 pixels from y 103, the 1:4
        # one 96x384 from x 307; cropped, the 4:1 one loses all but its
        # middle 185x100, of which the square is 100x100.
        cases = [
            ("wide", wide, "stretch", (266.6, 444.4, 0, 384)),
            ("wide", wide, "pad", (266.6, 444.4, 103, 281)),
            ("anamorphic", anamorphic, "pad", (266.6, 444.4, 103, 281)),
            ("wide", wide, "crop", (165.2, 545.8, 0, 384)),
            ("tall", tall, "pad", (307, 403, 144, 240)),
        ]
        for name, source, fit, (left, right, top, bottom) in cases:
            with self.subTest(source=name, fit=fit):
                picture = self.path(name + ".mkv")
                self.ffmpeg("-f", "lavfi", "-i", source, "-frames:v", "1", "-c:v", "ffv1",
                            picture)
                out = self.path(f"{name}-{fit}.txt")
                self.make("--fit", fit, picture, out)
                cells = self.check_animation(out, 79, 24)[0]
                inked = [(r, c) for r, line in enumerate(cells) for c, b in enumerate(line)
                         if b != 0x20]
                self.assertTrue(inked, "the square shows")
                found = (min(c for _, c in inked), max(c for _, c in inked) + 1,
                         min(r for r, _ in inked), max(r for r, _ in inked) + 1)
                wanted = (left / 9, right / 9, top / 16, bottom / 16)
                for got, want in zip(found, wanted):
                    self.assertLessEqual(abs(got - want), 1, f"ink in cells {found}, "
                                         f"the square's edges at {wanted}")

    def test_a_turned_video_is_shown_upright(self):
        # A black band along the left of a wide frame, stored as a phone
        # stores an upright video: turned a quarter clockwise the band is
        # along the top, and so on.
        plain = self.lavfi("plain.mp4", "color=c=white:size=160x90,"
                           "drawbox=x=0:y=0:w=40:h=90:color=black:t=fill", 0.2,
                           "-pix_fmt", "yuv420p")
        def inked(cells, rows, columns):
            return sum(cells[r][c] != 0x20 for r in rows for c in columns) / (
                len(rows) * len(columns))

        top, bottom, left, right = range(0, 2), range(10, 12), range(0, 7), range(33, 40)
        every_row, every_column = range(12), range(40)
        cases = {0: ((every_row, left), (every_row, right)),
                 1: ((top, every_column), (bottom, every_column)),
                 2: ((every_row, right), (every_row, left)),
                 3: ((bottom, every_column), (top, every_column))}
        for quarters, (ink, blank) in cases.items():
            with self.subTest(quarters=quarters):
                video = self.path(f"turned{quarters}.mp4")
                if quarters:
                    turned_mp4(plain, video, quarters)
                else:
                    video = plain
                out = self.path("turned.txt")
                self.make("-s", "40x12", video, out)
                cells = self.check_animation(out, 40, 12)[0]
                self.assertGreater(inked(cells, *ink), 0.9)
                self.assertLess(inked(cells, *blank), 0.1)

    def test_transparency_shows_the_paper(self):
        # A white square, opaque, in the middle of black that is wholly
        # transparent: the black is not seen, whatever the tones do to it.
        def opaque(x, y):
            return 16 <= x < 48 and 16 <= y < 48

        rgba = self.path("rgba.png")
        with open(rgba, "wb") as f:
            f.write(png(64, 64, lambda y: b"".join(
                b"\xff\xff\xff\xff" if opaque(x, y) else b"\x00\x00\x00\x00"
                for x in range(64)), depth=8, colour=6))
        palette = self.path("palette.png")
        with open(palette, "wb") as f:
            f.write(png(64, 64, lambda y: bytes(1 if opaque(x, y) else 0 for x in range(64)),
                        depth=8, colour=3,
                        extra=png_chunk(b"PLTE", b"\x00\x00\x00\xff\xff\xff") +
                        png_chunk(b"tRNS", b"\x00")))
        for name, picture in (("RGBA", rgba), ("a palette", palette)):
            with self.subTest(name):
                out = self.path("t.txt")
                self.make("-s", "16x8", picture, out)
                self.assertEqual(set(b"".join(self.check_animation(out, 16, 8)[0])), {0x20})
                self.make("-s", "16x8", "--invert", picture, out)
                cells = self.check_animation(out, 16, 8)[0]
                self.assertEqual(set(b"".join(line[:3] + line[-3:] for line in cells)), {0x20},
                                 "the paper around")
                self.assertEqual(set(b"".join(line[5:11] for line in cells[3:5])), {0xDB},
                                 "the square inverted")

    def test_an_input_that_decodes_in_part_is_written_with_a_warning(self):
        gif = self.lavfi("whole.gif", "mandelbrot=size=160x120:rate=10", 2)
        jpeg = self.path("whole.jpg")
        self.ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v", "1", jpeg)
        for name, whole, says in (("cut.gif", gif, r"\d+ frames read; the file breaks off "
                                   r"after [\d.]+ s"),
                                  ("cut.jpg", jpeg, r"1 frame read, damaged \(the mjpeg decoder: ")):
            with self.subTest(name):
                cut = self.path(name)
                with open(whole, "rb") as f, open(cut, "wb") as g:
                    g.write(f.read()[:os.path.getsize(whole) // 2])
                out = self.path("cut.txt")
                done = self.make("-s", "20x5", cut, out, status=3)
                err = done.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertRegex(err, "^kaflo-make: warning: " + re.escape(cut) +
                                 ": decoded only in part: " + says)
                self.assertTrue(self.check_animation(out, 20, 5), "the pictures written")
                self.assertTrue(self.last_line(done).startswith(f"kaflo {out} 5"))
                self.make("-s", "20x5", whole, out, status=0)

    def test_a_progress_line_on_a_terminal_only(self):
        # --report makes 40 pictures take some seconds.
        video = self.lavfi("long.mp4", "testsrc2=size=320x240:rate=20", 2, "-pix_fmt", "yuv420p")
        out = self.path("long.txt")
        master, slave = os.openpty()
        child = subprocess.Popen([MAKE, "--report", video, out], stdout=subprocess.DEVNULL,
                                 stderr=slave, stdin=subprocess.DEVNULL)
        os.close(slave)
        said = b""
        try:
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other end closed
                    break
                if not chunk:
                    break
                said += chunk
            self.assertEqual(child.wait(timeout=300), 0)
        finally:
            os.close(master)
            if child.poll() is None:
                child.kill()
                child.wait()
        text = said.decode()
        self.assertRegex(text, r"^\rkaflo-make: \d+ of 40 pictures, \d+ s left")
        self.assertRegex(text, r"\r +\r$", "the line wiped at the end")
        self.assertEqual(self.make("--report", video, out).stderr, b"", "nothing off a terminal")

    def test_report_gives_each_picture_and_the_whole(self):
        video = self.lavfi("r.mp4", "mandelbrot=size=160x120:rate=5", 1, "-pix_fmt", "yuv420p")
        out = self.path("r.txt")
        lines = self.make("--report", video, out).stdout.decode().splitlines()
        self.assertEqual(sum(1 for ln in lines if ln.startswith("picture ")), 5)
        whole = figures(next(ln for ln in lines if ln.startswith("the whole: ")))
        each = [figures(ln) for ln in lines if ln.startswith("picture ")]
        for key in ("structure", "old"):
            self.assertAlmostEqual(whole[key], sum(f[key] for f in each) / len(each),
                                   delta=0.0006)
        # The whole's tone is that of the pictures' mean squared difference.
        tones = [f["tone"] for f in each]
        self.assertTrue(min(tones) - 0.05 <= whole["tone"] <= max(tones) + 0.05, whole)
        self.assertTrue(10 < whole["tone"] < 60, whole)
        self.assertTrue(0.2 < whole["structure"] <= 1, whole)

    def test_help_and_version(self):
        self.assertIn("Usage: kaflo-make", self.make("--help").stdout.decode())
        self.assertRegex(self.make("--version").stdout.decode(), r"^kaflo-make \d+\.\d+")


class Refuses(MakeCase):
    def refused(self, *args, says, status=1, preexec=None):
        out = args[-1]
        done = self.make(*args, status=status, preexec=preexec)
        err = done.stderr.decode()
        self.assertIn(says, err)
        self.assertTrue(err.startswith("kaflo-make: "), err)
        self.assertEqual(done.stdout, b"", "no command for an animation not made")
        if out.startswith(self.tmp) and not os.path.isdir(out):
            self.assertFalse(os.path.exists(out), "an output left behind")
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith(".")], [],
                         "a temporary file left behind")
        return err

    def test_files_that_are_no_picture(self):
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("not a picture at all\n" * 20)
        empty = self.path("empty.png")
        open(empty, "wb").close()
        broken = self.path("broken.png")
        with open(broken, "wb") as f:
            f.write(png(64, 64, lambda y: b"\x55" * 8)[:60])
        audio = self.lavfi("sine.wav", "sine=frequency=440", 1)
        for path, says in ((self.path("missing.mp4"), "No such file"),
                           (self.tmp, "Is a directory"),
                           (text, "not a picture"),
                           (empty, "empty file"),
                           (broken, "picture"),
                           (audio, "no video stream")):
            with self.subTest(path=path):
                err = self.refused(path, self.path("out.txt"), says=says)
                self.assertIn(path, err)

    def test_ffmpegs_complaint_in_our_words(self):
        # A WebP whose only chunks are its header and Exif data.
        def riff_chunk(kind, data):
            return kind + struct.pack("<I", len(data)) + data + b"\x00" * (len(data) % 2)

        body = b"WEBP" + riff_chunk(b"VP8X", bytes(4) + (15).to_bytes(3, "little") * 2) + \
            riff_chunk(b"EXIF", b"hello")
        webp = self.path("nothing.webp")
        with open(webp, "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
        err = self.refused(webp, self.path("out.txt"), says=webp + ": no picture in it "
                           "(the webp decoder: image data not found)")
        self.assertNotIn(" @ 0x", err)

    def test_a_start_past_the_end(self):
        video = self.lavfi("short.mp4", "testsrc2=size=160x120:rate=25", 2, "-pix_fmt",
                           "yuv420p")
        err = self.refused("--start", "3600", video, self.path("out.txt"),
                           says="--start is past its end")
        self.assertRegex(err, r": --start is past its end \(2 s\)\n$")

    def test_a_huge_picture_in_bounded_memory(self):
        huge = self.path("huge.png")
        with open(huge, "wb") as f:
            f.write(png(40000, 40000, lambda y, row=b"\x00" * 5000: row))
        # Its pixels would take 1.6 GB; the peak (ru_maxrss, from wait4, so
        # that a sanitizer's address space does not count) must stay far off.
        with open(self.path("err"), "w+b") as err:
            child = subprocess.Popen([MAKE, huge, self.path("out.txt")], stdout=err, stderr=err,
                                     stdin=subprocess.DEVNULL)
            _, status, usage = os.wait4(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
            err.seek(0)
            said = err.read().decode()
        self.assertEqual(child.returncode, 1, said)
        self.assertRegex(said, r"^kaflo-make: .*huge.png: 40000x40000 pixels: too large")
        self.assertFalse(os.path.exists(self.path("out.txt")))
        self.assertLess(usage.ru_maxrss, 256 * 1024, "peak memory in KiB")

    def test_sizes_that_do_not_fit(self):
        for size, says in (("80x24", "wrap"), ("79x25", "scroll"), ("0x0", "COLUMNSxROWS")):
            with self.subTest(size=size):
                self.refused("--size", size, "in.mp4", self.path("out.txt"), says=says, status=2)

    def test_an_output_that_cannot_be_written(self):
        video = self.lavfi("v.mp4", "testsrc2=size=160x120:rate=25", 4, "-pix_fmt", "yuv420p")
        self.refused(video, self.path("no/such/dir/out.txt"), says="cannot be written")
        self.refused(video, self.tmp, says="Is a directory")
        # A write that fails half way: the older file stays as it was.
        out = self.path("old.txt")
        with open(out, "wb") as f:
            f.write(b"older")
        os.rename(out, self.path("kept"))

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

        self.refused(video, out, says="write error", preexec=small_files)
        os.rename(self.path("kept"), out)
        self.make(video, out, preexec=small_files, status=1)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"older")


class Outputs(MakeCase):
    """What the output names is never lost unless it is a file to replace."""

    SIZE = ("--size", "20x5")

    def setUp(self):
        super().setUp()
        self.source = self.path("src.png")
        with open(self.source, "wb") as f:
            f.write(png(64, 64, lambda y: (b"\xf0" if y < 32 else b"\x0f") * 8))
        self.expected = self.path("expected.txt")
        self.make(*self.SIZE, self.source, self.expected)
        with open(self.expected, "rb") as f:
            self.animation = f.read()
        os.unlink(self.expected)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_an_output_that_is_an_input_by_any_name_is_refused(self):
        os.symlink("src.png", self.path("link.png"))
        os.link(self.source, self.path("hard.png"))
        font = self.path("font.psf")
        with open("/usr/share/consolefonts/default8x16.psf.gz", "rb") as f:
            fonts = f.read()
        with open(font + ".gz", "wb") as f:
            f.write(fonts)
        for args, output, input_name in (
                (("src.png", "src.png"), "src.png", "src.png"),
                (("./src.png", "src.png"), "src.png", "./src.png"),
                (("src.png", "./src.png"), "./src.png", "src.png"),
                (("src.png", "link.png"), "link.png", "src.png"),
                (("link.png", "hard.png"), "hard.png", "link.png"),
                (("--font", "font.psf.gz", "src.png", "font.psf.gz"), "font.psf.gz",
                 "font.psf.gz")):
            with self.subTest(args=args):
                done = self.make(*args, status=2, cwd=self.tmp)
                self.assertEqual(done.stderr.decode(),
                                 f"kaflo-make: {output}: the same file as the input {input_name}\n"
                                 "Try 'kaflo-make --help' for more.\n")
                self.assertEqual(done.stdout, b"")
        self.assertEqual(self.read(self.source)[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(self.read(font + ".gz"), fonts)
        self.assertEqual(sorted(os.listdir(self.tmp)),
                         ["font.psf.gz", "hard.png", "link.png", "src.png"])

    def test_standard_output(self):
        # "-": the animation alone on standard output, the report on
        # standard error; refused when standard output is the input.
        done = self.make(*self.SIZE, "--report", self.source, "-")
        self.assertEqual(done.stdout, self.animation)
        self.assertRegex(done.stderr.decode(), r"^picture 1: tone .*\nthe whole: tone ")
        with open(self.source, "ab") as same:
            child = subprocess.run([MAKE, *self.SIZE, self.source, "-"], stdout=same,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   timeout=60, check=False)
        self.assertEqual(child.returncode, 2)
        self.assertIn("the same file as the input", child.stderr.decode())
        self.assertEqual(self.read(self.source)[-12:], png(64, 64, lambda y: b"")[-12:],
                         "the input as it was")

    def test_a_device_is_written_into_never_replaced(self):
        if os.geteuid() != 0:
            self.skipTest("mknod needs root")
        null, full = self.path("null"), self.path("full")
        os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        os.mknod(full, stat.S_IFCHR | 0o666, os.makedev(1, 7))
        self.make(*self.SIZE, self.source, null)
        done = self.make(*self.SIZE, self.source, full, status=1)
        self.assertEqual(done.stderr.decode(),
                         f"kaflo-make: {full}: write error: No space left on device\n")
        for device in (null, full):
            self.assertTrue(stat.S_ISCHR(os.lstat(device).st_mode), device)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["full", "null", "src.png"])

    def test_a_fifo_is_written_into_for_its_reader(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        # Held, so that the reader's open can be ended should the fifo be
        # replaced instead of written into.
        held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        got = []
        reader = threading.Thread(target=lambda: got.append(self.read(fifo)), daemon=True)
        reader.start()
        try:
            self.make(*self.SIZE, self.source, fifo)
        finally:
            os.close(os.open(f"/proc/self/fd/{held}", os.O_WRONLY | os.O_NONBLOCK))
            reader.join(timeout=30)
            os.close(held)
        self.assertEqual(got, [self.animation])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))

    def test_a_replaced_file_keeps_its_mode_owner_and_links(self):
        out = self.path("out.txt")
        with open(out, "wb") as f:
            f.write(b"older")
        os.chmod(out, 0o640)
        root = os.geteuid() == 0
        if root:
            os.chown(out, 1234, 5678)
        self.make(*self.SIZE, self.source, out)
        st = os.lstat(out)
        self.assertEqual(self.read(out), self.animation)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
        if root:
            self.assertEqual((st.st_uid, st.st_gid), (1234, 5678))
        # A file with another link is written in place: the links stay.
        os.link(out, self.path("link.txt"))
        with open(out, "wb") as f:
            f.write(b"older")
        self.make(*self.SIZE, self.source, out)
        self.assertEqual(self.read(self.path("link.txt")), self.animation)
        self.assertEqual(os.lstat(out).st_ino, st.st_ino)
        self.assertEqual(os.lstat(out).st_nlink, 2)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["link.txt", "out.txt", "src.png"])

    def test_a_killed_run_leaves_nothing(self):
        fifo = self.path("input")
        os.mkfifo(fifo)
        out = self.path("out.txt")
        with open(out, "wb") as f:
            f.write(b"older")
        before = sorted(os.listdir(self.tmp))
        child = subprocess.Popen([MAKE, fifo, out], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # It opens its output first, then waits for the fifo's writer.
            deadline = time.monotonic() + 10
            while not self.holds_unnamed_file(child.pid) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertTrue(self.holds_unnamed_file(child.pid), "no output open")
            self.assertEqual(sorted(os.listdir(self.tmp)), before)
        finally:
            child.kill()
            child.wait()
        self.assertEqual(sorted(os.listdir(self.tmp)), before)
        self.assertEqual(self.read(out), b"older")

    def holds_unnamed_file(self, pid):
        fds = f"/proc/{pid}/fd"
        for fd in os.listdir(fds) if os.path.isdir(fds) else ():
            try:
                target = os.readlink(os.path.join(fds, fd))
            except OSError:
                continue
            if target.startswith(self.tmp + "/") and target.endswith(" (deleted)"):
                return True
        return False


if __name__ == "__main__":
    MAKE, FFMPEG = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
