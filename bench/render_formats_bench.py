#!/usr/bin/python3
"""kaflo-render's shared formats against its GIF and against ffmpeg
converting that GIF: the caribou to every format.

    render_formats_bench.py --render PATH --peak PATH [--runs N] [--play-seconds S]

Figures (8b in docs/performance.md):
- each output's size, raw and gzip'd (gzip -9), and its share of the GIF's;
- kaflo-render's wall time for it (median of --runs) and its peak memory
  (kaflo_bench_peak);
- ffmpeg making the same format from kaflo-render's GIF at the same
  settings (lossless where ours is, the same CRF where ours is lossy):
  its size, wall time, and the length and frame count it kept;
- chromium's CPU while it shows each for --play-seconds: headless chromium
  (as the tests start it) on a page holding an <img> (GIF, SVG, WebP) or a
  muted, looping <video> (MP4, WebM), and an empty page, each in a browser
  of its own: the user and system time of every chromium process over that
  time, from /proc, then as chromium's tracing counts it
  (bench/chromium_cpu.py); and the same for the caribou 13 times over (949
  pictures), near the most pictures an SVG takes.
Debian's python3: selenium and PIL come from Debian's packages.
"""

import argparse
import functools
import gzip
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "render"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "web"))
import chromium_cpu  # noqa: E402 - beside this file
import formats  # noqa: E402 - the tests' server
import kaflo_web  # noqa: E402 - the tests' chromium

# The long animation: this many caribous one after another, 949 pictures,
# near the most an SVG takes (1000).
REPEATS = 13
# Our outputs: name, extension, kaflo-render's options, ffmpeg's from the GIF.
OUTPUTS = [
    ("GIF", "gif", [], None),
    ("SVG", "svg", [], None),
    ("WebP", "webp", [], ["-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0"]),
    ("MP4 (H.264, default)", "mp4", [],
     ["-c:v", "libx264", "-preset", "veryslow", "-tune", "animation", "-crf", "10.69",
      "-bf", "0", "-pix_fmt", "yuv420p"]),
    ("MP4 (H.264, --quality 100)", "mp4", ["--quality", "100"],
     ["-c:v", "libx264", "-preset", "veryslow", "-tune", "animation", "-qp", "0",
      "-bf", "0", "-pix_fmt", "yuv420p"]),
    ("WebM (VP9, lossless)", "webm", [],
     ["-c:v", "libvpx-vp9", "-lossless", "1", "-row-mt", "1", "-deadline", "good",
      "-cpu-used", "1", "-pix_fmt", "yuv420p"]),
]


def timed(argv):
    start = time.monotonic()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return time.monotonic() - start


def median_time(argv, runs):
    return statistics.median(timed(argv) for _ in range(runs))


def peak_kib(peak, argv):
    return int(subprocess.run([peak, *argv], stdout=subprocess.PIPE, check=True).stdout)


def gzipped(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), 9))


def length_and_frames(path):
    """How long it plays in seconds and how many frames it has (FFmpeg
    5.1 reads no animated WebP: PIL does)."""
    if path.endswith(".svg"):
        return 0, 0
    if path.endswith(".webp"):
        from PIL import Image
        with Image.open(path) as image:
            total = 0
            for n in range(image.n_frames):
                image.seek(n)
                image.load()  # the frame's duration is read with it
                total += image.info.get("duration", 0)
            return total / 1000, image.n_frames
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                           "format=duration:stream=nb_read_frames", "-of", "json", path],
                          stdout=subprocess.PIPE, check=True)
    info = json.loads(done.stdout)
    return float(info["format"]["duration"]), int(info["streams"][0]["nb_read_frames"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", required=True)
    parser.add_argument("--peak", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--play-seconds", type=float, default=10)
    parser.add_argument("--animation", default="examples/caribou.txt")
    parser.add_argument("--height", default="20")
    parser.add_argument("--rate", default="5")
    args = parser.parse_args()
    animation = os.path.abspath(args.animation)
    with tempfile.TemporaryDirectory(prefix="kaflo-formats-bench-") as work:
        with open(animation, "rb") as f:
            once = f.read()
        long_animation = os.path.join(work, "long.txt")
        with open(long_animation, "wb") as f:
            f.write(once * REPEATS)
        rows = []
        gif = os.path.join(work, "ours.gif")
        for name, ext, options, ffmpeg_options in OUTPUTS:
            ours = os.path.join(work, f"ours-{len(rows)}.{ext}")
            argv = [args.render, "-o", ours, *options, "--", animation, args.height, args.rate]
            row = {"name": name, "file": ours, "ext": ext,
                   "time": median_time(argv, args.runs), "peak": peak_kib(args.peak, argv),
                   "size": os.path.getsize(ours), "gzip": gzipped(ours)}
            row["length"], row["frames"] = length_and_frames(ours)
            if ext == "gif":
                os.replace(ours, gif)
                row["file"] = gif
            if ffmpeg_options:
                theirs = os.path.join(work, f"ffmpeg-{len(rows)}.{ext}")
                row["ffmpeg_time"] = median_time(["ffmpeg", "-v", "error", "-y", "-i", gif,
                                                  *ffmpeg_options, theirs], max(1, args.runs // 2))
                row["ffmpeg_size"] = os.path.getsize(theirs)
                row["ffmpeg_length"], row["ffmpeg_frames"] = length_and_frames(theirs)
            rows.append(row)
        long_svg = os.path.join(work, "long.svg")
        long_gif = os.path.join(work, "long.gif")
        for out in (long_svg, long_gif):
            subprocess.run([args.render, "-o", out, "--", long_animation, args.height, args.rate],
                           check=True)

        print(f"8b. {args.animation} {args.height} {args.rate} in every format "
              f"(kaflo-render median of {args.runs}; ffmpeg from our GIF; load "
              f"{os.getloadavg()[0]:.1f})")
        base = rows[0]
        for r in rows:
            line = (f"   {r['name']}: {r['size']} bytes ({r['size'] / base['size']:.2f} of the "
                    f"GIF), gzip'd {r['gzip']} ({r['gzip'] / base['size']:.2f}); "
                    f"{r['time'] * 1000:.0f} ms, peak {r['peak']} KiB")
            if r["ext"] != "svg":
                line += f"; {r['length']:.2f} s, {r['frames']} frames"
            print(line)
            if "ffmpeg_size" in r:
                print(f"      ffmpeg from the GIF: {r['ffmpeg_size']} bytes "
                      f"({r['ffmpeg_size'] / base['size']:.2f}), {r['ffmpeg_time'] * 1000:.0f} ms; "
                      f"{r['ffmpeg_length']:.2f} s, {r['ffmpeg_frames']} frames")
        print(f"   the caribou x{REPEATS}: SVG {os.path.getsize(long_svg)} bytes, gzip'd "
              f"{gzipped(long_svg)}; GIF {os.path.getsize(long_gif)}")

        server = formats.Server(work)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            page = functools.partial(chromium_cpu.write_page, work)
            pages = [("empty page", page("empty.html", ""))]
            for r in rows:
                src = os.path.basename(r["file"])
                element = (f"<video src='{src}' autoplay loop muted></video>"
                           if r["ext"] in ("mp4", "webm") else f"<img src='{src}'>")
                pages.append((r["name"], page(f"{src}.html", element)))
            pages.append((f"SVG, the caribou x{REPEATS}",
                          page("long-svg.html", "<img src='long.svg'>")))
            pages.append((f"GIF, the caribou x{REPEATS}",
                          page("long-gif.html", "<img src='long.gif'>")))
            print(f"   chromium's CPU while showing it, {args.play_seconds:.0f} s from /proc "
                  f"then {args.play_seconds:.0f} s traced (seconds of CPU a second, every "
                  "process of headless chromium; the traced one by process, and the steps "
                  f"of drawing; load {os.getloadavg()[0]:.1f}):")
            for name, html in pages:
                proc, rss, cpu, steps = chromium_cpu.measure_page(
                    kaflo_web.start_browser, work, f"{server.url}/{html}", args.play_seconds,
                    settle=1)
                print(f"      {name}: /proc {proc:.3f} (largest RSS {rss >> 20} MiB); traced "
                      f"{sum(cpu.values()):.3f}, renderer {cpu.get('Renderer', 0):.3f}")
                if steps:
                    print(f"         {chromium_cpu.describe_steps(steps)}")
            print(f"   (load {os.getloadavg()[0]:.1f} at the end)")
        finally:
            server.shutdown()
            server.server_close()


if __name__ == "__main__":
    main()
