"""The player in Firefox ESR, headless, as `firefox-esr --headless
--screenshot` takes a page: a page whose load waits for the player's
picture (an image the server holds until the page says the picture is up),
its screenshot against kaflo-render's PNG of the same picture."""

import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from PIL import Image

import kaflo_web

FIREFOX = os.environ.get("KAFLO_FIREFOX", "/usr/bin/firefox-esr")

# A fresh profile that reaches for nothing on the network.
PREFS = """
user_pref("app.update.enabled", false);
user_pref("app.update.auto", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
"""

PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><link rel='icon' href='data:,'>
<style>body { margin: 0; background: #fff; }</style>
<script src='/kaflo-player.js'></script></head><body>
<kaflo-player id='p' src='/data/caribou.txt' height='20' fps='5' scale='{scale}' poster='12'></kaflo-player>
<img src='/hold.png' alt=''>
<script>
document.getElementById('p').addEventListener('kaflo-picture', (e) => {
  if (e.detail.picture === 12) fetch('/ready');
});
</script></body></html>"""

# A PNG of one transparent pixel.
PIXEL = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                      "1f15c4890000000d49444154789c6360000002000001e221bc330000000049454e44ae426082")


class Handler(kaflo_web.Handler):
    def do_GET(self):
        if self.path.startswith("/firefox-"):
            return self.send(PAGE.replace("{scale}", self.path[9]).encode(), "text/html; charset=utf-8")
        if self.path == "/ready":
            self.server.ready.set()
            return self.send(b"", "text/plain")
        if self.path == "/hold.png":
            self.server.ready.wait(kaflo_web.WAIT_SECONDS)
            return self.send(PIXEL, "image/png")
        return super().do_GET()


class Firefox(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not kaflo_web.SITE or not os.path.isfile(FIREFOX):
            raise unittest.SkipTest("no site or no firefox-esr")
        cls.tmp = tempfile.mkdtemp(prefix="kaflo-firefox-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        data = os.path.join(cls.tmp, "data")
        os.mkdir(data)
        shutil.copy(os.path.join(kaflo_web.EXAMPLES, "caribou.txt"), data)
        cls.server = kaflo_web.Server(data)
        cls.server.RequestHandlerClass = Handler
        cls.server.ready = threading.Event()
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.addClassCleanup(cls.server.server_close)
        cls.addClassCleanup(cls.server.shutdown)

    def screenshot(self, path, size):
        profile = tempfile.mkdtemp(dir=self.tmp)
        with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as f:
            f.write(PREFS)
        out = os.path.join(self.tmp, "firefox.png")
        env = {**os.environ, "MOZ_HEADLESS": "1", "HOME": profile}
        env.pop("DISPLAY", None)
        self.server.ready.clear()
        # Its own process group, ended with the test whatever happens.
        firefox = subprocess.Popen([FIREFOX, "--headless", "--no-remote", "--profile", profile,
                                    "--screenshot", out, f"--window-size={size[0]},{size[1]}",
                                    self.server.url + path],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, env=env, start_new_session=True)
        try:
            log, _ = firefox.communicate(timeout=120)
        finally:
            if firefox.poll() is None:
                os.killpg(firefox.pid, 9)
                firefox.wait()
        self.assertTrue(self.server.ready.is_set(), "the player's picture never came up: "
                        + log.decode(errors="replace")[-2000:])
        self.assertTrue(os.path.isfile(out), log.decode(errors="replace")[-2000:])
        with Image.open(out) as image:
            return image.convert("RGB")

    def render(self, scale):
        return kaflo_web.render_png(os.path.join(self.tmp, "render.png"), "--scale", str(scale),
                                    "--picture", "12",
                                    os.path.join(kaflo_web.EXAMPLES, "caribou.txt"), "20", "5")

    def test_the_same_pixels_as_kaflo_render(self):
        for scale in (1, 2):
            with self.subTest(scale=scale):
                shot = self.screenshot(f"/firefox-{scale}.html", (720 * scale + 80, 400 * scale + 80))
                expected = self.render(scale)
                got = shot.crop((0, 0) + expected.size)
                if got.tobytes() != expected.tobytes():
                    got.save(os.path.join(self.tmp, "firefox-page.png"))
                    self.fail(f"Firefox's screen differs from kaflo-render's picture at scale {scale}")


if __name__ == "__main__":
    unittest.main()
