"""The file read as the network delivers it: the first picture before the
download ends, a URL that cannot be had, a download that breaks off."""

import unittest

import kaflo_web


class Streaming(kaflo_web.PageTest):
    def test_first_picture_before_a_slow_download_ends(self):
        with open(f"{kaflo_web.EXAMPLES}/caribou.txt", "rb") as f:
            data = f.read()
        held = kaflo_web.Held(data, first=4096)  # two pictures and a bit
        self.server.held["/slow/caribou.txt"] = held
        self.addCleanup(held.release.set)
        p = self.add_player({"src": "/slow/caribou.txt", "height": "20", "fps": "50",
                             "scale": "1"})
        self.wait_for("return arguments[0].picture >= 2", p, message="two pictures")
        self.assertFalse(held.release.is_set())
        self.js("arguments[0].pause()", p)
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", "2", "caribou.txt", "20", "50"),
                                 "picture 2, the rest of the file not sent")
        # It waits for the rest, as for a slow disk, then plays it all.
        self.js("arguments[0].play()", p)
        held.release.set()
        self.wait_state(p, "waiting")
        self.assertEqual(self.js("return arguments[0].picture", p),
                         self.pictures_of("caribou.txt", 20))

    def pictures_of(self, name, height):
        with open(f"{self.data}/{name}", "rb") as f:
            lines = f.read().count(b"\n")
        return -(-lines // height)

    def test_a_url_that_fails_shows_the_open_error(self):
        cases = ["missing.txt", "/data/none/at/all.txt", "http://127.0.0.1:9/refused.txt",
                 "http://[bad-url/",
                 "café ☺.txt"]
        for src in cases:
            with self.subTest(src=src):
                self.js("document.body.textContent = ''")
                p = self.add_player({"src": src, "height": "20", "scale": "1"})
                self.wait_state(p, "ended")
                text = self.js("return arguments[0].screenText()", p)
                self.assertIn(f"Impossible d'ouvrir {src}!", text.splitlines())
                self.assert_same_picture(self.canvas_image(p), self.screen_png(src, "20"),
                                         f"the open error of {src}")

    def test_a_download_that_breaks_off_ends_like_a_key(self):
        with open(f"{kaflo_web.EXAMPLES}/caribou.txt", "rb") as f:
            cut = kaflo_web.Held(f.read()[:20000], first=20000)
        self.server.cut["/cut/caribou.txt"] = cut
        self.addCleanup(cut.release.set)
        p = self.add_player({"src": "/cut/caribou.txt", "height": "20", "fps": "50",
                             "scale": "1"})
        self.wait_for("return arguments[0].picture >= 6", p, message="six pictures")
        cut.release.set()
        self.wait_state(p, "waiting")
        shown = self.js("return arguments[0].picture", p)
        self.assertGreater(shown, 5)
        self.assertLess(shown, self.pictures_of("caribou.txt", 20))
        self.press_key(p)
        self.wait_state(p, "ended")
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--banner", "caribou.txt", "20", "50"), "the banner")

    def test_a_missing_wasm_is_the_error_state(self):
        self.browser.get(self.server.url + "/no-wasm/test.html")
        p = self.add_player({"src": "/data/caribou.txt", "height": "20"})
        self.wait_state(p, "error")
        self.assertEqual(self.js("return arguments[0].picture", p), 0)
        # Said on the console, and nothing thrown at the page.
        logged = [e["message"] for e in self.browser.get_log("browser")
                  if e["source"] == "console-api"]
        self.assertTrue(any("kaflo-player" in m and "kaflo-player.wasm" in m for m in logged),
                        logged)
        self.assertEqual(self.js("return window.pageErrors"), [])


if __name__ == "__main__":
    unittest.main()
