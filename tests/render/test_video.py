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

# Plays each <video> from its start to its end at half speed, all at once,
# looking every 20 ms at what each shows: the first drawing inside each of
# the windows (start and end in seconds) is kept, with the time it was taken
# at.
PLAY = """
const [urls, windows, done] = arguments;
const play = (url) => new Promise((done) => {
const v = document.createElement('video');
v.muted = true; v.src = url;
v.onerror = () => done({error: v.error ? v.error.code + ' ' + v.error.message : 'error'});
const seen = windows.map(() => null);
let c, g;
const look = () => {
  const t = v.currentTime;
  const w = windows.findIndex(([a, b]) => a <= t && t <= b);
  if (w < 0 || seen[w]) return;
  g.drawImage(v, 0, 0);
  if (v.currentTime > windows[w][1]) return;  // drawn too late to be sure
  const d = g.getImageData(0, 0, c.width, c.height).data;
  let s = '';
  for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
  seen[w] = [t, btoa(s)];
};
v.onended = () => done({width: c.width, height: c.height, duration: v.duration, seen});
v.onloadeddata = () => {
  c = document.createElement('canvas');
  c.width = v.videoWidth; c.height = v.videoHeight;
  g = c.getContext('2d', {willReadFrequently: true});
  v.playbackRate = 0.5;  // each picture's window twice as long for a busy machine's timers
  v.play();
  const tick = () => { if (!v.ended) { look(); setTimeout(tick, 20); } };
  tick();
};
document.body.appendChild(v);
});
Promise.all(urls.map(play)).then(done);
"""


def probe(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_frames",
                           "-show_format", "-of", "json", path],
                          stdout=subprocess.PIPE, check=True, timeout=60)
    return json.loads(done.stdout)


def top_boxes(path):
    """The names of an MP4's top-level boxes, in order."""
    with open(path, "rb") as f:
        data = f.read()
    names, at = [], 0
    while at + 8 <= len(data):
        names.append(data[at + 4:at + 8].decode("latin-1"))
        at += max(8, int.from_bytes(data[at:at + 4], "big"))
    return names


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
        # The index first, so that a page plays it as it downloads.
        boxes = top_boxes(self.out("anim.mp4"))
        self.assertLess(boxes.index("moov"), boxes.index("mdat"), boxes)
        info = self.check("lossless.mp4", ["--quality", "100", "--banner"], banner=True)
        self.assertEqual(info["streams"][0]["profile"], "High 4:4:4 Predictive")
        self.check("scaled.mp4", ["--scale", "2", "--8-dot"], ["--8-dot"], scale=2, exact=False)

    def test_an_odd_size_is_a_webm_not_an_mp4(self):
        # A font of 9 lines makes pictures 225 pixels high: VP9 takes it,
        # x264's 4:2:0 does not, which is said plainly. (The WebM holds the
        # very levels, but ffmpeg's conversion to RGB of an odd height
        # makes light grey 168: 40 dB is asked.)
        font = "/usr/share/consolefonts/default8x9.psf.gz"
        if not os.path.exists(font):
            self.skipTest(f"{font} is missing (Debian's console-data)")
        self.check("odd.webm", ["--font", font, "--hold", "0"], ["--font", font], hold_ms=0,
                   exact=False)
        self.assert_refused(self.out("odd.mp4"),
                            ["--font", font, self.animation, formats.FIXTURE_HEIGHT],
                            "an MP4 needs an even width and height, and the pictures are "
                            "720x225: give --scale 2, or make a .webm")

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
        windows = [[(s.start_ms + margin_ms) / 1000, (s.end_ms - margin_ms) / 1000]
                   for s in timeline]
        videos = (("play.mp4", []), ("play.webm", []), ("play-lossless.mp4", ["--quality", "100"]))
        for name, options in videos:
            formats.render(self.out(name), self.animation, "--banner", "--hold", "500", *options)
        self.browser.set_script_timeout(60)
        played = self.browser.execute_async_script(PLAY, ["/" + name for name, _ in videos],
                                                   windows)
        for (name, _), got in zip(videos, played):
            with self.subTest(name=name):
                self.assertNotIn("error", got)
                self.assertAlmostEqual(got["duration"] * 1000, timeline[-1].end_ms, delta=1)
                for seen, shown in zip(got["seen"], timeline):
                    self.assertIsNotNone(seen, f"{name}: {shown.name} never seen")
                    at, data = seen
                    image = Image.frombytes("RGBA", (got["width"], got["height"]),
                                            base64.b64decode(data)).convert("RGB")
                    self.assertGreaterEqual(formats.psnr(shown.image, image), MIN_PSNR,
                                            f"{name}: {shown.name} at {at} s")


if __name__ == "__main__":
    unittest.main()
