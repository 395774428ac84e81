"""What the web player's tests share: a web server of their own on 127.0.0.1,
Debian's headless chromium driven through chromedriver, the canvas's pixels
read back, and the reference pictures kaflo-render draws of the same screens.

The programs and folders come from the environment that CTest sets:
KAFLO_WEB_SITE (the built site), KAFLO_RENDER, KAFLO_SCREEN_PNG and
KAFLO_EXAMPLES.
"""

import base64
import http.server
import io
import os
import shutil
import socketserver
import subprocess
import tempfile
import threading
import unittest
import urllib.parse

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

SITE = os.environ.get("KAFLO_WEB_SITE", "")
RENDER = os.environ.get("KAFLO_RENDER", "")
SCREEN_PNG = os.environ.get("KAFLO_SCREEN_PNG", "")
EXAMPLES = os.environ.get("KAFLO_EXAMPLES", "")
# Where the tests' packages from the npm registry go (never the sources).
NPM_DIR = os.environ.get("KAFLO_WEB_NPM", os.path.join(tempfile.gettempdir(), "kaflo-web-npm"))
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT_SECONDS = 30

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".mjs": "text/javascript",
    ".wasm": "application/wasm",
    ".txt": "text/plain",
}

# Wraps the page's timers before any other script runs, so that a test can
# count those still pending.
TIMER_PROBE = """<script>
(() => {
  const pending = new Set();
  const set = window.setTimeout, clear = window.clearTimeout;
  window.setTimeout = (f, ms, ...a) => {
    const id = set(() => { pending.delete(id); f(...a); }, ms);
    pending.add(id);
    return id;
  };
  window.clearTimeout = (id) => { pending.delete(id); clear(id); };
  window.pendingTimers = () => pending.size;
  window.pageErrors = [];
  window.addEventListener('error', (e) => window.pageErrors.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => window.pageErrors.push(String(e.reason)));
})();
</script>"""

TEST_PAGE = ("<!DOCTYPE html><html><head><meta charset='utf-8'><link rel='icon' href='data:,'>" +
             TIMER_PROBE +
             "<script src='/kaflo-player.js'></script></head><body></body></html>")


class Held:
    """A download that stops after its first bytes until released."""

    def __init__(self, data, first):
        self.data = data
        self.first = first
        self.release = threading.Event()
        self.sent_first = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        path = urllib.parse.urlsplit(self.path).path
        if path == "/test.html":
            return self.send(TEST_PAGE.encode(), "text/html; charset=utf-8")
        if path == "/no-wasm/test.html":
            # The script alone, its wasm missing beside it.
            page = TEST_PAGE.replace("'/kaflo-player.js'", "'/no-wasm/kaflo-player.js'")
            return self.send(page.encode(), "text/html; charset=utf-8")
        if path == "/no-wasm/kaflo-player.js":
            with open(os.path.join(SITE, "kaflo-player.js"), "rb") as f:
                return self.send(f.read(), "text/javascript")
        if path in server.held:
            return self.send_held(server.held[path])
        if path in server.cut:
            return self.send_cut(server.cut[path])
        for root, prefix in ((server.data, "/data/"), (SITE, "/")):
            if path.startswith(prefix):
                file = os.path.join(root, path[len(prefix):])
                if os.path.isfile(file):
                    server.requests.append((path, self.headers.get("Range")))
                    with open(file, "rb") as f:
                        body = f.read()
                    return self.send(body, TYPES.get(os.path.splitext(file)[1],
                                                     "application/octet-stream"))
        self.send_error(404)

    def send(self, body, content_type):
        # "Range: bytes=N-", where the server takes ranges.
        wanted = self.headers.get("Range", "")
        if self.server.ranges and wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[6:-1])
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
            body = body[start:]
        else:
            self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def send_held(self, held):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(held.data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(held.data[:held.first])
        self.wfile.flush()
        held.sent_first.set()
        if held.release.wait(WAIT_SECONDS * 2):
            self.wfile.write(held.data[held.first:])

    def send_cut(self, held):
        # More promised than sent, then, once released, the connection
        # closed: the download breaks off.
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(held.data) * 2))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(held.data)
        self.wfile.flush()
        held.sent_first.set()
        held.release.wait(WAIT_SECONDS * 2)
        self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, data):
        super().__init__(("127.0.0.1", 0), Handler)
        self.data = data
        self.held = {}
        self.cut = {}
        self.ranges = True  # answers "Range: bytes=N-" with 206
        self.requests = []  # (path, Range header) of the files sent

    def handle_error(self, request, client_address):
        # A browser that goes away in the middle of a request is no fault.
        import sys
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


def npm_install(name, versioned):
    """Installs the npm package versioned (name@version) into a folder of its own
    under NPM_DIR, once; returns that folder's node_modules/name. Tests that
    run at once wait for each other's install."""
    import fcntl
    folder = os.path.join(NPM_DIR, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        installed = os.path.join(folder, "node_modules", name)
        if not os.path.isfile(os.path.join(installed, "package.json")):
            subprocess.run(["npm", "install", "--prefix", folder, "--no-audit", "--no-fund",
                            "--loglevel=error", "--no-save", versioned], check=True,
                           stdin=subprocess.DEVNULL, timeout=300)
        return installed


def chromium_options(user_data_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1600,1000",
                 "--disable-background-timer-throttling",
                 f"--user-data-dir={user_data_dir}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root (CI runs as root).
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return options


def start_browser(user_data_dir):
    return webdriver.Chrome(service=Service(CHROMEDRIVER),
                            options=chromium_options(user_data_dir))


READ_CANVAS = """
const c = arguments[0].canvas;
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let s = '';
for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
return [c.width, c.height, btoa(s)];
"""


def screen_pixels(browser, player, margin=0):
    """The player's canvas as the screen shows it, in device pixels: a
    screenshot of its box, with margin device pixels more on each side."""
    x, y, w, h = browser.execute_script(
        "arguments[0].canvas.scrollIntoView();"
        "const r = arguments[0].canvas.getBoundingClientRect();"
        "return [r.left + scrollX, r.top + scrollY, r.width, r.height]", player)
    ratio = browser.execute_script("return devicePixelRatio")
    # Whole device pixels, whatever the box's fractions.
    left, top = round(x * ratio) - margin, round(y * ratio) - margin
    right, bottom = round((x + w) * ratio) + margin, round((y + h) * ratio) + margin
    shot = browser.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png",
        "clip": {"x": left / ratio, "y": top / ratio, "width": (right - left) / ratio,
                 "height": (bottom - top) / ratio, "scale": 1}})
    with Image.open(io.BytesIO(base64.b64decode(shot["data"]))) as image:
        return image.convert("RGB")


def find_picture(shot, expected, inset=0):
    """Where expected stands in shot, exactly (but for inset pixels at its
    edges), or None."""
    if inset:
        expected = expected.crop((inset, inset, expected.size[0] - inset,
                                  expected.size[1] - inset))
    sw, sh = shot.size
    ew, eh = expected.size
    want = expected.tobytes()
    for dy in range(sh - eh + 1):
        for dx in range(sw - ew + 1):
            if shot.crop((dx, dy, dx + ew, dy + eh)).tobytes() == want:
                return dx, dy
    return None


def render_png(out, *args, cwd=None):
    """kaflo-render -o out args...: its PNG, in RGB."""
    subprocess.run([RENDER, "-o", out, *args], check=True, cwd=cwd, timeout=60)
    with Image.open(out) as image:
        return image.convert("RGB")


def set_pixel_ratio(browser, ratio, width=1600, height=1000):
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})


class PageTest(unittest.TestCase):
    """A server and a browser for the tests of a class, ended with it."""

    @classmethod
    def setUpClass(cls):
        if not SITE or not os.path.isfile(os.path.join(SITE, "kaflo-player.js")):
            raise unittest.SkipTest("KAFLO_WEB_SITE has no kaflo-player.js")
        cls.tmp = tempfile.mkdtemp(prefix="kaflo-web-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        cls.data = os.path.join(cls.tmp, "data")
        os.mkdir(cls.data)
        for name in ("caribou.txt", "blocks.txt"):
            shutil.copy(os.path.join(EXAMPLES, name), cls.data)
        cls.server = Server(cls.data)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.addClassCleanup(cls.server.server_close)
        cls.addClassCleanup(cls.server.shutdown)
        cls.browser = start_browser(os.path.join(cls.tmp, "profile"))
        cls.addClassCleanup(cls.browser.quit)

    def setUp(self):
        self.browser.get(self.server.url + "/test.html")
        self.addCleanup(self.check_no_page_errors)

    def check_no_page_errors(self):
        errors = self.browser.execute_script("return window.pageErrors || []")
        severe = [e["message"] for e in self.browser.get_log("browser")
                  if e["level"] == "SEVERE" and e["source"] != "network"]
        self.assertEqual((errors, severe), ([], []), "errors in the page's console")

    def data_file(self, name, data):
        with open(os.path.join(self.data, name), "wb") as f:
            f.write(data)
        return "/data/" + name

    def add_player(self, attributes, element_id="p", paused=False):
        """Inserts <kaflo-player> with the attributes (paused from the
        start if asked); returns the element."""
        return self.browser.execute_script("""
            const p = document.createElement('kaflo-player');
            p.id = arguments[1];
            for (const [k, v] of Object.entries(arguments[0])) p.setAttribute(k, v);
            p.shown = [];
            p.addEventListener('kaflo-picture', (e) => p.shown.push(e.detail.picture));
            p.lengths = [];
            p.addEventListener('kaflo-length', (e) => p.lengths.push(e.detail.pictures));
            if (arguments[2]) p.pause();
            document.body.appendChild(p);
            return p;""", attributes, element_id, paused)

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def wait_for(self, script, *args, timeout=WAIT_SECONDS, message=""):
        """Waits until the script returns something true; returns it."""
        try:
            return WebDriverWait(self.browser, timeout, poll_frequency=0.02).until(
                lambda d: d.execute_script(script, *args))
        except Exception as e:  # noqa: BLE001 - a timeout, said plainly
            state = self.browser.execute_script(
                "const p = arguments[0]; return p && p.state !== undefined ? "
                "[p.state, p.picture] : null", *(args[:1] or [None]))
            raise AssertionError(f"timed out waiting for {message or script} "
                                 f"(player state, picture: {state})") from e

    def wait_state(self, player, *states):
        return self.wait_for("return arguments[1].includes(arguments[0].state) && arguments[0].state",
                             player, list(states), message=f"state in {states}")

    def canvas_image(self, player):
        width, height, data = self.js(READ_CANVAS, player)
        return Image.frombytes("RGBA", (width, height), base64.b64decode(data)).convert("RGB")

    def render(self, *args):
        """kaflo-render's PNG at scale 1, for its arguments (file height fps
        and --picture N or --banner)."""
        return render_png(os.path.join(self.tmp, "render.png"), "--scale", "1", *args,
                          cwd=self.data)

    def screen_png(self, *args):
        """The screen the player leaves with that command line."""
        out = os.path.join(self.tmp, "screen.png")
        subprocess.run([SCREEN_PNG, out, *args], check=True, cwd=self.data, timeout=60)
        with Image.open(out) as image:
            return image.convert("RGB")

    def assert_same_picture(self, got, expected, what):
        self.assertEqual(got.size, expected.size, what)
        if got.tobytes() == expected.tobytes():
            return
        keep = os.environ.get("KAFLO_WEB_KEEP", self.tmp)
        stem = os.path.join(keep, self.id().rsplit(".", 1)[-1])
        got.save(stem + "-page.png")
        expected.save(stem + "-expected.png")
        a, b = got.load(), expected.load()
        diff = [(x, y) for y in range(got.size[1]) for x in range(got.size[0]) if a[x, y] != b[x, y]]
        self.fail(f"{what}: {len(diff)} pixels differ, the first at {diff[0]} "
                  f"(page {a[diff[0]]}, expected {b[diff[0]]}); see {stem}-*.png")

    def press_key(self, player, key="x"):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.browser).click(player).send_keys(key).perform()
