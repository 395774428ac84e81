"""contrib/nginx/kaflo-web.conf on Debian's nginx, on 127.0.0.1, serving the
built site: the types, compression, caching and CORS it promises, the demo
page playing through it in chromium, a page of one origin playing with the
player (script or module) of another, and a large file's seeks by Range
requests through it."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.request

import kaflo_web

NGINX = os.environ.get("KAFLO_NGINX", "/usr/sbin/nginx")
CONF = os.environ.get("KAFLO_NGINX_CONF", "")

MAIN_CONF = """
pid {tmp}/nginx.pid;
error_log {tmp}/error.log;
events {{ worker_connections 64; }}
http {{
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log off;
    client_body_temp_path {tmp}/body;
    proxy_temp_path {tmp}/proxy;
    fastcgi_temp_path {tmp}/fastcgi;
    uwsgi_temp_path {tmp}/uwsgi;
    scgi_temp_path {tmp}/scgi;
    include {tmp}/kaflo-web.conf;
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not kaflo_web.SITE or not os.path.isfile(CONF):
            raise unittest.SkipTest("no site or no nginx configuration")
        cls.tmp = tempfile.mkdtemp(prefix="kaflo-nginx-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        with open(CONF, encoding="utf-8") as f:
            server = f.read()
        # A copy of the site, for the tests' own pages beside it.
        cls.site = os.path.join(cls.tmp, "site")
        shutil.copytree(kaflo_web.SITE, cls.site)
        cls.nginx = None
        for _ in range(5):  # another program may take the ports first
            # Two ports, two origins: a page of one, the player of the other.
            port, other = free_port(), free_port()
            conf = re.sub(r"^(\s*)listen [^;]*;\n", "", server, flags=re.M)
            conf = conf.replace("server {", f"server {{\n    listen 127.0.0.1:{port};"
                                f"\n    listen 127.0.0.1:{other};", 1)
            conf = re.sub(r"root [^;]*;", f"root {cls.site};", conf)
            with open(f"{cls.tmp}/kaflo-web.conf", "w", encoding="utf-8") as f:
                f.write(conf)
            with open(f"{cls.tmp}/nginx.conf", "w", encoding="utf-8") as f:
                f.write(MAIN_CONF.format(tmp=cls.tmp))
            # One process of the user's, in the foreground, ended with the test.
            nginx = subprocess.Popen([NGINX, "-p", cls.tmp, "-c", f"{cls.tmp}/nginx.conf",
                                      "-e", f"{cls.tmp}/error.log",
                                      "-g", "daemon off; master_process off;"])
            cls.url = f"http://127.0.0.1:{port}"
            cls.other_url = f"http://127.0.0.1:{other}"
            if cls.wait_until_up(nginx, port) and cls.wait_until_up(nginx, other):
                cls.nginx = nginx
                break
        if cls.nginx is None:
            with open(f"{cls.tmp}/error.log", encoding="utf-8", errors="replace") as f:
                raise RuntimeError("nginx did not start:\n" + f.read())
        cls.addClassCleanup(cls.stop_nginx)
        cls.browser = kaflo_web.start_browser(os.path.join(cls.tmp, "profile"))
        cls.addClassCleanup(cls.browser.quit)

    @classmethod
    def wait_until_up(cls, nginx, port):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if nginx.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        nginx.kill()
        nginx.wait()
        return False

    @classmethod
    def stop_nginx(cls):
        cls.nginx.terminate()
        try:
            cls.nginx.wait(10)
        except subprocess.TimeoutExpired:
            cls.nginx.kill()
            cls.nginx.wait()

    def get(self, path, gzip=True):
        request = urllib.request.Request(self.url + path,
                                         headers={"Accept-Encoding": "gzip"} if gzip else {})
        with urllib.request.urlopen(request, timeout=10) as r:
            return r.status, r.headers, r.read()

    def test_types_compression_and_caching(self):
        cases = [
            ("/kaflo-player.wasm", "application/wasm", True),
            ("/kaflo-player.js", "text/javascript", True),
            ("/kaflo-player.mjs", "text/javascript", True),
            ("/index.html", "text/html", True),
            ("/examples/caribou.txt", "text/plain", True),
        ]
        for path, content_type, cached in cases:
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual(status, 200)
                self.assertEqual(headers.get_content_type(), content_type)
                self.assertEqual(headers.get("Content-Encoding"), "gzip")
                self.assertIn("Accept-Encoding", headers.get("Vary", ""))
                self.assertEqual(headers.get("Access-Control-Allow-Origin"),
                                 "*" if "kaflo-player" in path else None)
                if cached:
                    self.assertRegex(headers.get("Cache-Control", "") + headers.get("ETag", ""),
                                     r"max-age=\d+|\"")
                _, plain_headers, plain = self.get(path, gzip=False)
                self.assertIsNone(plain_headers.get("Content-Encoding"))
                with open(os.path.join(kaflo_web.SITE, path.lstrip("/")), "rb") as f:
                    self.assertEqual(plain, f.read())
                self.assertLess(len(body), len(plain))

    def test_the_demo_page_plays_through_nginx(self):
        self.browser.get(self.url + "/index.html")
        players = self.browser.find_elements("css selector", "kaflo-player")
        self.assertEqual(len(players), 2)
        caribou = players[0]
        self.wait_for("return arguments[0].picture >= 2", caribou)
        self.browser.execute_script("arguments[0].pause(); arguments[0].seek(12)", caribou)
        self.wait_for("return arguments[0].picture === 12", caribou)
        page = kaflo_web.screen_pixels(self.browser, caribou, margin=2)
        # scale="fit": whole pixels a dot, as many as the column takes;
        # kaflo-render at that scale draws the same.
        scale = (page.size[0] - 4) // 720
        self.assertGreaterEqual(scale, 1)
        expected = kaflo_web.render_png(os.path.join(self.tmp, "render.png"), "--scale",
                                        str(scale), "--picture", "12",
                                        os.path.join(kaflo_web.EXAMPLES, "caribou.txt"), "20", "5")
        self.assertIsNotNone(kaflo_web.find_picture(page, expected),
                             f"kaflo-render's picture at scale {scale} on the screen")

    def js(self, script, *args):
        return self.browser.execute_script(script, *args)

    def wait_for(self, script, *args):
        return kaflo_web.WebDriverWait(self.browser, kaflo_web.WAIT_SECONDS, 0.02).until(
            lambda d: d.execute_script(script, *args))

    def page(self, name, head, player):
        with open(os.path.join(self.site, name), "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html><html><head><meta charset='utf-8'>"
                    f"<link rel='icon' href='data:,'>{head}</head><body>"
                    f"<kaflo-player id='p' {player}></kaflo-player></body></html>")
        self.browser.get(f"{self.url}/{name}")
        return self.wait_for("return document.getElementById('p')")

    def assert_picture(self, player, picture, name="caribou.txt"):
        self.browser.execute_async_script(
            "arguments[0].pause(); arguments[0].seek(arguments[1]).then(arguments[2])",
            player, picture)
        page = kaflo_web.PageTest.canvas_image(self, player)
        out = os.path.join(self.tmp, "render.png")
        subprocess.run([kaflo_web.RENDER, "-o", out, "--scale", "1", "--picture", str(picture),
                        os.path.join(self.site, "examples", name), "20", "5"], check=True)
        with kaflo_web.Image.open(out) as expected:
            self.assertEqual(page.tobytes(), expected.convert("RGB").tobytes(),
                             f"picture {picture}")

    def test_a_page_plays_the_player_of_another_origin(self):
        cases = [
            ("the script", f"<script src='{self.other_url}/kaflo-player.js'></script>"),
            ("the module", f"<script type='module' src='{self.other_url}/kaflo-player.mjs'>"
                           "</script>"),
        ]
        for what, head in cases:
            with self.subTest(what):
                p = self.page("cross.html", head,
                              "src='examples/caribou.txt' height='20' fps='5' scale='1'")
                self.wait_for("return arguments[0].picture >= 2", p)
                self.assertEqual(self.js("return arguments[0].state", p), "playing")
                self.assert_picture(p, 12)
                wasm = self.js("return performance.getEntriesByType('resource')"
                               ".map((e) => e.name).filter((n) => n.endsWith('.wasm'))")
                self.assertEqual(wasm, [f"{self.other_url}/kaflo-player.wasm"])

    def test_a_large_file_seeks_by_range_requests(self):
        with open(os.path.join(kaflo_web.EXAMPLES, "caribou.txt"), "rb") as f:
            lines = f.read().splitlines(keepends=True)
        whole = b"".join(lines[:len(lines) // 20 * 20])
        data = whole * 8
        with open(os.path.join(self.site, "examples", "large.txt"), "wb") as f:
            f.write(data)
        p = self.page("large.html", "<script src='kaflo-player.js'></script>",
                      "src='examples/large.txt' height='20' fps='5' scale='1'")
        self.wait_for("return arguments[0].pictures !== null", p)
        self.assertEqual(self.js("return arguments[0].pictures", p), data.count(b"\n") // 20 + 1)
        self.assertTrue(self.js("return arguments[0]._session.count.ranged", p),
                        "nginx answered the count's Range request")
        for picture in (500, 3):
            self.assert_picture(p, picture, "large.txt")


if __name__ == "__main__":
    unittest.main()
