"""The player on any screen, as the screen shows it (screenshots in device
pixels): every scale crisp at device pixel ratios 1, 1.5 and 2, against
kaflo-render's picture where the dots are whole device pixels; scale="fit"
in a column; the fullscreen control; a poster; the error state's box; the
module's memory of 20 players."""

import unittest

import kaflo_web

CARIBOU = {"src": "/data/caribou.txt", "height": "20", "fps": "5"}
MIB = 1024 * 1024


class Screens(kaflo_web.PageTest):
    def tearDown(self):
        self.browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    def picture_in(self, column, attributes, picture=9):
        """A player in a column of that width (CSS pixels), paused on picture."""
        self.js("document.body.style.margin = '0';"
                "const c = document.createElement('div'); c.id = 'column';"
                "c.style.width = arguments[0]; c.style.padding = '3px 0 0 7.3px';"
                "document.body.replaceChildren(c)", column)
        p = self.js("""
            const p = document.createElement('kaflo-player');
            for (const [k, v] of Object.entries(arguments[0])) p.setAttribute(k, v);
            p.pause();
            document.getElementById('column').appendChild(p);
            return p;""", {**CARIBOU, **attributes})
        self.browser.execute_async_script("arguments[0].seek(arguments[1]).then(arguments[2])",
                                          p, picture)
        return p

    def render_at(self, scale, picture=9):
        return self.render("--scale", str(scale), "--picture", str(picture), "caribou.txt", "20",
                           "5")

    def test_every_scale_is_crisp_at_any_pixel_ratio(self):
        vga = set(self.render_at(1).getdata())
        self.assertEqual(len(vga), 2, "the caribou is black on light grey")
        for ratio in (1, 1.5, 2):
            for scale in ("1", "2", "3", "fit"):
                with self.subTest(ratio=ratio, scale=scale):
                    kaflo_web.set_pixel_ratio(self.browser, ratio)
                    p = self.picture_in("1000px", {"scale": scale})
                    shot = kaflo_web.screen_pixels(self.browser, p)
                    # Inside its edges, which may fall on a fraction of a
                    # device pixel (CSS layout is in 1/64 pixels), and blend
                    # with the page there.
                    inside = shot.crop((2, 2, shot.size[0] - 2, shot.size[1] - 2))
                    self.assertEqual(set(inside.getdata()), vga, "only the VGA's colours")
                    dots = round(shot.size[0] / 720, 3)
                    if dots == int(dots):
                        self.assertIsNotNone(
                            kaflo_web.find_picture(kaflo_web.screen_pixels(self.browser, p, 1),
                                                   self.render_at(int(dots)), inset=2),
                            f"kaflo-render's picture at scale {int(dots)}")
                    if scale == "fit":
                        # The most whole device pixels a dot in 1000 CSS pixels.
                        self.assertEqual(dots, int(1000 * ratio // 720))

    def test_a_narrow_column_holds_the_player(self):
        for scale in (None, "fit"):
            with self.subTest(scale=scale):
                p = self.picture_in("400px", {"scale": scale} if scale else {})
                width = self.js("return arguments[0].getBoundingClientRect().width", p)
                canvas = self.js("return arguments[0].canvas.getBoundingClientRect().width", p)
                self.assertLessEqual(width, 400)
                self.assertEqual(round(canvas), 400)
                shot = kaflo_web.screen_pixels(self.browser, p)
                inside = shot.crop((2, 2, shot.size[0] - 2, shot.size[1] - 2))
                self.assertEqual(set(inside.getdata()), set(self.render_at(1).getdata()))

    def test_the_fullscreen_control(self):
        p = self.add_player({**CARIBOU, "controls": ""})
        self.wait_for("return arguments[0].picture >= 1", p)
        p.shadow_root.find_element("css selector", ".full").click()
        self.wait_for("return document.fullscreenElement === arguments[0]", p,
                      message="fullscreen")
        # The screen's size in whole device pixels a dot, once the player has
        # seen its new size (its resize observer is called after the change).
        room = self.js("return Math.min(innerWidth, innerHeight * 720 / 400)")
        self.wait_for("return arguments[0].canvas.getBoundingClientRect().width === arguments[1]",
                      p, 720 * int(room // 720), message=f"{720 * int(room // 720)} px wide")
        self.js("document.exitFullscreen()")
        self.wait_for("return document.fullscreenElement === null", message="out of fullscreen")

    def test_a_poster_shows_its_picture_and_waits_for_play(self):
        for poster, picture in (("", 1), ("30", 30)):
            with self.subTest(poster=poster):
                self.js("document.body.textContent = ''")
                p = self.add_player({**CARIBOU, "scale": "1", "poster": poster})
                self.wait_for("return arguments[0].picture === arguments[1] && "
                              "arguments[0].state === 'paused'", p, picture,
                              message=f"picture {picture}, paused")
                self.assert_same_picture(self.canvas_image(p), self.render_at(1, picture),
                                         f"the poster, picture {picture}")
                self.js("arguments[0].shown = []; arguments[0].play()", p)
                self.wait_for("return arguments[0].shown.length >= 2", p)
                first = self.js("return arguments[0].shown.slice(0, 2)", p)
                self.assertEqual(first, [2, 3] if picture == 1 else [1, 2])

    def test_the_error_state_says_why_in_the_box(self):
        self.browser.get(self.server.url + "/no-wasm/test.html")
        p = self.add_player({**CARIBOU, "scale": "1", "controls": ""})
        self.wait_state(p, "error")
        self.assertFalse(self.js("return arguments[0].shadowRoot.querySelector('.bar')"
                                 ".checkVisibility()", p), "no controls for nothing")
        said = self.js("return arguments[0].shadowRoot.querySelector('.error').innerText", p)
        self.assertIn("kaflo-player.wasm", said)
        self.assertIn("404", said)
        box = self.js("const r = arguments[0].shadowRoot.querySelector('.error')"
                      ".getBoundingClientRect(); return [r.width, r.height]", p)
        self.assertEqual(box, [720, 400])
        # In the player's look: light grey on black, not a white box.
        shot = kaflo_web.screen_pixels(self.browser, p)
        colours = shot.getcolors(1 << 20)
        self.assertEqual(max(colours)[1], (0, 0, 0))
        self.js("window.pageErrors = []")
        self.browser.get_log("browser")

    def test_twenty_players_hold_little_memory(self):
        players = [self.add_player({**CARIBOU, "scale": scale}, f"p{i}")
                   for i, scale in enumerate(["4", "2", "fit", "1"] * 5)]
        for p in players:
            self.wait_for("return arguments[0].picture >= 1", p)
        sizes = [self.js("return arguments[0]._session.module.HEAPU8.byteLength", p)
                 for p in players]
        self.assertLessEqual(max(sizes), 3 * MIB)
        self.assertLessEqual(sum(sizes), 60 * MIB)


if __name__ == "__main__":
    unittest.main()
