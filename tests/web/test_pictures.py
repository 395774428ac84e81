"""The page's canvas at scale 1 against kaflo-render's PNG of the same
screen, pixel for pixel: a picture in the middle, the last one, the banner
after a key, the wrong command lines' screens, every byte value."""

import unittest

import kaflo_web


class Pictures(kaflo_web.PageTest):
    def test_picture_in_the_middle_after_pause_and_seek(self):
        p = self.add_player({"src": "/data/caribou.txt", "height": "20", "fps": "5", "scale": "1"})
        self.wait_for("return arguments[0].picture >= 1", p, message="the first picture")
        self.js("arguments[0].pause(); arguments[0].seek(37)", p)
        self.wait_for("return arguments[0].picture === 37 && arguments[0].state === 'paused'", p,
                      message="picture 37, paused")
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", "37", "caribou.txt", "20", "5"),
                                 "picture 37")

    def test_last_picture(self):
        p = self.add_player({"src": "/data/blocks.txt", "height": "22", "fps": "60", "scale": "1"})
        self.wait_state(p, "waiting")
        last = self.js("return arguments[0].picture", p)
        self.assertGreater(last, 50)
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", str(last), "blocks.txt", "22", "10"),
                                 f"the last picture, {last}")
        # One picture more is more than kaflo-render has.
        with self.assertRaises(Exception):
            self.render("--picture", str(last + 1), "blocks.txt", "22", "10")

    def test_a_key_ends_playback_and_the_banner_follows(self):
        p = self.add_player({"src": "/data/caribou.txt", "height": "20", "fps": "5", "scale": "1"})
        self.wait_for("return arguments[0].picture >= 2", p, message="two pictures")
        self.press_key(p, "q")
        self.wait_state(p, "ended")
        shown = self.js("return arguments[0].picture", p)
        self.assertLess(shown, 20, "playback went on after the key")
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--banner", "caribou.txt", "20", "5"), "the banner")
        text = self.js("return arguments[0].screenText()", p)
        self.assertIn("MoRiBaN", text)
        # The same text for assistive technology, in the element's live region.
        self.assertEqual(self.js("return arguments[0].shadowRoot.querySelector('[aria-live]')"
                                 ".textContent", p), text)

    def test_wrong_command_lines_show_the_usage(self):
        cases = [
            ({"src": "/data/caribou.txt"}, ["/data/caribou.txt"]),
            ({"src": "/data/caribou.txt", "height": "99999"}, ["/data/caribou.txt", "99999"]),
            ({"src": "/data/caribou.txt", "height": "20", "fps": "abc"},
             ["/data/caribou.txt", "20", "abc"]),
            ({"src": "/data/caribou.txt", "height": ""}, ["/data/caribou.txt", ""]),
            ({}, []),
        ]
        for attributes, args in cases:
            with self.subTest(attributes=attributes):
                self.js("document.body.textContent = ''")
                p = self.add_player({**attributes, "scale": "1"})
                self.wait_state(p, "ended")
                self.assertEqual(self.js("return arguments[0].picture", p), 0)
                self.assert_same_picture(self.canvas_image(p), self.screen_png(*args),
                                         f"the screen of {args}")

    def test_height_zero_plays_empty_pictures_until_a_key(self):
        p = self.add_player({"src": "/data/caribou.txt", "height": "0", "fps": "50", "scale": "1"})
        self.wait_for("return arguments[0].picture >= 5", p, message="five pictures")
        self.assertEqual(self.js("return arguments[0].state", p), "playing")
        self.js("arguments[0].pause()", p)
        # kaflo-render takes no height 0; a picture of one empty line looks the same.
        self.data_file("empty-line.txt", b"\n")
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", "1", "empty-line.txt", "1", "50"),
                                 "an empty picture")
        self.press_key(p)
        self.wait_state(p, "ended")

    def test_every_byte_value_is_drawn_as_its_glyph(self):
        body = bytes(b for b in range(256) if b not in (0x0A, 0x0D, 0x1A))
        lines = [body[i:i + 40] + b"\r\n" for i in range(0, len(body), 40)]
        lines.append(b"\x1b[31mred?\x1b[0m \x1b[2J \x07 \x08\x08 \t|\n")
        data = b"".join(lines) * 3 + b"\x1a after the end\n"
        src = self.data_file("bytes.txt", data)
        p = self.add_player({"src": src, "height": "8", "fps": "50", "scale": "1"})
        self.wait_state(p, "waiting")
        self.js("arguments[0].pause()", p)
        self.browser.execute_async_script("arguments[0].seek(2).then(arguments[1])", p)
        self.assertEqual(self.js("return [arguments[0].picture, arguments[0].state]", p),
                         [2, "paused"])
        self.assert_same_picture(self.canvas_image(p),
                                 self.render("--picture", "2", "bytes.txt", "8", "50"),
                                 "picture 2 of every byte")


if __name__ == "__main__":
    unittest.main()
