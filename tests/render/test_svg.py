"""kaflo-render's animated SVG in headless chromium: at every picture's time
it is kaflo-render's PNG of that picture, pixel for pixel, with its scale,
its cells of 8 or 9 dots, the hold and the banner; an <img> plays it the
same; and it holds only what it may (no script, no font, no outside
reference), each glyph drawn once and placed with <use>.

The SVG is seeked by opening it as a document and setting the time of its
CSS animations (the Web Animations API); the <img> cannot be seeked, so its
test takes pictures while it plays and finds each among the PNGs.
"""

import os
import re
import time
import unittest
import xml.etree.ElementTree as ET

import formats


SVG = "{http://www.w3.org/2000/svg}"

SEEK = """
const t = arguments[0];
for (const a of document.getAnimations()) { a.pause(); a.currentTime = t; }
return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));
"""


class Svg(formats.BrowserWork):
    def svg(self, name, *options):
        formats.render(self.out(name), self.animation, *options)
        return self.server.url + "/" + name

    def check_times(self, url, timeline, scale=1):
        self.browser.get(url)
        for shown in timeline:
            for at in (shown.start_ms + 1, shown.middle_ms, shown.end_ms - 1):
                self.browser.execute_script(SEEK, at)
                width, height = shown.image.size
                got = formats.screenshot(self.browser, width * scale, height * scale)
                expected = shown.image.resize((width * scale, height * scale), 0)
                self.assert_same_picture(got, expected, f"{shown.name} at {at} ms")

    def test_every_picture_at_its_time(self):
        cases = [
            ([], [], formats.HOLD_MS, False),
            (["--8-dot"], ["--8-dot"], formats.HOLD_MS, False),
            (["--hold", "1000", "--banner"], [], 1000, True),
            (["--hold", "0"], [], 0, False),
        ]
        for options, picture_options, hold, banner in cases:
            with self.subTest(options=options):
                timeline = formats.fixture_timeline(self.work, self.animation, picture_options,
                                                    hold_ms=hold, banner=banner)
                self.check_times(self.svg("anim.svg", *options), timeline)

    def test_scale_draws_each_pixel_n_by_n(self):
        timeline = formats.fixture_timeline(self.work, self.animation)
        self.check_times(self.svg("scaled.svg", "--scale", "2"), timeline, scale=2)
        root = ET.parse(self.out("scaled.svg")).getroot()
        self.assertEqual((root.get("width"), root.get("height")), ("1440", "800"))
        self.assertEqual(root.get("viewBox"), "0 0 720 400")

    def test_loop_plays_it_again_then_holds_the_end(self):
        # Past the end, forever starts again; --loop 1 plays it once more
        # and then keeps the last picture.
        timeline = formats.fixture_timeline(self.work, self.animation)
        length = timeline[-1].end_ms
        second, last = timeline[1], timeline[-1]
        cases = [([], [(length + second.middle_ms, second), (3 * length + second.middle_ms,
                                                             second)]),
                 (["--loop", "1"], [(length + second.middle_ms, second),
                                    (2 * length + second.middle_ms, last),
                                    (5 * length, last)])]
        for options, times in cases:
            with self.subTest(options=options):
                self.browser.get(self.svg(f"loop{len(options)}.svg", *options))
                for at, shown in times:
                    self.browser.execute_script(SEEK, at)
                    self.assert_same_picture(formats.screenshot(self.browser, 720, 400),
                                             shown.image, f"{shown.name} at {at} ms")

    def test_an_img_plays_it_as_the_document_shows_it(self):
        # Pictures long enough that a screenshot falls well inside one.
        timeline = formats.fixture_timeline(self.work, self.animation)
        self.svg("img.svg", "--hold", "0")
        with open(self.out("img.html"), "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html><html><head><link rel='icon' href='data:,'><style>"
                    "body{margin:0}img{display:block}</style></head>"
                    "<body><img src='img.svg'></body></html>")
        self.browser.get(self.server.url + "/img.html")
        self.browser.execute_script(
            "return document.images[0].decode().then(() => true)")
        seen = set()
        every = {s.name for s in timeline}
        deadline = time.monotonic() + 20  # 20 plays: time to catch each picture on a busy machine
        while seen != every and time.monotonic() < deadline:
            got = formats.screenshot(self.browser, 720, 400)
            names = [s.name for s in timeline if s.image.tobytes() == got.tobytes()]
            if not names:
                self.assert_same_picture(got, timeline[0].image, "the <img> shows none of them")
            seen.update(names)
            time.sleep(0.02)
        self.assertEqual(seen, every, "pictures the <img> showed")

    def test_only_shapes_and_their_animation(self):
        self.svg("anim.svg")
        root = ET.parse(self.out("anim.svg")).getroot()
        tags = {e.tag.replace(SVG, "") for e in root.iter()}
        self.assertLessEqual(tags, {"svg", "style", "defs", "path", "g", "use"})
        with open(self.out("anim.svg"), encoding="utf-8") as f:
            text = f.read()
        # The one URL is the namespace's; every href names a path of the file.
        self.assertEqual(re.findall(r"https?://[^\"]*", text), ["http://www.w3.org/2000/svg"])
        ids = {e.get("id") for e in root.iter(SVG + "path") if e.get("id")}
        hrefs = [e.get("href") for e in root.iter(SVG + "use")]
        self.assertTrue(hrefs)
        self.assertLessEqual({h[1:] for h in hrefs}, ids)
        self.assertEqual(root.get("shape-rendering"), "crispEdges")
        # Each glyph once: no two paths of the defs alike.
        shapes = [e.get("d") for e in root.find(SVG + "defs")]
        self.assertEqual(len(shapes), len(set(shapes)))
        # The first picture is every cell; a later one only those that
        # changed: the backgrounds of its cells cover the rows of the
        # fixture's pictures alone.
        groups = [g for g in root if g.tag == SVG + "g"]
        self.assertEqual(len(groups), len(formats.FIXTURE_SHOWN))
        covered = [self.background_rows(g) for g in groups]
        self.assertEqual(covered[0], set(range(25)))
        self.assertEqual(covered[1], {0, 1, 2})
        self.assertEqual(covered[2], {0, 1, 2})
        self.assertIn("step-end", text)

    def test_a_picture_is_drawn_whole_before_the_groups_shown_draw_too_much(self):
        # Each picture turns every letter of three lines and adds a # to a
        # fourth, which no later picture changes: every group stays shown
        # and the cells drawn pile up, until a picture drawn whole covers
        # them all. Every picture is still the PNG's at its time.
        pictures = 20
        text = b"\n".join(b"\n".join([(b"AB" * 40)[k % 2:][:79]] * 3 + [b"#" * (k + 1)])
                          for k in range(pictures))
        animation = self.out("pile.txt")
        with open(animation, "wb") as f:
            f.write(text)
        url = self.svg_of(animation, "pile.svg", "--hold", "0")
        pause = 250
        timeline = [formats.Shown(formats.png(self.work, animation, "--picture", str(k + 1),
                                              height="4"), k * pause, (k + 1) * pause,
                                  f"picture {k + 1}") for k in range(pictures)]
        self.check_times(url, timeline)
        groups = [g for g in ET.parse(self.out("pile.svg")).getroot() if g.tag == SVG + "g"]
        self.assertEqual(len(groups), pictures)
        screen = 80 * 25
        whole = [k for k, g in enumerate(groups) if self.background_cells(g) == screen]
        self.assertGreater(len(whole), 1, "pictures drawn whole")
        # The groups since the last whole one, none of them covered, draw at
        # most two screens; the next is whole only when its changed cells
        # would pass them.
        changed = 3 * 79 + 1
        for start, end in zip(whole, whole[1:] + [pictures]):
            drawn = sum(self.background_cells(g) for g in groups[start:end])
            self.assertLessEqual(drawn, 2 * screen, f"the groups from picture {start + 1}")
            if end < pictures:
                self.assertGreater(drawn + changed, 2 * screen, f"picture {end + 1} drawn whole")

    def svg_of(self, animation, name, *options):
        formats.render(self.out(name), animation, *options, height="4")
        return self.server.url + "/" + name

    @staticmethod
    def background_cells(group):
        cells = 0
        for path in group.findall(SVG + "path"):
            for w, h in re.findall(r"M\d+ \d+h(\d+)v(\d+)", path.get("d")):
                cells += int(w) * int(h) // (9 * 16)
        return cells

    @staticmethod
    def background_rows(group):
        rows = set()
        for path in group.findall(SVG + "path"):
            for y, h in re.findall(r"M\d+ (\d+)h\d+v(\d+)", path.get("d")):
                rows.update(range(int(y) // 16, (int(y) + int(h)) // 16))
        return rows

    def test_too_long_an_animation_is_refused_for_a_video(self):
        # 700 pictures of 24 lines, each changing every cell (1896 uses a
        # picture): past 16 MiB. 1001 pictures of one letter: past the
        # pictures a browser samples well at every frame.
        line = bytes(range(0x41, 0x41 + 79))
        big = b"".join(line[p // 24 % 2:] + line[:p // 24 % 2] + b"\n" for p in range(700 * 24))
        many = b"".join(bytes([0x41 + p % 2]) + b"\n" for p in range(1001))
        for name, text, height, past in (("big", big, "24", "16 MiB"),
                                         ("many", many, "1", "1000 pictures")):
            with self.subTest(name):
                animation = self.out(name + ".txt")
                with open(animation, "wb") as f:
                    f.write(text)
                self.assert_refused(self.out(name + ".svg"), [animation, height],
                                    f"the SVG would pass {past}, more than a browser plays "
                                    "well; make a .mp4 or .webm of this animation")
        # 1000 pictures are one SVG.
        with open(self.out("many.txt"), "wb") as f:
            f.write(many[:-4])
        self.assertEqual(formats.render(self.out("many.svg"), self.out("many.txt"), height="1",
                                        rate="10"), "")


if __name__ == "__main__":
    unittest.main()
