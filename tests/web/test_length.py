"""The length, known as the file streams: `pictures` counted from the bytes
as the program's reader cuts them, against the pictures the program itself
shows; the slider and the display that follow it; a file larger than the
replay buffer seeking from where its picture begins (a Range request, or
the bytes before it passed over where the server takes none)."""

import os
import unittest

import kaflo_web

LONG_LINE = b"x" * 250  # three reads: 99, 99 and 52 with its line end


class Length(kaflo_web.PageTest):
    def count_and_shown(self, src, height):
        """The element's count once known, and the pictures the program
        showed, played through at a high speed."""
        self.js("document.body.textContent = ''")
        p = self.add_player({"src": src, "height": str(height), "fps": "60", "scale": "1"})
        self.js("arguments[0].speed = 1000", p)
        self.wait_state(p, "waiting")
        self.wait_for("return arguments[0].pictures !== null", p, message="the count")
        return p, self.js("return [arguments[0].pictures, arguments[0].picture, "
                          "arguments[0].lengths]", p)

    def test_the_count_is_the_programs(self):
        with open(os.path.join(self.data, "caribou.txt"), "rb") as f:
            caribou = f.read()
        cases = [
            ("caribou.txt", caribou, 20),
            ("the caribou at 7 lines", caribou, 7),
            ("a line end ends the file: one more, empty picture", b"a\nb\nc\nd\n", 2),
            ("no line end at the end", b"a\nb\nc\nd", 2),
            ("a short last picture", b"a\nb\nc\n", 2),
            ("long lines take several reads", LONG_LINE + b"\n" + LONG_LINE + b"\nend\n", 2),
            ("a Ctrl-Z mid-file ends it", b"a\nb\nc\x1ad\ne\nf\ng\nh\n", 2),
            ("CR LF", b"p1\r\na\r\np2\r\nb\r\n\r\n", 2),
            ("an empty file", b"", 3),
        ]
        for i, (what, data, height) in enumerate(cases):
            with self.subTest(what):
                src = self.data_file(f"count{i}.txt", data)
                _, (pictures, shown, lengths) = self.count_and_shown(src, height)
                self.assertEqual(pictures, shown, "the count against the program's pictures")
                self.assertEqual(lengths, [pictures], "one kaflo-length event")

    def test_unknown_until_the_download_ends(self):
        with open(os.path.join(self.data, "caribou.txt"), "rb") as f:
            data = f.read()
        held = kaflo_web.Held(data, first=4096)
        self.server.held["/slow/count.txt"] = held
        self.addCleanup(held.release.set)
        p = self.add_player({"src": "/slow/count.txt", "height": "20", "scale": "1"})
        self.wait_for("return arguments[0].picture >= 1", p)
        self.assertIsNone(self.js("return arguments[0].pictures", p))
        held.release.set()
        self.wait_for("return arguments[0].pictures !== null", p, message="the count")
        # The caribou's 1460 lines, the last without a line end: 73 of 20.
        self.assertEqual(self.js("return arguments[0].pictures", p), 73)

    def test_a_height_of_zero_has_no_end_and_no_file_no_picture(self):
        p = self.add_player({"src": "/data/caribou.txt", "height": "0", "scale": "1"})
        self.wait_for("return arguments[0].pictures === Infinity", p, message="Infinity")
        cases = [{"src": "/data/missing.txt", "height": "20"}, {"src": "/data/caribou.txt"}]
        for attributes in cases:
            with self.subTest(attributes=attributes):
                self.js("document.body.textContent = ''")
                p = self.add_player({**attributes, "scale": "1"})
                self.wait_state(p, "ended")
                self.wait_for("return arguments[0].pictures === 0", p, message="0")

    def test_the_slider_and_the_display_follow_the_count(self):
        p = self.add_player({"src": "/data/caribou.txt", "height": "20", "fps": "5",
                             "scale": "1", "controls": ""}, paused=True)
        self.wait_for("return arguments[0].pictures === 73 && arguments[0].picture === 1", p,
                      message="the count, on picture 1")
        bar = """const b = arguments[0].shadowRoot, s = b.querySelector('.seek');
                 return [s.min, s.max, s.value, s.getAttribute('aria-valuetext'),
                         b.querySelector('.count').textContent]"""
        self.assertEqual(self.js(bar, p), ["1", "73", "1", "picture 1 of 73", "picture 1 / 73"])
        self.js("arguments[0].seek(40)", p)
        self.wait_for("return arguments[0].picture === 40", p)
        self.assertEqual(self.js(bar, p), ["1", "73", "40", "picture 40 of 73",
                                           "picture 40 / 73"])

    def large_file(self):
        """The caribou's whole pictures over and over, past the 512 KiB that
        are kept for a replay."""
        with open(os.path.join(self.data, "caribou.txt"), "rb") as f:
            lines = f.read().splitlines(keepends=True)
        whole = b"".join(lines[:len(lines) // 20 * 20])
        data = whole * (600 * 1024 // len(whole) + 1)
        self.data_file("large.txt", data)
        return data

    def seek_and_compare(self, p, pictures):
        for n in pictures:
            with self.subTest(picture=n):
                self.browser.execute_async_script("arguments[0].seek(arguments[1]).then(arguments[2])",
                                                  p, n)
                self.assertEqual(self.js("return [arguments[0].picture, arguments[0].state]", p),
                                 [n, "paused"])
                self.assert_same_picture(self.canvas_image(p),
                                         self.render("--picture", str(n), "large.txt", "20", "5"),
                                         f"picture {n}")

    def test_a_large_file_seeks_from_where_its_picture_begins(self):
        data = self.large_file()
        p = self.add_player({"src": "/data/large.txt", "height": "20", "fps": "5", "scale": "1"},
                            paused=True)
        self.wait_for("return arguments[0].pictures !== null", p, message="the count")
        total = self.js("return arguments[0].pictures", p)
        self.assertEqual(total, data.count(b"\n") // 20 + 1)
        self.server.requests.clear()
        self.seek_and_compare(p, [400, 7, total - 1])
        ranges = [r for path, r in self.server.requests if path == "/data/large.txt"]
        self.assertEqual(len(ranges), 3, "a download a seek")
        self.assertTrue(all(r and r.startswith("bytes=") for r in ranges), ranges)

    def test_without_ranges_the_bytes_before_are_passed_over(self):
        self.large_file()
        self.server.ranges = False
        self.addCleanup(setattr, self.server, "ranges", True)
        p = self.add_player({"src": "/data/large.txt", "height": "20", "fps": "5", "scale": "1"},
                            paused=True)
        self.wait_for("return arguments[0].pictures !== null", p, message="the count")
        self.seek_and_compare(p, [300, 2])


if __name__ == "__main__":
    unittest.main()
