#!/usr/bin/python3
"""kaflo-make against the naive shading, the blank screen and chafa (with
img2txt and jp2a for the old figure): how like its source each one's text
looks on kaflo's screen, how its video follows the frames, and how fast
kaflo-make is.

    make_bench.py --make PATH --render PATH [--peak PATH] [--no-speed] [--no-quality]

Quality (make_measure.py says how, make_pictures.py on what, make_peers.py
with which settings): every picture of the bench's set and of the held-out
set is made into 79x24 cells by each program, drawn by kaflo-render and
measured two ways: the tone (PSNR after a blur of sigma 4) and the
structure (SSIM after a blur of sigma 2). chafa's figures are the best of
its 48 settings on each figure apart. The old figure (the mean SSIM after
blurs of 1, 2 and 4) is printed beside them for one release.

Video: a grey square moving over white and a photo fading to black, each
sampled picture against that frame converted alone (as a frame of a video,
and as a still); the cells changed a picture against chafa's text of the
same frames. Speed: kaflo-make on one core (taskset) from a 640x360 H.264
video and an animated GIF (chafa on the same GIF), peak memory, a still,
and what --report costs.
"""

import argparse
import json
import os
import re
import shutil
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import make_measure as M
import make_peers as peers
import make_pictures

FLOOR_EACH, FLOOR_MEAN = 3.0, 2.0  # dB the tone may fall below the shading's
STRUCTURE_MEAN = 0.02  # the structure's lead over the shading's on the mean
REPORT = re.compile(r"picture (\d+): (?:tone (\S+) dB, structure (\S+)|the same)")


# --- quality ----------------------------------------------------------------

class Quality:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.baselines = M.Baselines(args.render, work)
        self.bdf = peers.vga_bdf(work) if shutil.which("chafa") else None

    def measured(self, text, source):
        return M.measures(M.screen_tones(self.args.render, text, self.work), source)

    def peer_text(self, name, label, text):
        path = os.path.join(self.work, f"{name}-{re.sub(r'[^a-z0-9]+', '-', label)}.txt")
        peers.text_to_cp437(text, path)
        return path

    def row(self, item):
        name, path, which = item
        source = M.source_tones(path)
        own = os.path.join(self.work, f"{name}-kaflo.txt")
        M.run([self.args.make, path, own])
        row = {"picture": name, "set": which, "texts": {"kaflo-make": own},
               "kaflo-make": self.measured(own, source)}
        for base, text in (("shading", self.baselines.shading(name, source)),
                           ("blank", self.baselines.blank(name))):
            row[base] = self.measured(text, source)
            row["texts"][base] = text
        if self.bdf:
            row["chafa settings"] = {}
            for label, argv in peers.chafa_settings(self.bdf):
                text = self.peer_text(name, "chafa " + label, peers.chafa(path, argv))
                row["chafa settings"][label] = (self.measured(text, source), text)
        for peer, (make_text, variants) in peers.OTHERS.items():
            if shutil.which(peer):
                tried = [self.measured(self.peer_text(name, peer, make_text(path, v, self.work)),
                                       source) for v in variants]
                row[peer] = max(tried, key=lambda m: m["old"])
        return row


def best_chafa(rows):
    """Each picture's best chafa figures (each figure on its own), and the
    one setting that does best over the bench's set: the highest mean
    structure of those whose mean tone is within FLOOR_MEAN of the
    shading's, else the highest mean tone."""
    for row in rows:
        settings = row["chafa settings"]
        row["chafa"] = {key: max(m[key] for m, _ in settings.values())
                        for key in ("tone", "structure", "old")}
    bench = [r for r in rows if r["set"] == "bench"]
    shading = np.mean([r["shading"]["tone"] for r in bench])

    def mean(label, key):
        return np.mean([r["chafa settings"][label][0][key] for r in bench])

    labels = list(bench[0]["chafa settings"])
    holding = [lb for lb in labels if mean(lb, "tone") >= shading - FLOOR_MEAN]
    if holding:
        return max(holding, key=lambda lb: mean(lb, "structure"))
    return max(labels, key=lambda lb: mean(lb, "tone"))


def print_table(rows, which, title):
    subset = [r for r in rows if r["set"] == which]
    who = ["kaflo-make", "shading", "blank"] + (["chafa"] if "chafa" in subset[0] else [])
    print(f"\n### {title}\n")
    print("| picture | tone: " + " | ".join(who) + " | structure: " + " | ".join(who) + " |")
    print("|---|" + "---|" * (2 * len(who)))
    for r in subset:
        print(f"| {r['picture']} | " + " | ".join(f"{r[w]['tone']:.1f}" for w in who) + " | " +
              " | ".join(f"{r[w]['structure']:.3f}" for w in who) + " |")
    means = {w: {k: np.mean([r[w][k] for r in subset]) for k in ("tone", "structure")}
             for w in who}
    print("| **mean** | " + " | ".join(f"{means[w]['tone']:.1f}" for w in who) + " | " +
          " | ".join(f"{means[w]['structure']:.3f}" for w in who) + " |")
    print_floor(subset, means)


def print_floor(subset, means):
    tone_gap = [r["kaflo-make"]["tone"] - r["shading"]["tone"] for r in subset]
    lead = [r["kaflo-make"]["structure"] - r["shading"]["structure"] for r in subset]
    worst_tone = subset[int(np.argmin(tone_gap))]["picture"]
    worst_lead = subset[int(np.argmin(lead))]["picture"]
    mean_gap = means["kaflo-make"]["tone"] - means["shading"]["tone"]
    mean_lead = means["kaflo-make"]["structure"] - means["shading"]["structure"]

    def met(ok):
        return "met" if ok else "NOT met"

    print(f"\n- tone against the shading: each {min(tone_gap):+.1f} dB at worst ({worst_tone}; "
          f"floor -{FLOOR_EACH:g}: {met(min(tone_gap) >= -FLOOR_EACH)}), the mean "
          f"{mean_gap:+.2f} dB (floor -{FLOOR_MEAN:g}: {met(mean_gap >= -FLOOR_MEAN)})")
    print(f"- structure against the shading: each {min(lead):+.3f} at worst ({worst_lead}; "
          f"floor 0: {met(min(lead) >= 0)}), the mean {mean_lead:+.3f} "
          f"(floor +{STRUCTURE_MEAN:g}: {met(mean_lead >= STRUCTURE_MEAN)})")


def print_old(rows):
    who = ["kaflo-make", "blank"] + [p for p in ("chafa", "img2txt", "jp2a") if p in rows[0]]
    print("\n### The old figure (mean SSIM after blurs 1, 2, 4), for this release\n")
    print("| picture | " + " | ".join(who) + " |")
    print("|---|" + "---|" * len(who))
    for r in rows:
        print(f"| {r['picture']} | " + " | ".join(f"{r[w]['old']:.3f}" for w in who) + " |")


def quality(args, work):
    names = [(n, "bench") for n in make_pictures.BENCH] + \
            [(n, "held-out") for n in make_pictures.HELD_OUT]
    paths = make_pictures.write([n for n, _ in names], work)
    q = Quality(args, work)
    with ThreadPoolExecutor(args.jobs) as pool:
        rows = list(pool.map(q.row, [(n, paths[n], which) for n, which in names]))
    print("\n## Quality: tone (PSNR after sigma 4, dB) and structure (SSIM after sigma 2)")
    chafa = best_chafa(rows) if q.bdf else None
    print_table(rows, "bench", "The bench's pictures (the ones kaflo-make was tuned on)")
    print_table(rows, "held-out", "Held-out pictures")
    print("\nWhere they come from: " + "; ".join(
        f"{n}: {src}" for n, src in {**make_pictures.BENCH, **make_pictures.HELD_OUT}.items()))
    if chafa:
        print(f"\nchafa: the best of its {len(rows[0]['chafa settings'])} settings on each "
              f"figure apart; over the bench's set the best one is `{chafa}`")
    print_old(rows)
    return rows, paths, chafa


# --- video ------------------------------------------------------------------

def timed(argv):
    start = time.monotonic()
    M.run(argv)
    return time.monotonic() - start


def pictures_of(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    return [lines[i:i + M.ROWS] for i in range(0, len(lines) - M.ROWS + 1, M.ROWS)]


def changed_cells(pictures):
    changes = []
    for before, after in zip(pictures, pictures[1:]):
        changes.append(sum(x != y for a, b in zip(before, after)
                           for x, y in zip(a.ljust(M.COLUMNS), b.ljust(M.COLUMNS))))
    return sum(changes) / max(1, len(changes))


def reported(make, source, out):
    """Each picture's (tone, structure) as --report gives them."""
    figures, last = {}, None
    for line in M.run([make, "--report", source, out]).decode().splitlines():
        found = REPORT.match(line)
        if found:
            last = (float(found.group(2)), float(found.group(3))) if found.group(2) else last
            figures[int(found.group(1))] = last
    return figures


def follows(args, work, name, video, chafa):
    """The video's pictures against each frame alone, and changed cells."""
    frames = os.path.join(work, f"{name}-frames")
    os.makedirs(frames, exist_ok=True)
    M.run(["ffmpeg", "-v", "error", "-y", "-i", video, os.path.join(frames, "%04d.png")])
    out = os.path.join(work, f"{name}.txt")
    seen = reported(args.make, video, out)
    gaps = {"video": [], "still": []}
    for n in range(1, len(seen) + 1, 6):
        png = os.path.join(frames, f"{n:04d}.png")
        one = os.path.join(work, "one.mkv")
        M.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", png, "-frames:v", "2",
               "-c:v", "ffv1", one])
        for kind, source in (("video", one), ("still", png)):
            tone, structure = reported(args.make, source, os.path.join(work, "one.txt"))[1]
            gaps[kind].append((seen[n][0] - tone, seen[n][1] - structure))
    line = (f"- {name}: {len(seen)} pictures; sampled pictures against the frame alone, as a "
            f"video's frame: tone {min(g[0] for g in gaps['video']):+.1f} dB at worst, "
            f"structure {min(g[1] for g in gaps['video']):+.3f}; as a still (refined): tone "
            f"{min(g[0] for g in gaps['still']):+.1f} dB, structure "
            f"{min(g[1] for g in gaps['still']):+.3f}; cells changed a picture "
            f"{changed_cells(pictures_of(out)):.1f}")
    if chafa:
        texts = []
        argv = dict(peers.chafa_settings(peers.vga_bdf(work)))[chafa]
        for frame in sorted(os.listdir(frames)):
            text = os.path.join(work, "chafa-frame.txt")
            peers.text_to_cp437(peers.chafa(os.path.join(frames, frame), argv), text)
            texts += pictures_of(text)
        line += f", chafa {changed_cells(texts):.1f}"
    print(line)


def video(args, work, paths, chafa):
    print("\n## Video: what moves and fades, still parts\n")
    camera = paths["camera"]
    square = os.path.join(work, "square.mkv")
    M.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
           "color=c=white:size=320x240:rate=25[bg];color=c=0x505050:size=60x60:rate=25[sq];"
           "[bg][sq]overlay=x='20+t*100':y=90", "-t", "2", "-c:v", "ffv1", square])
    fade = os.path.join(work, "fade.mkv")
    M.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", camera, "-vf",
           "fade=t=out:st=0.5:d=1.5", "-t", "2.4", "-r", "25", "-c:v", "ffv1", fade])
    follows(args, work, "a 0x505050 square moving over white", square, chafa)
    follows(args, work, "the camera photo fading to black", fade, chafa)
    still = os.path.join(work, "still.mp4")
    M.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", camera, "-t", "4", "-r", "25",
           "-pix_fmt", "yuv420p", still])
    out = os.path.join(work, "still.txt")
    M.run([args.make, still, out])
    print(f"- the camera photo as a still 4 s H.264 video: "
          f"{changed_cells(pictures_of(out)):.1f} cells changed a picture")
    moving = os.path.join(work, "moving.mp4")
    M.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", camera, "-f", "lavfi", "-i",
           "color=c=black:size=60x60:rate=25", "-filter_complex",
           "[0][1]overlay=x='mod(t*120,400)':y=150", "-t", "4", "-r", "25",
           "-pix_fmt", "yuv420p", moving])
    M.run([args.make, moving, out])
    print(f"- a black square moving over the photo: {changed_cells(pictures_of(out)):.1f} "
          "cells changed a picture")


# --- speed ------------------------------------------------------------------

def speed(args, work, paths, chafa):
    print("\n## Speed and memory (one core: taskset -c 0)\n")
    one = ["taskset", "-c", "0"]
    clip = os.path.join(work, "video.mp4")
    M.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
           "-t", "20", "-pix_fmt", "yuv420p", clip])
    out = os.path.join(work, "video.txt")
    seconds = min(timed(one + [args.make, clip, out]) for _ in range(3))
    n = len(pictures_of(out))
    print(f"- 640x360 H.264, 20 s at 30 fps: {n} pictures in {seconds:.2f} s, "
          f"{n / seconds:.0f} pictures/s")
    reporting = timed(one + [args.make, "--report", clip, out])
    print(f"- the same with --report: {reporting:.1f} s, {reporting / seconds:.0f} times as long")
    gif = os.path.join(work, "anim.gif")
    M.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=10",
           "-t", "10", gif])
    k = min(timed(one + [args.make, gif, out]) for _ in range(3))
    line = f"- animated GIF, 320x240, 100 frames: kaflo-make {k:.2f} s"
    if chafa:
        argv = dict(peers.chafa_settings(peers.vga_bdf(work)))[chafa]
        command = ["chafa", "-c", "none", "--invert", "-f", "symbols", "--size",
                   f"{M.COLUMNS}x{M.ROWS}", "--stretch", "-w", "9", "--animate", "on",
                   "--duration", "10", "--speed", "max", *argv, gif]
        c = min(timed(one + ["sh", "-c", " ".join(f"'{a}'" for a in command) + " >/dev/null"])
                for _ in range(3))
        line += f", chafa {c:.2f} s (its best setting, --animate on --speed max)"
    print(line)
    start = min(timed([args.make, paths["camera"], out]) for _ in range(3))
    print(f"- one still (camera, 512x512 PNG), start to end: {start * 1000:.0f} ms")
    if args.peak:
        long_clip = os.path.join(work, "long.mp4")
        M.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc2=size=640x360:rate=30", "-t", "600", "-pix_fmt", "yuv420p",
               "-preset", "ultrafast", long_clip])
        short_kib = int(M.run([args.peak, args.make, clip, out]).split()[-1])
        long_kib = int(M.run([args.peak, args.make, long_clip, out]).split()[-1])
        still_kib = int(M.run([args.peak, args.make, paths["camera"], out]).split()[-1])
        print(f"- peak memory: 20 s video {short_kib} KiB, 10 min video {long_kib} KiB, "
              f"a still {still_kib} KiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--make", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--peak", help="kaflo_bench_peak, for the memory figure")
    parser.add_argument("--jobs", type=int, default=6, help="pictures measured at once")
    parser.add_argument("--json", help="write the quality figures to this file")
    parser.add_argument("--no-speed", action="store_true", help="only the quality and video")
    parser.add_argument("--no-quality", action="store_true", help="only the video and speed")
    args = parser.parse_args()
    print(f"load average at the start: {' '.join(open('/proc/loadavg').read().split()[:3])}")
    with tempfile.TemporaryDirectory(prefix="kaflo-make-bench-") as work:
        paths = make_pictures.write(["camera"], work)
        chafa = None
        if not args.no_quality:
            rows, paths, chafa = quality(args, work)
            if args.json:
                with open(args.json, "w") as f:
                    json.dump({"rows": rows, "chafa": chafa}, f, indent=1)
        video(args, work, paths, chafa)
        if not args.no_speed:
            speed(args, work, paths, chafa)
    print(f"load average at the end: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    sys.exit(main())
