"""What the tests of kaflo-render's shared formats (SVG, WebP, MP4, WebM)
have in common: the animations they render, the pictures kaflo-render's
PNGs hold of them and the times the pictures are shown, and a web server on
127.0.0.1 for the browser's tests.

The programs come from the environment that CTest sets: KAFLO_RENDER. A
failing test keeps its pictures in KAFLO_WEB_KEEP, as the web tests do.
"""

import functools
import math
import http.server
import io
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "web"))
import kaflo_web  # noqa: E402 - the browser's start and the check of pictures, shared

RENDER = os.environ.get("KAFLO_RENDER", "")
HOLD_MS = 3000
BANNER_MS = 3000

# Four pictures of three lines at 4 pictures a second: letters, the
# line-drawing bytes whose ninth column repeats the eighth (0xC4 0xC5 0xDA
# 0xDB) and some whose does not (0xB3 0xBF 0xB0), control-byte glyphs; the
# third picture is the second again (its time goes to the second), the
# fourth has no line end (no empty picture after it).
FIXTURE = (b"AgW\xc4\xc5\xb3\x01\tZ\n\xda\xc4\xbf\xb0\xdb\n\x02end\n"
           b"one\n\xc9\xcd\xbb two\n\xc8\xcd\xbc\n"
           b"one\n\xc9\xcd\xbb two\n\xc8\xcd\xbc\n"
           b"\x1b\x7f\x10 last\n\xb1\xb2\xdb\n" + b"x" * 80)
FIXTURE_HEIGHT = "3"
FIXTURE_RATE = "4"
PAUSE_MS = 250
# The pictures as they are shown: kaflo-render's picture numbers, from 1.
FIXTURE_SHOWN = [1, 2, 4]


class Shown:
    """A picture of an animated output and the time it is shown."""

    def __init__(self, image, start_ms, end_ms, name):
        self.image = image
        self.start_ms = start_ms
        self.end_ms = end_ms
        self.name = name

    @property
    def middle_ms(self):
        return (self.start_ms + self.end_ms) / 2


def render(out, animation, *options, height=FIXTURE_HEIGHT, rate=FIXTURE_RATE):
    """Runs kaflo-render; returns what it said on stderr. Fails on a
    non-zero status."""
    done = subprocess.run([RENDER, "-o", out, *options, "--", animation, height, rate],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, check=False)
    if done.returncode != 0:
        raise AssertionError(f"kaflo-render -o {out} {' '.join(options)} exited "
                             f"{done.returncode}: {done.stderr.decode(errors='replace')}")
    return done.stderr.decode()


def png(work, animation, *options, height=FIXTURE_HEIGHT, rate=FIXTURE_RATE):
    """kaflo-render's PNG for the options (--picture N or --banner with the
    picture's own)."""
    out = os.path.join(work, "reference.png")
    render(out, animation, *options, height=height, rate=rate)
    with Image.open(out) as image:
        return image.convert("RGB")


def fixture_timeline(work, animation, picture_options=(), hold_ms=HOLD_MS, banner=False):
    """The fixture's pictures as an animated output shows them, with their
    times: each shown picture lasts until the next, the last its pause and
    the hold, then the banner."""
    shown = []
    for i, number in enumerate(FIXTURE_SHOWN):
        start = (number - 1) * PAUSE_MS
        end = (FIXTURE_SHOWN[i + 1] - 1) * PAUSE_MS if i + 1 < len(FIXTURE_SHOWN) else None
        image = png(work, animation, "--picture", str(number), *picture_options)
        shown.append(Shown(image, start, end, f"picture {number}"))
    last = shown[-1]
    last.end_ms = last.start_ms + PAUSE_MS + hold_ms
    if banner:
        image = png(work, animation, "--banner", *picture_options)
        shown.append(Shown(image, last.end_ms, last.end_ms + BANNER_MS, "the banner"))
    return shown


def psnr(a, b):
    """The PSNR of b against a in dB (inf when they are the same)."""
    if a.size != b.size:
        return 0.0
    histogram = ImageChops.difference(a, b).histogram()  # 256 a channel
    total = sum(count * (i % 256) ** 2 for i, count in enumerate(histogram))
    if total == 0:
        return math.inf
    return 10 * math.log10(255 * 255 * a.size[0] * a.size[1] * 3 / total)


class Work(unittest.TestCase):
    """A folder of the test's own, with the fixture in it."""

    @classmethod
    def setUpClass(cls):
        if not RENDER:
            raise unittest.SkipTest("KAFLO_RENDER is not set")
        cls.work = tempfile.mkdtemp(prefix="kaflo-render-formats-")
        cls.tmp = cls.work  # where a failing test's pictures are kept
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.animation = os.path.join(cls.work, "anim.txt")
        with open(cls.animation, "wb") as f:
            f.write(FIXTURE)

    def out(self, name):
        return os.path.join(self.work, name)

    def assert_refused(self, out, arguments, message):
        """kaflo-render -o out arguments... fails with status 1 and
        "kaflo-render: out: message", and leaves no out."""
        done = subprocess.run([RENDER, "-o", out, *arguments], stderr=subprocess.PIPE,
                              check=False, timeout=120)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), f"kaflo-render: {out}: {message}\n")
        self.assertFalse(os.path.exists(out))

    def assert_same_picture(self, got, expected, what):
        # The web tests' own check, their pictures kept where they say.
        kaflo_web.PageTest.assert_same_picture(self, got, expected, what)


class BrowserWork(Work):
    """A folder of the test's own served on 127.0.0.1, and a browser."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = serve(cls, cls.work)
        cls.browser = kaflo_web.start_browser(os.path.join(cls.work, "profile"))
        cls.addClassCleanup(cls.browser.quit)


class Files(http.server.SimpleHTTPRequestHandler):
    """The test's folder, each file with its type."""

    extensions_map = {".svg": "image/svg+xml", ".html": "text/html; charset=utf-8",
                      ".mp4": "video/mp4", ".webm": "video/webm", ".webp": "image/webp",
                      ".gif": "image/gif", ".png": "image/png"}

    def log_message(self, *args):
        pass

    def end_headers(self):
        # A test writes files of one name again: the browser must not keep
        # the one before.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), functools.partial(Files, directory=folder))

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


def serve(test_class, folder):
    """A server of folder for the tests of the class, ended with it."""
    server = Server(folder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test_class.addClassCleanup(server.server_close)
    test_class.addClassCleanup(server.shutdown)
    return server


def screenshot(browser, width, height):
    """The top left width x height pixels of what the browser shows."""
    with Image.open(io.BytesIO(browser.get_screenshot_as_png())) as image:
        return image.convert("RGB").crop((0, 0, width, height))
