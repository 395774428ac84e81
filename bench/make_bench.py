#!/usr/bin/python3
"""kaflo-make against chafa, img2txt and jp2a: how like its source each one's
text looks on kaflo's screen, and how fast kaflo-make is.

    make_bench.py --make PATH --render PATH --peak PATH [--work DIR] [--out DIR]

Quality: every test picture (photos and drawings from scikit-image, frames
of FFmpeg's lavfi sources) is made into 79x24 cells by each program, with
the settings that do best for a monochrome black-on-grey screen; the text is
drawn by kaflo-render at scale 1 (--picture 1), the cells' 711x384 pixels
kept, and compared with the source resized to those pixels and mapped on
its luminance to the screen's 0 (black) .. 0xAA (grey). The figure: SSIM
(Gaussian window, sigma 1.5) of both pictures blurred by Gaussians of sigma
1, 2 and 4 pixels, the mean of the three.

Speed: kaflo-make on one core (taskset) from a 79x24 video and from an
animated GIF, against chafa on the same GIF; peak memory for a video and for
one ten times as long; the cells changed per picture for a still video and
for a still background with something moving, against chafa's.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter
from skimage import data as skdata
from skimage.color import rgb2gray
from skimage.metrics import structural_similarity
from skimage.transform import resize

COLUMNS, ROWS = 79, 24
CELL_W, CELL_H = 9, 16
WIDTH, HEIGHT = COLUMNS * CELL_W, ROWS * CELL_H
PAPER = 0xAA
BLURS = (1, 2, 4)
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Za-z0-9]|\x1b[=>78]")

PHOTOS = ("camera", "astronaut", "coffee")
DRAWINGS = ("logo", "horse", "text")
LAVFI = {"testsrc2": "testsrc2=size=640x360:rate=25", "mandelbrot": "mandelbrot=size=640x360:rate=25"}


def run(argv, **kw):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, **kw)
    if done.returncode != 0:
        sys.exit(f"make_bench: {' '.join(argv)} failed ({done.returncode}): "
                 f"{done.stderr.decode(errors='replace')}")
    return done.stdout


# --- the test pictures ------------------------------------------------------

def test_pictures(work):
    """name -> path of an RGB PNG."""
    out = {}
    for name in PHOTOS + DRAWINGS:
        img = getattr(skdata, name)()
        if img.dtype == bool:
            img = np.where(img, 0, 255).astype(np.uint8)  # the horse: black on white
        if img.ndim == 3 and img.shape[2] == 4:
            rgba = img.astype(float) / 255
            img = (rgba[..., :3] * rgba[..., 3:] + (1 - rgba[..., 3:])) * 255  # on white
        path = os.path.join(work, f"{name}.png")
        Image.fromarray(np.asarray(img).astype(np.uint8)).convert("RGB").save(path)
        out[name] = path
    for name, source in LAVFI.items():
        path = os.path.join(work, f"{name}.png")
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-ss", "2",
             "-frames:v", "1", path])
        out[name] = path
    return out


def source_tones(path):
    """The source as the screen should show it: luminance resized, 0..0xAA."""
    rgb = np.asarray(Image.open(path).convert("RGB")).astype(float) / 255
    gray = rgb2gray(rgb)
    return resize(gray, (HEIGHT, WIDTH), anti_aliasing=True) * PAPER


def screen_tones(render, text, work):
    """The cells kaflo's screen shows for the animation's first picture."""
    png = os.path.join(work, "screen.png")
    run([render, "-o", png, "--picture", "1", "--", text, str(ROWS), "10"])
    rgb = np.asarray(Image.open(png).convert("RGB")).astype(float) / 255
    return rgb2gray(rgb)[:HEIGHT, :WIDTH] * 255


def likeness(shown, source):
    figures = []
    for sigma in BLURS:
        a = gaussian_filter(shown, sigma, mode="reflect")
        b = gaussian_filter(source, sigma, mode="reflect")
        figures.append(structural_similarity(a, b, gaussian_weights=True, sigma=1.5,
                                             use_sample_covariance=False, data_range=PAPER))
    return sum(figures) / len(figures), figures


# --- the peers --------------------------------------------------------------

def cp437_symbols():
    """chafa's --symbols for the characters code page 437 has beyond ASCII."""
    chars = set(bytes(range(0x80, 0xFF)).decode("cp437"))
    return "ascii+space+" + "+".join(f"u{ord(c):x}..u{ord(c):x}" for c in sorted(chars))


def text_to_cp437(text, path):
    """Terminal output (UTF-8 with escapes) to a kaflo file of ROWS lines."""
    lines = ESCAPE.sub("", text).replace("\r", "").split("\n")
    lines = [ln.rstrip("\n")[:COLUMNS] for ln in lines][:ROWS]
    lines += [""] * (ROWS - len(lines))
    with open(path, "wb") as f:
        f.write("\n".join(lines).encode("cp437", errors="replace"))


def peer_chafa(picture, work, variant):
    symbols = cp437_symbols()
    argv = ["chafa", "-c", "none", "--invert", "-f", "symbols", "--size", f"{COLUMNS}x{ROWS}",
            "--stretch", "--symbols", symbols, "-w", "9", "--animate", "off", "--polite", "on"]
    argv += variant
    return run(argv + [picture]).decode("utf-8")


def peer_img2txt(picture, work, variant):
    negated = os.path.join(work, "negated.png")
    Image.eval(Image.open(picture).convert("RGB"), lambda v: 255 - v).save(negated)
    argv = ["img2txt", "-W", str(COLUMNS), "-H", str(ROWS), "-f", "utf8"] + variant
    return run(argv + [negated]).decode("utf-8", errors="replace")


def peer_jp2a(picture, work, variant):
    argv = ["jp2a", f"--width={COLUMNS}", f"--height={ROWS}"] + variant
    return run(argv + [picture]).decode("utf-8", errors="replace")


PEERS = {
    "chafa": (peer_chafa, [[], ["--dither", "diffusion"], ["--dither", "ordered"]]),
    "img2txt": (peer_img2txt, [["-d", "none"], ["-d", "fstein"], ["-d", "ordered4"]]),
    "jp2a": (peer_jp2a, [["--background=light"], ["--background=dark"]]),
}


def quality(args, work, pictures):
    rows = []
    best_texts = {}
    for name, path in pictures.items():
        source = source_tones(path)
        row = {"picture": name}
        text = os.path.join(work, f"{name}-kaflo.txt")
        run([args.make, path, text])
        row["kaflo-make"], row["kaflo-make blurs"] = likeness(screen_tones(args.render, text, work), source)
        best_texts[(name, "kaflo-make")] = text
        for peer, (make_text, variants) in PEERS.items():
            if shutil.which(peer) is None:
                continue
            best = None
            for variant in variants:
                out = os.path.join(work, f"{name}-{peer}-{len(best or ()) }.txt")
                text_to_cp437(make_text(path, work, variant), out)
                figure, _ = likeness(screen_tones(args.render, out, work), source)
                if best is None or figure > best[0]:
                    best = (figure, variant, out)
            row[peer] = best[0]
            row[peer + " settings"] = " ".join(best[1])
            final = os.path.join(work, f"{name}-{peer}.txt")
            shutil.copy(best[2], final)
            best_texts[(name, peer)] = final
        rows.append(row)
    return rows, best_texts


def print_quality(rows):
    peers = [p for p in PEERS if p in rows[0]]
    print("\n## Quality: SSIM on kaflo's screen (mean of blurs 1, 2, 4)\n")
    print("| picture | kaflo-make | " + " | ".join(peers) + " | lead over the best peer |")
    print("|---|---|" + "---|" * len(peers) + "---|")
    leads = []
    for row in rows:
        best_peer = max(row[p] for p in peers) if peers else 0
        leads.append(row["kaflo-make"] - best_peer)
        blurs = "/".join(f"{b:.2f}" for b in row["kaflo-make blurs"])
        print(f"| {row['picture']} | {row['kaflo-make']:.3f} ({blurs}) | " +
              " | ".join(f"{row[p]:.3f}" for p in peers) + f" | {leads[-1]:+.3f} |")
    mean_k = np.mean([r["kaflo-make"] for r in rows])
    means = [np.mean([r[p] for r in rows]) for p in peers]
    print(f"| **mean** | {mean_k:.3f} | " + " | ".join(f"{m:.3f}" for m in means) +
          f" | {mean_k - max(means):+.3f} |")
    print("\nPeers' settings chosen (best of those tried, per picture): " +
          "; ".join(f"{r['picture']}: " + ", ".join(f"{p} {r[p + ' settings'] or '(default)'}"
                                                     for p in peers) for r in rows))


# --- speed, memory, changed cells -----------------------------------------

def timed(argv):
    start = time.monotonic()
    run(argv)
    return time.monotonic() - start


def count_pictures(path):
    with open(path, "rb") as f:
        return (f.read().count(b"\n") + 1) // ROWS


def changed_cells(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    pictures = [lines[i:i + ROWS] for i in range(0, len(lines) - ROWS + 1, ROWS)]
    changes = []
    for before, after in zip(pictures, pictures[1:]):
        n = 0
        for a, b in zip(before, after):
            a, b = a.ljust(COLUMNS), b.ljust(COLUMNS)
            n += sum(1 for x, y in zip(a, b) if x != y)
        changes.append(n)
    return sum(changes) / max(1, len(changes))


def speed(args, work):
    print("\n## Speed and memory (one core: taskset -c 0)\n")
    video = os.path.join(work, "video.mp4")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
         "-t", "20", "-pix_fmt", "yuv420p", video])
    out = os.path.join(work, "video.txt")
    one = ["taskset", "-c", "0"]
    seconds = min(timed(one + [args.make, video, out]) for _ in range(3))
    n = count_pictures(out)
    print(f"- kaflo-make, 640x360 H.264 video, 20 s at 30 fps: {n} pictures in {seconds:.2f} s, "
          f"{n / seconds:.0f} pictures/s")

    gif = os.path.join(work, "anim.gif")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=10",
         "-t", "10", gif])
    out = os.path.join(work, "gif.txt")
    k = min(timed(one + [args.make, gif, out]) for _ in range(3))
    n = count_pictures(out)
    line = f"- animated GIF, 320x240, 100 frames: kaflo-make {k:.2f} s ({n} pictures)"
    if shutil.which("chafa"):
        c = min(timed(one + ["sh", "-c", f"chafa -c none --invert -f symbols --size {COLUMNS}x{ROWS} "
                             f"--stretch --symbols '{cp437_symbols()}' --animate on "
                             f"--duration 10 --speed max {gif} >/dev/null"]) for _ in range(3))
        line += f", chafa {c:.2f} s (--animate on --speed max)"
    print(line)

    long_video = os.path.join(work, "long.mp4")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30",
         "-t", "600", "-pix_fmt", "yuv420p", "-preset", "ultrafast", long_video])
    # kaflo_bench_peak prints the program's output, then the peak in KiB.
    short_kib = int(run([args.peak, args.make, video, out]).split()[-1])
    long_kib = int(run([args.peak, args.make, long_video, out]).split()[-1])
    print(f"- peak memory: 20 s video {short_kib} KiB, 10 min video {long_kib} KiB")
    start = min(timed([args.make, os.path.join(work, "camera.png"), out]) for _ in range(3))
    print(f"- one picture (camera, 512x512 PNG), start to end: {start * 1000:.0f} ms")

    print("\n## Changed cells per picture\n")
    still = os.path.join(work, "still.mp4")
    run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", os.path.join(work, "camera.png"),
         "-t", "4", "-r", "25", "-pix_fmt", "yuv420p", still])
    out = os.path.join(work, "still.txt")
    run([args.make, still, out])
    print(f"- a still photo as a 4 s H.264 video: {changed_cells(out):.1f} cells changed a picture")
    moving = os.path.join(work, "moving.mp4")
    run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", os.path.join(work, "camera.png"),
         "-f", "lavfi", "-i", "color=c=black:size=60x60:rate=25", "-filter_complex",
         "[0][1]overlay=x='mod(t*120,400)':y=150", "-t", "4", "-r", "25",
         "-pix_fmt", "yuv420p", moving])
    run([args.make, moving, out])
    k_moving = changed_cells(out)
    line = f"- the photo with a black square moving across it: kaflo-make {k_moving:.1f} cells"
    if shutil.which("chafa"):
        frames = os.path.join(work, "frames")
        os.makedirs(frames, exist_ok=True)
        run(["ffmpeg", "-v", "error", "-y", "-i", moving, os.path.join(frames, "%04d.png")])
        chafa_txt = os.path.join(work, "chafa-moving.txt")
        pictures = []
        for name in sorted(os.listdir(frames)):
            one_txt = os.path.join(work, "one.txt")
            text_to_cp437(peer_chafa(os.path.join(frames, name), work, []), one_txt)
            with open(one_txt, "rb") as f:
                pictures.append(f.read())
        with open(chafa_txt, "wb") as f:
            f.write(b"\n".join(pictures))
        line += f", chafa (frame by frame) {changed_cells(chafa_txt):.1f} cells"
    print(line)


def side_by_side(args, work, pictures, texts, rows, out_dir):
    """source | best peer | kaflo-make, each on kaflo's screen, for a photo and a drawing."""
    peers = [p for p in PEERS if p in rows[0]]
    for name in ("camera", "logo"):
        row = next(r for r in rows if r["picture"] == name)
        peer = max(peers, key=lambda p: row[p])
        panels = [np.clip(source_tones(pictures[name]), 0, 255)]
        for who in (peer, "kaflo-make"):
            panels.append(screen_tones(args.render, texts[(name, who)], work))
        gap = np.full((HEIGHT, 8), 255.0)
        strip = np.hstack([panels[0], gap, panels[1], gap, panels[2]]).astype(np.uint8)
        path = os.path.join(out_dir, f"make-{name}.png")
        Image.fromarray(strip).save(path, optimize=True)
        print(f"- {path}: source, {peer} ({row[peer]:.3f}), kaflo-make ({row['kaflo-make']:.3f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--make", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--peak", help="kaflo_bench_peak, for the memory figure")
    parser.add_argument("--images", help="write the side-by-side pictures to this folder")
    parser.add_argument("--no-speed", action="store_true", help="only the quality")
    parser.add_argument("--no-quality", action="store_true", help="only the speed")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kaflo-make-bench-") as work:
        pictures = test_pictures(work)
        if not args.no_quality:
            rows, texts = quality(args, work, pictures)
            print_quality(rows)
            if args.images:
                side_by_side(args, work, pictures, texts, rows, args.images)
        if not args.no_speed:
            speed(args, work)


if __name__ == "__main__":
    main()
