#!/usr/bin/env python3
"""kaflo-render against ImageMagick: the caribou example to an animated GIF.

    render_bench.py --render PATH --peak PATH [--runs N] [--animation FILE --height N --rate N]

ImageMagick gets the same pictures as PNG files, drawn by kaflo-render
beforehand (not timed), and makes the GIF with `convert -layers Optimize`;
kaflo-render makes it from the animation's text. Figures: the file sizes, the
median wall time of each, and kaflo-render's peak memory (kaflo_bench_peak:
ru_maxrss from wait4) for the animation and for the same animation twenty
times over, which must be the same (the frames are written as they are made).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPEATS_FOR_MEMORY = 20  # the long animation: this many caribous one after another
MS_PER_CENTISECOND = 10
MS_PER_SECOND = 1000
DEFAULT_RATE = 10


def run(argv):
    """Runs argv, returns its wall time in seconds; fails on a non-zero status."""
    start = time.monotonic()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"render_bench: {' '.join(argv)} failed ({done.returncode}): "
                 f"{done.stderr.decode(errors='replace')}")
    return elapsed


def peak_kib(peak, argv):
    """argv's peak memory, measured by kaflo_bench_peak."""
    done = subprocess.run([peak, *argv], stdout=subprocess.PIPE, check=True)
    return int(done.stdout)


def median_time(argv, runs):
    return statistics.median(run(argv) for _ in range(runs))


def picture_count(render, animation, height, rate, work):
    """How many pictures the player shows: the asciicast's events but the last."""
    cast = os.path.join(work, "count.cast")
    run([render, "-o", cast, "--", animation, height, rate])
    with open(cast, encoding="utf-8") as f:
        return sum(1 for _ in f) - 2  # the header and the end of the last pause


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", required=True, help="the kaflo-render to measure")
    parser.add_argument("--peak", required=True, help="kaflo_bench_peak")
    parser.add_argument("--runs", type=int, default=7, help="runs of kaflo-render (median)")
    parser.add_argument("--convert-runs", type=int, default=3, help="runs of convert (median)")
    parser.add_argument("--animation", default="examples/caribou.txt")
    parser.add_argument("--height", default="20")
    parser.add_argument("--rate", default="5")
    args = parser.parse_args()
    if shutil.which("convert") is None:
        sys.exit("render_bench: ImageMagick's convert is missing (Debian: imagemagick)")

    rate = int(args.rate)
    pause_ms = MS_PER_SECOND // rate if rate != 0 else MS_PER_SECOND // DEFAULT_RATE
    with tempfile.TemporaryDirectory(prefix="kaflo-render-bench-") as work:
        count = picture_count(args.render, args.animation, args.height, args.rate, work)
        frames = []
        for n in range(1, count + 1):
            png = os.path.join(work, f"picture-{n:05d}.png")
            run([args.render, "-o", png, "--picture", str(n), "--", args.animation, args.height,
                 args.rate])
            frames.append(png)

        ours = os.path.join(work, "kaflo-render.gif")
        theirs = os.path.join(work, "imagemagick.gif")
        render_argv = [args.render, "-o", ours, "--", args.animation, args.height, args.rate]
        convert_argv = ["convert", "-delay", str(pause_ms // MS_PER_CENTISECOND), "-loop", "0",
                        *frames, "-layers", "Optimize", theirs]
        render_s = median_time(render_argv, args.runs)
        convert_s = median_time(convert_argv, args.convert_runs)
        peak_one = peak_kib(args.peak, render_argv)

        long_animation = os.path.join(work, "long.txt")
        with open(args.animation, "rb") as f:
            once = f.read()
        with open(long_animation, "wb") as f:
            f.write(once * REPEATS_FOR_MEMORY)
        long_count = picture_count(args.render, long_animation, args.height, args.rate, work)
        peak_long = peak_kib(args.peak, [args.render, "-o", os.path.join(work, "long.gif"), "--",
                                         long_animation, args.height, args.rate])

        ours_size = os.path.getsize(ours)
        theirs_size = os.path.getsize(theirs)
        print(f"8. {args.animation} {args.height} {args.rate} to GIF: {count} pictures of "
              f"{pause_ms} ms, against ImageMagick (convert -layers Optimize of the same "
              f"pictures as PNG)")
        print(f"   size:   kaflo-render {ours_size} bytes, ImageMagick {theirs_size} bytes, "
              f"ratio {ours_size / theirs_size:.2f} (target <= 1)")
        print(f"   time:   kaflo-render {render_s * 1000:.1f} ms (median of {args.runs}), "
              f"ImageMagick {convert_s * 1000:.0f} ms (median of {args.convert_runs}), "
              f"ratio {render_s / convert_s:.3f} (target <= 0.25)")
        print(f"   memory: kaflo-render peak {peak_one} KiB for {count} pictures, {peak_long} KiB "
              f"for {long_count} (the same, target)")


if __name__ == "__main__":
    main()
