"""kaflo-render's MP4 (H.264) and WebM (VP9) decoded by ffmpeg: one frame a
picture at its own time, the last lasting its pause and the hold, the
banner after it; lossless where asked (the WebM by default), within 40 dB
of kaflo-render's PNGs at the MP4's default quality, smaller at a lower
--quality; and played by chromium's <video> at every picture's time."""

import base64
import json
import os
import subprocess
import unittest

from PIL import Image

import formats


MIN_PSNR = 40.0

# Plays the <video> from its start to its end, drawing what it shows into a
# canvas every 40 ms, with the time it says.
PLAY = """
const [url, done] = arguments;
const v = document.createElement('video');
v.muted = true; v.src = url;
v.onerror = () => done({error: v.error ? v.error.code + ' ' + v.error.message : 'error'});
const seen = [];
let c, g;
const draw = () => {
  const t = v.currentTime;
  g.drawImage(v, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let s = '';
  for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
  seen.push([t, btoa(s)]);
};
v.onended = () => done({width: c.width, height: c.height, duration: v.duration, seen});
v.onloadeddata = () => {
  c = document.createElement('canvas');
  c.width = v.videoWidth; c.height = v.videoHeight;
  g = c.getContext('2d', {willReadFrequently: true});
  v.play();
  const tick = () => { if (!v.ended) { draw(); setTimeout(tick, 40); } };
  tick();
};
document.body.appendChild(v);
"""


def probe(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_frames",
                           "-show_format", "-of", "json", path],
                          stdout=subprocess.PIPE, check=True, timeout=60)
    return json.loads(done.stdout)


def decoded_frames(path, width, height):
    """Every frame ffmpeg decodes, in RGB, one for each in the file."""
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          stdout=subprocess.PIPE, check=True, timeout=120)
    size = width * height * 3
    return [Image.frombytes("RGB", (width, height), done.stdout[i:i + size])
            for i in range(0, len(done.stdout), size)]


class Video(formats.BrowserWork):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.get(cls.server.url + "/")

    def check(self, name, options, picture_options=(), hold_ms=formats.HOLD_MS, banner=False,
              scale=1, exact=True):
        """Renders the fixture; checks ffmpeg's frames and times against the
        PNGs; returns the file's probe."""
        out = self.out(name)
        self.assertEqual(formats.render(out, self.animation, *options), "")
        timeline = formats.fixture_timeline(self.work, self.animation, picture_options,
                                            hold_ms=hold_ms, banner=banner)
        info = probe(out)
        video = info["streams"][0]
        width, height = timeline[0].image.size
        self.assertEqual((video["width"], video["height"]), (width * scale, height * scale))
        starts = [round(float(f["pts_time"]) * 1000) for f in info["frames"]]
        self.assertEqual(starts, [s.start_ms for s in timeline])
        self.assertAlmostEqual(float(info["format"]["duration"]) * 1000, timeline[-1].end_ms,
                               delta=1)
        for image, shown in zip(decoded_frames(out, width * scale, height * scale), timeline):
            expected = shown.image.resize((width * scale, height * scale), 0)
            if exact:
                self.assert_same_picture(image, expected, shown.name)
            else:
                self.assertGreaterEqual(formats.psnr(expected, image), MIN_PSNR, shown.name)
        return info

    def test_webm_lossless_by_default(self):
        cases = [
            ([], [], formats.HOLD_MS, False, 1),
            (["--8-dot", "--hold", "0"], ["--8-dot"], 0, False, 1),
            (["--scale", "2", "--banner", "--hold", "700"], [], 700, True, 2),
        ]
        for options, picture_options, hold, banner, scale in cases:
            with self.subTest(options=options):
                info = self.check("anim.webm", options, picture_options, hold, banner, scale)
                self.assertEqual(info["streams"][0]["codec_name"], "vp9")
                self.assertEqual(info["streams"][0]["profile"], "Profile 0")

    def test_mp4_within_40_db_by_default_and_lossless_at_100(self):
        info = self.check("anim.mp4", [], exact=False)
        self.assertEqual(info["streams"][0]["codec_name"], "h264")
        self.assertEqual(info["streams"][0]["profile"], "High")
        info = self.check("lossless.mp4", ["--quality", "100", "--banner"], banner=True)
        self.assertEqual(info["streams"][0]["profile"], "High 4:4:4 Predictive")
        self.check("scaled.mp4", ["--scale", "2", "--8-dot"], ["--8-dot"], scale=2, exact=False)

    def test_a_lower_quality_is_smaller(self):
        for extension in ("mp4", "webm"):
            with self.subTest(extension=extension):
                sizes = []
                for quality in ([], ["--quality", "20"]):
                    out = self.out("q." + extension)
                    formats.render(out, self.animation, "--scale", "2", *quality)
                    sizes.append(os.path.getsize(out))
                self.assertLess(sizes[1], sizes[0])

    def test_chromium_plays_each_at_every_picture_time(self):
        # What the <video> shows well inside each picture's time is that
        # picture (a drawing may come a frame late: 60 ms either side are
        # left out).
        margin_ms = 60
        timeline = formats.fixture_timeline(self.work, self.animation, hold_ms=500, banner=True)
        for name, options in (("play.mp4", []), ("play.webm", []),
                              ("play-lossless.mp4", ["--quality", "100"])):
            with self.subTest(name=name):
                formats.render(self.out(name), self.animation, "--banner", "--hold", "500",
                               *options)
                self.browser.set_script_timeout(60)
                got = self.browser.execute_async_script(PLAY, "/" + name)
                self.assertNotIn("error", got)
                self.assertAlmostEqual(got["duration"] * 1000, timeline[-1].end_ms, delta=1)
                checked = set()
                for at, data in got["seen"]:
                    shown = [s for s in timeline
                             if s.start_ms + margin_ms <= at * 1000 <= s.end_ms - margin_ms]
                    if not shown:
                        continue
                    image = Image.frombytes("RGBA", (got["width"], got["height"]),
                                            base64.b64decode(data)).convert("RGB")
                    self.assertGreaterEqual(formats.psnr(shown[0].image, image), MIN_PSNR,
                                            f"{name}: {shown[0].name} at {at} s")
                    checked.add(shown[0].name)
                self.assertEqual(checked, {s.name for s in timeline})


if __name__ == "__main__":
    unittest.main()
