"""kaflo-render's animated WebP read back by libwebp's decoder (through
PIL): lossless, each frame kaflo-render's PNG of its picture, pixel for
pixel, each lasting its picture's time, the last its pause and the hold,
the banner after it; the loop count; the scale and the 8-dot cells."""

import unittest

from PIL import Image

import formats


def frames(path):
    """The WebP's frames, whole, with their durations in ms; and its loop."""
    got = []
    with Image.open(path) as image:
        loop = image.info.get("loop")
        for n in range(image.n_frames):
            image.seek(n)
            got.append((image.convert("RGB"), image.info["duration"]))
    return got, loop


class Webp(formats.Work):
    def check(self, options, picture_options=(), hold_ms=formats.HOLD_MS, banner=False, scale=1):
        out = self.out("anim.webp")
        self.assertEqual(formats.render(out, self.animation, *options), "")
        with open(out, "rb") as f:
            header = f.read(16)
        self.assertEqual((header[:4], header[8:16]), (b"RIFF", b"WEBPVP8X"))
        timeline = formats.fixture_timeline(self.work, self.animation, picture_options,
                                            hold_ms=hold_ms, banner=banner)
        got, loop = frames(out)
        self.assertEqual([d for _, d in got], [s.end_ms - s.start_ms for s in timeline])
        for (image, _), shown in zip(got, timeline):
            width, height = shown.image.size
            self.assert_same_picture(image, shown.image.resize((width * scale, height * scale), 0),
                                     shown.name)
        return loop

    def test_every_picture_for_its_time(self):
        cases = [
            ([], [], formats.HOLD_MS, False, 1),
            (["--8-dot"], ["--8-dot"], formats.HOLD_MS, False, 1),
            (["--scale", "2"], [], formats.HOLD_MS, False, 2),
            (["--hold", "500", "--banner"], [], 500, True, 1),
            (["--hold", "0"], [], 0, False, 1),
        ]
        for options, picture_options, hold, banner, scale in cases:
            with self.subTest(options=options):
                self.check(options, picture_options, hold, banner, scale)

    def test_loop_counts_the_plays_again(self):
        # The file counts every play, the first with them; 0 is forever.
        for given, stored in (("0", 0), ("1", 2), ("65534", 65535)):
            with self.subTest(loop=given):
                self.assertEqual(self.check(["--loop", given]), stored)
        self.assertEqual(self.check([]), 0)

    def test_a_picture_under_20_ms_is_merged_into_the_next(self):
        # At 100 pictures a second each lasts 10 ms: every other one is left
        # out, its time given to the next; the whole lasts as long.
        anim = self.out("fast.txt")
        with open(anim, "wb") as f:
            f.write(b"".join(bytes([0x41 + n]) + b"\n" for n in range(6)))
        out = self.out("fast.webp")
        formats.render(out, anim, "--hold", "0", height="1", rate="100")
        got, _ = frames(out)
        self.assertEqual([d for _, d in got], [20, 20, 20, 10])
        for (image, _), number in zip(got, (2, 4, 6, 7)):
            self.assert_same_picture(
                image, formats.png(self.work, anim, "--picture", str(number), height="1",
                                   rate="100"), f"picture {number}")


if __name__ == "__main__":
    unittest.main()
